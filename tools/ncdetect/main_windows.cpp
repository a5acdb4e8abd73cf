// ncdetect.exe: plays the network setup against the real OrvNcDet.dll, loaded with LoadLibrary so that the
// loader calls its entry point. With --machine (only under Wine) the profile's registry is written into the
// prefix's registry first, and its boards into the stand-in netdtect.dll that OrvNcDet.dll loaded.
#include <windows.h>

#include <CLI/CLI.hpp>
#include <iostream>

#include "tools/machine/standin_hardware_writer.h"
#include "tools/machine/win32_registry_writer.h"
#include "tools/ncdetect/detection.h"
#include "tools/ncdetect/load_library_win32.h"

// Every check that can end with status 2 comes before the registry is written. Later on, the
// status is 0 or 1.
int main(int argc, char** argv) {
    CLI::App app{"ncdetect: runs the network setup's detection against OrvNcDet.dll"};
    std::string machineFile, dllPath = "OrvNcDet.dll";
    bool json = false, catalogueOnly = false;
    app.add_option("--machine", machineFile, "machine profile written into the Wine prefix's registry first");
    app.add_option("--dll", dllPath, "the detection library to load");
    app.add_flag("--json", json, "print the answers as JSON, for scripts");
    app.add_flag("--catalogue", catalogueOnly, "print only the catalogue of adapter types");
    CLI11_PARSE(app, argc, argv);

    MachineProfile profile;
    if (!machineFile.empty()) {
        // Tested before the profile is even loaded, so outside Wine a run with --machine ends with
        // nothing written.
        if (!RunningUnderWine()) {
            std::cerr << "ncdetect: --machine rewrites the registry's hardware description; it runs only under Wine\n";
            return 2;
        }
        RegFileProblem problem;
        if (!LoadMachineProfile(machineFile, &profile, &problem)) {
            std::cerr << "ncdetect: " << problem.Describe() << "\n";
            return 2;
        }
    }

    HMODULE dll = LoadLibraryA(dllPath.c_str());
    NCDETECT_EXPORTS exports;
    // The short circuit keeps a null handle away from ResolveExports, which looks up all eleven
    // names even after one is missing.
    if (dll == nullptr || !ResolveExports(dll, exports)) {
        std::cerr << "ncdetect: cannot load " << dllPath << " and its eleven exports (error " << GetLastError() << ")\n";
        return 2;
    }
    StandInHardwareWriter hardware;
    if (!machineFile.empty() && !hardware.Ready()) {
        std::cerr << "ncdetect: --machine needs the stand-in netdtect.dll beside " << dllPath << ": "
                  << hardware.Problem() << "\n";
        return 2;
    }
    // Leaves before any board or registry key is written, although a --machine given alongside
    // must still pass the checks above.
    if (catalogueOnly) {
        const Catalogue catalogue = ReadCatalogue(exports);
        json ? PrintCatalogueJson(std::cout, catalogue) : PrintCatalogueText(std::cout, catalogue);
        return catalogue.complete ? 0 : 1;
    }
    // The boards go in before the registry, so a profile refused here leaves the registry as it
    // was.
    if (!machineFile.empty()) {
        const std::string refused = ApplyMachineHardware(profile, hardware);
        if (!refused.empty()) {
            std::cerr << "ncdetect: " << refused << "\n";
            return 2;
        }
    }

    // Declared outside the block so that it outlives it: the registry writer and the detection are
    // destroyed at the closing brace, while the library is still loaded.
    int status;
    {
        Win32RegistryWriter registry;
        if (!machineFile.empty()) ApplyMachineProfile(profile, registry);
        const Detection detection = RunDetection(exports, profile);
        json ? PrintDetectionJson(std::cout, detection) : PrintDetectionText(std::cout, detection);
        // The whole conjunction selects 0 or 1, so one failed registry or hardware write gives 1
        // even with a complete catalogue. It is computed before the clearing below, whose failures
        // therefore do not count.
        status = detection.catalogue.complete && registry.failures == 0 && hardware.failures == 0 ? 0 : 1;
        // Runs only when a profile was written, so a plain run does not clear the machine's own
        // description.
        if (!machineFile.empty()) ClearMachineDescription(registry);
    }
    FreeLibrary(dll);
    return status;
}
