/*
 * Carries out one setup run: has the platform write the machine, reads back its processors and
 * buses, then drives either a single verification or a detection followed by checks. The pieces
 * share one call log, and positions taken in it before and after each step decide which calls
 * belong to the detection and which to a check. Departures from a recording, unrecorded places and
 * explanations are worked out from that log once the library's work is done. The exit status is
 * derived afterwards from what the run holds.
 */
#include "ncdetect/run.h"

#include <algorithm>
#include <new>

#include "common/hardware_description.h"
#include "common/hardware_records.h"
#include "machine/files.h"
#include "ncdetect/run_recording.h"
#include "ncdetect/tool_facts.h"
#include "report/setup_report.h"
#include "setup/adapter_kinds.h"

namespace {

const char* const BUS_FAMILY_KEYS[] = {EISA_BUS_KEY, MCA_BUS_KEY};

// Keeps the order in which buses were first added, which is also the order they are searched in.
void AddBus(std::vector<BUS_ID>& buses, const BUS_ID& bus) {
    if (std::none_of(buses.begin(), buses.end(), [&](const BUS_ID& b) { return SameBus(b, bus); })) buses.push_back(bus);
}

}  // namespace

// Counts processors as the subkeys of their key, and collects the buses recorded under the two bus
// families. A bus whose configuration data is missing or cannot be read as a bus record is skipped
// without a word, so the list may be empty.
MachineRegistry ReadMachineRegistry(RegistryReader& registry) {
    MachineRegistry machine;
    machine.processors = static_cast<int>(registry.Subkeys(PROCESSORS_KEY_PATH).size());
    for (const char* family : BUS_FAMILY_KEYS) {
        const std::string familyKey = std::string(SYSTEM_DESCRIPTION) + family;
        for (const std::string& bus : registry.Subkeys(familyKey)) {
            std::vector<uint8_t> data;
            BUS_ID recorded{};
            if (registry.Value(familyKey + "\\" + bus, CONFIGURATION_DATA_VALUE, &data) &&
                ReadRecordedBus(data.data(), static_cast<uint32_t>(data.size()), &recorded.interfaceType, &recorded.number))
                AddBus(machine.recordedBuses, recorded);
        }
    }
    return machine;
}

// A profile's own bus list, when it has one, is taken as it stands and nothing is added to it.
// Otherwise Isa 0 comes first, then the registry's buses, then those that the profile's boards and
// PCI devices name. With Eisa 0 in the registry and one PCI device on bus 0, the result is Isa 0,
// Eisa 0, PCIBus 0.
std::vector<BUS_ID> BusesToSearch(const MachineProfile* profile, const MachineRegistry& registry) {
    if (profile != nullptr && !profile->buses.empty()) return profile->buses;
    std::vector<BUS_ID> buses{{1, 0}};
    for (const BUS_ID& bus : registry.recordedBuses) AddBus(buses, bus);
    if (profile == nullptr) return buses;
    // A board on the default buses (Isa 0 and Eisa 0, one port space) is searched for on Isa 0 alone: searched
    // on both, it would be found twice.
    for (const BoardEntry& board : profile->hardware.boards)
        for (uint32_t i = 0; i < board.board.buses.count; ++i)
            AddBus(buses, BUS_ID{board.board.buses.buses[i].interfaceType, board.board.buses.buses[i].busNumber});
    for (const PciEntry& device : profile->hardware.pciDevices) AddBus(buses, BUS_ID{static_cast<uint32_t>(INTERFACE_PCI), device.bus});
    return buses;
}

