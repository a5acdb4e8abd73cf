// Small helpers the registry readers share.
#pragma once

#include <stdint.h>

#include "base/byte_order.h"

// Room of every key path and subkey name buffer, in bytes.
constexpr uint32_t REGISTRY_NAME_ROOM = 260;

// Joins up to three parts into `path`; false when the result with its terminator would not fit in `room`.
bool BuildKeyPath(char* path, uint32_t room, const char* first, const char* second, const char* third = "");
