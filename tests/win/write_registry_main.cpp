// Writes a registry export (REGEDIT4) into the registry of the Wine prefix it runs in, for tests that give a
// prefix keys of its own: unlike the registry editor it also writes below HKEY_LOCAL_MACHINE\Hardware,
// whose keys are volatile. A test tool, run only under Wine.
#include <windows.h>

#include <stdio.h>

#include <string>

#include "machine/reg_file.h"
#include "machine/win32_registry_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        printf("usage: write_registry FILE.reg\n");
        return 2;
    }
    if (!RunningUnderWine()) {
        printf("write_registry: runs only under Wine, in a test's own prefix\n");
        return 2;
    }
    std::string text;
    FILE* file = fopen(argv[1], "rb");
    if (file == nullptr) {
        printf("write_registry: cannot open %s\n", argv[1]);
        return 2;
    }
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    fclose(file);
    std::vector<RegOperation> operations;
    RegFileProblem problem;
    if (!ParseRegFile(text, argv[1], 1, &operations, &problem)) {
        printf("write_registry: %s\n", problem.Describe().c_str());
        return 2;
    }
    int failures;
    {
        Win32RegistryWriter registry;
        ApplyRegOperations(operations, registry);
        failures = registry.failures;
    }
    return failures == 0 ? 0 : 1;
}
