// A recording: a machine profile written from what a detection was told on a machine, so that the machine
// can be replayed elsewhere. It holds the registry keys and values the library opened, enumerated or queried
// (as a registry export of just those; keys it found missing stay missing), the processor count and the
// buses searched, whether netdtect.dll and its PCI entry point were there, every hardware call with its
// answer (machine/hardware_recording.h), and a header that says when, with which library and tool.
// Nothing else of the machine goes in. Here: what a recording holds, and the whole of it written as a
// profile's text, its registry export included; the form of each of its tables, and their reading back, is
// machine/recording_format.h's.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "calls/platform_calls.h"
#include "machine/hardware_recording.h"
#include "machine/profile.h"

struct MachineRecording {
    RecordingHeader header;
    std::string description;
    int processors = 1;
    std::vector<BUS_ID> buses;
    std::vector<PlatformCall> registry;  // the registry calls the library made, as they were answered
    std::optional<bool> libraryLoaded;  // what the look-ups of netdtect.dll and its PCI entry point found
    std::optional<bool> pciEntryPoint;
    HardwareRecording hardware;
    bool detection = true;               // the run made the whole detection
    std::vector<RecordedCheck> checks;   // the checks of typed-in configurations it made, after the detection if any
};

// The registry export of what the registry calls among `calls` found: REGEDIT4, keys in the order first met,
// values in the order first queried. Keys below CentralProcessor are left to the processor count.
std::string RegistryExportOf(const std::vector<PlatformCall>& calls);

// Why the recording cannot be written so that it reads back as it was ("" when it can): a registry name the
// library read that is not UTF-8 (a single-byte export's), or a check's type or value typed so, which a
// profile's text cannot hold.
std::string RecordingUnwritable(const MachineRecording& recording);
// The recording as a machine profile's text.
std::string RecordingText(const MachineRecording& recording);
