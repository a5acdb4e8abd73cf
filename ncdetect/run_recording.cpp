#include "ncdetect/run_recording.h"

#include <map>
#include <tuple>

#include "base/codes.h"
#include "ncdetect/tool_facts.h"
#include "report/explanation_report.h"
#include "report/setup_report.h"
#include "text/names.h"

namespace {

constexpr char PCI_READ_ENTRY[] = "DetectReadPciSlotInformation";

bool IsDetectionLibrary(const std::string& name) {
    return SameNameIgnoringCase(name, "NETDTECT") || SameNameIgnoringCase(name, "NETDTECT.DLL");
}

// The export whose calls hold call `i`.
std::string ExportOf(size_t i, const std::vector<ExportCall>& exports) {
    std::string in;
    for (const ExportCall& e : exports)
        if (i >= e.calls.begin && i < e.calls.end) in = e.call;
    return in;
}

std::string ExportOf(size_t i, const Detection& detection) { return ExportOf(i, detection.exports); }

// "IOLOCATION 0x1a20 DMACHANNEL 0x6", as the library wrote each value.
std::string ConfigurationText(const std::vector<ConfigValue>& configuration) {
    std::string text;
    for (const ConfigValue& v : configuration) text += (text.empty() ? "" : " ") + v.name + " " + v.text;
    return text;
}

// "--verify MSORVMPATE --bus Isa:0 IOLOCATION=0X1A20 DMACHANNEL=6", the order as it was typed.
std::string OrderText(const VerifyRequest& request) {
    const InterfaceName* family = InterfaceNamed(request.bus.interfaceType);
    std::string text = "--verify " + request.type + " --bus " +
                       (family != nullptr ? std::string(family->name) : std::to_string(request.bus.interfaceType)) + ":" +
                       std::to_string(request.bus.number);
    for (const std::string& value : request.values) text += " " + value;
    return text;
}

std::string Answered(const std::optional<uint32_t>& result) { return result ? ShowResult(*result) : "nothing (it was not called)"; }

Json LeftJson(const LeftRecording& left) {
    return Json{{"call", left.call}, {"export", left.inExport}, {"did", left.did}, {"recorded", left.recorded}, {"text", left.Text()}};
}

Json OptionalResultJson(const std::optional<uint32_t>& result) { return result ? ResultJson(*result) : Json(nullptr); }

}  // namespace

MachineRecording RecordingOf(const MachineView& machine, const CallLog& calls, size_t from,
                             const RecordingHeader& header) {
    MachineRecording r;
    r.header = header;
    r.description = machine.description;
    r.processors = machine.processors;
    r.buses = machine.buses;
    calls.ForEachRun(from, calls.Size(), [&](const PlatformCall& c, uint64_t) {
        if (IsRegistryCall(c.kind)) r.registry.push_back(c);
        if (c.kind == CallKind::FIND_MODULE && IsDetectionLibrary(c.name) && !r.libraryLoaded) r.libraryLoaded = c.result == 0;
        if (c.kind == CallKind::FIND_PROC && c.name == PCI_READ_ENTRY && !r.pciEntryPoint) r.pciEntryPoint = c.result == 0;
    });
    r.hardware = RecordingOfCalls(calls, from);
    return r;
}

LeftRecording WhereLeft(const LeftRecording& departure, const CallLog& calls, size_t from, const Detection& detection) {
    LeftRecording left = departure;
    uint64_t hardwareCalls = 0;
    size_t i = from;
    bool placed = false;
    calls.ForEachRun(from, calls.Size(), [&](const PlatformCall& c, uint64_t times) {
        if (!placed && IsHardwareCall(c.kind)) {
            if (departure.hardwareCall < hardwareCalls + times) {
                const size_t at = i + static_cast<size_t>(departure.hardwareCall - hardwareCalls);
                left.call = at - from + 1;
                left.inExport = ExportOf(at, detection);
                placed = true;
            }
            hardwareCalls += times;
        }
        i += static_cast<size_t>(times);
    });
    return left;
}

