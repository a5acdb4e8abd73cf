// The hardware of a machine as a test or a machine profile sets it up, and what the detection library did
// with it. The host sets up the simulated machine directly; Windows programs set up the stand-in
// netdtect.dll that OrvNcDet.dll loaded, through its control exports.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "sim/hardware.h"

class HardwareWriter {
public:
    virtual ~HardwareWriter() = default;

    // No boards, no claimed ports, no PCI devices, no faults; counts and log cleared; the detection library
    // loaded with its PCI entry point.
    virtual void Reset() = 0;

    // Each answers "" or what is wrong with the set-up.
    virtual std::string PlaceBoard(const sim::BOARD& board) = 0;
    virtual std::string ClaimPorts(const sim::BUS_SET& buses, uint32_t start, uint32_t length) = 0;
    virtual std::string PlacePciDevice(uint32_t busNumber, uint32_t slot, uint16_t vendorId, uint16_t deviceId) = 0;

    // Whether the detection library can be taken away (only on the host: under Wine, OrvNcDet.dll's own
    // imports keep netdtect.dll loaded), and doing so.
    virtual bool CanRemoveDetectionLibrary() const = 0;
    virtual void SetDetectionLibrary(bool loaded, bool withPciEntryPoint) = 0;

    // Faults as sim/hardware.h makes them: the Nth call of a kind, the Nth and every later one, every call,
    // every call naming a port; and the calls of a kind they failed.
    virtual void FailNthCall(CallKind call, int n) = 0;
    virtual void FailFromNthCall(CallKind call, int n) = 0;
    virtual void FailCallBurst(CallKind call, int n, int length) = 0;
    virtual void FailEveryCall(CallKind call) = 0;
    virtual void FailPort(uint32_t port) = 0;
    virtual int FaultsFired(CallKind call) = 0;

    virtual int CallCount(CallKind call) = 0;
    virtual int PortCallCount(CallKind call, uint32_t port) = 0;
    // The hardware's calls logged since the last Reset, in order.
    virtual std::vector<PlatformCall> Log() = 0;
    virtual void SetLogging(bool on) = 0;
};
