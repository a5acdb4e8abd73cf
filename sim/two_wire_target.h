// A device's side of the two-wire bus: bits in and out, the acknowledge, starts and stops. It sees only the
// bus's edges; what the bytes mean is its device's, which hears a start, is handed each byte it is sent and
// answers it, and gives each byte it sends:
//
//   void Start();                       a start, or a repeated start: a transfer begins
//   TWO_WIRE_ANSWER Received(uint8_t);  a whole byte came in
//   uint8_t Send();                     the next byte to send
//   uint32_t AckDelay() const;          clocks to let pass released before each acknowledge
//
// Bits are taken on rising clock edges, and the target changes its own drive of the data line only after
// falling edges.
#pragma once

#include <stdint.h>

#include "sim/board_models.h"
#include "wire/two_wire.h"

namespace sim {

// What a device answers to a byte it was sent.
enum TWO_WIRE_ANSWER : uint32_t {
    TW_NOT_ADDRESSED,      // not its own: it stays off the bus until the next start
    TW_ACK_THEN_RECEIVE,   // acknowledged; the host sends the next byte
    TW_ACK_THEN_SEND,      // acknowledged; the device sends the next byte
};

namespace two_wire_target {

constexpr uint32_t BITS_PER_BYTE = 8;

inline void StartReceiving(TWO_WIRE_TARGET* t) {
    t->phase = TW_RECEIVING;
    t->bitCount = 0;
    t->shift = 0;
    t->pullsLow = false;
}

template <class Device>
void StartSending(TWO_WIRE_TARGET* t, Device& device) {
    t->phase = TW_SENDING;
    t->outgoing = device.Send();
    t->bitCount = 0;
}

// The bit the host takes next, most significant first; a 1 is the line released.
inline void PutOutBit(TWO_WIRE_TARGET* t) {
    t->pullsLow = ((t->outgoing >> (BITS_PER_BYTE - 1 - t->bitCount)) & 1) == 0;
}

template <class Device>
void ByteReceived(TWO_WIRE_TARGET* t, Device& device) {
    const TWO_WIRE_ANSWER answer = device.Received(t->shift);
    if (answer == TW_NOT_ADDRESSED) {
        t->phase = TW_IDLE;
        return;
    }
    t->phase = TW_ACK_DELAY;
    t->sendsNext = answer == TW_ACK_THEN_SEND;
    t->delayLeft = device.AckDelay();
}

template <class Device>
void RisingEdge(TWO_WIRE_TARGET* t, Device& device, bool data) {
    switch (t->phase) {
    case TW_RECEIVING:
        t->shift = static_cast<uint8_t>(t->shift << 1 | (data ? 1 : 0));
        if (++t->bitCount == BITS_PER_BYTE) ByteReceived(t, device);
        break;
    case TW_SENDING:
        ++t->bitCount;
        break;
    case TW_AWAITING_ANSWER:
        // A released line is the host's no-acknowledge: the read is over. Pulled low, it asks for the next byte.
        if (data) {
            t->phase = TW_IDLE;
        } else {
            StartSending(t, device);
        }
        break;
    default:
        break;
    }
}

template <class Device>
void FallingEdge(TWO_WIRE_TARGET* t, Device& device) {
    switch (t->phase) {
    case TW_ACK_DELAY:
        if (t->delayLeft == 0) {
            t->pullsLow = true;
            t->phase = TW_ACKNOWLEDGING;
        } else {
            --t->delayLeft;
        }
        break;
    case TW_ACKNOWLEDGING:
        t->pullsLow = false;
        if (t->sendsNext) {
            StartSending(t, device);
            PutOutBit(t);
        } else {
            StartReceiving(t);
        }
        break;
    case TW_SENDING:
        if (t->bitCount == BITS_PER_BYTE) {
            t->pullsLow = false;
            t->phase = TW_AWAITING_ANSWER;
        } else {
            PutOutBit(t);
        }
        break;
    default:
        break;
    }
}

}  // namespace two_wire_target

inline void TwoWirePowerUp(TWO_WIRE_TARGET* t) {
    *t = TWO_WIRE_TARGET{};
    t->phase = TW_IDLE;
}

// Takes one edge of the bus, with the data line's level at it (the target's own drive counted).
template <class Device>
void TwoWireTakeEdge(TWO_WIRE_TARGET* t, Device& device, two_wire::Edge edge, bool data) {
    switch (edge) {
    case two_wire::Edge::START:
        device.Start();
        two_wire_target::StartReceiving(t);
        break;
    case two_wire::Edge::STOP:
        t->phase = TW_IDLE;
        t->pullsLow = false;
        break;
    case two_wire::Edge::RISING:
        two_wire_target::RisingEdge(t, device, data);
        break;
    case two_wire::Edge::FALLING:
        two_wire_target::FallingEdge(t, device);
        break;
    case two_wire::Edge::NONE:
        break;
    }
}

}  // namespace sim
