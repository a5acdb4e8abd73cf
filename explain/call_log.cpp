#include "explain/call_log.h"

#include "common/hardware_description.h"
#include "common/installed_check.h"
#include "text/names.h"

CallCounts Stretch::Counts() const {
    CallCounts counts;
    all->ForEachRun(begin, end, [&](const PlatformCall& call, uint64_t times) { counts.Add(call, static_cast<int>(times)); });
    return counts;
}

HardwareCalls Stretch::Hardware() const {
    HardwareCalls hardware;
    all->ForEachRun(begin, end, [&](const PlatformCall& call, uint64_t times) {
        if (IsHardwareCall(call.kind)) hardware.held.insert(hardware.held.end(), static_cast<size_t>(times), call);
    });
    hardware.calls.reserve(hardware.held.size());
    for (const PlatformCall& call : hardware.held) hardware.calls.push_back(&call);
    return hardware;
}

std::string ValueText(const std::vector<uint8_t>& data) {
    std::string text;
    for (uint8_t b : data) {
        if (b == 0) break;
        text += static_cast<char>(b);
    }
    return text;
}

bool OpensNetworkCards(const PlatformCall& call) {
    return call.kind == CallKind::REG_OPEN && SameNameIgnoringCase(call.key, NETWORK_CARDS_KEY_PATH);
}

bool CountsProcessors(const PlatformCall& call) {
    return IsRegistryCall(call.kind) && StartsWithIgnoringCase(call.key, PROCESSORS_KEY_PATH);
}

std::vector<size_t> PlaceStarts(const Stretch& s) {
    std::vector<size_t> starts;
    for (size_t i = s.begin; i < s.end; ++i)
        if (OpensNetworkCards(s[i])) starts.push_back(i);
    if (!starts.empty()) return starts;
    for (size_t i = s.begin; i < s.end; ++i)
        if (s[i].kind == CallKind::CHECK_PORTS || s[i].kind == CallKind::FIND_MODULE) starts.push_back(i);
    return starts;
}

std::vector<Stretch> Places(const Stretch& s, const std::vector<size_t>& starts) {
    std::vector<Stretch> places;
    for (size_t i = 0; i < starts.size(); ++i) places.push_back({s.all, starts[i], i + 1 < starts.size() ? starts[i + 1] : s.end});
    return places;
}

void CallCounts::Add(const PlatformCall& call, int times) {
    switch (call.kind) {
        case CallKind::REG_OPEN:
        case CallKind::REG_ENUM:
        case CallKind::REG_QUERY:
        case CallKind::REG_CLOSE: registry += times; break;
        case CallKind::FIND_MODULE:
        case CallKind::FIND_PROC: lookups += times; break;
        case CallKind::CHECK_PORTS: portChecks += times; break;
        case CallKind::READ_PORT:
        case CallKind::WRITE_PORT: portAccesses += times; break;
        case CallKind::READ_PCI: pciReads += times; break;
        case CallKind::MALLOC:
        case CallKind::FORMAT: break;  // the runtime's calls, which no log keeps
    }
}

void CallCounts::Add(const CallCounts& o) {
    registry += o.registry;
    lookups += o.lookups;
    portChecks += o.portChecks;
    portAccesses += o.portAccesses;
    pciReads += o.pciReads;
}

bool CallCounts::Empty() const { return registry + lookups + portChecks + portAccesses + pciReads == 0; }
