// The board models behind the simulated port space. Each is a small device: its registers named once, its
// state in one record, and a check that refuses a bad set-up when the board is placed. The port space
// (sim/hardware.cpp) finds the board an access reaches and hands it the offset from the board's base.
#pragma once

#include <stdint.h>

#include "sim/hardware.h"
#include "wire/two_wire.h"

namespace sim {

// What a read gives where no register answers: the data lines float high.
constexpr uint8_t UNDECODED_READ = 0xFF;

struct ISA_FAMILY_STATE {
    uint8_t control;  // +7 as last written; bit 3 pages the vendor bytes in at +9 to +11
};

struct NIMBLE16_STATE {
    uint8_t bank;  // 0 to 3, as last selected at +8
};

// The EEPROM's side of the two-wire bus (sim/two_wire_target.h): it takes a byte bit by bit on rising clock
// edges, acknowledges it by pulling the data line low through one clock, and sends a byte bit by bit, changing
// its drive after falling edges. What the bytes mean is the EEPROM's, which sees only bytes.
enum TWO_WIRE_PHASE : uint32_t {
    TW_IDLE,             // off the bus until a start condition; clocks pass it by
    TW_RECEIVING,        // taking bit `bitCount` (0 first, the byte's bit 7) on a rising clock edge
    TW_ACK_DELAY,        // a byte is taken and will be acknowledged; `delayLeft` more clocks pass released first
    TW_ACKNOWLEDGING,    // pulling the data line low through one clock
    TW_SENDING,          // `bitCount` bits of `outgoing` taken by the host; the next goes out after a falling edge
    TW_AWAITING_ANSWER,  // the byte is out; the host's level on the next clock asks for another byte or not
};

struct TWO_WIRE_TARGET {
    uint32_t phase;      // TWO_WIRE_PHASE
    uint32_t bitCount;   // bits of the current byte taken or sent so far, 0 to 8
    uint32_t delayLeft;  // clocks still to pass released before the acknowledge, while TW_ACK_DELAY
    bool sendsNext;      // while TW_ACK_DELAY or TW_ACKNOWLEDGING: the device sends after the acknowledge
    uint8_t shift;       // the bits received so far, the first in the highest place
    uint8_t outgoing;    // the byte being sent, while TW_SENDING
    bool pullsLow;       // the target's own drive of the data line: true pulls it low, false releases it
};

// The bytes a transfer is made of, in the order they come.
enum EEPROM_BYTE : uint32_t {
    EE_DEVICE_ADDRESS,  // the first byte after a start: which device, and whether it is to send
    EE_WORD_ADDRESS,    // after the write form of the device address: sets the pointer
    EE_WRITTEN_DATA,    // any byte after the word address: acknowledged and dropped (write-protected)
};

// The EEPROM behind its side of the wire: which byte it expects, and where it reads.
struct EEPROM_DEVICE {
    uint32_t expecting;  // EEPROM_BYTE the next byte it is sent is
    uint8_t pointer;     // the word address the next byte is read from; wraps within the 256
};

struct ISA_PNP_STATE {
    uint32_t signatureIndex;  // the signature byte the next read of +8 gives
    uint8_t registerNumber;   // as last written to +1
    bool clock;               // bit 0 of +4 as last written: the clock line, which only the host drives
    bool dataOut;             // bit 1 of +4 as last written: the level the host drives while `drive` is set
    bool drive;               // bit 2 of +4 as last written: the host drives the data line
    two_wire::Lines lines;    // the bus's two lines as they last stood, the EEPROM's drive counted
    TWO_WIRE_TARGET wire;     // the EEPROM's side of the bus, while it is fitted
    EEPROM_DEVICE eeprom;     // the EEPROM itself
};

struct BOARD_STATE {
    ISA_FAMILY_STATE isa;
    NIMBLE16_STATE nimble16;
    ISA_PNP_STATE isaPnp;
};

// One board kind. The offsets handed over run 0 to BOARD_PORT_COUNT - 1.
struct BOARD_MODEL {
    uint32_t kind;                                     // BOARD_KIND
    const char* (*check)(const BOARD& board);          // what is wrong with the set-up, or nullptr
    void (*powerUp)(const BOARD& board, BOARD_STATE* state);
    uint8_t (*read)(const BOARD& board, BOARD_STATE* state, uint32_t offset);
    void (*write)(const BOARD& board, BOARD_STATE* state, uint32_t offset, uint8_t value);
};

extern const BOARD_MODEL ISA_FAMILY_MODEL;
extern const BOARD_MODEL NIMBLE16_MODEL;
extern const BOARD_MODEL ISA_PNP_MODEL;

// The serial EEPROM on the ISA PnP board's two-wire bus (sim/serial_eeprom_device.cpp).
const char* EepromCheck(const SERIAL_EEPROM& setup);
// Off the bus, as at power-up.
void EepromPowerUp(TWO_WIRE_TARGET* wire, EEPROM_DEVICE* eeprom);
// The bus's lines changed to `lines` (the EEPROM's own drive not yet counted): its side of the wire takes the
// edge and sets its drive. Answers the data line's level, the EEPROM's drive counted.
bool EepromFollowLines(TWO_WIRE_TARGET* wire, EEPROM_DEVICE* eeprom, const SERIAL_EEPROM& setup,
                       two_wire::Lines* last, two_wire::Lines lines);

}  // namespace sim
