// What the maker's adapters on the ISA bus share: the vendor prefix they report, and the I/O bases of the
// PC Card adapter, which are those of the ISA PnP adapter behind one more.
#pragma once

#include <stdint.h>

#include <iterator>

// The maker's vendor prefix: the ISA family reports all three bytes, the Nimble 16 and the ISA PnP adapter
// the third.
constexpr uint8_t VENDOR_PREFIX[] = {0x00, 0x00, 0xB7};
constexpr uint8_t VENDOR_BYTE = VENDOR_PREFIX[2];

constexpr uint32_t PcCardIoBases[] = {
    0x0300, 0x1A20, 0x2A20, 0x3A20, 0x0140, 0x0920, 0x0940, 0x0960, 0x0980,
    0x0A20, 0x0A40, 0x0A60, 0x0A80, 0x0AA0, 0x0B20, 0x0B40, 0x0B60, 0x0B80,
};
constexpr uint32_t PC_CARD_IO_BASE_COUNT = std::size(PcCardIoBases);

// The ISA PnP list is the PC Card list without its first entry.
constexpr const uint32_t* IsaPnpIoBases = PcCardIoBases + 1;
constexpr uint32_t ISA_PNP_IO_BASE_COUNT = PC_CARD_IO_BASE_COUNT - 1;
