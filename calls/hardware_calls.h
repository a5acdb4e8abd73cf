// The detection library's four calls (netdtect.dll's port check, port read, port write and PCI read): what
// each takes from its caller and gives back, written once for whoever answers them. A hardware back-end
// answers the calls: the host's simulated boards, the platform's netdtect.dll (or the stand-in) under
// Windows, or a recording's replay on either. The callers (the host's platform seam, the stand-in and the
// hooks at OrvNcDet.dll's imports) make the calls through these functions and never know which back-end
// answers.
#pragma once

#include <stdint.h>
#include <string.h>

#include "base/codes.h"
#include "calls/platform_calls.h"

// Results the library gives besides 0.
constexpr uint32_t HW_PORTS_IN_USE = STATUS_SHARING_VIOLATION_RESULT;  // a driver holds some of the ports
constexpr uint32_t HW_CALL_FAILED = STATUS_UNSUCCESSFUL_RESULT;
// A read that fails stores this byte, so that a caller that uses it anyway is caught.
constexpr uint8_t HW_FAILED_READ_BYTE = 0x5A;

// Where the hardware's answers come from.
class HardwareBackend {
public:
    virtual ~HardwareBackend() = default;
    // `call` as the library made it: its kind, interface type, bus, port (a PCI read's slot), a write's byte
    // or a PCI read's offset in `value`, and `length`; a port read's `value` and a PCI read's `data` hold
    // what the caller's byte and buffer held. The back-end fills in the result, a port read's byte in
    // `value`, a PCI read's `length` bytes in `data`, and `unrecorded` where it has no answer of its own.
    virtual void Answer(PlatformCall& call) = 0;
    // Whether the module netdtect.dll is there to be found, and its PCI entry point in it; true where the
    // platform's own look-ups decide.
    virtual bool LibraryLoaded() const { return true; }
    virtual bool LibraryHasPciEntry() const { return true; }
};

// Each call below fills `call` with the call as it is logged (what was asked and what was answered) and
// returns the call's result. `failed`: the call fails before any back-end sees it (a fault made on demand).
namespace hardware_calls {

inline PlatformCall Asked(CallKind kind, uint32_t interfaceType, uint32_t busNumber, uint32_t port, uint32_t value,
                          uint32_t length) {
    return HardwareCall(kind, interfaceType, busNumber, port, value, length, 0);
}

inline uint32_t CheckPortUsage(HardwareBackend& backend, bool failed, PlatformCall& call, uint32_t interfaceType,
                               uint32_t busNumber, uint32_t port, uint32_t length) {
    call = Asked(CallKind::CHECK_PORTS, interfaceType, busNumber, port, length, length);
    if (failed) call.result = HW_CALL_FAILED;
    else backend.Answer(call);
    call.value = length;
    return call.result;
}

// No byte to store into fails the call; a failed read stores HW_FAILED_READ_BYTE.
inline uint32_t ReadPortUchar(HardwareBackend& backend, bool failed, PlatformCall& call, uint32_t interfaceType,
                              uint32_t busNumber, uint32_t port, uint8_t* value) {
    call = Asked(CallKind::READ_PORT, interfaceType, busNumber, port, HW_FAILED_READ_BYTE, 1);
    if (failed || value == nullptr) {
        call.result = HW_CALL_FAILED;
    } else {
        call.value = *value;
        backend.Answer(call);
    }
    call.value &= 0xFF;
    if (value != nullptr) *value = static_cast<uint8_t>(call.value);
    return call.result;
}

inline uint32_t WritePortUchar(HardwareBackend& backend, bool failed, PlatformCall& call, uint32_t interfaceType,
                               uint32_t busNumber, uint32_t port, uint32_t value) {
    call = Asked(CallKind::WRITE_PORT, interfaceType, busNumber, port, value, 1);
    if (failed) call.result = HW_CALL_FAILED;
    else backend.Answer(call);
    call.value = value;
    return call.result;
}

// No buffer for bytes asked for fails the call; a failed read fills the buffer with HW_FAILED_READ_BYTE. The
// call logged carries the bytes the caller was given: none for a failed read.
inline uint32_t ReadPciSlotInformation(HardwareBackend& backend, bool failed, PlatformCall& call, uint32_t busNumber,
                                       uint32_t slot, uint32_t offset, uint32_t length, void* buffer) {
    call = Asked(CallKind::READ_PCI, INTERFACE_PCI, busNumber, slot, offset, length);
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    if (failed || (bytes == nullptr && length != 0)) {
        call.result = HW_CALL_FAILED;
        if (bytes != nullptr) memset(bytes, HW_FAILED_READ_BYTE, length);
    } else {
        if (bytes != nullptr) call.data.assign(bytes, bytes + length);
        backend.Answer(call);
        call.value = offset;
        call.data.resize(length);
        if (bytes != nullptr && length != 0) memcpy(bytes, call.data.data(), length);
    }
    if (call.result != 0 || bytes == nullptr) call.data.clear();
    return call.result;
}

}  // namespace hardware_calls
