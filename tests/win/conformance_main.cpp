// Runs the conformance cases against the real OrvNcDet.dll: loaded with LoadLibrary, so that the loader
// calls its entry point, and reached only through GetProcAddress. The hardware cases place their boards in
// the stand-in netdtect.dll that the DLL's imports loaded. What the DLL holds through its imports (blocks,
// registry keys) is counted at its import table, case by case.
//
//   conformance.exe [--json] [OrvNcDet.dll]
//
// Prints every failure and the totals, or with --json one object: the library, passed, failed, and each
// failure with its case, file, line and what differed (and "error" when the cases could not run). Exits 0
// when every check passed, 1 when one failed, 2 when the cases could not run.
#include <windows.h>

#include <stdio.h>

#include <string>
#include <string_view>

#include "testkit/careful_caller.h"
#include "testkit/conformance.h"
#include "testkit/win32_import_counter.h"
#include "machine/standin_hardware_writer.h"
#include "machine/win32_registry_writer.h"
#include "ncdetect/load_library_win32.h"
#include "text/json.h"

namespace {

std::string Utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return "";
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    utf8.resize(static_cast<size_t>(size - 1));
    return utf8;
}

Json ReportJson(const std::string& library, const CheckReport& report, const std::string& error) {
    Json doc = Json::object();
    doc["library"] = library;
    doc["passed"] = report.passed;
    doc["failed"] = report.failed;
    Json failures = Json::array();
    for (const CheckFailure& f : report.failures) {
        Json failure = Json::object();
        failure["case"] = f.caseName;
        failure["file"] = f.file;
        failure["line"] = f.line;
        failure["what"] = f.what;
        failures.push_back(failure);
    }
    doc["failures"] = failures;
    if (!error.empty()) doc["error"] = error;
    return doc;
}

// The document as ncdetect writes its own (WriteJson), through the C runtime alone: the C++ streams would
// bring in runtime calls Windows NT 4.0 does not have.
void PrintJson(const Json& doc) {
    const std::string text = MendedJson(doc).dump(2) + "\n";
    fwrite(text.data(), 1, text.size(), stdout);
}

// The cases could not run: said as the output asks, exit 2.
int CannotRun(bool json, const std::string& library, const std::string& error) {
    if (json)
        PrintJson(ReportJson(library, CheckReport{}, error));
    else
        printf("conformance: %s\n", error.c_str());
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    bool json = false;
    for (int i = 1; i < argc; ++i) json = json || std::wstring_view(argv[i]) == L"--json";
    const wchar_t* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::wstring_view argument = argv[i];
        if (argument == L"--json") continue;
        if (argument.substr(0, 2) == L"--" || path != nullptr)
            return CannotRun(json, path == nullptr ? "" : Utf8(path),
                             "unknown argument " + Utf8(argv[i]) + " (usage: conformance.exe [--json] [OrvNcDet.dll])");
        path = argv[i];
    }
    if (path == nullptr) path = L"OrvNcDet.dll";
    const std::string library = Utf8(path);

    HMODULE dll = LoadLibraryW(path);
    if (dll == nullptr) return CannotRun(json, library, "cannot load " + library + " (error " + std::to_string(GetLastError()) + ")");
    NCDETECT_EXPORTS exports;
    if (!ResolveExports(dll, exports)) {
        FreeLibrary(dll);
        return CannotRun(json, library, "an export of " + library + " is missing");
    }
    Win32ImportCounter imports;
    const std::string uncounted = imports.Install(dll);
    StandInHardwareWriter hardware;

    CheckReport report;
    report.Check(uncounted.empty(), "what the library holds cannot be counted: it does not import " + uncounted + " by name");
    RunCatalogueCases(exports, report, &imports);
    {
        Win32RegistryWriter registry;
        RunRegistryCases(exports, registry, report, &imports);
        if (hardware.Ready()) RunHardwareCases(exports, registry, hardware, report, &imports);
        report.Check(hardware.Ready(), "no hardware cases: " + hardware.Problem());
        report.Check(registry.failures == 0, "the fixtures could not all be written");
        report.Check(hardware.failures == 0, "the boards could not all be set up");
    }
    if (json) {
        PrintJson(ReportJson(library, report, ""));
    } else {
        for (const CheckFailure& failure : report.failures) printf("FAILED: %s\n", failure.Text().c_str());
        printf("%d passed, %d failed\n", report.passed, report.failed);
    }
    FreeLibrary(dll);
    return report.failed == 0 ? 0 : 1;
}
