#include "machine/hardware_recording.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "base/codes.h"
#include "machine/profile.h"

namespace {

// What absent hardware answers: nothing decodes a port, no device fills a slot.
constexpr uint8_t ABSENT_READ = 0xFF;
constexpr uint8_t ABSENT_PCI_BYTE = 0xFF;

// Groups of up to this many calls are found repeating; an EEPROM's clocking repeats within four.
constexpr size_t LONGEST_GROUP = 8;
// A run written as "*N" takes a count up to this.
constexpr uint64_t MOST_REPEATS = 100000000;

std::string HexByte(uint32_t value) {
    char text[8];
    snprintf(text, sizeof text, "0x%02x", value & 0xFF);
    return text;
}

std::string HexNumber(uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "0x%x", value);
    return text;
}

std::string Failure(uint32_t result) { return result == 0 ? "" : " failed " + HexNumber(result); }

std::string StepText(const PortStep& step) {
    switch (step.call) {
    case sim::HW_CHECK_PORTS:
        return "check " + std::to_string(step.value) +
               (step.result == sim::HW_PORTS_IN_USE ? " in use" : Failure(step.result));
    case sim::HW_WRITE_PORT:
        return "write " + HexByte(step.value) + Failure(step.result);
    default:
        return "read " + HexByte(step.value) + Failure(step.result);
    }
}

std::string StepText(const PciStep& step) {
    if (step.result != 0) return HexNumber(step.offset) + ", " + std::to_string(step.length) + " bytes:" + Failure(step.result);
    std::string text = HexNumber(step.offset) + ":";
    char byte[4];
    for (uint8_t b : step.bytes) {
        snprintf(byte, sizeof byte, " %02x", b);
        text += byte;
    }
    return text;
}

// Run-length: at each call, the group of 1 to LONGEST_GROUP calls whose repeats cover the most calls.
template <typename Step>
std::vector<std::string> RunLength(const std::vector<Step>& steps) {
    std::vector<std::string> written;
    for (size_t at = 0; at < steps.size();) {
        size_t bestGroup = 1, bestRepeats = 1;
        for (size_t group = 1; group <= LONGEST_GROUP && at + 2 * group <= steps.size(); ++group) {
            size_t repeats = 1;
            while (at + (repeats + 1) * group <= steps.size() &&
                   std::equal(steps.begin() + static_cast<ptrdiff_t>(at), steps.begin() + static_cast<ptrdiff_t>(at + group),
                              steps.begin() + static_cast<ptrdiff_t>(at + repeats * group)))
                ++repeats;
            if (repeats >= 2 && group * repeats > bestGroup * bestRepeats) {
                bestGroup = group;
                bestRepeats = repeats;
            }
        }
        std::string text;
        if (bestGroup == 1) {
            text = StepText(steps[at]);
        } else {
            text = "(";
            for (size_t i = 0; i < bestGroup; ++i) text += (i ? ", " : "") + StepText(steps[at + i]);
            text += ")";
        }
        if (bestRepeats > 1) text += " *" + std::to_string(bestRepeats);
        written.push_back(text);
        at += bestGroup * bestRepeats;
    }
    return written;
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = text.find_first_not_of(' ', at);
        if (start == std::string::npos) break;
        const size_t end = text.find(' ', start);
        words.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        at = end == std::string::npos ? text.size() : end;
    }
    return words;
}

bool Number(const std::string& word, uint64_t highest, uint32_t* value) {
    if (word.empty()) return false;
    const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    const std::string digits = hex ? word.substr(2) : word;
    if (digits.empty() || digits.size() > 10 ||
        !std::all_of(digits.begin(), digits.end(), [&](char c) { return hex ? isxdigit(static_cast<unsigned char>(c)) : isdigit(static_cast<unsigned char>(c)); }))
        return false;
    const uint64_t number = strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
    if (number > highest) return false;
    *value = static_cast<uint32_t>(number);
    return true;
}

// "failed 0xCODE" from word `at` on, or nothing there: the call's result.
bool ResultFrom(const std::vector<std::string>& words, size_t at, uint32_t* result, std::string* why) {
    *result = 0;
    if (at == words.size()) return true;
    if (words.size() == at + 2 && words[at] == "failed" && Number(words[at + 1], UINT32_MAX, result) && *result != 0) return true;
    *why = "expected nothing or failed 0xCODE after the call, found '" + words[at] + "'";
    return false;
}

