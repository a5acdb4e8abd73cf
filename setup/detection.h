// What the setup did and was answered: the machine it searched, every search and its steps, each adapter found
// and what the library gave for it, every export called with the platform calls it made; and the check of one
// configuration a person typed in. Run over the exports alone, whatever library and machine stand behind them.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "detect/export_table.h"
#include "setup/catalogue.h"
#include "calls/platform_calls.h"
#include "setup/replay_departures.h"
#include "text/buses.h"

// What a detection or a check came to: the library broke its interface's rules, a replayed
// library left its recording, an adapter found and verified (a configuration accepted), or nothing. The tool
// ends with an exit status of each (ncdetect/tool_facts.h).
enum class SetupEnd {
    MISBEHAVED,
    LEFT_RECORDING,
    FOUND,
    NOTHING,
};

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

// Why one card is found by the searches of two buses.
enum class SameCard {
    PC_CARD_SOCKET,  // a PC Card's socket belongs to no bus: every ISA and EISA search finds it
    ONE_PORT_SPACE,  // an ISA bus and the EISA bus of its number are one port space: a board there answers both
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
    // One card found by more than one search, listed again: it names the adapter it repeats, and why.
    std::optional<size_t> sameCardAs;
    SameCard sameCardBecause = SameCard::PC_CARD_SOCKET;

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
    std::vector<UnrecordedPlace> unrecorded;  // in the order the library first reached them

    SetupEnd End() const;
};

Detection RunDetection(const NCDETECT_EXPORTS& exports, const MachineView& machine, CallRecorder* recorder);
// The same with the catalogue read beforehand, as the setup reads it once when it loads the library (the
// benchmarks run one detection after another on it).
Detection RunDetection(const NCDETECT_EXPORTS& exports, const Catalogue& catalogue, const MachineView& machine,
                       CallRecorder* recorder);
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
    SetupEnd End() const;
};

// "" and the verification run, or what is wrong with the request (a usage error).
std::string RunVerification(const NCDETECT_EXPORTS& exports, const MachineView& machine, const VerifyRequest& request,
                            CallRecorder* recorder, Verification* verification);
std::vector<ConfigValue> SplitConfiguration(const char16_t* list, const CatalogueType* type);
