/*
 * Walks the call log, where repeated calls are held as one run with a count, from a starting
 * position. From it come a recording's contents, the place of a replay's departure, and the places
 * that had no recording. The last two keep an index into the log that advances by each run's
 * count, so that a place gets a call number counted from 1 and the export whose range holds it.
 */
#include "ncdetect/recording.h"

#include <map>
#include <tuple>

#include "text/names.h"

namespace {

constexpr char PCI_READ_ENTRY[] = "DetectReadPciSlotInformation";

bool IsDetectionLibrary(const std::string& name) {
    return SameNameIgnoringCase(name, "NETDTECT") || SameNameIgnoringCase(name, "NETDTECT.DLL");
}

// The export whose calls hold call `i`.
std::string ExportOf(size_t i, const Detection& detection) {
    std::string in;
    // The ranges are half-open. If several hold the call the last one listed wins, and a call in
    // none gives "".
    for (const ExportCall& e : detection.exports)
        if (i >= e.calls.begin && i < e.calls.end) in = e.call;
    return in;
}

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
            // hardwareCall counts hardware calls from 0, across runs. With from at 10, a registry
            // run of 3 and then a hardware run of 5, departure 2 gives at = 13 + 2 = 15 and call
            // number 6.
            if (departure.hardwareCall < hardwareCalls + times) {
                const size_t at = i + static_cast<size_t>(departure.hardwareCall - hardwareCalls);
                left.call = at - from + 1;
                left.inExport = ExportOf(at, detection);
                // Without this flag later hardware runs would pass the test as well, and the
                // unsigned subtraction would wrap.
                placed = true;
            }
            hardwareCalls += times;
        }
        i += static_cast<size_t>(times);
    });
    return left;
}

std::vector<UnrecordedPlace> UnrecordedPlaces(const CallLog& calls, size_t from, const Detection& detection) {
    std::vector<UnrecordedPlace> places;
    std::map<std::tuple<bool, uint32_t, uint32_t, uint32_t>, size_t> seen;
    size_t i = from;
    calls.ForEachRun(from, calls.Size(), [&](const PlatformCall& c, uint64_t times) {
        if (c.unrecorded) {
            const bool pci = c.kind == CallKind::READ_PCI;
            const auto [at, fresh] = seen.try_emplace({pci, c.interfaceType, c.bus, c.port}, places.size());
            // A port reached 3 times in one run and twice in a later one gives one entry with 5
            // calls, numbered by the first.
            if (fresh) places.push_back(UnrecordedPlace{pci, BUS_ID{c.interfaceType, c.bus}, c.port, i - from + 1, ExportOf(i, detection), 0});
            places[at->second].calls += static_cast<decltype(places[at->second].calls)>(times);
        }
        i += static_cast<size_t>(times);
    });
    return places;
}
