// The library's own records behind the exports: the catalogue's rows, the modules' handles, the table of
// bus modules with their type counts, and the handle the setup holds. Everything here is plain data:
// 32-bit fields, wide (UTF-16) strings, tables of function entries.
#pragma once

#include <stdint.h>

#include "base/codes.h"

// One adapter type, everything the setup may learn about it without hardware.
struct ADAPTER_INFO {
    int32_t typeCode;             // local type number: 1000, 1100, ...
    const char16_t* optionName;
    const char16_t* description;
    const char16_t* manufacturer;
    const char16_t* parameterList;  // wide multi-string, ended by an empty string
    uint32_t reserved;
    uint32_t searchOrder;
};

// A module's record for one adapter. Slot modules keep the slot number in `place`, port modules the
// I/O base; slot modules leave `irq` unused.
struct ADAPTER_HANDLE {
    uint8_t bound;
    int32_t typeCode;
    uint32_t interfaceType;
    uint32_t busNumber;
    uint32_t place;
    uint32_t dma;
    uint32_t irq;
};

// The entries of one bus module, in the order of the module table.
typedef uint32_t (*IDENTIFY_ENTRY)(int32_t localType, char16_t* buffer, int32_t size);
typedef uint32_t (*FIRST_NEXT_ENTRY)(int32_t localType, uint32_t interfaceType, uint32_t busNumber, uint32_t first,
                                     uint32_t* token, uint32_t* confidence);
typedef uint32_t (*OPEN_HANDLE_ENTRY)(uint32_t token, void** handle);
typedef uint32_t (*CREATE_HANDLE_ENTRY)(int32_t localType, uint32_t interfaceType, uint32_t busNumber, void** handle);
typedef uint32_t (*CLOSE_HANDLE_ENTRY)(void* handle);
typedef uint32_t (*QUERY_CFG_ENTRY)(void* handle, char16_t* buffer, int32_t size);
typedef uint32_t (*VERIFY_CFG_ENTRY)(void* handle, const char16_t* configuration);
typedef uint32_t (*QUERY_MASK_ENTRY)(int32_t localType, char16_t* buffer, int32_t size);
typedef uint32_t (*PARAM_RANGE_ENTRY)(int32_t localType, const char16_t* name, uint32_t* values, int32_t* count);
typedef uint32_t (*QUERY_PARAMETER_NAME_ENTRY)(const char16_t* name, char16_t* buffer, int32_t size);

struct DETECT_MODULE {
    IDENTIFY_ENTRY Identify;
    FIRST_NEXT_ENTRY FirstNext;
    OPEN_HANDLE_ENTRY OpenHandle;
    CREATE_HANDLE_ENTRY CreateHandle;
    CLOSE_HANDLE_ENTRY CloseHandle;
    QUERY_CFG_ENTRY QueryCfg;
    VERIFY_CFG_ENTRY VerifyCfg;
    QUERY_MASK_ENTRY QueryMask;
    PARAM_RANGE_ENTRY ParamRange;
    QUERY_PARAMETER_NAME_ENTRY QueryParameterName;
    int32_t count;  // number of adapter types; learned by NcDetectInitialInit
};

constexpr int32_t DETECT_MODULE_COUNT = 7;
extern DETECT_MODULE DetectModules[DETECT_MODULE_COUNT];

// What the setup holds for one adapter: the module's handle and the module that made it.
struct NCDETECT_HANDLE {
    ADAPTER_HANDLE* moduleHandle;
    uint32_t moduleIndex;
};
