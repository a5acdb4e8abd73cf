// A whole detection as the setup runs it: every adapter type searched on every bus of the machine, each
// adapter found opened, its configuration queried and verified, and its handle closed. And the check of one
// configuration a person typed in.
#pragma once

#include <stdint.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "detect/export_table.h"
#include "machine/profile.h"
#include "tools/ncdetect/platform_calls.h"
#include "tools/ncdetect/report.h"

// A machine's registry as ncdetect reads it back: after a profile was written into it, or a real machine's.
class RegistryReader {
public:
    virtual ~RegistryReader() = default;
    virtual std::vector<std::string> Subkeys(const std::string& key) = 0;  // none for a missing key
    virtual bool Value(const std::string& key, const std::string& name, std::vector<uint8_t>* data) = 0;
};

// What the setup takes from the registry before it searches: the processors and the buses the hardware
// description records.
struct MachineRegistry {
    int processors = 0;                // subkeys of CentralProcessor
    std::vector<BUS_ID> recordedBuses;  // every EISA and multifunction adapter's bus, in registry order
};
MachineRegistry ReadMachineRegistry(RegistryReader& registry);

// The buses the setup searches: those the profile lists; else ISA bus 0, the buses the registry records, the
// buses the profile's boards are placed on by name and the PCI buses that hold its devices.
std::vector<BUS_ID> BusesOfMachine(const MachineProfile* profile, const MachineRegistry& registry);

std::string BusName(const BUS_ID& bus);   // "ISA bus 0", as people write it
std::string BusLabel(const BUS_ID& bus);  // "Isa 0", as the platform names it
Json BusJson(const BUS_ID& bus);
// "Isa:0", "PCIBus:1" (family names case-insensitive); false when it names no bus.
bool ParseBus(const std::string& text, BUS_ID* bus);

struct MachineView {
    std::string label;  // the profile's file, or what stands for the machine without one
    std::string file;
    std::string description;
    int processors = 1;
    std::vector<BUS_ID> buses;
};

struct ConfigValue {
    std::string name;
    std::string text;  // as the library wrote it
    std::optional<uint32_t> value;
    // 0xffff for an interrupt or DMA channel: the adapter does not report it. The setup then offers the
    // type's legal values and verifies the one chosen; ncdetect takes the first, the setup's default.
    bool known = true;
    std::vector<uint32_t> legalValues;
    std::optional<uint32_t> chosen;
};

struct FoundAdapter {
    int32_t typeNumber = 0;
    std::string optionName;
    std::string description;
    BUS_ID bus{};
    uint32_t token = 0;
    size_t search = 0;  // the search that found it
    uint32_t openResult = 0;
    uint32_t queryResult = 0;   // NcDetectQueryCfg
    uint32_t verifyResult = 0;  // NcDetectVerifyCfg of the configuration it answered, chosen values put in
    bool verified = false;
    std::vector<ConfigValue> configuration;
    // A PC Card is found by the search of every ISA and EISA bus: its socket belongs to no bus. Listed again,
    // it names the adapter it repeats.
    std::optional<size_t> sameCardAs;

    std::optional<uint32_t> Location() const;  // its IOLOCATION or SLOTNUMBER
};

// One NcDetectFirstNext, and the platform calls the search made.
struct SearchStep {
    bool first = true;
    uint32_t result = 0;
    uint32_t confidence = 0;
    uint32_t token = 0;
    CallSpan calls;
    std::optional<size_t> adapter;

    // The search stopped at an adapter of exactly the type.
    bool Found() const { return result == NO_ERROR_RESULT && confidence == CONFIDENCE_FOUND; }
};

// Every call of one type on one bus, until the search reported nothing more.
struct Search {
    int32_t typeNumber = 0;
    BUS_ID bus{};
    std::vector<SearchStep> steps;
    std::string stopped;  // why the walk stopped other than by finding nothing more: an error, or too many
};

// Every export the setup called after the catalogue, with the platform calls it made: for the trace.
struct ExportCall {
    std::string call;  // "NcDetectFirstNext(1100, Isa 0, first)"
    std::string answer;
    CallSpan calls;
};