// Compares the profile's hardware with the buses searched and with the library's catalogue, and
// returns a note for each mismatch. It therefore needs a detection that has already run. One board
// can earn two notes, one for its base and one for its buses.
std::vector<std::string> HardwareNoSearchFinds(const MachineProfile& profile, const Detection& d) {
    std::vector<std::string> notes;
    const auto at = [&](int line) { return profile.file + ":" + std::to_string(line) + ": "; };
    const auto searched = [&](const BUS_ID& bus) {
        return std::any_of(d.machine.buses.begin(), d.machine.buses.end(),
                           [&](const BUS_ID& b) { return SameBus(b, bus); });
    };
    std::string searchedList;
    for (const BUS_ID& bus : d.machine.buses) searchedList += (searchedList.empty() ? "" : ", ") + BusLabel(bus);
    for (const BoardEntry& entry : profile.hardware.boards) {
        const sim::BOARD& board = entry.board;
        const ProbeKind probe = board.kind == sim::BOARD_ISA_FAMILY ? ProbeKind::ISA_FAMILY
                                : board.kind == sim::BOARD_NIMBLE16 ? ProbeKind::NIMBLE16
                                                                     : ProbeKind::ISA_PNP;
        // The bases the types that probe this kind of board examine, as the library lists them.
        std::vector<uint32_t> bases;
        std::string types;
        int typeCount = 0;
        for (const CatalogueType& type : d.catalogue.types) {
            const ParameterRange* location = type.Parameter("IOLOCATION");
            if (ProbeOf(type.optionName) != probe || location == nullptr) continue;
            types += (types.empty() ? "" : ", ") + type.optionName;
            ++typeCount;
            // Several types may list the same base, and the note should show it once.
            for (uint32_t base : location->values)
                if (std::find(bases.begin(), bases.end(), base) == bases.end()) bases.push_back(base);
        }
        std::sort(bases.begin(), bases.end());
        const std::string what = "the board at " + Hex(board.base);
        // With bases 0x300 and 0x320 listed, a board at 0x340 gets the note and one at 0x320 does
        // not. If no type with an IOLOCATION probes this kind of board there is no list to compare
        // with, and nothing is said.
        if (!types.empty() && std::find(bases.begin(), bases.end(), board.base) == bases.end()) {
            std::string list;
            for (uint32_t base : bases) list += (list.empty() ? "" : " ") + Hex(base);
            notes.push_back(at(entry.line) + what + " stands at a base no search examines, so it is never found: " + types +
                            " " + Noun(typeCount, "examines", "examine") + " " + list);
        }
        bool onSearchedBus = false;
        std::string boardBuses;
        // One searched bus is enough for the board to be reached; the full list of its buses is
        // gathered for the note only.
        for (const BUS_ID& bus : sim::BusesOf(board.buses)) {
            onSearchedBus = onSearchedBus || searched(bus);
            boardBuses += (boardBuses.empty() ? "" : " and ") + BusLabel(bus);
        }
        if (!onSearchedBus)
            notes.push_back(at(entry.line) + what + " answers on " + boardBuses +
                            ", which no search covers, so it is never found: the profile's [[bus]] list searches " +
                            searchedList);
    }
    for (const PciEntry& device : profile.hardware.pciDevices)
        if (!searched(BUS_ID{5, device.bus}))
            notes.push_back(at(device.line) + "the PCI device in slot " + std::to_string(device.slot) + " of PCIBus " +
                            std::to_string(device.bus) + " is never examined: the profile's [[bus]] list searches " +
                            searchedList);
    return notes;
}

// A refused run comes before everything else, then a lone verification, then the detection with
// its checks. Among checks a broken rule outranks a departure from the recording, which outranks a
// refusal, and a detection that misbehaved keeps its status. With a detection that found adapters,
// one check that departed and one refused, the result is EXIT_LEFT_RECORDING. A check that is
// merely not accepted leaves the detection's status alone.
int SetupRun::Status() const {
    if (refused) return EXIT_USAGE;
    if (verification) return ExitStatusOf(verification->End());
    if (checks.empty()) return detection ? ExitStatusOf(detection->End()) : EXIT_NOTHING;
    // The detection's status, or without one the checks': all accepted or not; a check's broken rule or its
    // departure from the recording as a detection's would be.
    int status = detection ? ExitStatusOf(detection->End())
                 : std::all_of(checks.begin(), checks.end(), [](const CheckRun& c) { return c.refused.empty() && c.verification.Accepted(); })
                     ? EXIT_FOUND
                     : EXIT_NOTHING;
    if (std::any_of(checks.begin(), checks.end(), [](const CheckRun& c) { return !c.verification.problems.empty(); }))
        return EXIT_MISBEHAVED;
    if (status != EXIT_MISBEHAVED && std::any_of(checks.begin(), checks.end(), [](const CheckRun& c) { return c.Departed(); }))
        status = EXIT_LEFT_RECORDING;
    if (status != EXIT_MISBEHAVED && status != EXIT_LEFT_RECORDING &&
        std::any_of(checks.begin(), checks.end(), [](const CheckRun& c) { return !c.refused.empty(); }))
        status = EXIT_USAGE;
    return status;
}