bool ParseOnePortStep(const std::string& text, PortStep* step, std::string* why) {
    const std::vector<std::string> words = Words(text);
    if (words.empty()) {
        *why = "an empty call";
        return false;
    }
    const std::string& verb = words[0];
    if (verb == "check") {
        step->call = sim::HW_CHECK_PORTS;
        if (words.size() < 2 || !Number(words[1], 0x10000, &step->value)) {
            *why = "check needs the ports' length: check 32";
            return false;
        }
        if (words.size() == 4 && words[2] == "in" && words[3] == "use") {
            step->result = sim::HW_PORTS_IN_USE;
            return true;
        }
        return ResultFrom(words, 2, &step->result, why);
    }
    if (verb == "read" || verb == "write") {
        step->call = verb == "read" ? sim::HW_READ_PORT : sim::HW_WRITE_PORT;
        if (words.size() < 2 || !Number(words[1], 0xFF, &step->value)) {
            *why = verb + " needs its byte: " + verb + " 0x4f";
            return false;
        }
        return ResultFrom(words, 2, &step->result, why);
    }
    *why = "a port call is check, read or write, not '" + verb + "'";
    return false;
}

bool ParseOnePciStep(const std::string& text, PciStep* step, std::string* why) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        *why = "a PCI read is OFFSET: BYTES or OFFSET, N bytes: failed 0xCODE";
        return false;
    }
    const std::vector<std::string> head = Words(text.substr(0, colon));
    const std::vector<std::string> tail = Words(text.substr(colon + 1));
    std::string offset = head.empty() ? "" : head[0];
    const bool withLength = !offset.empty() && offset.back() == ',';
    if (withLength) offset.pop_back();
    if (!Number(offset, 0xFF, &step->offset)) {
        *why = "a PCI read starts with its offset, 0x00 to 0xff";
        return false;
    }
    if (withLength) {
        if (head.size() != 3 || !Number(head[1], 0x100, &step->length) || head[2] != "bytes") {
            *why = "a failed PCI read names its length: 0x2c, 4 bytes: failed 0xc0000001";
            return false;
        }
        if (tail.size() != 2 || tail[0] != "failed" || !Number(tail[1], UINT32_MAX, &step->result) || step->result == 0) {
            *why = "after the length comes failed 0xCODE";
            return false;
        }
        return true;
    }
    if (head.size() != 1) {
        *why = "after the offset comes ':' and the bytes read";
        return false;
    }
    for (const std::string& word : tail) {
        uint32_t byte;
        if (word.size() != 2 || !Number("0x" + word, 0xFF, &byte)) {
            *why = "the bytes of a PCI read are two hex digits each, not '" + word + "'";
            return false;
        }
        step->bytes.push_back(static_cast<uint8_t>(byte));
    }
    step->length = static_cast<uint32_t>(step->bytes.size());
    return true;
}