// Where a library replayed on a recording made the first call the recording does not hold.
struct LeftRecording {
    uint64_t call = 0;       // its number among the library's platform calls, from 1
    std::string inExport;    // the export that made it, as the trace names it
    std::string did;         // "it wrote 0x00 to port 0x2a27 on Isa 0"
    std::string recorded;    // "where the recorded run read it (answered 0x4f) (its call 3 there)"

    std::string Text() const;  // the whole sentence
};

struct Detection {
    MachineView machine;
    Catalogue catalogue;
    std::vector<Search> searches;
    std::vector<FoundAdapter> adapters;
    std::vector<ExportCall> exports;
    std::vector<std::string> problems;  // answers that broke the interface's rules
    // What the profile holds that no search will find: a board at a base no type examines, a board or a PCI
    // device on a bus not searched. "file:line: what".
    std::vector<std::string> notes;
    std::optional<LeftRecording> leftRecording;

    int Status() const;
};

Detection RunDetection(const NCDETECT_EXPORTS& exports, const MachineView& machine, CallRecorder* recorder);
// The notes of a detection of `profile`'s machine: from the library's catalogue (the bases each type's
// IOLOCATION takes) and the buses searched.
std::vector<std::string> HardwareNoSearchFinds(const MachineProfile& profile, const Detection& detection);

void PrintDetectionText(std::ostream& out, const Detection& detection);
// The parts of an adapter's lines in the report: " IOLOCATION 0xa20 DMACHANNEL not known ...", a line for each
// value not known with the type's legal values, and what a repeated PC Card is.
void PrintConfigurationText(std::ostream& out, const std::vector<ConfigValue>& configuration);
void PrintNotKnownText(std::ostream& out, const std::vector<ConfigValue>& configuration, const std::string& indent);
std::string SameCardText(const FoundAdapter& first);
Json DetectionJson(const Detection& detection);
// With `searched` false (a verification), the buses are left out: no search runs.
void PrintMachineText(std::ostream& out, const MachineView& machine, const Catalogue& catalogue, bool searched = true);
Json MachineJson(const MachineView& machine);

// A configuration a person typed in, checked as the setup checks it: a handle made with NcDetectCreateHandle
// and the values given to NcDetectVerifyCfg.
struct VerifyRequest {
    std::string type;  // type number or option name
    BUS_ID bus{};
    std::vector<std::string> values;  // NAME=VALUE
};

struct Verification {
    MachineView machine;
    Catalogue catalogue;
    CatalogueType type;
    BUS_ID bus{};
    std::vector<std::pair<std::string, std::string>> given;  // as the library gets them
    bool multiprocessorAdded = false;  // the setup adds it when the person does not give it
    uint32_t createResult = 0;
    uint32_t verifyResult = 0;
    CallSpan verifyCalls;
    // After the check, the handle's own configuration (NcDetectQueryCfg): it tells the values of the adapter
    // the check found at the place given. Only when that query searched nothing is it this place's adapter.
    uint32_t queryResult = 0;
    CallSpan queryCalls;
    std::vector<ConfigValue> adapterConfiguration;
    std::vector<ExportCall> exports;
    std::vector<std::string> problems;
    std::vector<std::string> notes;  // names given that the type's parameter list does not hold

    bool Accepted() const { return createResult == NO_ERROR_RESULT && verifyResult == NO_ERROR_RESULT; }
    int Status() const;
};

// "" and the verification run, or what is wrong with the request (a usage error).
std::string RunVerification(const NCDETECT_EXPORTS& exports, const MachineView& machine, const VerifyRequest& request,
                            CallRecorder* recorder, Verification* verification);
void PrintVerificationText(std::ostream& out, const Verification& verification);
Json VerificationJson(const Verification& verification);

std::vector<ConfigValue> SplitConfiguration(const char16_t* list, const CatalogueType* type);
Json ConfigurationJson(const std::vector<ConfigValue>& configuration);
