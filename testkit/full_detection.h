// A whole detection as ncdetect makes it (setup/detection.h), over the exports alone: every adapter type
// searched on every bus of the machine, each adapter found opened, its configuration queried, verified and
// its handle closed. The catalogue is read once beforehand, as the setup does when it loads the library; it
// is not part of a detection.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "detect/export_table.h"
#include "sim/sim.h"
#include "machine/profile.h"
#include "machine/sim_hardware_writer.h"
#include "machine/sim_registry_writer.h"
#include "ncdetect/host_platform.h"
#include "ncdetect/run.h"
#include "setup/catalogue.h"
#include "setup/detection.h"

struct DetectionTally {
    int found = 0;     // adapters the searches found (a card found by two searches counts twice)
    int verified = 0;  // configurations NcDetectVerifyCfg accepted
};

// The machine as the tool searches it, and the catalogue read once beforehand.
struct DetectionPlan {
    MachineView machine;
    Catalogue catalogue;
};

// The buses the tool searches on the simulated machine as it stands, the profile written into it: its registry
// read back as ncdetect reads it.
inline std::vector<BUS_ID> BusesOfWrittenMachine(const MachineProfile& profile) {
    SimRegistryReader reader;
    return BusesToSearch(&profile, ReadMachineRegistry(reader));
}

// The profile written into a fresh simulated machine, as ncdetect --machine writes it, and the buses the
// tool searches there.
inline std::vector<BUS_ID> BusesOfProfile(const MachineProfile& profile) {
    HostPlatform platform;
    platform.WriteMachine(&profile);
    return BusesOfWrittenMachine(profile);
}

// With the profile's machine written into the simulated machine.
inline DetectionPlan PlanDetection(const NCDETECT_EXPORTS& x, const MachineProfile& profile) {
    DetectionPlan plan;
    plan.machine.label = plan.machine.file = profile.file;
    plan.machine.description = profile.description;
    plan.machine.buses = BusesOfWrittenMachine(profile);
    plan.catalogue = ReadCatalogue(x);
    return plan;
}

// The setup's whole detection (setup/detection.h), the one ncdetect runs, without watching its calls.
inline DetectionTally RunFullDetection(const NCDETECT_EXPORTS& x, const DetectionPlan& plan) {
    const Detection detection = RunDetection(x, plan.catalogue, plan.machine, nullptr);
    DetectionTally tally;
    tally.found = static_cast<int>(detection.adapters.size());
    for (const FoundAdapter& a : detection.adapters) tally.verified += a.verified ? 1 : 0;
    return tally;
}

// Loads a machine profile into a fresh simulated machine; answers "" or what is wrong with it.
inline std::string SetUpProfiledMachine(const std::string& path, MachineProfile* profile) {
    RegFileProblem problem;
    if (!LoadMachineProfile(path, profile, &problem)) return problem.Describe();
    sim::Reset();
    SimRegistryWriter registry;
    ApplyMachineProfile(*profile, registry);
    SimHardwareWriter hardware;
    return ApplyMachineHardware(*profile, hardware);
}
