// The codes and constants every room of OrvNcDet shares: the Win32 results with their fixed meanings, the
// platform's bus type numbers, the ends and gaps of value lists, confidences and type numbers.
#pragma once

#include <stdint.h>

// Win32 result codes, with the fixed meanings the setup relies on, and the registry's.
enum : uint32_t {
    NO_ERROR_RESULT = 0,
    ERROR_FILE_NOT_FOUND_RESULT = 2,
    ERROR_INVALID_HANDLE_RESULT = 6,
    ERROR_NOT_ENOUGH_MEMORY_RESULT = 8,
    ERROR_INVALID_DATA_RESULT = 13,
    ERROR_INVALID_PARAMETER_RESULT = 87,
    ERROR_INSUFFICIENT_BUFFER_RESULT = 122,
    ERROR_MORE_DATA_RESULT = 234,
    ERROR_NO_MORE_ITEMS_RESULT = 259,
};

// The results the detection library (netdtect.dll) gives besides 0.
enum : uint32_t {
    STATUS_UNSUCCESSFUL_RESULT = 0xC0000001,
    STATUS_SHARING_VIOLATION_RESULT = 0xC0000043,  // a driver holds some of the ports
};

// The name of each result above, as the platform's headers spell it: "ERROR_MORE_DATA" for 234; null for a
// result that has none here.
struct NamedResult {
    uint32_t result;
    const char* name;
};
constexpr NamedResult RESULT_NAMES[] = {
    {NO_ERROR_RESULT, "NO_ERROR"},
    {ERROR_FILE_NOT_FOUND_RESULT, "ERROR_FILE_NOT_FOUND"},
    {ERROR_INVALID_HANDLE_RESULT, "ERROR_INVALID_HANDLE"},
    {ERROR_NOT_ENOUGH_MEMORY_RESULT, "ERROR_NOT_ENOUGH_MEMORY"},
    {ERROR_INVALID_DATA_RESULT, "ERROR_INVALID_DATA"},
    {ERROR_INVALID_PARAMETER_RESULT, "ERROR_INVALID_PARAMETER"},
    {ERROR_INSUFFICIENT_BUFFER_RESULT, "ERROR_INSUFFICIENT_BUFFER"},
    {ERROR_MORE_DATA_RESULT, "ERROR_MORE_DATA"},
    {ERROR_NO_MORE_ITEMS_RESULT, "ERROR_NO_MORE_ITEMS"},
    {STATUS_UNSUCCESSFUL_RESULT, "STATUS_UNSUCCESSFUL"},
    {STATUS_SHARING_VIOLATION_RESULT, "STATUS_SHARING_VIOLATION"},
};
constexpr const char* ResultCodeName(uint32_t result) {
    for (const NamedResult& n : RESULT_NAMES)
        if (n.result == result) return n.name;
    return nullptr;
}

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
