// Machine profiles and registry exports are written by people: any text must give either a profile or one
// problem with a line inside the text, never a crash. A profile that loads must also apply, and a hardware
// set-up that the simulated machine refuses names the profile.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "sim/sim.h"
#include "tools/machine/sim_hardware_writer.h"
#include "tools/machine/sim_registry_writer.h"
#include "tools/machine/profile.h"
#include "tools/machine/reg_file.h"

namespace {

void Require(bool ok) {
    if (!ok) abort();
}

int LineCount(const std::string& text) {
    int lines = 1;
    for (char c : text) lines += c == '\n';
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // As a registry export on its own, starting on line 10 of its file.
    std::vector<RegOperation> operations;
    RegFileProblem problem;
    if (ParseRegFile(text, "fuzz.reg", 10, &operations, &problem)) {
        for (const RegOperation& op : operations) Require(op.line >= 10 && op.line < 10 + LineCount(text));
        sim::Reset();
        SimRegistryWriter registry;
        ApplyRegOperations(operations, registry);
    } else {
        Require(operations.empty() && problem.file == "fuzz.reg" && problem.line >= 10 && problem.line < 10 + LineCount(text));
    }

    // As a whole profile; side files are looked for in a folder that does not exist.
    MachineProfile profile;
    if (ParseMachineProfile(text, "/nonexistent-orvncdet-fuzz/machine.toml", &profile, &problem)) {
        Require(profile.processors >= 1);
        sim::Reset();
        SimRegistryWriter registry;
        ApplyMachineProfile(profile, registry);
        // The hardware may refuse a set-up the profile allows (two boards on the same ports); it says which.
        SimHardwareWriter hardware;
        const std::string refused = ApplyMachineHardware(profile, hardware);
        Require(refused.empty() || refused.find("machine.toml:") != std::string::npos);
        Require(!BusesToSearch(profile).empty());
    } else {
        Require(!problem.what.empty() && problem.line >= 0);
    }
    return 0;
}
