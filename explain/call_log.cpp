/*
 * Stretches of the platform's log are turned into what the explanation works on: totals by group
 * of calls, the hardware calls in order, and the places of a search. The log is walked by runs of
 * equal calls, so a long repeat is handled as one step with a count. PlaceStarts finds positions
 * in the whole log, and Places then cuts the stretch at them.
 */
#include "explain/call_log.h"

#include "common/hardware_description.h"
#include "common/installed_check.h"
#include "text/names.h"

CallCounts Stretch::Counts() const {
    CallCounts counts;
    all->ForEachKind(begin, end, [&](CallKind kind, bool, uint64_t times) { counts.Add(kind, static_cast<int>(times)); });
    return counts;
}

const HardwareCalls& Stretch::Hardware() const {
    if (held) return *held;
    auto hardware = std::make_shared<HardwareCalls>();
    // A run of equal calls, such as an EEPROM's pacing reads, is held once and pointed at as often as it came.
    std::vector<uint64_t> times;
    all->ForEachRun(begin, end, [&](const PlatformCall& call, uint64_t n) {
        if (!IsHardwareCall(call.kind)) return;
        hardware->held.push_back(call);
        times.push_back(n);
    });
    // Pointers are taken only after `held` is complete, because a vector that grows may move its
    // elements. With runs of 1 and 3 calls the list becomes p0, p1, p1, p1.
    for (size_t i = 0; i < times.size(); ++i) hardware->calls.insert(hardware->calls.end(), static_cast<size_t>(times[i]), &hardware->held[i]);
    held = std::move(hardware);
    return *held;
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
    std::vector<size_t> opens, checks;
    // An index into the whole log, kept by hand because the walk gives runs without positions. It
    // must advance by the full run even for calls of no interest, or later starts would slip.
    size_t at = s.begin;
    s.all->ForEachRun(s.begin, s.end, [&](const PlatformCall& call, uint64_t times) {
        if (OpensNetworkCards(call)) opens.push_back(at);
        // Every repeat starts a place of its own here: a run of 3 checks at 40 gives 40, 41 and
        // 42.
        if (call.kind == CallKind::CHECK_PORTS || call.kind == CallKind::FIND_MODULE)
            for (uint64_t i = 0; i < times; ++i) checks.push_back(at + static_cast<size_t>(i));
        at += static_cast<size_t>(times);
    });
    return opens.empty() ? checks : opens;
}

std::vector<Stretch> Places(const Stretch& s, const std::vector<size_t>& starts) {
    std::vector<Stretch> places;
    // Each place ends where the next begins, the last at the stretch's end. Starts 5 and 9 in a
    // stretch from 3 to 12 give 5 to 9 and 9 to 12; calls 3 and 4 belong to no place.
    for (size_t i = 0; i < starts.size(); ++i) places.push_back({s.all, starts[i], i + 1 < starts.size() ? starts[i + 1] : s.end});
    return places;
}

void CallCounts::Add(const PlatformCall& call, int times) { Add(call.kind, times); }

void CallCounts::Add(CallKind kind, int times) {
    switch (kind) {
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
