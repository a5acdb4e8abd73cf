// The serial EEPROM on the ISA PnP adapter: a two-wire bus (clock and data) driven bit by bit through the
// adapter's control register at I/O base + 4, with the port at the base itself read to pace every change.
#pragma once

#include <stdint.h>

// Registers, as offsets from the adapter's I/O base.
constexpr uint32_t EE_REG_CONTROL = 4;
constexpr uint32_t EE_REG_PACING = 0;

// Control register bits; bits 3 to 7 are written back as read.
constexpr uint8_t EE_CLOCK = 0x01;  // clock line high
constexpr uint8_t EE_DATA = 0x02;   // written: the level driven; read: the data line's level
constexpr uint8_t EE_DRIVE = 0x04;  // the host drives the data line
constexpr uint8_t EE_BOARD_BITS = 0xF8;

constexpr int EE_PACING_READS = 16;
// How many clocks the reader gives the EEPROM to acknowledge, or to release the line after its byte.
constexpr int EE_MOST_ACK_CLOCKS = 1000;
constexpr int EE_BITS_PER_BYTE = 8;

// The device address, in its write form and in its read form (the low bit set).
constexpr uint8_t EE_DEVICE_WRITE = 0xA0;
constexpr uint8_t EE_DEVICE_READ = 0xA1;
constexpr uint8_t EE_READ_FORM = 0x01;
constexpr uint32_t EE_READ_FAILED = 255;

// Reads the byte at `wordAddress` with the random-read sequence of a two-wire EEPROM at device address 0xA0.
// Answers the byte, or 255 when the EEPROM did not acknowledge or the data line did not read high at the end.
uint32_t EepromReadByte(uint32_t busNumber, uint32_t interfaceType, uint32_t base, uint8_t wordAddress);
