// The ISA PnP board: a signature register that gives its bytes in turn, an indexed register file, and the
// control register of the two-wire bus to its serial EEPROM.
//
// The EEPROM's data line is a wired AND with a pull-up: it reads low while the host drives it low (drive bit
// set, data bit clear) or the EEPROM pulls it low. The clock line only the host drives.
#include "sim/board_models.h"

namespace sim {
namespace {

// Registers, as offsets from the base.
constexpr uint32_t PACING = 0;  // read only to spend time; answers like an undecoded port
constexpr uint32_t REGISTER_NUMBER = 1;
constexpr uint32_t REGISTER_DATA = 2;
constexpr uint32_t EEPROM_CONTROL = 4;
constexpr uint32_t SIGNATURE = 8;

// Bits of the EEPROM control register.
constexpr uint8_t CLOCK = 0x01;
constexpr uint8_t DATA = 0x02;   // written: the level the host drives; read: the level of the line
constexpr uint8_t DRIVE = 0x04;  // the host drives the data line
constexpr uint8_t KEPT_BITS = 0xF8;

// The level the host and the pull-up leave on the data line, the EEPROM's drive not counted.
bool HostDataLevel(const ISA_PNP_STATE& pnp) { return !(pnp.drive && !pnp.dataOut); }

bool DataLine(const ISA_PNP_BOARD& board, const ISA_PNP_STATE& pnp) {
    switch (board.eeprom.wiring) {
    case EEPROM_DATA_STUCK_LOW:
        return false;
    case EEPROM_FITTED:
        return HostDataLevel(pnp) && !pnp.wire.pullsLow;
    default:
        return HostDataLevel(pnp);
    }
}

const char* IsaPnpCheck(const BOARD& board) {
    const ISA_PNP_BOARD& pnp = board.isaPnp;
    if (pnp.signatureLength == 0 || pnp.signatureLength > MOST_SIGNATURE_BYTES)
        return "the signature has no bytes, or more than 16";
    return EepromCheck(pnp.eeprom);
}

void IsaPnpPowerUp(const BOARD&, BOARD_STATE* state) {
    ISA_PNP_STATE& pnp = state->isaPnp;
    pnp = ISA_PNP_STATE{};
    pnp.lines = two_wire::Lines{pnp.clock, HostDataLevel(pnp)};
    EepromPowerUp(&pnp.wire, &pnp.eeprom);
}

uint8_t IsaPnpRead(const BOARD& board, BOARD_STATE* state, uint32_t offset) {
    ISA_PNP_STATE& pnp = state->isaPnp;
    switch (offset) {
    case REGISTER_DATA:
        return board.isaPnp.registers[pnp.registerNumber];
    case EEPROM_CONTROL:
        return static_cast<uint8_t>((board.isaPnp.controlKeptBits & KEPT_BITS) | (pnp.drive ? DRIVE : 0) |
                                    (DataLine(board.isaPnp, pnp) ? DATA : 0) | (pnp.clock ? CLOCK : 0));
    case SIGNATURE: {
        const uint8_t byte = board.isaPnp.signature[pnp.signatureIndex];
        pnp.signatureIndex = (pnp.signatureIndex + 1) % board.isaPnp.signatureLength;
        return byte;
    }
    case PACING:
    default:
        return UNDECODED_READ;
    }
}

void IsaPnpWrite(const BOARD& board, BOARD_STATE* state, uint32_t offset, uint8_t value) {
    ISA_PNP_STATE& pnp = state->isaPnp;
    if (offset == REGISTER_NUMBER) pnp.registerNumber = value;
    if (offset != EEPROM_CONTROL) return;
    pnp.clock = (value & CLOCK) != 0;
    pnp.dataOut = (value & DATA) != 0;
    pnp.drive = (value & DRIVE) != 0;
    if (board.isaPnp.eeprom.wiring == EEPROM_FITTED)
        EepromFollowLines(&pnp.wire, &pnp.eeprom, board.isaPnp.eeprom, &pnp.lines,
                          two_wire::Lines{pnp.clock, HostDataLevel(pnp)});
}

}  // namespace

const BOARD_MODEL ISA_PNP_MODEL = {BOARD_ISA_PNP, IsaPnpCheck, IsaPnpPowerUp, IsaPnpRead, IsaPnpWrite};

}  // namespace sim
