// The stand-in netdtect.dll: the platform's netcard-detection library answered from the simulated boards
// of sim/hardware.h, so that the real OrvNcDet.dll runs end to end under Wine, where there is no such
// library. Its control exports (standin_exports.h) let the program that loaded OrvNcDet.dll set the
// hardware up.
#include "sim/standin/standin_exports.h"

extern "C" {

// Under x86 __stdcall the callee takes its arguments off the stack, so the parameter lists of the
// four Detect operations must agree with what the importing DLL pushes. The simulated board's
// result goes back unchanged.
uint32_t __stdcall DetectCheckPortUsage(uint32_t interfaceType, uint32_t busNumber, uint32_t port, uint32_t length) {
    return sim::CheckPortUsage(interfaceType, busNumber, port, length);
}

uint32_t __stdcall DetectReadPortUchar(uint32_t interfaceType, uint32_t busNumber, uint32_t port, uint8_t* value) {
    return sim::ReadPortUchar(interfaceType, busNumber, port, value);
}

uint32_t __stdcall DetectWritePortUchar(uint32_t interfaceType, uint32_t busNumber, uint32_t port, uint32_t value) {
    return sim::WritePortUchar(interfaceType, busNumber, port, value);
}

uint32_t __stdcall DetectReadPciSlotInformation(uint32_t busNumber, uint32_t slot, uint32_t offset, uint32_t length,
                                                void* buffer) {
    return sim::ReadPciSlotInformation(busNumber, slot, offset, length, buffer);
}

void __stdcall StandInReset() { sim::ResetHardware(); }

// The board is dereferenced here, before the simulation sees it, so the pointer must not be null:
// the text answer reports a bad set-up, not a missing one.
const char* __stdcall StandInPlaceBoard(const sim::BOARD* board) { return sim::PlaceBoard(*board); }

// As with a board, the bus set is dereferenced on the way in and must not be null.
const char* __stdcall StandInClaimPorts(const sim::BUS_SET* buses, uint32_t start, uint32_t length) {
    return sim::ClaimPorts(*buses, start, length);
}

const char* __stdcall StandInPlacePciDevice(uint32_t busNumber, uint32_t slot, uint16_t vendorId, uint16_t deviceId) {
    return sim::PlacePciDevice(busNumber, slot, vendorId, deviceId);
}

// The number is cast to a CallKind with no range check, here and in the calls below that take one,
// so the caller must pass a value of that enum.
void __stdcall StandInFailNthCall(uint32_t call, int32_t n) { sim::FailNthHardwareCall(static_cast<CallKind>(call), n); }

void __stdcall StandInFailFromNthCall(uint32_t call, int32_t n) { sim::FailFromNthHardwareCall(static_cast<CallKind>(call), n); }

void __stdcall StandInFailCallBurst(uint32_t call, int32_t n, int32_t length) {
    sim::FailHardwareCallBurst(static_cast<CallKind>(call), n, length);
}
void __stdcall StandInFailEveryCall(uint32_t call) { sim::FailEveryHardwareCall(static_cast<CallKind>(call)); }

void __stdcall StandInFailPort(uint32_t port) { sim::FailPort(port); }

int32_t __stdcall StandInCallCount(uint32_t call) { return sim::HardwareCallCount(static_cast<CallKind>(call)); }

int32_t __stdcall StandInFaultsFired(uint32_t call) { return sim::HardwareFaultsFired(static_cast<CallKind>(call)); }

int32_t __stdcall StandInPortCallCount(uint32_t call, uint32_t port) { return sim::PortCallCount(static_cast<CallKind>(call), port); }

uint32_t __stdcall StandInLogSize() { return sim::AccessLogSize(); }

// Valid indexes run from 0 to the log's size less one: with 3 entries, index 2 is copied out,
// while index 3 answers 1 and leaves *entry untouched.
uint32_t __stdcall StandInLogEntry(uint32_t index, STANDIN_LOG_ENTRY* entry) {
    if (index >= sim::AccessLogSize()) return 1;
    // The entry is filled by position and all its fields are uint32_t, so a swapped pair would
    // still compile: keep the order of STANDIN_LOG_ENTRY's declaration.
    const PlatformCall& c = sim::AccessLogEntry(index);
    *entry = STANDIN_LOG_ENTRY{static_cast<uint32_t>(c.kind), c.interfaceType, c.bus, c.port, c.value, c.length, c.result};
    return 0;
}

// Any nonzero number switches logging on, so 2 does the same as 1.
void __stdcall StandInSetLogging(uint32_t on) { sim::SetAccessLogging(on != 0); }

}  // extern "C"
