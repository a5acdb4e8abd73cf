// A 256-byte two-wire serial EEPROM (24C02-like) on the ISA PnP board's clock and data lines. The wire is its
// side of the bus (sim/two_wire_target.h); the EEPROM itself sees only bytes: its device address in the write
// form sets the pointer from the next byte, in the read form it sends from the pointer on. Its write-protect
// pin is tied high, as on the adapter: bytes written after the word address are acknowledged and dropped.
#include "sim/board_models.h"
#include "sim/two_wire_target.h"

namespace sim {
namespace {

constexpr uint8_t READ_FORM = 0x01;  // the device address's low bit: the EEPROM is to send
constexpr uint32_t MOST_ACK_DELAY = 100000;

// The EEPROM as its side of the wire asks it.
struct Eeprom {
    EEPROM_DEVICE* state;
    const SERIAL_EEPROM& setup;

    void Start() { state->expecting = EE_DEVICE_ADDRESS; }

    TWO_WIRE_ANSWER Received(uint8_t byte) {
        switch (state->expecting) {
        case EE_DEVICE_ADDRESS:
            if (byte == setup.deviceAddress) {
                state->expecting = EE_WORD_ADDRESS;
                return TW_ACK_THEN_RECEIVE;
            }
            if (byte == (setup.deviceAddress | READ_FORM)) return TW_ACK_THEN_SEND;
            return TW_NOT_ADDRESSED;  // another device's address
        case EE_WORD_ADDRESS:
            state->pointer = byte;
            state->expecting = EE_WRITTEN_DATA;
            return TW_ACK_THEN_RECEIVE;
        default:
            state->pointer = static_cast<uint8_t>(state->pointer + 1);
            return TW_ACK_THEN_RECEIVE;
        }
    }

    uint8_t Send() {
        const uint8_t byte = setup.store[state->pointer];
        state->pointer = static_cast<uint8_t>(state->pointer + 1);
        return byte;
    }

    uint32_t AckDelay() const { return setup.ackDelay; }
};

}  // namespace

const char* EepromCheck(const SERIAL_EEPROM& setup) {
    if (setup.wiring != EEPROM_FITTED && setup.wiring != EEPROM_NONE && setup.wiring != EEPROM_DATA_STUCK_LOW)
        return "the EEPROM wiring is none of fitted, none and data stuck low";
    if (setup.ackDelay > MOST_ACK_DELAY) return "the EEPROM's acknowledge delay is beyond 100000 clocks";
    if ((setup.deviceAddress & READ_FORM) != 0) return "the EEPROM's device address is not in its write form (low bit clear)";
    return nullptr;
}

void EepromPowerUp(TWO_WIRE_TARGET* wire, EEPROM_DEVICE* eeprom) {
    TwoWirePowerUp(wire);
    *eeprom = EEPROM_DEVICE{};
    eeprom->expecting = EE_DEVICE_ADDRESS;
}

bool EepromFollowLines(TWO_WIRE_TARGET* wire, EEPROM_DEVICE* eeprom, const SERIAL_EEPROM& setup,
                       two_wire::Lines* last, two_wire::Lines lines) {
    Eeprom device{eeprom, setup};
    const bool othersData = lines.data;
    lines.data = othersData && !wire->pullsLow;
    TwoWireTakeEdge(wire, device, two_wire::EdgeBetween(*last, lines), lines.data);
    lines.data = othersData && !wire->pullsLow;  // the drive as the edge left it
    *last = lines;
    return lines.data;
}

}  // namespace sim
