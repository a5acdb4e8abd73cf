// The hardware of a recorded machine: what the detection library was answered, call by call, as a run on a
// machine took it down. Each port keeps its own calls in the order they came (port checks, reads with the
// byte read, writes with the byte written), each PCI slot its reads with their bytes; a replay answers each
// call from the calls of its port or slot, in turn, and knows the first call that leaves them.
//
// In a profile the calls are written run-length, so that a silent EEPROM's thousands of reads stay a line:
//
//   [[recorded_port]]
//   interface = "Isa"          # and bus = 0 (default)
//   port = 0x0A24
//   calls = ["check 32", "read 0x02", "(write 0x03, read 0x03, read 0x03, write 0x02) *880", "read 0xff *15"]
//
//   [[recorded_pci]]
//   bus = 0
//   slot = 4
//   reads = ["0x00: 5c 1d 01 00", "0x2c, 4 bytes: failed 0xc0000001"]
//
// A port call is "check LENGTH", "read 0xNN" or "write 0xNN"; a check that found the ports in use adds "in
// use", a call that failed "failed 0xCODE" (a failed read keeps the byte it left). "CALL *N" is N such calls,
// "(CALL, CALL, ...) *N" the group N times over. A PCI read is "OFFSET: BYTES" in hexadecimal, or "OFFSET, N
// bytes: failed 0xCODE".
#pragma once

#include <stdint.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "sim/hardware.h"

struct PortStep {
    uint32_t call = sim::HW_READ_PORT;  // sim::HW_CHECK_PORTS, HW_READ_PORT or HW_WRITE_PORT
    uint32_t value = 0;                 // the byte read or written; a check's length
    uint32_t result = 0;                // 0, or what the platform answered instead

    bool operator==(const PortStep& other) const = default;
};

struct RecordedPort {
    uint32_t interfaceType = 1;
    uint32_t bus = 0;
    uint32_t port = 0;
    std::vector<PortStep> steps;
    int line = 0;
};

struct PciStep {
    uint32_t offset = 0;
    uint32_t length = 0;
    uint32_t result = 0;
    std::vector<uint8_t> bytes;  // as read; none for a read that failed

    bool operator==(const PciStep& other) const = default;
};

struct RecordedPciSlot {
    uint32_t bus = 0;
    uint32_t slot = 0;
    std::vector<PciStep> steps;
    int line = 0;
};

struct HardwareRecording {
    std::vector<RecordedPort> ports;
    std::vector<RecordedPciSlot> pciSlots;
    uint64_t Calls() const;
    bool Empty() const { return ports.empty() && pciSlots.empty(); }
};

// The calls as a run made them (sim/hardware.h's records; `pciBytes[i]` the bytes call i read), gathered per
// port and per slot in the order each first came.
HardwareRecording RecordingOfCalls(const std::vector<sim::ACCESS>& calls, const std::vector<std::vector<uint8_t>>& pciBytes);

// The calls in their written form, run-length; and one written entry read back, appended to `steps`. False
// with what is wrong when the text is no such entry.
std::vector<std::string> PortStepsText(const std::vector<PortStep>& steps);
bool ParsePortSteps(const std::string& text, std::vector<PortStep>* steps, std::string* why);
std::vector<std::string> PciStepsText(const std::vector<PciStep>& steps);
bool ParsePciSteps(const std::string& text, std::vector<PciStep>* steps, std::string* why);

// The first call of a replay that the recording does not hold.
struct Departure {
    uint64_t hardwareCall = 0;  // the library's hardware calls before it
    std::string did;            // "it wrote 0x00 to port 0x2a27 on Isa 0"
    std::string recorded;       // "where the recorded run read it (answered 0x4f)"
};

// Answers the library's hardware calls from a recording, each from its port's or slot's calls in turn. From
// the first call the recording does not hold on, every call is answered as absent hardware answers: ports
// free, reads 0xff, PCI slots empty.
class RecordedAnswers : public sim::RECORDED_ANSWERS {
public:
    explicit RecordedAnswers(HardwareRecording recording);

    uint32_t CheckPorts(uint32_t interfaceType, uint32_t busNumber, uint32_t port, uint32_t length) override;
    uint32_t ReadPort(uint32_t interfaceType, uint32_t busNumber, uint32_t port, uint8_t* value) override;
    uint32_t WritePort(uint32_t interfaceType, uint32_t busNumber, uint32_t port, uint32_t value) override;
    uint32_t ReadPci(uint32_t busNumber, uint32_t slot, uint32_t offset, uint32_t length, uint8_t* buffer) override;

    const std::optional<Departure>& Left() const { return departure; }

private:
    using Place = std::tuple<uint32_t, uint32_t, uint32_t>;  // interface type, bus, port or slot
    const PortStep* NextPortStep(uint32_t interfaceType, uint32_t busNumber, uint32_t port, const PortStep& asked);
    void Leave(std::string did, std::string recorded);

    HardwareRecording recording;
    std::map<Place, std::pair<size_t, size_t>> ports;  // the port's entry, and its next call
    std::map<Place, std::pair<size_t, size_t>> slots;
    uint64_t calls = 0;
    std::optional<Departure> departure;
};
