// A 256-byte two-wire serial EEPROM (24C02-like) as a slave on the ISA PnP board's clock and data lines.
//
// It sees only edges. A start (data falls) or a stop (data rises) counts only while the clock stays high
// across the change; a data change in the same register write as a clock edge happens while the clock is
// low. Bits are taken on rising clock edges, and the EEPROM changes its own drive of the data line only
// after falling edges. Its write-protect pin is tied high, as on the adapter: bytes written after the word
// address are acknowledged and dropped.
#include "sim/board_models.h"

namespace sim {
namespace {

constexpr uint8_t READ_FORM = 0x01;  // the device address's low bit: the EEPROM is to send
constexpr uint32_t MOST_ACK_DELAY = 100000;
constexpr uint32_t BITS_PER_BYTE = 8;

void StartReceiving(EEPROM_SLAVE* slave, uint32_t incoming) {
    slave->phase = EE_RECEIVING;
    slave->incoming = incoming;
    slave->bitCount = 0;
    slave->shift = 0;
    slave->pullsLow = false;
}

void StartSending(EEPROM_SLAVE* slave, const SERIAL_EEPROM& setup) {
    slave->phase = EE_SENDING;
    slave->outgoing = setup.store[slave->pointer];
    slave->pointer = static_cast<uint8_t>(slave->pointer + 1);
    slave->bitCount = 0;
}

// The bit the host takes next, most significant first; a 1 is the line released.
void PutOutBit(EEPROM_SLAVE* slave) {
    slave->pullsLow = ((slave->outgoing >> (BITS_PER_BYTE - 1 - slave->bitCount)) & 1) == 0;
}

void Acknowledge(EEPROM_SLAVE* slave, const SERIAL_EEPROM& setup, uint32_t next) {
    slave->phase = EE_ACK_DELAY;
    slave->next = next;
    slave->delayLeft = setup.ackDelay;
}

void ByteReceived(EEPROM_SLAVE* slave, const SERIAL_EEPROM& setup) {
    switch (slave->incoming) {
    case EE_DEVICE_ADDRESS:
        if (slave->shift == setup.deviceAddress) {
            Acknowledge(slave, setup, EE_WORD_ADDRESS);
        } else if (slave->shift == (setup.deviceAddress | READ_FORM)) {
            Acknowledge(slave, setup, EE_READ_DATA);
        } else {
            slave->phase = EE_IDLE;  // another device's address: stay off the bus until the next start
        }
        break;
    case EE_WORD_ADDRESS:
        slave->pointer = slave->shift;
        Acknowledge(slave, setup, EE_WRITTEN_DATA);
        break;
    default:
        slave->pointer = static_cast<uint8_t>(slave->pointer + 1);
        Acknowledge(slave, setup, EE_WRITTEN_DATA);
        break;
    }
}

void RisingEdge(EEPROM_SLAVE* slave, const SERIAL_EEPROM& setup, bool data) {
    switch (slave->phase) {
    case EE_RECEIVING:
        slave->shift = static_cast<uint8_t>(slave->shift << 1 | (data ? 1 : 0));
        if (++slave->bitCount == BITS_PER_BYTE) ByteReceived(slave, setup);
        break;
    case EE_SENDING:
        ++slave->bitCount;
        break;
    case EE_AWAITING_ANSWER:
        // A released line is the host's no-acknowledge: the read is over. Pulled low, it asks for the next byte.
        if (data) {
            slave->phase = EE_IDLE;
        } else {
            StartSending(slave, setup);
        }
        break;
    default:
        break;
    }
}

void FallingEdge(EEPROM_SLAVE* slave, const SERIAL_EEPROM& setup) {
    switch (slave->phase) {
    case EE_ACK_DELAY:
        if (slave->delayLeft == 0) {
            slave->pullsLow = true;
            slave->phase = EE_ACKNOWLEDGING;
        } else {
            --slave->delayLeft;
        }
        break;
    case EE_ACKNOWLEDGING:
        slave->pullsLow = false;
        if (slave->next == EE_READ_DATA) {
            StartSending(slave, setup);
            PutOutBit(slave);
        } else {
            StartReceiving(slave, slave->next);
        }
        break;
    case EE_SENDING:
        if (slave->bitCount == BITS_PER_BYTE) {
            slave->pullsLow = false;
            slave->phase = EE_AWAITING_ANSWER;
        } else {
            PutOutBit(slave);
        }
        break;
    default:
        break;
    }
}

}  // namespace

const char* EepromCheck(const SERIAL_EEPROM& setup) {
    if (setup.wiring != EEPROM_FITTED && setup.wiring != EEPROM_NONE && setup.wiring != EEPROM_DATA_STUCK_LOW)
        return "the EEPROM wiring is none of fitted, none and data stuck low";
    if (setup.ackDelay > MOST_ACK_DELAY) return "the EEPROM's acknowledge delay is beyond 100000 clocks";
    if ((setup.deviceAddress & READ_FORM) != 0) return "the EEPROM's device address is not in its write form (low bit clear)";
    return nullptr;
}

void EepromPowerUp(EEPROM_SLAVE* slave, bool clock, bool data) {
    *slave = EEPROM_SLAVE{};
    slave->phase = EE_IDLE;
    slave->clock = clock;
    slave->data = data;
}

void EepromFollowLines(EEPROM_SLAVE* slave, const SERIAL_EEPROM& setup, bool clock, bool othersData) {
    const bool data = othersData && !slave->pullsLow;
    if (slave->clock && clock) {
        if (slave->data && !data) StartReceiving(slave, EE_DEVICE_ADDRESS);  // start, or a repeated start
        if (!slave->data && data) {
            slave->phase = EE_IDLE;  // stop
            slave->pullsLow = false;
        }
    } else if (!slave->clock && clock) {
        RisingEdge(slave, setup, data);
    } else if (slave->clock && !clock) {
        FallingEdge(slave, setup);
    }
    slave->clock = clock;
    slave->data = othersData && !slave->pullsLow;
}

}  // namespace sim
