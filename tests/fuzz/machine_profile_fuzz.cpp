// Machine profiles and registry exports are written by people: any text must give either a profile or one
// problem on a line of the text, never a crash. A profile that loads must also apply, and a hardware set-up
// that the simulated machine refuses names the profile and a line of it.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "sim/sim.h"
#include "machine/profile.h"
#include "machine/reg_file.h"
#include "machine/sim_hardware_writer.h"
#include "machine/sim_registry_writer.h"

namespace {

constexpr char PROFILE_PATH[] = "/nonexistent-orvncdet-fuzz/machine.toml";
constexpr char PROFILE_NAME[] = "machine.toml:";

[[noreturn]] void Fail(const char* what) {
    fprintf(stderr, "machine_profile_fuzz: %s\n", what);
    abort();
}

void Require(bool holds, const char* what) {
    if (!holds) Fail(what);
}

int LineCount(const std::string& text) {
    int lines = 1;
    for (char c : text) lines += c == '\n';
    return lines;
}

// A line of a text that starts on line `first` of its file.
bool IsLineOf(int line, const std::string& text, int first = 1) { return line >= first && line < first + LineCount(text); }

// The line a refusal names after "machine.toml:", or 0.
int LineNamed(const std::string& refusal) {
    const size_t at = refusal.find(PROFILE_NAME);
    if (at == std::string::npos) return 0;
    return atoi(refusal.c_str() + at + sizeof PROFILE_NAME - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // As a registry export on its own, starting on line 10 of its file.
    std::vector<RegOperation> operations;
    RegFileProblem problem;
    if (ParseRegFile(text, "fuzz.reg", 10, &operations, &problem)) {
        for (const RegOperation& op : operations) Require(IsLineOf(op.line, text, 10), "an export's entry is on no line of it");
        sim::Reset();
        SimRegistryWriter registry;
        ApplyRegOperations(operations, registry);
    } else {
        Require(operations.empty(), "a refused export gives entries");
        Require(problem.file == "fuzz.reg" && IsLineOf(problem.line, text, 10), "an export's problem is on no line of it");
    }

    // As a whole profile; side files are looked for in a folder that does not exist.
    MachineProfile profile;
    problem = RegFileProblem{};
    if (ParseMachineProfile(text, PROFILE_PATH, &profile, &problem)) {
        Require(profile.processors >= 1, "a profile without a processor");
        sim::Reset();
        SimRegistryWriter registry;
        ApplyMachineProfile(profile, registry);
        // The hardware may refuse a set-up the profile allows (two boards on the same ports); it says where.
        SimHardwareWriter hardware;
        const std::string refused = ApplyMachineHardware(profile, hardware);
        Require(refused.empty() || IsLineOf(LineNamed(refused), text), "a refused set-up names no line of the profile");
    } else {
        Require(!problem.what.empty(), "a problem without a description");
        Require(problem.file == PROFILE_PATH && IsLineOf(problem.line, text), "a profile's problem is on no line of it");
    }
    // An input that ends with as many blocks as it began with is not run again to look for a leak.
    sim::Reset();
    return 0;
}
