// Loads OrvNcDet.dll the way the setup does, with LoadLibrary (so that the loader calls its entry point),
// and finds its eleven exports by name.
#pragma once

#include <windows.h>

#include <string>

#include "detect/export_table.h"

namespace load_library_detail {

template <typename Entry>
bool Resolve(HMODULE dll, const char* name, Entry* entry) {
    FARPROC address = GetProcAddress(dll, name);
    *entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(address));
    return address != nullptr;
}

}  // namespace load_library_detail

// True when every export was found.
inline bool ResolveExports(HMODULE dll, NCDETECT_EXPORTS& x) {
    using load_library_detail::Resolve;
    const char* const* n = NCDETECT_EXPORT_NAMES;
    return Resolve(dll, n[0], &x.InitialInit) & Resolve(dll, n[1], &x.Identify) & Resolve(dll, n[2], &x.FirstNext) &
           Resolve(dll, n[3], &x.OpenHandle) & Resolve(dll, n[4], &x.CreateHandle) & Resolve(dll, n[5], &x.CloseHandle) &
           Resolve(dll, n[6], &x.QueryCfg) & Resolve(dll, n[7], &x.VerifyCfg) & Resolve(dll, n[8], &x.QueryMask) &
           Resolve(dll, n[9], &x.ParamRange) & Resolve(dll, n[10], &x.QueryParameterName);
}

// The folder ncdetect.exe runs from, with its trailing backslash.
inline std::string ProgramFolder() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder(path, length < sizeof path ? length : 0);
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

// The release archive keeps the stand-in netdtect.dll apart, in wine\, so that it never lands beside the DLL on
// a real machine. Under Wine, when the loader would find no netdtect.dll for OrvNcDet.dll's imports, the
// stand-in is loaded first from there: a module of that name already loaded is the one the imports bind to.
// On NT nothing is loaded here: the system's own netdtect.dll is OrvNcDet.dll's.
inline HMODULE LoadArchiveStandIn(bool underWine) {
    char found[MAX_PATH];
    if (!underWine || GetModuleHandleA("netdtect.dll") != nullptr ||
        SearchPathA(nullptr, "netdtect.dll", nullptr, sizeof found, found, nullptr) != 0)
        return nullptr;
    const std::string standIn = ProgramFolder() + "wine\\netdtect.dll";
    if (GetFileAttributesA(standIn.c_str()) == INVALID_FILE_ATTRIBUTES) return nullptr;
    return LoadLibraryA(standIn.c_str());
}

// The first DLL that `dllPath` imports and this system cannot load, or "" when each is there (or the DLL
// cannot be read at all). The DLL is mapped without its imports bound, and each imported DLL looked for
// the same way.
inline std::string MissingImportOf(const std::string& dllPath) {
    HMODULE image = LoadLibraryExA(dllPath.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (image == nullptr) return "";
    const BYTE* base = reinterpret_cast<const BYTE*>(image);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::string missing;
    if (directory.VirtualAddress != 0) {
        for (const auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
             entry->Name != 0 && missing.empty(); ++entry) {
            const char* name = reinterpret_cast<const char*>(base + entry->Name);
            HMODULE imported = LoadLibraryExA(name, nullptr, DONT_RESOLVE_DLL_REFERENCES);
            if (imported == nullptr) missing = name;
            else FreeLibrary(imported);
        }
    }
    FreeLibrary(image);
    return missing;
}
