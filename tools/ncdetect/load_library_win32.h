// Loads OrvNcDet.dll the way the setup does, with LoadLibrary (so that the loader calls its entry point),
// and finds its eleven exports by name.
#pragma once

#include <windows.h>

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
