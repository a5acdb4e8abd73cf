// What a replay of a recording tells the setup beside its answers: the first call that left the recording,
// and the ports and slots the recording holds nothing for. The replay (machine/hardware_recording.h) finds
// them; the setup places them among the detection's calls and reports them.
#pragma once

#include <stdint.h>

#include <string>

#include "text/buses.h"

// Where a library replayed on a recording made the first call the recording does not hold as recorded: the
// replay finds it (its count of hardware calls, what the call did, what the recording holds there), the
// setup places it among the detection's calls.
struct LeftRecording {
    uint64_t hardwareCall = 0;  // the library's hardware calls the replay answered before it
    uint64_t call = 0;       // its number among the library's platform calls, from 1
    std::string inExport;    // the export that made it, as the trace names it
    std::string did;         // "it wrote 0x00 to port 0x2a27 on Isa 0"
    std::string recorded;    // "where the recorded run read it (answered 0x4f) (its call 3 there)"

    std::string Text() const;  // the whole sentence
};

// A port or PCI slot the library reached in a replay that its recording holds nothing for: the replay
// answered it as absent hardware, and went on answering the others from the recording.
struct UnrecordedPlace {
    bool pci = false;
    BUS_ID bus{};
    uint32_t place = 0;     // the port, or the PCI slot
    uint64_t call = 0;      // the first call there, numbered among the library's platform calls from 1
    std::string inExport;   // the export that made it
    uint64_t calls = 0;     // the calls made there

    std::string Where() const;  // "port 0x1a20 on Isa 0", "PCI slot 4 on PCIBus 0"
    std::string Text() const;   // the report's line
};

