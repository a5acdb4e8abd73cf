// The serial EEPROM's two-wire bus as the host drove and sampled it through the adapter's control
// register: starts and stops, the bits the host sent, the data line sampled with the line released once
// per clock pulse; and from those, the random read they make.
#include "modules/serial_eeprom.h"
#include "explain/decoders.h"
#include "wire/two_wire.h"

namespace {

struct WireEvent {
    enum Kind { START, STOP, SENT, SAMPLED };
    Kind kind;
    bool level;
};

struct Wire {
    std::vector<WireEvent> events;
    bool everHigh = false;
};

Wire ReadWire(const std::vector<const PlatformCall*>& hw, uint32_t base) {
    Wire wire;
    std::vector<WireEvent>& events = wire.events;
    // The lines as the host's writes set them; a line it released it knows only by reading it.
    two_wire::Lines lines{false, false, false};
    bool sampleDue = false;
    for (const PlatformCall* a : hw) {
        if (a->port != base + EE_REG_CONTROL) continue;
        if (a->kind == CallKind::WRITE_PORT) {
            const bool drive = (a->value & EE_DRIVE) != 0;
            const two_wire::Lines now{(a->value & EE_CLOCK) != 0, (a->value & EE_DATA) != 0, drive};
            switch (two_wire::EdgeBetween(lines, now)) {
            case two_wire::Edge::START:
            case two_wire::Edge::STOP:
                // The rising clock edge just before belongs to the start or stop, not to a bit.
                if (!events.empty() && events.back().kind == WireEvent::SENT) events.pop_back();
                events.push_back({lines.data ? WireEvent::START : WireEvent::STOP, now.data});
                break;
            case two_wire::Edge::RISING:
                if (drive) events.push_back({WireEvent::SENT, now.data});
                else sampleDue = true;
                break;
            default:
                break;
            }
            if (!now.clock) sampleDue = false;
            lines = now;
        } else if (a->kind == CallKind::READ_PORT && sampleDue && lines.clock && !lines.dataKnown) {
            events.push_back({WireEvent::SAMPLED, (a->value & EE_DATA) != 0});
            sampleDue = false;
        }
        if (a->kind == CallKind::READ_PORT && (a->value & EE_DATA) != 0) wire.everHigh = true;
    }
    return wire;
}

// A two-wire random read, as the wire shows it: the device address, the word address, the device address
// again in its read form, then the byte and the host's refusal to acknowledge it.
EepromRead ReadEeprom(const std::vector<WireEvent>& events) {
    EepromRead read;
    size_t i = 0;
    bool afterStart = false;
    auto fail = [&](EepromRead::Failure failure, int count) {
        read.failure = failure;
        read.count = count;
        return read;
    };
    while (i < events.size()) {
        if (events[i].kind == WireEvent::START) {
            afterStart = true;
            ++i;
            continue;
        }
        if (events[i].kind == WireEvent::STOP) {
            ++i;
            continue;
        }
        if (events[i].kind == WireEvent::SENT) {
            uint32_t byte = 0;
            int bits = 0;
            for (; i < events.size() && events[i].kind == WireEvent::SENT && bits < EE_BITS_PER_BYTE; ++i, ++bits)
                byte = byte << 1 | (events[i].level ? 1u : 0u);
            read.transfer = {afterStart, byte};
            if (!afterStart) read.word = static_cast<uint8_t>(byte);
            if (bits < EE_BITS_PER_BYTE) return fail(EepromRead::BROKE_OFF, bits);
            int waited = 0;
            bool ack = false;
            for (; i < events.size() && events[i].kind == WireEvent::SAMPLED; ++i) {
                ++waited;
                if (!events[i].level) {
                    ack = true;
                    ++i;
                    break;
                }
            }
            if (!ack) return fail(EepromRead::NO_ACK, waited);
            read.acknowledged.push_back({{afterStart, byte}, waited});
            const bool readForm = afterStart && (byte & EE_READ_FORM) != 0;
            afterStart = false;
            // The read form of the device address: the EEPROM sends the byte next.
            if (readForm) {
                uint32_t value = 0;
                int got = 0;
                for (; i < events.size() && events[i].kind == WireEvent::SAMPLED && got < EE_BITS_PER_BYTE; ++i, ++got)
                    value = value << 1 | (events[i].level ? 1u : 0u);
                if (got < EE_BITS_PER_BYTE) return fail(EepromRead::BYTE_BROKE_OFF, got);
                int held = 0;
                bool released = false;
                for (; i < events.size() && events[i].kind == WireEvent::SAMPLED; ++i) {
                    ++held;
                    if (events[i].level) {
                        released = true;
                        ++i;
                        break;
                    }
                }
                read.byte = static_cast<uint8_t>(value);
                if (!released) return fail(EepromRead::HELD_LOW, held);
            }
            continue;
        }
        ++i;  // a sample outside a transfer
    }
    if (!read.byte) return fail(read.acknowledged.empty() ? EepromRead::NOT_READ : EepromRead::ENDED_BEFORE_BYTE, 0);
    read.failure = EepromRead::NONE;
    return read;
}

}  // namespace

WireReading DecodeTwoWire(const std::vector<const PlatformCall*>& hw, uint32_t base) {
    const Wire wire = ReadWire(hw, base);
    return {ReadEeprom(wire.events), wire.everHigh};
}
