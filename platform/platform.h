// The seam between OrvNcDet and the world outside it.
//
// Every call the system makes to the operating system goes through these declarations, and nothing else
// does. The Windows build maps them onto Win32 and netdtect.dll (platform/win32.cpp); the host build maps
// them onto the simulated machine (sim/).
#pragma once

#include <stdint.h>

#include "base/codes.h"

// Registry keys, as the platform hands them out.
typedef uintptr_t REG_KEY;

// The one predefined key the system reads under, with the value Win32 gives HKEY_LOCAL_MACHINE.
constexpr REG_KEY REG_LOCAL_MACHINE = 0x80000002u;

// Registry results the system tells apart; everything else is simply a failure.
enum : uint32_t {
    REG_SUCCESS = NO_ERROR_RESULT,
    REG_FILE_NOT_FOUND = ERROR_FILE_NOT_FOUND_RESULT,
    REG_MORE_DATA = ERROR_MORE_DATA_RESULT,
    REG_NO_MORE_ITEMS = ERROR_NO_MORE_ITEMS_RESULT,
};

// Opens parent\path for reading (KEY_READ).
uint32_t PlatformRegOpenKey(REG_KEY parent, const char* path, REG_KEY* key);
// Names the subkey at index; nameSize is the room in characters on input, the name's length on output.
uint32_t PlatformRegEnumKey(REG_KEY key, uint32_t index, char* name, uint32_t* nameSize);
// Reads a value's data; dataSize is the room in bytes on input, the bytes returned (or needed) on output.
uint32_t PlatformRegQueryValue(REG_KEY key, const char* valueName, uint8_t* data, uint32_t* dataSize);
uint32_t PlatformRegCloseKey(REG_KEY key);

// The runtime's allocator.
void* PlatformMalloc(uint32_t size);
void PlatformFree(void* block);

// Formats one 32-bit value with a wsprintf-style format ("0x%x", "%d"); answers the characters written,
// terminator not counted, or a negative count on failure.
int32_t PlatformFormatWide(char16_t* buffer, const char16_t* format, uint32_t value);

// The platform's netcard-detection library (netdtect.dll). Each takes the interface type first and the bus
// number second, and answers 0 on success, anything else on failure.
uint32_t PlatformCheckPortUsage(uint32_t interfaceType, uint32_t busNumber, uint32_t port, uint32_t length);
uint32_t PlatformReadPortUchar(uint32_t interfaceType, uint32_t busNumber, uint32_t port, uint8_t* value);
uint32_t PlatformWritePortUchar(uint32_t interfaceType, uint32_t busNumber, uint32_t port, uint32_t value);

// The library's PCI read is not imported but found at each use: the loaded module by name, then the entry
// point in it. Both answer null when there is none.
#if defined(_WIN32) && defined(__i386__)
#define PLATFORM_STDCALL __stdcall
#else
#define PLATFORM_STDCALL
#endif
typedef uintptr_t PLATFORM_MODULE;
typedef void (*PLATFORM_PROC)();
PLATFORM_MODULE PlatformGetModuleHandle(const char* name);
PLATFORM_PROC PlatformGetProcAddress(PLATFORM_MODULE module, const char* name);

// DetectReadPciSlotInformation: copies `length` bytes of the slot's configuration space from `offset`.
typedef uint32_t(PLATFORM_STDCALL* PCI_SLOT_READER)(uint32_t busNumber, uint32_t slot, uint32_t offset, uint32_t length,
                                                    void* buffer);
