// Machine profiles: a text file a person writes by hand (or fills from a real machine's registry export)
// that says what a simulated machine holds: its processors, its buses and its registry.
//
//   description = "An EISA server with a PC Card slot"
//   processors = 2
//   [[bus]]
//   interface = "Eisa"        # Isa, Eisa, MicroChannel or PCIBus
//   number = 0
//   [registry]
//   export = '''             # or: file = "server.reg", beside the profile
//   REGEDIT4
//   ...
//   '''
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/machine/reg_file.h"
#include "tools/machine/registry_writer.h"

struct BUS_ID {
    uint32_t interfaceType;
    uint32_t number;
};

struct MachineProfile {
    std::string file;
    std::string description;
    int processors = 1;
    std::vector<BUS_ID> buses;  // as listed; empty when the profile lists none
    std::vector<RegOperation> registry;
};

// Problems are reported as file:line: what is wrong, the first one found.
bool LoadMachineProfile(const std::string& path, MachineProfile* profile, RegFileProblem* problem);
// The same for a profile's text; a registry side file is looked for beside `path`.
bool ParseMachineProfile(const std::string& text, const std::string& path, MachineProfile* profile,
                         RegFileProblem* problem);

// Writes the profile's registry and processors into a machine's registry, in place of what described the
// machine before (its buses' hardware description, its PC Card resources and its installed network cards).
void ApplyMachineProfile(const MachineProfile& profile, RegistryWriter& registry);
void ClearMachineDescription(RegistryWriter& registry);

// The buses the setup would search: those the profile lists, else those its hardware description records
// (every EISA and multifunction adapter's bus) and ISA bus 0.
std::vector<BUS_ID> BusesToSearch(const MachineProfile& profile);

const char* InterfaceTypeName(uint32_t interfaceType);
