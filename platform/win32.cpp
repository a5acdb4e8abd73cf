// The platform seam on Windows: the registry reads of ADVAPI32, the runtime's allocator, USER32's
// formatter, KERNEL32's module look-up and netdtect.dll's port operations. Every cast between the system's
// types and Win32's is made here and nowhere else.
#include <stdlib.h>
#include <windows.h>

#include "platform/platform.h"

// Each function passes its arguments to one system call and returns the status unchanged, so the
// REG_ codes in platform.h must keep Win32's own numbers. Handles cross as integers as wide as a
// pointer, and no state is kept between calls. Callers own what they are given: an opened key goes
// back through PlatformRegCloseKey, a block through PlatformFree.
static_assert(sizeof(char16_t) == sizeof(WCHAR), "wide strings are UTF-16 on both sides");

// netdtect.dll's port operations, imported by their plain names (platform/netdtect.def).
extern "C" {
__declspec(dllimport) uint32_t WINAPI DetectCheckPortUsage(uint32_t interfaceType, uint32_t busNumber, uint32_t port,
                                                           uint32_t length);
__declspec(dllimport) uint32_t WINAPI DetectReadPortUchar(uint32_t interfaceType, uint32_t busNumber, uint32_t port,
                                                          uint8_t* value);
__declspec(dllimport) uint32_t WINAPI DetectWritePortUchar(uint32_t interfaceType, uint32_t busNumber, uint32_t port,
                                                           uint32_t value);
}

uint32_t PlatformRegOpenKey(REG_KEY parent, const char* path, REG_KEY* key) {
    HKEY opened = nullptr;
    const LONG result = RegOpenKeyExA(reinterpret_cast<HKEY>(parent), path, 0, KEY_READ, &opened);
    // On failure the caller's key variable keeps its earlier value, so the result must be tested
    // before the key is used or closed.
    if (result == ERROR_SUCCESS) *key = reinterpret_cast<REG_KEY>(opened);
    return static_cast<uint32_t>(result);
}

uint32_t PlatformRegEnumKey(REG_KEY key, uint32_t index, char* name, uint32_t* nameSize) {
    // DWORD is unsigned long, a different type from uint32_t though equally wide, so the size
    // travels through a local instead of a cast pointer.
    DWORD size = *nameSize;
    const LONG result = RegEnumKeyExA(reinterpret_cast<HKEY>(key), index, name, &size, nullptr, nullptr, nullptr, nullptr);
    *nameSize = size;
    return static_cast<uint32_t>(result);
}

uint32_t PlatformRegQueryValue(REG_KEY key, const char* valueName, uint8_t* data, uint32_t* dataSize) {
    DWORD size = *dataSize;
    // The value's type is not asked for, and string data may come back without a terminator.
    const LONG result = RegQueryValueExA(reinterpret_cast<HKEY>(key), valueName, nullptr, nullptr, data, &size);
    *dataSize = size;
    return static_cast<uint32_t>(result);
}

uint32_t PlatformRegCloseKey(REG_KEY key) { return static_cast<uint32_t>(RegCloseKey(reinterpret_cast<HKEY>(key))); }

void* PlatformMalloc(uint32_t size) { return malloc(size); }

void PlatformFree(void* block) { free(block); }

int32_t PlatformFormatWide(char16_t* buffer, const char16_t* format, uint32_t value) {
    // wsprintfW is not told the buffer's size, so the caller must provide the room: "0x%x" needs
    // up to 11 characters, as in 0xffffffff and its terminator.
    return wsprintfW(reinterpret_cast<LPWSTR>(buffer), reinterpret_cast<LPCWSTR>(format), value);
}

uint32_t PlatformCheckPortUsage(uint32_t interfaceType, uint32_t busNumber, uint32_t port, uint32_t length) {
    return DetectCheckPortUsage(interfaceType, busNumber, port, length);
}

uint32_t PlatformReadPortUchar(uint32_t interfaceType, uint32_t busNumber, uint32_t port, uint8_t* value) {
    return DetectReadPortUchar(interfaceType, busNumber, port, value);
}

uint32_t PlatformWritePortUchar(uint32_t interfaceType, uint32_t busNumber, uint32_t port, uint32_t value) {
    return DetectWritePortUchar(interfaceType, busNumber, port, value);
}

PLATFORM_MODULE PlatformGetModuleHandle(const char* name) {
    // This takes no reference on the module, so the handle must not be freed.
    return reinterpret_cast<PLATFORM_MODULE>(GetModuleHandleA(name));
}

PLATFORM_PROC PlatformGetProcAddress(PLATFORM_MODULE module, const char* name) {
    return reinterpret_cast<PLATFORM_PROC>(GetProcAddress(reinterpret_cast<HMODULE>(module), name));
}
