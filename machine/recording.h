// A recording: a machine profile written from what a detection was told on a machine, so that the machine
// can be replayed elsewhere. It holds the registry keys and values the library opened, enumerated or queried
// (as a registry export of just those; keys it found missing stay missing), the processor count and the
// buses searched, whether netdtect.dll and its PCI entry point were there, every hardware call with its
// answer (machine/hardware_recording.h), and a header that says when, with which library and tool.
// Nothing else of the machine goes in.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "machine/hardware_recording.h"
#include "machine/profile.h"

// A registry call as the library made it and was answered.
struct RegistryRead {
    enum Kind { OPEN, ENUM, QUERY };
    Kind kind = OPEN;
    std::string key;   // the key opened, or used
    std::string name;  // enum: the subkey's name; query: the value's name
    uint32_t result = 0;
    uint32_t size = 0;  // query: the bytes returned, or needed
    std::vector<uint8_t> data;  // query: the bytes returned
};

struct MachineRecording {
    RecordingHeader header;
    std::string description;
    int processors = 1;
    std::vector<BUS_ID> buses;
    std::vector<RegistryRead> registry;
    std::optional<bool> libraryLoaded;  // what the look-ups of netdtect.dll and its PCI entry point found
    std::optional<bool> pciEntryPoint;
    HardwareRecording hardware;
};

// The registry export of what the reads found: REGEDIT4, keys in the order first met, values in the order
// first queried. Keys below CentralProcessor are left to the processor count.
std::string RegistryExportOf(const std::vector<RegistryRead>& reads);

// The recording as a machine profile's text.
std::string RecordingText(const MachineRecording& recording);
