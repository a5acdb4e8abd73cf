// Little-endian fields, as the platform's records and the PCI configuration header lay them out.
#pragma once

#include <stdint.h>

inline uint32_t ReadLe16(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8;
}

inline uint32_t ReadLe32(const uint8_t* bytes) {
    return ReadLe16(bytes) | ReadLe16(bytes + 2) << 16;
}

inline void WriteLe16(uint8_t* bytes, uint32_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

inline void WriteLe32(uint8_t* bytes, uint32_t value) {
    WriteLe16(bytes, value);
    WriteLe16(bytes + 2, value >> 16);
}
