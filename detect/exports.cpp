// The library's boundary: the eleven exports, the global type numbering, and the handles the setup holds.
#include "common/memory.h"
#include "common/param_strings.h"
#include "detect/module_table.h"
#include "detect/orvncdet.h"
#include "platform/platform.h"

namespace {

// The loader's reason for a process detach; every other reason, and every call by the setup, recounts.
constexpr uint32_t REASON_PROCESS_DETACH = 0;
// Type numbers and handles carry the module index in 16 bits.
constexpr int32_t MOST_TYPES = 65535;
constexpr uint32_t TOKEN_MODULE_SHIFT = 16;
constexpr uint32_t MODULE_TOKEN_MASK = 0xFFFF;

// The two fixed answers of NcDetectIdentify, and the room each is tested against. The second needs 11
// characters but is tested for 12.
constexpr int32_t IDENTIFY_INTERFACE_VERSION = 0;
constexpr uint32_t INTERFACE_VERSION_VALUE = 0x0;
constexpr int32_t INTERFACE_VERSION_ROOM = 4;
constexpr int32_t IDENTIFY_LIBRARY_ID = 1;
constexpr uint32_t LIBRARY_ID_VALUE = 0x10920301;
constexpr int32_t LIBRARY_ID_ROOM = 12;
constexpr char16_t HEX_FORMAT[] = u"0x%x";

struct TYPE_MAPPING {
    uint32_t moduleIndex;
    int32_t localType;
};

// Maps a global type number to its module and local number. Sub-indices other than 0 are allowed only
// where `anySubIndex` is set (NcDetectIdentify).
enum MAPPING_RESULT { MAPPED, NO_SUCH_NUMBER, PAST_LAST_MODULE };

MAPPING_RESULT MapTypeNumber(int32_t number, bool anySubIndex, TYPE_MAPPING* mapping) {
    int32_t typeIndex = number / TYPE_NUMBER_STEP - FIRST_TYPE_NUMBER / TYPE_NUMBER_STEP;
    const int32_t subIndex = number % TYPE_NUMBER_STEP;
    if (typeIndex < 0) return NO_SUCH_NUMBER;
    if (!anySubIndex && subIndex != 0) return NO_SUCH_NUMBER;
    for (uint32_t m = 0; m < DETECT_MODULE_COUNT; ++m) {
        if (typeIndex < DetectModules[m].count) {
            mapping->moduleIndex = m;
            mapping->localType = FIRST_TYPE_NUMBER + typeIndex * TYPE_NUMBER_STEP + subIndex;
            return MAPPED;
        }
        typeIndex -= DetectModules[m].count;
    }
    return PAST_LAST_MODULE;
}

bool MapForModule(int32_t number, TYPE_MAPPING* mapping) { return MapTypeNumber(number, false, mapping) == MAPPED; }

// A handle the setup holds, linked into the list of those given out and not yet closed. The setup only
// ever sees the address; a handle it did not get from here, or closed already, is found in no list entry
// and answered as a bad parameter, without being read.
struct GIVEN_HANDLE {
    NCDETECT_HANDLE handle;
    GIVEN_HANDLE* next;
};

GIVEN_HANDLE* givenHandles = nullptr;

// Wraps a module's handle for the setup; on any failure the setup gets a null handle.
uint32_t WrapHandle(uint32_t result, uint32_t moduleIndex, void* moduleHandle, void** handle) {
    if (result != NO_ERROR_RESULT) {
        *handle = nullptr;
        return result;
    }
    GIVEN_HANDLE* given = static_cast<GIVEN_HANDLE*>(AllocZeroed(sizeof(GIVEN_HANDLE)));
    if (given == nullptr) {
        DetectModules[moduleIndex].CloseHandle(moduleHandle);
        *handle = nullptr;
        return ERROR_NOT_ENOUGH_MEMORY_RESULT;
    }
    given->handle.moduleHandle = static_cast<ADAPTER_HANDLE*>(moduleHandle);
    given->handle.moduleIndex = moduleIndex;
    given->next = givenHandles;
    givenHandles = given;
    *handle = &given->handle;
    return NO_ERROR_RESULT;
}

// The handle given out at that address, or null when none is.
const NCDETECT_HANDLE* Unwrap(const void* handle) {
    for (const GIVEN_HANDLE* given = givenHandles; given != nullptr; given = given->next)
        if (&given->handle == handle) return &given->handle;
    return nullptr;
}

// Takes the handle at that address out of the list and answers its entry, or null when none is there.
GIVEN_HANDLE* Unlink(const void* handle) {
    for (GIVEN_HANDLE** link = &givenHandles; *link != nullptr; link = &(*link)->next) {
        GIVEN_HANDLE* given = *link;
        if (&given->handle != handle) continue;
        *link = given->next;
        return given;
    }
    return nullptr;
}

}  // namespace

