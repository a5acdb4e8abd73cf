// I/O bases shared by two modules: the PC Card adapter may sit at 0x0300 or at any base of the ISA PnP
// adapter, which are the same bases in the same order.
#pragma once

#include <stdint.h>

constexpr int32_t PC_CARD_IO_BASE_COUNT = 18;
constexpr uint32_t PcCardIoBases[PC_CARD_IO_BASE_COUNT] = {
    0x0300, 0x1A20, 0x2A20, 0x3A20, 0x0140, 0x0920, 0x0940, 0x0960, 0x0980,
    0x0A20, 0x0A40, 0x0A60, 0x0A80, 0x0AA0, 0x0B20, 0x0B40, 0x0B60, 0x0B80,
};

// The ISA PnP list is the PC Card list without its first entry.
constexpr const uint32_t* IsaPnpIoBases = PcCardIoBases + 1;
constexpr int32_t ISA_PNP_IO_BASE_COUNT = PC_CARD_IO_BASE_COUNT - 1;
