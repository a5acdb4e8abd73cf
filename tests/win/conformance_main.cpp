// Runs the conformance cases against the real OrvNcDet.dll: loaded with LoadLibrary, so that the loader
// calls its entry point, and reached only through GetProcAddress.
#include <windows.h>

#include <stdio.h>

#include "tests/conformance/conformance.h"
#include "tools/machine/win32_registry_writer.h"

namespace {

template <typename Entry>
bool Resolve(HMODULE dll, const char* name, Entry* entry) {
    FARPROC address = GetProcAddress(dll, name);
    *entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(address));
    return address != nullptr;
}

bool ResolveAll(HMODULE dll, NCDETECT_EXPORTS& x) {
    const char* const* n = NCDETECT_EXPORT_NAMES;
    return Resolve(dll, n[0], &x.InitialInit) & Resolve(dll, n[1], &x.Identify) & Resolve(dll, n[2], &x.FirstNext) &
           Resolve(dll, n[3], &x.OpenHandle) & Resolve(dll, n[4], &x.CreateHandle) &
           Resolve(dll, n[5], &x.CloseHandle) & Resolve(dll, n[6], &x.QueryCfg) & Resolve(dll, n[7], &x.VerifyCfg) &
           Resolve(dll, n[8], &x.QueryMask) & Resolve(dll, n[9], &x.ParamRange) &
           Resolve(dll, n[10], &x.QueryParameterName);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const wchar_t* path = argc > 1 ? argv[1] : L"OrvNcDet.dll";
    HMODULE dll = LoadLibraryW(path);
    if (dll == nullptr) {
        printf("conformance: cannot load %ls (error %lu)\n", path, GetLastError());
        return 2;
    }
    NCDETECT_EXPORTS exports;
    if (!ResolveAll(dll, exports)) {
        printf("conformance: an export of %ls is missing\n", path);
        return 2;
    }

    CheckReport report;
    RunCatalogueCases(exports, report);
    {
        Win32RegistryWriter registry;
        RunRegistryCases(exports, registry, report);
        report.Check(registry.failures == 0, "the fixtures could not all be written");
    }
    for (const std::string& failure : report.failures) printf("FAILED: %s\n", failure.c_str());
    printf("%d passed, %d failed\n", report.passed, report.failed);
    FreeLibrary(dll);
    return report.failed == 0 ? 0 : 1;
}
