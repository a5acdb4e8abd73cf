// The ISA PnP adapter: the registers it shows from its base, the signature it gives, the register that
// holds its interrupt, and the word of its serial EEPROM that holds the maker's vendor byte. +0 and +4
// belong to the EEPROM (modules/serial_eeprom.h).
#pragma once

#include <stdint.h>

constexpr uint32_t PNP_REG_INDEX = 1;  // the number of the register +2 shows
constexpr uint32_t PNP_REG_DATA = 2;
constexpr uint32_t PNP_REG_SIGNATURE = 8;

constexpr uint8_t PNP_SIGNATURE_FIRST = 0x6F;
constexpr uint8_t PNP_SIGNATURE_SECOND = 0x72;
constexpr int PNP_SIGNATURE_TRIES = 4;
constexpr uint8_t PNP_INTERRUPT_LEVEL_REGISTER = 0x70;
constexpr uint8_t PNP_EEPROM_VENDOR_WORD = 15;
