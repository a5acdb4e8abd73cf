// What OrvNcDet.dll holds through its imports, counted at its own import table: the entries of the C
// runtime's allocator and of the registry's open and close are pointed at functions here that call the
// platform's own and keep what is held. The library runs unchanged; only its own calls are counted, not
// the program's, and not Wine's own.
#pragma once

#include <windows.h>

#include <string.h>

#include <map>
#include <string>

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

// Library names compare ignoring case (ASCII), as the loader compares them.
inline bool SameLibrary(const char* a, const char* b) {
    for (; *a != 0 && *b != 0; ++a, ++b)
        if ((*a | 0x20) != (*b | 0x20)) return false;
    return *a == *b;
}

}  // namespace import_counter_detail

class Win32ImportCounter : public ImportCounter {
public:
    // Points the library's imports at the counters; answers what of the allocator and the registry's
    // open and close it does not import by name (and so cannot be counted), or "".
    std::string Install(HMODULE library) {
        using namespace import_counter_detail;
        Counts& h = TheHeld();
        struct Hook {
            const char* from;
            const char* name;
            void* replacement;
            void** original;
            bool caught;
        } hooks[] = {
            {"msvcrt.dll", "malloc", reinterpret_cast<void*>(&Malloc), reinterpret_cast<void**>(&h.malloc), false},
            {"msvcrt.dll", "calloc", reinterpret_cast<void*>(&Calloc), reinterpret_cast<void**>(&h.calloc), false},
            {"msvcrt.dll", "realloc", reinterpret_cast<void*>(&Realloc), reinterpret_cast<void**>(&h.realloc), false},
            {"msvcrt.dll", "free", reinterpret_cast<void*>(&Free), reinterpret_cast<void**>(&h.free), false},
            {"ADVAPI32.dll", "RegOpenKeyExA", reinterpret_cast<void*>(&OpenKey), reinterpret_cast<void**>(&h.openKey), false},
            {"ADVAPI32.dll", "RegOpenKeyExW", reinterpret_cast<void*>(&OpenKeyWide), reinterpret_cast<void**>(&h.openKeyWide), false},
            {"ADVAPI32.dll", "RegCloseKey", reinterpret_cast<void*>(&CloseKey), reinterpret_cast<void**>(&h.closeKey), false},
        };
        BYTE* base = reinterpret_cast<BYTE*>(library);
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        if (imports.VirtualAddress != 0) {
            for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name != 0; ++d) {
                const char* from = reinterpret_cast<const char*>(base + d->Name);
                if (d->OriginalFirstThunk == 0) continue;  // no names to know the entries by
                auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
                auto* entries = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
                for (; names->u1.AddressOfData != 0; ++names, ++entries) {
                    if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
                    const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                    for (Hook& hook : hooks) {
                        if (hook.caught || !SameLibrary(from, hook.from) ||
                            strcmp(reinterpret_cast<const char*>(byName->Name), hook.name) != 0)
                            continue;
                        DWORD was;
                        if (!VirtualProtect(&entries->u1.Function, sizeof entries->u1.Function, PAGE_READWRITE, &was)) break;
                        *hook.original = reinterpret_cast<void*>(entries->u1.Function);
                        entries->u1.Function = reinterpret_cast<uintptr_t>(hook.replacement);
                        VirtualProtect(&entries->u1.Function, sizeof entries->u1.Function, was, &was);
                        hook.caught = true;
                        break;
                    }
                }
            }
        }
        // The library must import malloc, free, RegOpenKeyExA and RegCloseKey to be counted; the others
        // are counted when it imports them.
        std::string missed;
        for (const Hook& hook : hooks) {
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
