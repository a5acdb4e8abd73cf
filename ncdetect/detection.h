// The machine side of a run: what ncdetect reads back of the registry once a profile is written into it, the
// buses the setup searches there, and what the profile holds that no search will find.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "machine/profile.h"
#include "setup/detection.h"

// A machine's registry as ncdetect reads it back: after a profile was written into it, or a real machine's.
class RegistryReader {
public:
    virtual ~RegistryReader() = default;
    virtual std::vector<std::string> Subkeys(const std::string& key) = 0;  // none for a missing key
    virtual bool Value(const std::string& key, const std::string& name, std::vector<uint8_t>* data) = 0;
};

// What the setup takes from the registry before it searches: the processors and the buses the hardware
// description records.
struct MachineRegistry {
    int processors = 0;                // subkeys of CentralProcessor
    std::vector<BUS_ID> recordedBuses;  // every EISA and multifunction adapter's bus, in registry order
};
MachineRegistry ReadMachineRegistry(RegistryReader& registry);

// The buses the setup searches: those the profile lists; else ISA bus 0, the buses the registry records, the
// buses the profile's boards are placed on by name and the PCI buses that hold its devices.
std::vector<BUS_ID> BusesOfMachine(const MachineProfile* profile, const MachineRegistry& registry);

// The notes of a detection of `profile`'s machine: from the library's catalogue (the bases each type's
// IOLOCATION takes) and the buses searched.
std::vector<std::string> HardwareNoSearchFinds(const MachineProfile& profile, const Detection& detection);

