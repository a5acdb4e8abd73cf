// One run of the setup on a machine, the one piece every detection and check of the tool goes through
// (ncdetect, --compare, the tests, the fault sweep and the fuzzers): the machine loaded (the profile written
// into it, or the machine as it stands), its processors and buses read back as the setup reads them, a
// recording's replay attached, the library's platform calls caught, the setup's whole detection or the check
// of a typed-in configuration run, and the notes, the departure from a recording and the explanation added.
// The machine is given back (ToolPlatform::Finish) when the run is let go, on every path.
#pragma once

#include <stddef.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "explain/explain.h"
#include "machine/profile.h"
#include "ncdetect/tool_platform.h"
#include "setup/detection.h"

// What the setup takes from the registry before it searches: the processors and the buses the hardware
// description records.
struct MachineRegistry {
    int processors = 0;                 // subkeys of CentralProcessor
    std::vector<BUS_ID> recordedBuses;  // every EISA and multifunction adapter's bus, in the registry's order
};
MachineRegistry ReadMachineRegistry(RegistryReader& registry);

// The buses the setup searches, from the registry as it stands once the profile is written: those the profile
// lists; else ISA bus 0, the buses the registry's hardware description records (in its order), the buses the
// profile's boards are placed on by name and the PCI buses that hold its devices.
std::vector<BUS_ID> BusesToSearch(const MachineProfile* profile, const MachineRegistry& registry);

// The notes of a detection of `profile`'s machine: from the library's catalogue (the bases each type's
// IOLOCATION takes) and the buses searched.
std::vector<std::string> HardwareNoSearchFinds(const MachineProfile& profile, const Detection& detection);

struct RunOrder {
    // Written into the machine first; null: the machine as it is (a real machine's registry under Wine or NT,
    // an empty simulated machine on the host).
    const MachineProfile* profile = nullptr;
    // The machine was set up by the caller (a test or a fuzzer writing the simulated machine itself): nothing
    // is written into it.
    bool machineAsItStands = false;
    std::string label;        // how the report names the machine: the profile's file, or what stands for this one
    const VerifyRequest* verify = nullptr;  // the check of a typed-in configuration, in place of the whole detection
    // Checks of typed-in configurations made after the detection, on the same machine, in order (without
    // `detect`, in its place). None given and the profile a recording that carries checks: its own, after its
    // detection if it recorded one, each answer held to the recorded one.
    std::vector<VerifyRequest> checks;
    bool detect = true;
    bool watch = false;       // catch the library's platform calls (for --explain, --trace, --html, --record)
    bool explain = false;     // and explain the detection or the check from them
    bool readVersion = false;  // the library's version, read before the calls are caught (the page, the recording)
    bool fillRecordingHeader = false;  // the recording's header, from the platform and the run
    // Called once the machine is loaded, just before the setup's first call: a test arms its faults here, so
    // that they count from the detection's first call.
    std::function<void()> beforeSetup;
};

// Why a run did not come to a detection or a check: the profile could not be written, or the check asked for
// is wrong (no such type, a value that is not NAME=VALUE).
struct RunRefusal {
    std::string kind;  // "profile" or "usage", as the JSON error names it
    std::string message;
    std::string file;  // the profile's file and line the message names, when it names them
    int line = 0;
};

// Gives the machine back what the profile replaced (ToolPlatform::Finish) when it is let go, however the run
// ends.
class MachineLease {
public:
    explicit MachineLease(ToolPlatform& leased) : platform(leased) {}
    ~MachineLease() { platform.Finish(); }
    MachineLease(const MachineLease&) = delete;
    MachineLease& operator=(const MachineLease&) = delete;

private:
    ToolPlatform& platform;
};

// One check of a run's list (RunOrder::checks, or a recording's), and what the library answered to it.
struct CheckRun {
    VerifyRequest request;
    std::optional<RecordedCheck> recorded;  // what the recording holds the library answered
    std::string refused;       // why the check could not be made here: the library has no such type
    Verification verification;
    VerificationStory story;   // with RunOrder::explain
    std::vector<std::string> departures;  // each answer that differs from the recorded one
    std::optional<LeftRecording> leftRecording;  // the first hardware call off the recording, when this check made it
    std::vector<UnrecordedPlace> unrecorded;     // the places of this check's calls the recording holds nothing for
    CallSpan calls;            // its calls among the run's

    bool Departed() const { return !departures.empty() || leftRecording.has_value(); }
};

// A run holds its machine until it is let go: what it found is rendered while the profile is still written
// (a recording's replay still attached), and the machine is given back then, on every path.
struct SetupRun {
    std::unique_ptr<MachineLease> lease;
    MachineView machine;
    std::optional<Detection> detection;        // the whole detection, unless a check was asked for
    std::optional<Verification> verification;  // the check
    std::vector<CheckRun> checks;              // the list of checks, after the detection or in its place
    Explanation explanation;                   // with RunOrder::explain, of the detection
    VerificationStory story;                   // with RunOrder::explain, of the check
    CallLog calls;                             // with RunOrder::watch; the setup's begin at `from`
    size_t from = 0;
    std::string unseen;  // why the calls could not be caught, where they could not
    LibraryVersion version;
    RecordingHeader header;
    std::optional<RunRefusal> refused;

    int Status() const;
};

// Runs `order` on the platform, whose library is loaded.
SetupRun RunSetup(ToolPlatform& platform, const RunOrder& order);