extern "C" {

uint32_t NCDETECT_API NcDetectInitialInit(void*, uint32_t reason, void*) {
    if (reason == REASON_PROCESS_DETACH) return 1;
    int32_t total = 0;
    for (DETECT_MODULE& module : DetectModules) {
        // A module has as many types as local numbers it answers before "no more items".
        int32_t count = 0;
        while (module.Identify(FIRST_TYPE_NUMBER + count * TYPE_NUMBER_STEP, nullptr, 0) !=
               ERROR_NO_MORE_ITEMS_RESULT)
            ++count;
        module.count = count;
        total += count;
    }
    return total <= MOST_TYPES ? 1 : 0;
}

uint32_t NCDETECT_API NcDetectIdentify(int32_t index, char16_t* buffer, int32_t size) {
    // No buffer is no room.
    if (buffer == nullptr) size = 0;
    if (index == IDENTIFY_INTERFACE_VERSION) {
        if (size < INTERFACE_VERSION_ROOM) return ERROR_NOT_ENOUGH_MEMORY_RESULT;
        PlatformFormatWide(buffer, HEX_FORMAT, INTERFACE_VERSION_VALUE);
        return NO_ERROR_RESULT;
    }
    if (index == IDENTIFY_LIBRARY_ID) {
        if (size < LIBRARY_ID_ROOM) return ERROR_NOT_ENOUGH_MEMORY_RESULT;
        PlatformFormatWide(buffer, HEX_FORMAT, LIBRARY_ID_VALUE);
        return NO_ERROR_RESULT;
    }
    TYPE_MAPPING mapping;
    switch (MapTypeNumber(index, true, &mapping)) {
        case MAPPED: return DetectModules[mapping.moduleIndex].Identify(mapping.localType, buffer, size);
        case PAST_LAST_MODULE: return ERROR_NO_MORE_ITEMS_RESULT;
        case NO_SUCH_NUMBER: break;
    }
    return ERROR_INVALID_PARAMETER_RESULT;
}

uint32_t NCDETECT_API NcDetectFirstNext(int32_t type, uint32_t interfaceType, uint32_t busNumber, uint32_t first,
                                        uint32_t* token, uint32_t* confidence) {
    if (token == nullptr || confidence == nullptr) return ERROR_INVALID_PARAMETER_RESULT;
    TYPE_MAPPING mapping;
    if (!MapForModule(type, &mapping)) return ERROR_INVALID_PARAMETER_RESULT;
    const uint32_t result =
        DetectModules[mapping.moduleIndex].FirstNext(mapping.localType, interfaceType, busNumber, first, token, confidence);
    if (result != NO_ERROR_RESULT) {
        *token = 0;
        return result;
    }
    // Also when the module left the token alone because the bus is not its own; it means nothing then.
    *token |= mapping.moduleIndex << TOKEN_MODULE_SHIFT;
    return NO_ERROR_RESULT;
}

uint32_t NCDETECT_API NcDetectOpenHandle(uint32_t token, void** handle) {
    if (handle == nullptr) return ERROR_INVALID_PARAMETER_RESULT;
    const uint32_t moduleIndex = token >> TOKEN_MODULE_SHIFT;
    // A token no search made may name no module.
    if (moduleIndex >= DETECT_MODULE_COUNT) {
        *handle = nullptr;
        return ERROR_INVALID_PARAMETER_RESULT;
    }
    void* moduleHandle = nullptr;
    const uint32_t result = DetectModules[moduleIndex].OpenHandle(token & MODULE_TOKEN_MASK, &moduleHandle);
    return WrapHandle(result, moduleIndex, moduleHandle, handle);
}

uint32_t NCDETECT_API NcDetectCreateHandle(int32_t type, uint32_t interfaceType, uint32_t busNumber, void** handle) {
    if (handle == nullptr) return ERROR_INVALID_PARAMETER_RESULT;
    TYPE_MAPPING mapping;
    if (!MapForModule(type, &mapping)) return ERROR_INVALID_PARAMETER_RESULT;
    void* moduleHandle = nullptr;
    const uint32_t result =
        DetectModules[mapping.moduleIndex].CreateHandle(mapping.localType, interfaceType, busNumber, &moduleHandle);
    return WrapHandle(result, mapping.moduleIndex, moduleHandle, handle);
}

// A handle that is null, was never given out or is closed already is closed as it is: nothing is freed.
uint32_t NCDETECT_API NcDetectCloseHandle(void* handle) {
    GIVEN_HANDLE* given = Unlink(handle);
    if (given == nullptr) return NO_ERROR_RESULT;
    DetectModules[given->handle.moduleIndex].CloseHandle(given->handle.moduleHandle);
    FreeMem(given);
    return NO_ERROR_RESULT;
}

// No buffer is no room: a search still binds the handle, and the answer is the short buffer's.
uint32_t NCDETECT_API NcDetectQueryCfg(void* handle, char16_t* buffer, int32_t size) {
    const NCDETECT_HANDLE* wrapper = Unwrap(handle);
    if (wrapper == nullptr) return ERROR_INVALID_PARAMETER_RESULT;
    return DetectModules[wrapper->moduleIndex].QueryCfg(wrapper->moduleHandle, buffer, buffer == nullptr ? 0 : size);
}

uint32_t NCDETECT_API NcDetectVerifyCfg(void* handle, const char16_t* configuration) {
    const NCDETECT_HANDLE* wrapper = Unwrap(handle);
    if (wrapper == nullptr) return ERROR_INVALID_DATA_RESULT;
    return DetectModules[wrapper->moduleIndex].VerifyCfg(wrapper->moduleHandle, configuration);
}

uint32_t NCDETECT_API NcDetectQueryMask(int32_t type, char16_t* buffer, int32_t size) {
    TYPE_MAPPING mapping;
    if (!MapForModule(type, &mapping)) return ERROR_INVALID_PARAMETER_RESULT;
    return DetectModules[mapping.moduleIndex].QueryMask(mapping.localType, buffer, buffer == nullptr ? 0 : size);
}

// No name is one the module does not answer; no count to read is a bad parameter; no room for the values
// is a short one.
uint32_t NCDETECT_API NcDetectParamRange(int32_t type, const char16_t* name, uint32_t* values, int32_t* count) {
    TYPE_MAPPING mapping;
    if (!MapForModule(type, &mapping)) return ERROR_INVALID_PARAMETER_RESULT;
    if (count == nullptr) return ERROR_INVALID_PARAMETER_RESULT;
    if (name == nullptr) return ERROR_INVALID_DATA_RESULT;
    if (values == nullptr) {
        int32_t room = 0;
        const uint32_t result = DetectModules[mapping.moduleIndex].ParamRange(mapping.localType, name, values, &room);
        if (result == NO_ERROR_RESULT) *count = room;
        return result;
    }
    return DetectModules[mapping.moduleIndex].ParamRange(mapping.localType, name, values, count);
}

uint32_t NCDETECT_API NcDetectQueryParameterName(const char16_t* name, char16_t* buffer, int32_t size) {
    for (const DETECT_MODULE& module : DetectModules)
        if (module.QueryParameterName(name, buffer, size) == NO_ERROR_RESULT) return NO_ERROR_RESULT;
    return ERROR_INVALID_PARAMETER_RESULT;
}

}  // extern "C"
