// The board models behind the simulated port space. Each is a small device: its registers named once, its
// state in one record, and a check that refuses a bad set-up when the board is placed. The port space
// (sim/hardware.cpp) finds the board an access reaches and hands it the offset from the board's base.
#pragma once

#include <stdint.h>

#include "sim/hardware.h"

namespace sim {

// What a read gives where no register answers: the data lines float high.
constexpr uint8_t UNDECODED_READ = 0xFF;

struct ISA_FAMILY_STATE {
    uint8_t control;  // +7 as last written; bit 3 pages the vendor bytes in at +9 to +11
};

struct NIMBLE16_STATE {
    uint8_t bank;  // 0 to 3, as last selected at +8
};

// The serial EEPROM slave's phases.
enum EEPROM_PHASE : uint32_t {
    EE_IDLE,            // off the bus until a start condition; clocks pass it by
    EE_RECEIVING,       // taking bit `bitCount` (0 first, the byte's bit 7) of `incoming` on a rising clock edge
    EE_ACK_DELAY,       // a byte is taken and will be acknowledged; `delayLeft` more clocks pass released first
    EE_ACKNOWLEDGING,   // pulling the data line low through one clock
    EE_SENDING,         // `bitCount` bits of `outgoing` taken by the host; the next goes out after a falling edge
    EE_AWAITING_ANSWER, // the byte is out; the host's level on the next clock asks for another byte or not
};

// The bytes a transfer is made of, in the order they come.
enum EEPROM_BYTE : uint32_t {
    EE_DEVICE_ADDRESS,  // the first byte after a start: which device, and whether it is to send
    EE_WORD_ADDRESS,    // after the write form of the device address: sets the pointer
    EE_WRITTEN_DATA,    // any byte after the word address: acknowledged and dropped (write-protected)
    EE_READ_DATA,       // a byte the EEPROM sends from the pointer
};

struct EEPROM_SLAVE {
    uint32_t phase;     // EEPROM_PHASE
    uint32_t incoming;  // EEPROM_BYTE being received, while EE_RECEIVING
    uint32_t next;      // EEPROM_BYTE that follows the acknowledge, while EE_ACK_DELAY or EE_ACKNOWLEDGING
    uint32_t bitCount;  // bits of the current byte taken so far, 0 to 8
    uint32_t delayLeft; // clocks still to pass released before the acknowledge, while EE_ACK_DELAY
    uint8_t shift;      // the bits received so far, the first in the highest place
    uint8_t outgoing;   // the byte being sent, while EE_SENDING
    uint8_t pointer;    // the word address the next byte is read from; wraps within the 256
    bool pullsLow;      // the EEPROM's own drive of the data line: true pulls it low, false releases it
    bool clock;         // the clock line as last seen
    bool data;          // the data line as last seen, the EEPROM's own drive included
};

struct ISA_PNP_STATE {
    uint32_t signatureIndex;  // the signature byte the next read of +8 gives
    uint8_t registerNumber;   // as last written to +1
    bool clock;               // bit 0 of +4 as last written: the clock line, which only the host drives
    bool dataOut;             // bit 1 of +4 as last written: the level the host drives while `drive` is set
    bool drive;               // bit 2 of +4 as last written: the host drives the data line
    EEPROM_SLAVE eeprom;      // used while the EEPROM is fitted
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

// The serial EEPROM slave on the ISA PnP board's two-wire bus.
const char* EepromCheck(const SERIAL_EEPROM& setup);
// Starts off the bus, with the lines as given.
void EepromPowerUp(EEPROM_SLAVE* slave, bool clock, bool data);
// The lines after the host changed them: `othersData` is the data level everything but the EEPROM leaves
// (the pull-up, or the host's drive). The EEPROM takes the edges and sets its own drive.
void EepromFollowLines(EEPROM_SLAVE* slave, const SERIAL_EEPROM& setup, bool clock, bool othersData);

}  // namespace sim
