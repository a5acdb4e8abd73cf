// OrvNcDet as the setup sees it: the eleven exports, in the Win32 calling convention on the 32-bit Windows
// build, and the codes they answer with. The library's own records stand apart, in detect/module_table.h.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/codes.h"

// The exports use the Win32 calling convention on the 32-bit Windows build; the host has only one.
#if defined(_WIN32) && defined(__i386__)
#define NCDETECT_API __stdcall
#else
#define NCDETECT_API
#endif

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
