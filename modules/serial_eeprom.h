// The serial EEPROM on the ISA PnP adapter: a two-wire bus (clock and data) driven bit by bit through the
// adapter's control register at I/O base + 4, with the port at the base itself read to pace every change.
#pragma once

#include <stdint.h>

// Reads the byte at `wordAddress` with the random-read sequence of a two-wire EEPROM at device address 0xA0.
// Answers the byte, or 255 when the EEPROM did not acknowledge or the data line did not read high at the end.
uint32_t EepromReadByte(uint32_t busNumber, uint32_t interfaceType, uint32_t base, uint8_t wordAddress);
