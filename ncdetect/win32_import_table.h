// A loaded module's import table, pointed elsewhere entry by entry: how ncdetect.exe catches OrvNcDet.dll's
// platform calls, and how the conformance program counts what the library holds through its imports.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>
#include <string.h>

// One import to catch: the library it comes from and its name, where it is to lead now, and where the entry it
// held is kept.
struct ImportHook {
    const char* library;
    const char* name;
    void* replacement;
    void** original;
    bool caught = false;
};

// Library names compare ignoring case (ASCII), as the loader compares them.
inline bool SameLibraryName(const char* a, const char* b) {
    for (; *a != 0 && *b != 0; ++a, ++b)
        if ((*a | 0x20) != (*b | 0x20)) return false;
    return *a == *b;
}

// Points every entry of `module`'s imports that a hook names at the hook's replacement, keeping the entry it
// held, and marks the hook caught. Entries imported by ordinal have no name to know them by and are passed
// over. False when the module imports nothing.
inline bool PatchImports(HMODULE module, ImportHook* hooks, size_t count) {
    BYTE* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return false;
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name != 0; ++d) {
        const char* from = reinterpret_cast<const char*>(base + d->Name);
        if (d->OriginalFirstThunk == 0) continue;  // no names to know the entries by
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* entries = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++entries) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            for (size_t i = 0; i < count; ++i) {
                ImportHook& hook = hooks[i];
                if (hook.caught || !SameLibraryName(from, hook.library) ||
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
    return true;
}
