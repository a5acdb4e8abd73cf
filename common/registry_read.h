// Small helpers the registry readers share.
#pragma once

#include <stdint.h>

// Room of every key path and subkey name buffer, in bytes.
constexpr uint32_t REGISTRY_NAME_ROOM = 260;

// Joins up to three parts into `path`; false when the result with its terminator would not fit in `room`.
bool BuildKeyPath(char* path, uint32_t room, const char* first, const char* second, const char* third = "");

// Little-endian fields of the platform's resource records.
inline uint32_t ReadLe32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

inline uint32_t ReadLe16(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8;
}
