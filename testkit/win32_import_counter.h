// What OrvNcDet.dll holds through its imports, counted at its own import table: the entries of the C
// runtime's allocator and of the registry's open and close are pointed at functions here that call the
// platform's own and keep what is held. The library runs unchanged; only its own calls are counted, not
// the program's, and not Wine's own.
#pragma once

#include <windows.h>

#include <string.h>

#include <map>
#include <string>

#include "ncdetect/win32_import_table.h"
#include "testkit/careful_caller.h"

namespace import_counter_detail {

using MallocEntry = void*(__cdecl*)(size_t);
using CallocEntry = void*(__cdecl*)(size_t, size_t);
using ReallocEntry = void*(__cdecl*)(void*, size_t);
using FreeEntry = void(__cdecl*)(void*);
using OpenKeyEntry = LONG(WINAPI*)(HKEY, LPCSTR, DWORD, REGSAM, PHKEY);
using OpenKeyWideEntry = LONG(WINAPI*)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
using CloseKeyEntry = LONG(WINAPI*)(HKEY);

struct Counts {
    MallocEntry malloc = nullptr;
    CallocEntry calloc = nullptr;
    ReallocEntry realloc = nullptr;
    FreeEntry free = nullptr;
    OpenKeyEntry openKey = nullptr;
    OpenKeyWideEntry openKeyWide = nullptr;
    CloseKeyEntry closeKey = nullptr;
    std::map<void*, size_t> blocks;       // allocated and not freed, with their sizes
    std::map<HKEY, std::string> keys;     // opened and not closed, with their paths
};

inline Counts& TheHeld() {
    static Counts held;
    return held;
}

inline void Took(void* block, size_t size) {
    if (block != nullptr) TheHeld().blocks[block] = size;
}

inline void* __cdecl Malloc(size_t size) {
    void* block = TheHeld().malloc(size);
    Took(block, size);
    return block;
}

inline void* __cdecl Calloc(size_t count, size_t size) {
    void* block = TheHeld().calloc(count, size);
    Took(block, count * size);
    return block;
}

inline void* __cdecl Realloc(void* old, size_t size) {
    void* block = TheHeld().realloc(old, size);
    if (block != nullptr || size == 0) TheHeld().blocks.erase(old);
    Took(block, size);
    return block;
}

inline void __cdecl Free(void* block) {
    TheHeld().blocks.erase(block);
    TheHeld().free(block);
}

inline std::string PathBelow(HKEY parent, const std::string& path) {
    std::string from;
    if (parent == HKEY_LOCAL_MACHINE) {
        from = "HKLM";
    } else {
        const auto open = TheHeld().keys.find(parent);
        from = open == TheHeld().keys.end() ? "(a key not opened by the library)" : open->second;
    }
    return path.empty() ? from : from + "\\" + path;
}

inline LONG WINAPI OpenKey(HKEY parent, LPCSTR path, DWORD options, REGSAM access, PHKEY key) {
    const LONG result = TheHeld().openKey(parent, path, options, access, key);
    if (result == ERROR_SUCCESS && key != nullptr) TheHeld().keys[*key] = PathBelow(parent, path ? path : "");
    return result;
}

inline LONG WINAPI OpenKeyWide(HKEY parent, LPCWSTR path, DWORD options, REGSAM access, PHKEY key) {
    const LONG result = TheHeld().openKeyWide(parent, path, options, access, key);
    std::string narrow;
    for (const WCHAR* c = path; c != nullptr && *c != 0; ++c) narrow += *c < 0x80 ? static_cast<char>(*c) : '?';
    if (result == ERROR_SUCCESS && key != nullptr) TheHeld().keys[*key] = PathBelow(parent, narrow);
    return result;
}

inline LONG WINAPI CloseKey(HKEY key) {
    TheHeld().keys.erase(key);
    return TheHeld().closeKey(key);
}

}  // namespace import_counter_detail

class Win32ImportCounter : public ImportCounter {
public:
    // Points the library's imports at the counters; answers what of the allocator and the registry's
    // open and close it does not import by name (and so cannot be counted), or "".
    std::string Install(HMODULE library) {
        using namespace import_counter_detail;
        Counts& h = TheHeld();
        ImportHook hooks[] = {
            {"msvcrt.dll", "malloc", reinterpret_cast<void*>(&Malloc), reinterpret_cast<void**>(&h.malloc)},
            {"msvcrt.dll", "calloc", reinterpret_cast<void*>(&Calloc), reinterpret_cast<void**>(&h.calloc)},
            {"msvcrt.dll", "realloc", reinterpret_cast<void*>(&Realloc), reinterpret_cast<void**>(&h.realloc)},
            {"msvcrt.dll", "free", reinterpret_cast<void*>(&Free), reinterpret_cast<void**>(&h.free)},
            {"ADVAPI32.dll", "RegOpenKeyExA", reinterpret_cast<void*>(&OpenKey), reinterpret_cast<void**>(&h.openKey)},
            {"ADVAPI32.dll", "RegOpenKeyExW", reinterpret_cast<void*>(&OpenKeyWide), reinterpret_cast<void**>(&h.openKeyWide)},
            {"ADVAPI32.dll", "RegCloseKey", reinterpret_cast<void*>(&CloseKey), reinterpret_cast<void**>(&h.closeKey)},
        };
        PatchImports(library, hooks, sizeof hooks / sizeof hooks[0]);
        // The library must import malloc, free, RegOpenKeyExA and RegCloseKey to be counted; the others
        // are counted when it imports them.
        std::string missed;
        for (const ImportHook& hook : hooks) {
            const bool needed = strcmp(hook.name, "malloc") == 0 || strcmp(hook.name, "free") == 0 ||
                                strcmp(hook.name, "RegOpenKeyExA") == 0 || strcmp(hook.name, "RegCloseKey") == 0;
            if (needed && !hook.caught) missed += std::string(missed.empty() ? "" : ", ") + hook.name;
        }
        return missed;
    }

    HeldThroughImports Held() override {
        using namespace import_counter_detail;
        HeldThroughImports held;
        for (const auto& [block, size] : TheHeld().blocks)
            held.blocks.push_back({reinterpret_cast<uintptr_t>(block), "a block of " + std::to_string(size) + " bytes"});
        for (const auto& [key, path] : TheHeld().keys) held.keys.push_back({reinterpret_cast<uintptr_t>(key), path});
        return held;
    }
};
