// The maker's ISA family (AT, ATE, ISA Desk, ISA Desk Plus, PC): its four I/O bases, the registers every
// model shows from its base, and the codes its configuration register holds. The module probes with these
// and ncdetect reads the probe's calls with them.
#pragma once

#include <stdint.h>

constexpr uint32_t IsaIoBases[] = {0x0A20, 0x1A20, 0x2A20, 0x3A20};

// Registers, as offsets from the I/O base.
constexpr uint32_t ISA_REG_CLEARED_FIRST = 1;     // written 0 as a probe begins
constexpr uint32_t ISA_REG_CONTROL = 7;           // bit 3 selects the second register page
constexpr uint32_t ISA_REG_IDENTIFICATION = 8;
constexpr uint32_t ISA_REG_PAGED = 9;             // first page: two board-type bytes; second: the vendor prefix
constexpr uint32_t ISA_BOARD_TYPE_BYTES = 2;
constexpr uint32_t ISA_REG_CONFIGURATION = 0x16;  // ATE and Desk Plus: interrupt and DMA codes

constexpr uint8_t ISA_IDENTIFICATION = 0x4F;
constexpr uint8_t ISA_CONTROL_SECOND_PAGE = 0x08;
constexpr uint8_t ISA_CONFIG_IRQ_BITS = 0x07;
constexpr uint8_t ISA_CONFIG_DMA_BITS = 0x18;

constexpr uint8_t ISA_NO_CODE = 0xFF;
// The configuration register's 3-bit code for each interrupt number, 0 to 15.
constexpr uint8_t IsaIrqCodes[16] = {ISA_NO_CODE, ISA_NO_CODE, 7, 6, ISA_NO_CODE, 5, ISA_NO_CODE, 4,
                                     ISA_NO_CODE, ISA_NO_CODE, 3, 2, 1, ISA_NO_CODE, ISA_NO_CODE, 0};
// Bits 3-4 of the configuration register, in place, for each DMA channel, 0 to 6.
constexpr uint8_t IsaDmaCodes[7] = {ISA_NO_CODE, ISA_NO_CODE, ISA_NO_CODE, 0x08, ISA_NO_CODE, 0x10, 0x18};

constexpr uint32_t NO_BOARD_CODE = 0xFFFF;

// The board code that the two board-type bytes make.
constexpr uint32_t IsaBoardCode(uint8_t boardType1, uint8_t boardType2) {
    switch (boardType1) {
        case 0x0B: return 0;
        case 0x04: return boardType2 <= 1 ? 2 : boardType2;
        case 0x0E:
            switch (boardType2) {
                case 3: return 7;
                case 5: return 8;
                case 6: return 9;
                default: return NO_BOARD_CODE;
            }
        default: return NO_BOARD_CODE;
    }
}
