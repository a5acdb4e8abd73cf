// Runs the conformance cases against the real OrvNcDet.dll: loaded with LoadLibrary, so that the loader
// calls its entry point, and reached only through GetProcAddress. The hardware cases place their boards in
// the stand-in netdtect.dll that the DLL's imports loaded.
#include <windows.h>

#include <stdio.h>

#include "testkit/conformance.h"
#include "machine/standin_hardware_writer.h"
#include "machine/win32_registry_writer.h"
#include "ncdetect/load_library_win32.h"

int wmain(int argc, wchar_t** argv) {
    const wchar_t* path = argc > 1 ? argv[1] : L"OrvNcDet.dll";
    HMODULE dll = LoadLibraryW(path);
    if (dll == nullptr) {
        printf("conformance: cannot load %ls (error %lu)\n", path, GetLastError());
        return 2;
    }
    NCDETECT_EXPORTS exports;
    if (!ResolveExports(dll, exports)) {
        printf("conformance: an export of %ls is missing\n", path);
        return 2;
    }
    StandInHardwareWriter hardware;

    CheckReport report;
    RunCatalogueCases(exports, report);
    {
        Win32RegistryWriter registry;
        RunRegistryCases(exports, registry, report);
        if (hardware.Ready()) RunHardwareCases(exports, registry, hardware, report);
        report.Check(hardware.Ready(), "no hardware cases: " + hardware.Problem());
        report.Check(registry.failures == 0, "the fixtures could not all be written");
        report.Check(hardware.failures == 0, "the boards could not all be set up");
    }
    for (const CheckFailure& failure : report.failures) printf("FAILED: %s\n", failure.Text().c_str());
    printf("%d passed, %d failed\n", report.passed, report.failed);
    FreeLibrary(dll);
    return report.failed == 0 ? 0 : 1;
}
