// The Nimble 16: its four I/O bases, its registers, and the identifier it reads out two bits at a time,
// which the module accepts and ncdetect words by the same rule.
#pragma once

#include <stdint.h>

#include "modules/isa_bus.h"

constexpr uint32_t Nimble16IoBases[] = {0x4A20, 0x4E20, 0x6A20, 0x6E20};

// Registers, as offsets from the I/O base. +8 selects the bank when written and is read like the others.
constexpr uint32_t NIMBLE16_REG_CLEARED_FIRST = 0;  // written 0 as a probe begins
constexpr uint32_t NIMBLE16_REG_BANK_SELECT = 8;
constexpr uint32_t NIMBLE16_BANK_COUNT = 4;
// Read in this order in each bank; each read gives the identifier's next two bits, highest first.
constexpr uint32_t Nimble16IdentifierRegisters[] = {0, 8, 16, 24};
constexpr uint32_t NIMBLE16_IDENTIFIER_READS = NIMBLE16_BANK_COUNT * 4;
constexpr uint8_t NIMBLE16_BITS_PER_READ = 0x03;

constexpr uint32_t NIMBLE16_SERIAL_BITS = 0x00FFFFFF;
constexpr uint32_t NIMBLE16_VENDOR_SHIFT = 24;

// What an identifier is: the maker's has the vendor byte on top, and below it a serial number that is
// neither all zeros nor all ones (what an empty bus reads).
enum NIMBLE16_IDENTIFIER : uint32_t {
    NIMBLE16_MAKERS,
    NIMBLE16_OTHER_VENDOR,
    NIMBLE16_SERIAL_ALL_ONES,
    NIMBLE16_SERIAL_ZERO,
};

constexpr NIMBLE16_IDENTIFIER Nimble16Classify(uint32_t identifier) {
    const uint32_t serial = identifier & NIMBLE16_SERIAL_BITS;
    if (identifier >> NIMBLE16_VENDOR_SHIFT != VENDOR_BYTE) return NIMBLE16_OTHER_VENDOR;
    if (serial == NIMBLE16_SERIAL_BITS) return NIMBLE16_SERIAL_ALL_ONES;
    if (serial == 0) return NIMBLE16_SERIAL_ZERO;
    return NIMBLE16_MAKERS;
}
