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
    for (const ExportCall& e : detection.exports)
        if (i >= e.calls.begin && i < e.calls.end) in = e.call;
    return in;
}

}  // namespace

MachineRecording RecordingOf(const MachineView& machine, const std::vector<PlatformCall>& calls, size_t from,
                             const RecordingHeader& header) {
    MachineRecording r;
    r.header = header;
    r.description = machine.description;
    r.processors = machine.processors;
    r.buses = machine.buses;
    for (size_t i = from; i < calls.size(); ++i) {
        const PlatformCall& c = calls[i];
        if (IsRegistryCall(c.kind)) r.registry.push_back(c);
        if (c.kind == CallKind::FIND_MODULE && IsDetectionLibrary(c.name) && !r.libraryLoaded) r.libraryLoaded = c.result == 0;
        if (c.kind == CallKind::FIND_PROC && c.name == PCI_READ_ENTRY && !r.pciEntryPoint) r.pciEntryPoint = c.result == 0;
    }
    r.hardware = RecordingOfCalls(calls, from);
    return r;
}

LeftRecording WhereLeft(const LeftRecording& departure, const std::vector<PlatformCall>& calls, size_t from,
                        const Detection& detection) {
    LeftRecording left = departure;
    uint64_t hardwareCalls = 0;
    for (size_t i = from; i < calls.size(); ++i) {
        if (!IsHardwareCall(calls[i].kind)) continue;
        if (hardwareCalls++ != departure.hardwareCall) continue;
        left.call = i - from + 1;
        left.inExport = ExportOf(i, detection);
        break;
    }
    return left;
}

std::vector<UnrecordedPlace> UnrecordedPlaces(const std::vector<PlatformCall>& calls, size_t from, const Detection& detection) {
    std::vector<UnrecordedPlace> places;
    std::map<std::tuple<bool, uint32_t, uint32_t, uint32_t>, size_t> seen;
    for (size_t i = from; i < calls.size(); ++i) {
        const PlatformCall& c = calls[i];
        if (!c.unrecorded) continue;
        const bool pci = c.kind == CallKind::READ_PCI;
        const auto [at, fresh] = seen.try_emplace({pci, c.interfaceType, c.bus, c.port}, places.size());
        if (fresh) places.push_back(UnrecordedPlace{pci, BUS_ID{c.interfaceType, c.bus}, c.port, i - from + 1, ExportOf(i, detection), 0});
        ++places[at->second].calls;
    }
    return places;
}
