// ncdetect: plays the network setup against the detection library on a simulated machine and shows what
// it finds, and why.
#include <CLI/CLI.hpp>

#include <iostream>

#include "sim/linked_exports.h"
#include "sim/sim.h"
#include "sim/sim_hardware_writer.h"
#include "sim/sim_registry_writer.h"
#include "tools/ncdetect/detection.h"

// The exit status is 0 when the library's catalogue came back complete, 1 when it did not, and 2
// when the profile cannot be loaded or applied. What the detection found shows only in the printed
// answer, not in the status.
int main(int argc, char** argv) {
    CLI::App app{"ncdetect: runs the network setup's detection against the OrvNcDet library on a machine profile"};
    std::string machineFile;
    bool json = false, catalogueOnly = false;
    app.add_option("--machine", machineFile, "machine profile (TOML: registry export and hardware); none: an empty machine");
    app.add_flag("--json", json, "print the answers as JSON, for scripts");
    app.add_flag("--catalogue", catalogueOnly, "print only the catalogue of adapter types");
    // On --help or a bad option this macro returns from main with CLI11's own exit code.
    CLI11_PARSE(app, argc, argv);

    const NCDETECT_EXPORTS exports = LinkedExports();
    // Answered before the profile is read, so --machine has no effect together with --catalogue.
    if (catalogueOnly) {
        const Catalogue catalogue = ReadCatalogue(exports);
        json ? PrintCatalogueJson(std::cout, catalogue) : PrintCatalogueText(std::cout, catalogue);
        return catalogue.complete ? 0 : 1;
    }

    // Without --machine this stays default-constructed and still goes through the same steps
    // below.
    MachineProfile profile;
    if (!machineFile.empty()) {
        RegFileProblem problem;
        if (!LoadMachineProfile(machineFile, &profile, &problem)) {
            std::cerr << "ncdetect: " << problem.Describe() << "\n";
            return 2;
        }
    }
    sim::Reset();
    SimRegistryWriter registry;
    ApplyMachineProfile(profile, registry);
    SimHardwareWriter hardware;
    // An empty string means the hardware was accepted; otherwise it is the message to print.
    if (const std::string wrong = ApplyMachineHardware(profile, hardware); !wrong.empty()) {
        std::cerr << "ncdetect: " << wrong << "\n";
        return 2;
    }

    const Detection detection = RunDetection(exports, profile);
    json ? PrintDetectionJson(std::cout, detection) : PrintDetectionText(std::cout, detection);
    return detection.catalogue.complete ? 0 : 1;
}
