#include "machine/hardware_recording.h"

#include <string.h>

#include <algorithm>

#include "text/buses.h"
#include "text/numbers.h"

namespace {

// What absent hardware answers: nothing decodes a port, no device fills a slot.
constexpr uint8_t ABSENT_READ = 0xFF;
constexpr uint8_t ABSENT_PCI_BYTE = 0xFF;

std::string BusText(uint32_t interfaceType, uint32_t bus) { return BusLabel(BUS_ID{interfaceType, bus}); }

std::string PlaceText(const PlatformCall& call) {
    return "port " + HexDigits(call.port, 4) + " on " + BusText(call.interfaceType, call.bus);
}

// What a call did, in the words of a departure: "it wrote 0x00 to port 0x2a27 on Isa 0".
std::string DidText(const PlatformCall& call) {
    switch (call.kind) {
        case CallKind::CHECK_PORTS: return "it checked " + std::to_string(call.length) + " ports from " + PlaceText(call);
        case CallKind::WRITE_PORT: return "it wrote " + HexDigits(call.value & 0xFF, 2) + " to " + PlaceText(call);
        case CallKind::READ_PCI:
            return "it read " + Plural(call.length, "byte", "bytes") + " at " + Hex(call.value) + " of PCI slot " +
                   std::to_string(call.port) + " on " + BusText(INTERFACE_PCI, call.bus);
        default: return "it read " + PlaceText(call);
    }
}

// What the recorded run did instead, in the same words.
std::string RecordedText(const PlatformCall& step) {
    switch (step.kind) {
        case CallKind::CHECK_PORTS: return "checked " + std::to_string(step.value) + " ports from there";
        case CallKind::WRITE_PORT: return "wrote " + HexDigits(step.value, 2) + " there";
        case CallKind::READ_PCI: return "read " + Plural(step.length, "byte", "bytes") + " at " + Hex(step.value);
        default: return "read it (answered " + HexDigits(step.value, 2) + ")";
    }
}

// The call asks for what the step answered: the same kind, and the same byte written, length checked or
// bytes read where.
bool Asks(const PlatformCall& asked, const PlatformCall& step) {
    if (asked.kind != step.kind) return false;
    switch (asked.kind) {
        case CallKind::CHECK_PORTS: return asked.length == step.value;
        case CallKind::WRITE_PORT: return (asked.value & 0xFF) == step.value;
        case CallKind::READ_PCI: return asked.value == step.value && asked.length == step.length;
        default: return true;
    }
}

// The call answered as absent hardware answers it.
void AnswerAbsent(PlatformCall& call) {
    call.result = 0;
    if (call.kind == CallKind::READ_PORT) call.value = ABSENT_READ;
    if (call.kind == CallKind::READ_PCI) call.data.assign(call.length, ABSENT_PCI_BYTE);
}

}  // namespace

uint64_t HardwareRecording::Calls() const {
    uint64_t count = 0;
    for (const RecordedPort& port : ports) count += port.steps.Size();
    for (const RecordedPciSlot& slot : pciSlots) count += slot.steps.Size();
    return count;
}

PlatformCall RecordedStep(const PlatformCall& call) {
    // A port takes and gives a byte.
    const bool port = call.kind == CallKind::READ_PORT || call.kind == CallKind::WRITE_PORT;
    PlatformCall step = HardwareCall(call.kind, 0, 0, 0, port ? call.value & 0xFF : call.value, call.length, call.result);
    if (call.kind == CallKind::READ_PCI && call.result == 0) step.data = call.data;
    return step;
}

HardwareRecording RecordingOfCalls(const CallLog& calls, size_t from) {
    HardwareRecording recording;
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, size_t> ports, slots;
    calls.ForEachRun(from, calls.Size(), [&](const PlatformCall& c, uint64_t times) {
        // A replay's answer for a port or slot its recording holds nothing for is no hardware's: recorded,
        // it would turn a place the run never heard from into one that answered.
        if (c.unrecorded) return;
        if (c.kind == CallKind::READ_PCI) {
            const auto [at, fresh] = slots.try_emplace({c.bus, c.port, 0}, recording.pciSlots.size());
            if (fresh) recording.pciSlots.push_back(RecordedPciSlot{c.bus, c.port, {}, 0});
            recording.pciSlots[at->second].steps.Add(RecordedStep(c), times);
        } else if (IsHardwareCall(c.kind)) {
            const auto [at, fresh] = ports.try_emplace({c.interfaceType, c.bus, c.port}, recording.ports.size());
            if (fresh) recording.ports.push_back(RecordedPort{c.interfaceType, c.bus, c.port, {}, 0});
            recording.ports[at->second].steps.Add(RecordedStep(c), times);
        }
    });
    return recording;
}

RecordedAnswers::RecordedAnswers(HardwareRecording from, bool libraryLoaded, bool libraryHasPciEntry)
    : recording(std::move(from)), loaded(libraryLoaded), pciEntry(libraryHasPciEntry) {
    for (size_t i = 0; i < recording.ports.size(); ++i) {
        const RecordedPort& p = recording.ports[i];
        ports.try_emplace({p.interfaceType, p.bus, p.port}, Next{i, 0});
    }
    for (size_t i = 0; i < recording.pciSlots.size(); ++i)
        slots.try_emplace({0, recording.pciSlots[i].bus, recording.pciSlots[i].slot}, Next{i, 0});
}

// The recording's answer to the call, when it holds the call next at its port or slot. Null for a place it
// holds nothing for (the call is marked), or for a call that leaves it (the replay has left it then).
std::optional<PlatformCall> RecordedAnswers::NextStep(const PlatformCall& asked, std::map<Place, Next>& places, bool pci) {
    const auto found = places.find({pci ? 0 : asked.interfaceType, asked.bus, asked.port});
    if (found == places.end()) return std::nullopt;
    const CallLog& steps = pci ? recording.pciSlots[found->second.entry].steps : recording.ports[found->second.entry].steps;
    size_t& next = found->second.step;
    const char* one = pci ? "read" : "call";
    const char* many = pci ? "reads" : "calls";
    std::string recorded;
    const PlatformCall step = steps[next];
    if (next == steps.Size()) {
        recorded = "where the recorded run made no more than its " + Plural(steps.Size(), one, many) + " there";
    } else if (!Asks(asked, step)) {
        recorded = "where the recorded run " + RecordedText(step) + " (its " + one + " " + std::to_string(next + 1) + " there)";
    } else {
        ++next;
        return step;
    }
    departure = LeftRecording{calls, 0, "", DidText(asked), recorded};
    return std::nullopt;
}

void RecordedAnswers::Answer(PlatformCall& call) {
    const bool pci = call.kind == CallKind::READ_PCI;
    std::map<Place, Next>& places = pci ? slots : ports;
    const bool held = places.count({pci ? 0 : call.interfaceType, call.bus, call.port}) != 0;
    const std::optional<PlatformCall> step = departure ? std::nullopt : NextStep(call, places, pci);
    ++calls;
    if (!step) {
        AnswerAbsent(call);
        call.unrecorded = !held && !departure;
        return;
    }
    call.result = step->result;
    if (call.kind == CallKind::READ_PORT) call.value = step->value;
    if (pci) {
        if (step->result != 0) call.data.assign(call.length, HW_FAILED_READ_BYTE);
        else {
            call.data = step->data;
            call.data.resize(call.length, ABSENT_PCI_BYTE);
        }
    }
}
