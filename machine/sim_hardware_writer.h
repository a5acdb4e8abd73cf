// Sets up the simulated machine's hardware, and reads back what the detection library did with it.
#pragma once

#include <string>
#include <vector>

#include "sim/hardware.h"
#include "sim/sim.h"
#include "machine/hardware_writer.h"

// Forwards hardware setup, fault injection and read-back to the free functions of `sim`, and adds
// no fields of its own, so two instances would act on the same simulated hardware. The placing
// calls report a refusal as text through `Answer`, while the call counts and the log are fetched
// from `sim` anew at each request.
class SimHardwareWriter : public HardwareWriter {
public:
    // Loads the library with its PCI entry point again, so that an earlier
    // SetDetectionLibrary(false, false) does not carry over into the next setup.
    void Reset() override {
        sim::ResetHardware();
        sim::SetDetectionLibrary(true, true);
    }

    std::string PlaceBoard(const sim::BOARD& board) override { return Answer(sim::PlaceBoard(board)); }
    std::string ClaimPorts(const sim::BUS_SET& buses, uint32_t start, uint32_t length) override {
        return Answer(sim::ClaimPorts(buses, start, length));
    }
    std::string PlacePciDevice(uint32_t busNumber, uint32_t slot, uint16_t vendorId, uint16_t deviceId) override {
        return Answer(sim::PlacePciDevice(busNumber, slot, vendorId, deviceId));
    }

    bool CanRemoveDetectionLibrary() const override { return true; }
    void SetDetectionLibrary(bool loaded, bool withPciEntryPoint) override {
        sim::SetDetectionLibrary(loaded, withPciEntryPoint);
    }

    void FailNthCall(CallKind call, int n) override { sim::FailNthHardwareCall(call, n); }
    void FailFromNthCall(CallKind call, int n) override { sim::FailFromNthHardwareCall(call, n); }
    void FailCallBurst(CallKind call, int n, int length) override { sim::FailHardwareCallBurst(call, n, length); }
    void FailEveryCall(CallKind call) override { sim::FailEveryHardwareCall(call); }
    void FailPort(uint32_t port) override { sim::FailPort(port); }
    int FaultsFired(CallKind call) override { return sim::HardwareFaultsFired(call); }

    int CallCount(CallKind call) override { return sim::HardwareCallCount(call); }
    int PortCallCount(CallKind call, uint32_t port) override { return sim::PortCallCount(call, port); }
    // Returns a copy the caller owns. The size is read once, before the loop, so the copy holds
    // the entries present at that moment.
    std::vector<PlatformCall> Log() override {
        std::vector<PlatformCall> log;
        const uint32_t size = sim::AccessLogSize();
        log.reserve(size);
        for (uint32_t i = 0; i < size; ++i) log.push_back(sim::AccessLogEntry(i));
        return log;
    }
    void SetLogging(bool on) override { sim::SetAccessLogging(on); }

private:
    // Null means success and becomes the empty string; the test must come first, since a
    // std::string may not be built from a null pointer.
    static std::string Answer(const char* wrong) { return wrong == nullptr ? "" : wrong; }
};
