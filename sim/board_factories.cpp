// Boards as they leave the factory, and the names of the detection library's calls: plain data that the
// programs setting up a machine need, apart from the hardware that answers the calls.
#include <string.h>

#include "sim/hardware.h"

namespace sim {

BUS_SET OneBus(uint32_t interfaceType, uint32_t busNumber) { return BUS_SET{1, {{interfaceType, busNumber}}}; }

BOARD IsaFamilyBoard(uint32_t base, uint8_t boardType1, uint8_t boardType2, uint8_t configuration) {
    BOARD board{};
    board.kind = BOARD_ISA_FAMILY;
    board.base = base;
    board.isa.identification = 0x4F;
    board.isa.boardType[0] = boardType1;
    board.isa.boardType[1] = boardType2;
    board.isa.vendor[2] = 0xB7;
    board.isa.configuration = configuration;
    return board;
}

BOARD Nimble16Board(uint32_t base, uint32_t identifier) {
    BOARD board{};
    board.kind = BOARD_NIMBLE16;
    board.base = base;
    board.nimble16.identifier = identifier;
    board.nimble16.upperBits = 0xA8;
    return board;
}

BOARD IsaPnpBoard(uint32_t base, uint8_t interrupt) {
    BOARD board{};
    board.kind = BOARD_ISA_PNP;
    board.base = base;
    ISA_PNP_BOARD& pnp = board.isaPnp;
    pnp.signatureLength = 2;
    pnp.signature[0] = 0x6F;
    pnp.signature[1] = 0x72;
    pnp.registers[ISA_PNP_INTERRUPT_REGISTER] = interrupt;
    pnp.eeprom.wiring = EEPROM_FITTED;
    pnp.eeprom.deviceAddress = 0xA0;
    memset(pnp.eeprom.store, 0xFF, sizeof pnp.eeprom.store);  // as an erased EEPROM reads
    pnp.eeprom.store[15] = 0xB7;
    return board;
}

}  // namespace sim
