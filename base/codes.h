// The codes and constants every room of OrvNcDet shares: the Win32 results with their fixed meanings, the
// platform's bus type numbers, the ends and gaps of value lists, confidences and type numbers.
#pragma once

#include <stdint.h>

// Win32 result codes, with the fixed meanings the setup relies on.
enum : uint32_t {
    NO_ERROR_RESULT = 0,
    ERROR_NOT_ENOUGH_MEMORY_RESULT = 8,
    ERROR_INVALID_DATA_RESULT = 13,
    ERROR_INVALID_PARAMETER_RESULT = 87,
    ERROR_INSUFFICIENT_BUFFER_RESULT = 122,
    ERROR_NO_MORE_ITEMS_RESULT = 259,
};

// The platform's bus type numbers, as the setup passes them.
enum : uint32_t {
    INTERFACE_ISA = 1,
    INTERFACE_EISA = 2,
    INTERFACE_MICRO_CHANNEL = 3,
    INTERFACE_PCI = 5,
};

constexpr uint32_t LIST_END = 1000;   // ends every VALUE_LIST; never a member
constexpr uint32_t NO_VALUE = 65535;  // an interrupt or DMA value not known
constexpr uint32_t CONFIDENCE_FOUND = 100;
constexpr uint32_t CONFIDENCE_NONE = 0;

// Type numbers: 1000 + 100 * index + sub-index; a module's first local type is always 1000.
constexpr int32_t FIRST_TYPE_NUMBER = 1000;
constexpr int32_t TYPE_NUMBER_STEP = 100;
