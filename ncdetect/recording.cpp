#include "ncdetect/recording.h"

#include "text/names.h"

namespace {

constexpr char PCI_READ_ENTRY[] = "DetectReadPciSlotInformation";

bool IsDetectionLibrary(const std::string& name) {
    return SameNameIgnoringCase(name, "NETDTECT") || SameNameIgnoringCase(name, "NETDTECT.DLL");
}

bool IsHardwareCall(CallKind kind) {
    return kind == CallKind::CHECK_PORTS || kind == CallKind::READ_PORT || kind == CallKind::WRITE_PORT ||
           kind == CallKind::READ_PCI;
}

sim::ACCESS AccessOf(const PlatformCall& c) {
    uint32_t kind = sim::HW_READ_PORT;
    if (c.kind == CallKind::CHECK_PORTS) kind = sim::HW_CHECK_PORTS;
    else if (c.kind == CallKind::WRITE_PORT) kind = sim::HW_WRITE_PORT;
    else if (c.kind == CallKind::READ_PCI) kind = sim::HW_READ_PCI;
    return sim::ACCESS{kind, c.interfaceType, c.bus, c.port, c.value, c.length, c.result};
}

}  // namespace

MachineRecording RecordingOf(const MachineView& machine, const std::vector<PlatformCall>& calls, size_t from,
                             const RecordingHeader& header) {
    MachineRecording r;
    r.header = header;
    r.description = machine.description;
    r.processors = machine.processors;
    r.buses = machine.buses;
    std::vector<sim::ACCESS> hardware;
    std::vector<std::vector<uint8_t>> pciBytes;
    for (size_t i = from; i < calls.size(); ++i) {
        const PlatformCall& c = calls[i];
        switch (c.kind) {
        case CallKind::REG_OPEN:
            r.registry.push_back(RegistryRead{RegistryRead::OPEN, c.key, c.name, c.result, 0, {}});
            break;
        case CallKind::REG_ENUM:
            r.registry.push_back(RegistryRead{RegistryRead::ENUM, c.key, c.name, c.result, 0, {}});
            break;
        case CallKind::REG_QUERY:
            r.registry.push_back(RegistryRead{RegistryRead::QUERY, c.key, c.name, c.result, c.size, c.data});
            break;
        case CallKind::FIND_MODULE:
            if (IsDetectionLibrary(c.name) && !r.libraryLoaded) r.libraryLoaded = c.result == 0;
            break;
        case CallKind::FIND_PROC:
            if (c.name == PCI_READ_ENTRY && !r.pciEntryPoint) r.pciEntryPoint = c.result == 0;
            break;
        case CallKind::REG_CLOSE:
            break;
        default:
            hardware.push_back(AccessOf(c));
            pciBytes.push_back(c.kind == CallKind::READ_PCI ? c.data : std::vector<uint8_t>());
            break;
        }
    }
    r.hardware = RecordingOfCalls(hardware, pciBytes);
    return r;
}

LeftRecording WhereLeft(const Departure& departure, const std::vector<PlatformCall>& calls, size_t from,
                        const Detection& detection) {
    LeftRecording left;
    left.did = departure.did;
    left.recorded = departure.recorded;
    uint64_t hardwareCalls = 0;
    for (size_t i = from; i < calls.size(); ++i) {
        if (!IsHardwareCall(calls[i].kind)) continue;
        if (hardwareCalls++ != departure.hardwareCall) continue;
        left.call = i - from + 1;
        for (const ExportCall& e : detection.exports)
            if (i >= e.calls.begin && i < e.calls.end) left.inExport = e.call;
        break;
    }
    return left;
}