std::vector<UnrecordedPlace> UnrecordedPlaces(const CallLog& calls, size_t from, const Detection& detection) {
    return UnrecordedPlaces(calls, from, calls.Size(), detection.exports);
}

std::vector<UnrecordedPlace> UnrecordedPlaces(const CallLog& calls, size_t from, size_t end,
                                              const std::vector<ExportCall>& exports) {
    std::vector<UnrecordedPlace> places;
    std::map<std::tuple<bool, uint32_t, uint32_t, uint32_t>, size_t> seen;
    size_t i = from;
    calls.ForEachRun(from, std::min(end, calls.Size()), [&](const PlatformCall& c, uint64_t times) {
        if (c.unrecorded) {
            const bool pci = c.kind == CallKind::READ_PCI;
            const auto [at, fresh] = seen.try_emplace({pci, c.interfaceType, c.bus, c.port}, places.size());
            if (fresh) places.push_back(UnrecordedPlace{pci, BUS_ID{c.interfaceType, c.bus}, c.port, i - from + 1, ExportOf(i, exports), 0});
            places[at->second].calls += static_cast<decltype(places[at->second].calls)>(times);
        }
        i += static_cast<size_t>(times);
    });
    return places;
}

size_t CallWhereLeft(const LeftRecording& departure, const CallLog& calls, size_t from) {
    uint64_t hardwareCalls = 0;
    size_t i = from, where = calls.Size();
    calls.ForEachRun(from, calls.Size(), [&](const PlatformCall& c, uint64_t times) {
        if (where == calls.Size() && IsHardwareCall(c.kind)) {
            if (departure.hardwareCall < hardwareCalls + times) where = i + static_cast<size_t>(departure.hardwareCall - hardwareCalls);
            hardwareCalls += times;
        }
        i += static_cast<size_t>(times);
    });
    return where;
}

LeftRecording PlacedLeft(const LeftRecording& departure, size_t at, size_t partFrom, const std::vector<ExportCall>& exports) {
    LeftRecording left = departure;
    left.call = at - partFrom + 1;
    left.inExport = ExportOf(at, exports);
    return left;
}

RecordedCheck RecordedCheckOf(const VerifyRequest& request, const Verification& v) {
    RecordedCheck check;
    check.type = request.type;
    check.bus = request.bus;
    check.values = request.values;
    check.createResult = v.createResult;
    if (v.createResult == NO_ERROR_RESULT) {
        check.verifyResult = v.verifyResult;
        check.queryResult = v.queryResult;
        if (v.queryResult == NO_ERROR_RESULT) check.configuration = ConfigurationText(v.adapterConfiguration);
    }
    return check;
}

std::vector<std::string> CheckDepartures(const RecordedCheck& recorded, const std::string& refused, const Verification& v) {
    if (!refused.empty()) return {"the check could not be made: " + refused + "; the recorded run's NcDetectCreateHandle answered " +
                                  ShowResult(recorded.createResult)};
    std::vector<std::string> departures;
    const auto differs = [&](const char* call, const std::optional<uint32_t>& replayed, const std::optional<uint32_t>& held) {
        if (replayed != held)
            departures.push_back(std::string(call) + " answered " + Answered(replayed) + ", where the recorded run was answered " + Answered(held));
    };
    const bool made = v.createResult == NO_ERROR_RESULT;
    differs("NcDetectCreateHandle", v.createResult, recorded.createResult);
    differs("NcDetectVerifyCfg", made ? std::optional<uint32_t>(v.verifyResult) : std::nullopt, recorded.verifyResult);
    differs("NcDetectQueryCfg", made ? std::optional<uint32_t>(v.queryResult) : std::nullopt, recorded.queryResult);
    if (made && v.queryResult == NO_ERROR_RESULT && recorded.queryResult == NO_ERROR_RESULT) {
        const std::string configuration = ConfigurationText(v.adapterConfiguration);
        if (configuration != recorded.configuration)
            departures.push_back("NcDetectQueryCfg gave " + configuration + ", where the recorded run was given " + recorded.configuration);
    }
    return departures;
}