namespace {

// A log that could not keep a call for want of memory ends the run as memory that ran out does anywhere.
void KeptEveryCall(CallRecorder* recorder) {
    // Called after each stretch of library work and before the log is used, because a log with a
    // gap would put later calls at the wrong positions. A null recorder means nothing was being
    // caught.
    if (recorder != nullptr && recorder->OutOfMemory()) throw std::bad_alloc();
}

// The recording's header, from the platform and the run.
void RecordingHeaderOf(ToolPlatform& platform, const RunOrder& order, SetupRun& run) {
    // This assignment replaces the whole header, so it has to come before the fields filled in
    // below. The versions are those RunSetup has already read, if the order asked for them.
    run.header = platform.HeaderOfARecordingHere();
    run.header.tool = std::string("ncdetect ") + NCDETECT_VERSION;
    run.header.from = order.profile != nullptr ? FileNameOf(order.profile->file) : "";
    run.header.libraryVersion = run.version.file;
    run.header.libraryProductVersion = run.version.product;
}

}  // namespace

// The order of steps matters: the machine is written before its registry is read, the recorder
// starts before the library is called, and the log is copied out only after the last call. A
// refusal returns early with run.refused set and no detection.
SetupRun RunSetup(ToolPlatform& platform, const RunOrder& order) {
    SetupRun run;
    // Made before the machine is written and owned by the result, so it is there on the early
    // returns too and lasts as long as the run does.
    run.lease = std::make_unique<MachineLease>(platform);
    if (!order.machineAsItStands) {
        if (const RegFileProblem wrong = platform.WriteMachine(order.profile); !wrong.Empty()) {
            run.refused = RunRefusal{"profile", wrong.Describe(), wrong.file, wrong.line};
            return run;
        }
    }
    // Read only now, so that a profile's registry is seen and not what stood there before.
    const MachineRegistry registry = ReadMachineRegistry(platform.Registry());
    run.machine.label = order.label;
    run.machine.file = order.profile != nullptr ? order.profile->file : "";
    run.machine.description = order.profile != nullptr ? order.profile->description : "";
    run.machine.processors = registry.processors;
    run.machine.buses = BusesToSearch(order.profile, registry);

    // A recording answers the library's hardware calls in place of the machine's.
    // A recording answers the library's hardware calls in place of the machine's: the platform chose it as the
    // hardware back-end when it wrote the machine.
    const RecordedAnswers* replay = platform.Replayed();
    if (order.readVersion) run.version = platform.Version();
    CallRecorder* recorder = nullptr;
    // A replay needs the recorder even when nobody asked to watch, since its departure and its
    // unrecorded places are found in the log. run.from marks where this run's calls begin.
    if (order.watch || replay != nullptr) {
        recorder = platform.StartCatchingCalls(&run.unseen);
        if (recorder != nullptr) run.from = recorder->Position();
    }
    if (order.beforeSetup) order.beforeSetup();

    // A lone verification takes the place of the detection and its checks, and returns from here.
    if (order.verify != nullptr) {
        Verification verification;
        if (std::string wrong = RunVerification(platform.Exports(), run.machine, *order.verify, recorder, &verification);
            !wrong.empty()) {
            run.refused = RunRefusal{"usage", wrong, "", 0};
            return run;
        }
        KeptEveryCall(recorder);
        if (recorder != nullptr) run.calls = recorder->Calls();
        if (order.fillRecordingHeader) RecordingHeaderOf(platform, order, run);
        if (order.explain) {
            run.story = ExplainVerification(verification, run.calls);
            run.story.unseen = run.unseen;
        }
        run.verification = std::move(verification);
        return run;
    }

    // The checks to make: the order's, or a recording's own, after the detection it recorded if it recorded one.
    std::vector<VerifyRequest> requests = order.checks;
    bool detect = order.detect;
    const std::vector<RecordedCheck>* recorded = nullptr;
    // Checks in the order win over the profile's. When the recorded ones are used, the recording
    // also decides whether a detection runs, whatever order.detect says. Requests are added in the
    // same order, so requests[k] and (*recorded)[k] are the same check, which the loop below
    // relies on.
    if (requests.empty() && order.profile != nullptr && !order.profile->checks.empty()) {
        recorded = &order.profile->checks;
        detect = order.profile->detectionRecorded;
        for (const RecordedCheck& check : *recorded) requests.push_back(VerifyRequest{check.type, check.bus, check.values});
    }

    std::optional<Detection> detection;
    if (detect) {
        detection = RunDetection(platform.Exports(), run.machine, recorder);
        KeptEveryCall(recorder);
        if (order.profile != nullptr) detection->notes = HardwareNoSearchFinds(*order.profile, *detection);
    }
    const size_t detectionEnd = recorder != nullptr ? recorder->Position() : 0;
    for (size_t k = 0; k < requests.size(); ++k) {
        CheckRun check;
        check.request = requests[k];
        if (recorded != nullptr) check.recorded = (*recorded)[k];
        check.calls.begin = recorder != nullptr ? recorder->Position() : 0;
        // A refused check does not end the loop: its reason is kept and the next one still runs.
        check.refused = RunVerification(platform.Exports(), run.machine, check.request, recorder, &check.verification);
        KeptEveryCall(recorder);
        check.calls.end = recorder != nullptr ? recorder->Position() : 0;
        if (check.recorded) check.departures = CheckDepartures(*check.recorded, check.refused, check.verification);
        run.checks.push_back(std::move(check));
    }
    if (recorder != nullptr) run.calls = recorder->Calls();

    // Where the replay left its recording and the places it holds nothing for, each told by the detection or
    // the check whose calls they are among.
    const size_t detectionFrom = run.from, everyEnd = run.calls.Size();
    // With checks in the run, the detection's calls end where the first check's begin; without
    // them they reach to the end of the log.
    const size_t detectionTo = run.checks.empty() ? everyEnd : detectionEnd;
    if (replay != nullptr && replay->Left()) {
        // The departure is one position in the log, and it goes to whoever made that call. If the
        // detection made calls 0 to 39 and a check 40 to 59, a departure at 45 is told by the
        // check and not by the detection. The ranges do not overlap, so no two checks can claim
        // it.
        const size_t at = CallWhereLeft(*replay->Left(), run.calls, run.from);
        if (detection && (run.checks.empty() || at < detectionTo)) detection->leftRecording = WhereLeft(*replay->Left(), run.calls, run.from, *detection);
        for (CheckRun& check : run.checks)
            if (at >= check.calls.begin && at < check.calls.end)
                check.leftRecording = PlacedLeft(*replay->Left(), at, check.calls.begin, check.verification.exports);
    }
    if (replay != nullptr) {
        if (detection) detection->unrecorded = UnrecordedPlaces(run.calls, detectionFrom, detectionTo, detection->exports);
        for (CheckRun& check : run.checks)
            check.unrecorded = UnrecordedPlaces(run.calls, check.calls.begin, check.calls.end, check.verification.exports);
    }
    if (order.fillRecordingHeader) RecordingHeaderOf(platform, order, run);
    // Explanations are drawn from caught calls, so without a recorder only the text about what
    // could not be caught is passed on. A refused check gets that text too, but no story.
    if (order.explain) {
        if (recorder != nullptr && detection) run.explanation = Explain(*detection, run.calls);
        run.explanation.unseen = run.unseen;
        for (CheckRun& check : run.checks) {
            if (recorder != nullptr && check.refused.empty()) check.story = ExplainVerification(check.verification, run.calls);
            check.story.unseen = run.unseen;
        }
    }
    // Moved last, because the steps above still read the local detection.
    run.detection = std::move(detection);
    return run;
}
