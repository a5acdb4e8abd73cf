// The hardware of a recorded machine: what the detection library was answered, call by call, as a run on a
// machine took it down. Each port keeps its own calls in the order they came (port checks, reads with the
// byte read, writes with the byte written), each PCI slot its reads with their bytes. A replay is the
// hardware back-end that answers each call from the calls of its port or slot, in turn, in place of the
// simulated boards (sim/hardware.h); machine/recording_format.h writes and reads them in a profile.
#pragma once

#include <stdint.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/codes.h"
#include "calls/call_log.h"
#include "calls/hardware_calls.h"
#include "calls/platform_calls.h"
#include "setup/replay_departures.h"
#include "sim/hardware.h"

// Each step is the PlatformCall as it was answered, without its place, which the entry names: the kind,
// `value` (the byte read or written, a check's length, a PCI read's offset), `length`, `result`, and a PCI
// read's bytes in `data`. The steps are held as a log of calls (calls/call_log.h), so that a port read again and
// again costs next to nothing.
struct RecordedPort {
    uint32_t interfaceType = INTERFACE_ISA;
    uint32_t bus = 0;
    uint32_t port = 0;
    CallLog steps;
    int line = 0;
};

struct RecordedPciSlot {
    uint32_t bus = 0;
    uint32_t slot = 0;
    CallLog steps;
    int line = 0;
};

struct HardwareRecording {
    std::vector<RecordedPort> ports;
    std::vector<RecordedPciSlot> pciSlots;
    uint64_t Calls() const;
    bool Empty() const { return ports.empty() && pciSlots.empty(); }
};

// A step: the call as a recording holds it, without its place.
PlatformCall RecordedStep(const PlatformCall& call);

// The hardware calls among `calls` from `from` on, gathered per port and per slot in the order each first came;
// the calls a replay marked `unrecorded` are left out, so that their places stay unrecorded.
HardwareRecording RecordingOfCalls(const CallLog& calls, size_t from = 0);

// A recording as the hardware back-end: each call is answered from its port's or slot's calls in turn. A port
// or slot the recording holds nothing for is absent hardware (ports free, reads 0xff, PCI slots empty), and
// its calls are marked `unrecorded`; the others go on being answered from the recording. From the first call
// that leaves what the recording holds for its port or slot on, every call is answered as absent hardware.
// netdtect.dll, and its PCI entry point, are found as the recorded run found them.
class RecordedAnswers : public HardwareBackend {
public:
    explicit RecordedAnswers(HardwareRecording recording, bool libraryLoaded = true, bool libraryHasPciEntry = true);

    void Answer(PlatformCall& call) override;
    bool LibraryLoaded() const override { return loaded; }
    bool LibraryHasPciEntry() const override { return pciEntry; }

    // The first call off the recording: the hardware calls before it, what it did and what the recording
    // holds there (the setup places it among the detection's calls).
    const std::optional<LeftRecording>& Left() const { return departure; }

private:
    using Place = std::tuple<uint32_t, uint32_t, uint32_t>;  // interface type, bus, port or slot
    struct Next {
        size_t entry;
        size_t step;
    };
    std::optional<PlatformCall> NextStep(const PlatformCall& asked, std::map<Place, Next>& places, bool pci);

    HardwareRecording recording;
    std::map<Place, Next> ports;
    std::map<Place, Next> slots;
    uint64_t calls = 0;
    std::optional<LeftRecording> departure;
    bool loaded = true;
    bool pciEntry = true;
};
