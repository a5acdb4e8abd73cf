// OrvNcDet: the records, codes and exported functions shared by every layer of the library.
//
// Everything here is plain data: 32-bit fields, wide (UTF-16) strings, tables of function entries.
// The same header serves the Windows DLL and the host build against the simulated machine.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The exports use the Win32 calling convention on the 32-bit Windows build; the host has only one.
#if defined(_WIN32) && defined(__i386__)
#define NCDETECT_API __stdcall
#else
#define NCDETECT_API
#endif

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

// The eleven exports. NcDetectInitialInit is also the DLL's entry point; its boolean comes back as a
// clean 0 or 1 in the whole 32-bit result, so readers of 8 or 32 bits see the same answer.
extern "C" {
uint32_t NCDETECT_API NcDetectInitialInit(void* instance, uint32_t reason, void* reserved);
uint32_t NCDETECT_API NcDetectIdentify(int32_t index, char16_t* buffer, int32_t size);
uint32_t NCDETECT_API NcDetectFirstNext(int32_t type, uint32_t interfaceType, uint32_t busNumber, uint32_t first,
                                        uint32_t* token, uint32_t* confidence);
uint32_t NCDETECT_API NcDetectOpenHandle(uint32_t token, void** handle);
uint32_t NCDETECT_API NcDetectCreateHandle(int32_t type, uint32_t interfaceType, uint32_t busNumber, void** handle);
uint32_t NCDETECT_API NcDetectCloseHandle(void* handle);
uint32_t NCDETECT_API NcDetectQueryCfg(void* handle, char16_t* buffer, int32_t size);
uint32_t NCDETECT_API NcDetectVerifyCfg(void* handle, const char16_t* configuration);
uint32_t NCDETECT_API NcDetectQueryMask(int32_t type, char16_t* buffer, int32_t size);
uint32_t NCDETECT_API NcDetectParamRange(int32_t type, const char16_t* name, uint32_t* values, int32_t* count);
uint32_t NCDETECT_API NcDetectQueryParameterName(const char16_t* name, char16_t* buffer, int32_t size);
}
