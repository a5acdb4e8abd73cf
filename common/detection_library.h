// The platform's netcard-detection library as the port and PCI modules use it: every port access and every
// PCI read goes through here, with the interface type and bus number the setup named. A failing call is
// only ever "no adapter at this place"; nothing here reports an error further.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

// The bus a probe works on, in the order the library takes it: interface type first, bus number second.
struct PORT_BUS {
    uint32_t interfaceType;
    uint32_t busNumber;
};

constexpr uint32_t DETECTION_LIBRARY_SUCCESS = 0;

// Every port probe asks for the 32 ports from its base before it touches one.
constexpr uint32_t PROBE_PORT_COUNT = 0x20;

// The port calls stand inline: a probe is little more than its accesses, and a call of our own around
// each would cost more than the probe's own work.

// True when the library answers that the probe's ports from `base` on are free.
inline bool ProbePortsFree(const PORT_BUS& bus, uint32_t base) {
    return PlatformCheckPortUsage(bus.interfaceType, bus.busNumber, base, PROBE_PORT_COUNT) == DETECTION_LIBRARY_SUCCESS;
}

// True when the read or write succeeded.
inline bool ReadPort(const PORT_BUS& bus, uint32_t port, uint8_t* value) {
    return PlatformReadPortUchar(bus.interfaceType, bus.busNumber, port, value) == DETECTION_LIBRARY_SUCCESS;
}

inline bool WritePort(const PORT_BUS& bus, uint32_t port, uint8_t value) {
    return PlatformWritePortUchar(bus.interfaceType, bus.busNumber, port, value) == DETECTION_LIBRARY_SUCCESS;
}

// A slot's configuration header, as far as the PCI module reads it.
constexpr uint32_t PCI_HEADER_SIZE = 64;

// Reads the first 64 bytes of a slot's configuration space through DetectReadPciSlotInformation, which is
// looked up afresh in the loaded module "NETDTECT" on every call. False when the module or its entry
// point is missing or the read fails.
bool ReadPciHeader(uint32_t busNumber, uint32_t slot, uint8_t (&header)[PCI_HEADER_SIZE]);