MachineRecording RecordingOfRun(const SetupRun& run, const VerifyRequest* verify) {
    MachineRecording recording = RecordingOf(run.machine, run.calls, run.from, run.header);
    recording.detection = run.detection.has_value();
    if (verify != nullptr && run.verification) recording.checks.push_back(RecordedCheckOf(*verify, *run.verification));
    // A check the library could not make (no such type) has no answers to keep.
    for (const CheckRun& check : run.checks)
        if (check.refused.empty()) recording.checks.push_back(RecordedCheckOf(check.request, check.verification));
    return recording;
}

void PrintChecksText(std::ostream& out, const SetupRun& run, bool explain) {
    for (size_t k = 0; k < run.checks.size(); ++k) {
        const CheckRun& check = run.checks[k];
        out << (k == 0 && !run.detection ? "" : "\n") << (check.recorded ? "Recorded check " : "Check ") << k + 1 << " of "
            << run.checks.size() << ": " << OrderText(check.request) << "\n";
        if (!check.refused.empty()) {
            out << "  not made: " << check.refused << "\n";
        } else {
            PrintVerificationText(out, check.verification);
            if (explain) PrintVerificationStoryText(out, check.story);
        }
        if (!check.unrecorded.empty()) out << "\nNot in the recording\n";
        for (const UnrecordedPlace& u : check.unrecorded) out << "  " << u.Text() << "\n";
        if (check.leftRecording) out << "\nLeft the recording\n  " << check.leftRecording->Text() << "\n";
        if (!check.departures.empty()) out << "\nAnswered otherwise than recorded\n";
        for (const std::string& departure : check.departures) out << "  " << departure << "\n";
    }
}

Json ChecksJson(const SetupRun& run, bool explain) {
    Json checks = Json::array();
    for (const CheckRun& check : run.checks) {
        Json entry = check.refused.empty() ? VerificationJson(check.verification, ExitStatusOf(check.verification.End())) : Json{{"status", EXIT_USAGE}};
        for (const char* shared : {"machine", "library"}) entry.erase(shared);
        entry["order"] = {{"type", check.request.type}, {"bus", BusJson(check.request.bus)}, {"values", check.request.values},
                          {"text", OrderText(check.request)}};
        entry["refused"] = check.refused.empty() ? Json(nullptr) : Json(check.refused);
        const bool made = check.refused.empty() && check.verification.createResult == NO_ERROR_RESULT;
        entry["queryResult"] = made ? ResultJson(check.verification.queryResult) : Json(nullptr);
        entry["adapterConfiguration"] = made && check.verification.queryResult == NO_ERROR_RESULT
                                            ? Json(ConfigurationText(check.verification.adapterConfiguration))
                                            : Json(nullptr);
        if (check.recorded)
            entry["recorded"] = {{"createResult", ResultJson(check.recorded->createResult)},
                                 {"verifyResult", OptionalResultJson(check.recorded->verifyResult)},
                                 {"queryResult", OptionalResultJson(check.recorded->queryResult)},
                                 {"adapterConfiguration", check.recorded->queryResult == 0u ? Json(check.recorded->configuration) : Json(nullptr)}};
        else
            entry["recorded"] = nullptr;
        entry["departures"] = check.departures;
        entry["leftRecording"] = check.leftRecording ? LeftJson(*check.leftRecording) : Json(nullptr);
        Json unrecorded = Json::array();
        for (const UnrecordedPlace& u : check.unrecorded) unrecorded.push_back({{"where", u.Where()}, {"call", u.call}, {"export", u.inExport},
                                                                                {"calls", u.calls}, {"text", u.Text()}});
        entry["unrecorded"] = unrecorded;
        if (explain && check.refused.empty()) entry["explanation"] = VerificationStoryJson(check.story);
        checks.push_back(entry);
    }
    return checks;
}