// "CALL", "CALL *N" or "(CALL, CALL) *N", each call read by `one`.
template <typename Step, typename ReadOne>
bool ParseRun(const std::string& whole, std::vector<Step>* steps, std::string* why, ReadOne one) {
    std::string text = whole;
    uint32_t repeats = 1;
    const size_t star = text.rfind('*');
    if (star != std::string::npos) {
        std::string count = text.substr(star + 1);
        if (!Number(count, MOST_REPEATS, &repeats) || repeats == 0) {
            *why = "'*' is followed by the number of times, 1 to " + std::to_string(MOST_REPEATS);
            return false;
        }
        text = text.substr(0, star);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    std::vector<std::string> calls;
    if (!text.empty() && text.front() == '(') {
        if (text.back() != ')') {
            *why = "a group opened with '(' closes with ')' before its '*N'";
            return false;
        }
        const std::string inside = text.substr(1, text.size() - 2);
        for (size_t at = 0; at <= inside.size();) {
            const size_t comma = std::min(inside.find(',', at), inside.size());
            calls.push_back(inside.substr(at, comma - at));
            at = comma + 1;
        }
    } else {
        calls.push_back(text);
    }
    std::vector<Step> group;
    for (const std::string& call : calls) {
        Step step;
        if (!one(call, &step, why)) return false;
        group.push_back(step);
    }
    if (steps->size() + static_cast<uint64_t>(group.size()) * repeats > MOST_REPEATS) {
        *why = "more than " + std::to_string(MOST_REPEATS) + " calls at one place";
        return false;
    }
    for (uint32_t i = 0; i < repeats; ++i) steps->insert(steps->end(), group.begin(), group.end());
    return true;
}

std::string BusText(uint32_t interfaceType, uint32_t bus) {
    return std::string(InterfaceTypeName(interfaceType)) + " " + std::to_string(bus);
}

std::string PortText(uint32_t interfaceType, uint32_t bus, uint32_t port) {
    char text[16];
    snprintf(text, sizeof text, "0x%04x", port);
    return std::string("port ") + text + " on " + BusText(interfaceType, bus);
}

// What a call did, in the words of a departure: "it wrote 0x00 to port 0x2a27 on Isa 0".
std::string DidText(const PortStep& step, const std::string& where) {
    switch (step.call) {
    case sim::HW_CHECK_PORTS:
        return "it checked " + std::to_string(step.value) + " ports from " + where;
    case sim::HW_WRITE_PORT:
        return "it wrote " + HexByte(step.value) + " to " + where;
    default:
        return "it read " + where;
    }
}

std::string RecordedText(const PortStep& step) {
    switch (step.call) {
    case sim::HW_CHECK_PORTS:
        return "checked " + std::to_string(step.value) + " ports from there";
    case sim::HW_WRITE_PORT:
        return "wrote " + HexByte(step.value) + " there";
    default:
        return "read it (answered " + HexByte(step.value) + ")";
    }
}

std::string Counted(uint64_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

}  // namespace

uint64_t HardwareRecording::Calls() const {
    uint64_t count = 0;
    for (const RecordedPort& port : ports) count += port.steps.size();
    for (const RecordedPciSlot& slot : pciSlots) count += slot.steps.size();
    return count;
}

HardwareRecording RecordingOfCalls(const std::vector<sim::ACCESS>& calls, const std::vector<std::vector<uint8_t>>& pciBytes) {
    HardwareRecording recording;
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, size_t> ports, slots;
    for (size_t i = 0; i < calls.size(); ++i) {
        const sim::ACCESS& a = calls[i];
        if (a.call == sim::HW_READ_PCI) {
            const auto [at, fresh] = slots.try_emplace({a.busNumber, a.port, 0}, recording.pciSlots.size());
            if (fresh) recording.pciSlots.push_back(RecordedPciSlot{a.busNumber, a.port, {}, 0});
            PciStep step{a.value, a.length, a.result, {}};
            if (a.result == 0 && i < pciBytes.size()) step.bytes = pciBytes[i];
            recording.pciSlots[at->second].steps.push_back(step);
        } else if (a.call < sim::HW_CALL_KINDS) {
            const auto [at, fresh] = ports.try_emplace({a.interfaceType, a.busNumber, a.port}, recording.ports.size());
            if (fresh) recording.ports.push_back(RecordedPort{a.interfaceType, a.busNumber, a.port, {}, 0});
            recording.ports[at->second].steps.push_back(PortStep{a.call, a.value, a.result});
        }
    }
    return recording;
}

std::vector<std::string> PortStepsText(const std::vector<PortStep>& steps) { return RunLength(steps); }
std::vector<std::string> PciStepsText(const std::vector<PciStep>& steps) { return RunLength(steps); }

bool ParsePortSteps(const std::string& text, std::vector<PortStep>* steps, std::string* why) {
    return ParseRun(text, steps, why, ParseOnePortStep);
}

bool ParsePciSteps(const std::string& text, std::vector<PciStep>* steps, std::string* why) {
    return ParseRun(text, steps, why, ParseOnePciStep);
}

RecordedAnswers::RecordedAnswers(HardwareRecording from) : recording(std::move(from)) {
    for (size_t i = 0; i < recording.ports.size(); ++i) {
        const RecordedPort& p = recording.ports[i];
        ports.try_emplace({p.interfaceType, p.bus, p.port}, i, 0);
    }
    for (size_t i = 0; i < recording.pciSlots.size(); ++i) slots.try_emplace({0, recording.pciSlots[i].bus, recording.pciSlots[i].slot}, i, 0);
}

void RecordedAnswers::Leave(std::string did, std::string recorded) {
    departure = Departure{calls, std::move(did), std::move(recorded)};
}

// The recording's answer to the call, when it holds the call next at its port; else the replay leaves it.
const PortStep* RecordedAnswers::NextPortStep(uint32_t interfaceType, uint32_t busNumber, uint32_t port, const PortStep& asked) {
    if (departure) return nullptr;
    const std::string where = PortText(interfaceType, busNumber, port);
    const auto found = ports.find({interfaceType, busNumber, port});
    if (found == ports.end()) {
        Leave(DidText(asked, where), "a port the recorded run never reached");
        return nullptr;
    }
    const RecordedPort& recorded = recording.ports[found->second.first];
    size_t& next = found->second.second;
    if (next == recorded.steps.size()) {
        Leave(DidText(asked, where), "where the recorded run made no more than its " +
                                         Counted(recorded.steps.size(), "call", "calls") + " there");
        return nullptr;
    }
    const PortStep& step = recorded.steps[next];
    const bool same = step.call == asked.call && (step.call == sim::HW_READ_PORT || step.value == asked.value);
    if (!same) {
        Leave(DidText(asked, where), "where the recorded run " + RecordedText(step) + " (its call " +
                                         std::to_string(next + 1) + " there)");
        return nullptr;
    }
    ++next;
    return &step;
}

uint32_t RecordedAnswers::CheckPorts(uint32_t interfaceType, uint32_t busNumber, uint32_t port, uint32_t length) {
    const PortStep* step = NextPortStep(interfaceType, busNumber, port, PortStep{sim::HW_CHECK_PORTS, length, 0});
    ++calls;
    return step ? step->result : 0;
}

uint32_t RecordedAnswers::ReadPort(uint32_t interfaceType, uint32_t busNumber, uint32_t port, uint8_t* value) {
    const PortStep* step = NextPortStep(interfaceType, busNumber, port, PortStep{sim::HW_READ_PORT, 0, 0});
    ++calls;
    *value = step ? static_cast<uint8_t>(step->value) : ABSENT_READ;
    return step ? step->result : 0;
}

uint32_t RecordedAnswers::WritePort(uint32_t interfaceType, uint32_t busNumber, uint32_t port, uint32_t value) {
    const PortStep* step = NextPortStep(interfaceType, busNumber, port, PortStep{sim::HW_WRITE_PORT, value, 0});
    ++calls;
    return step ? step->result : 0;
}

uint32_t RecordedAnswers::ReadPci(uint32_t busNumber, uint32_t slot, uint32_t offset, uint32_t length, uint8_t* buffer) {
    const PciStep* answer = nullptr;
    if (!departure) {
        const std::string did = "it read " + Counted(length, "byte", "bytes") + " at " + HexNumber(offset) + " of PCI slot " +
                                std::to_string(slot) + " on " + BusText(INTERFACE_PCI, busNumber);
        const auto found = slots.find({0, busNumber, slot});
        if (found == slots.end()) {
            Leave(did, "a slot the recorded run never read");
        } else {
            const RecordedPciSlot& recorded = recording.pciSlots[found->second.first];
            size_t& next = found->second.second;
            if (next == recorded.steps.size()) {
                Leave(did, "where the recorded run made no more than its " + Counted(recorded.steps.size(), "read", "reads") + " there");
            } else if (recorded.steps[next].offset != offset || recorded.steps[next].length != length) {
                const PciStep& step = recorded.steps[next];
                Leave(did, "where the recorded run read " + Counted(step.length, "byte", "bytes") + " at " + HexNumber(step.offset) +
                               " (its read " + std::to_string(next + 1) + " there)");
            } else {
                answer = &recorded.steps[next++];
            }
        }
    }
    ++calls;
    if (buffer != nullptr) {
        if (answer == nullptr) memset(buffer, ABSENT_PCI_BYTE, length);
        else if (answer->result != 0) memset(buffer, sim::HW_FAILED_READ_BYTE, length);
        else memcpy(buffer, answer->bytes.data(), std::min<size_t>(length, answer->bytes.size()));
    }
    return answer ? answer->result : 0;
}
