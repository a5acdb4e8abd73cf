// The calls OrvNcDet made to the platform, in the order it made them, with what the platform
// answered: the one record of a platform call. The host's simulated platform logs its calls in it;
// ncdetect.exe catches them at OrvNcDet.dll's imports; a recording holds them and a replay answers from
// them. The library itself logs nothing.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "base/byte_order.h"

enum class CallKind {
    REG_OPEN,
    REG_ENUM,
    REG_QUERY,
    REG_CLOSE,
    FIND_MODULE,  // GetModuleHandleA
    FIND_PROC,    // GetProcAddress
    CHECK_PORTS,
    READ_PORT,
    WRITE_PORT,
    READ_PCI,
};

struct PlatformCall {
    CallKind kind = CallKind::REG_OPEN;
    uint32_t result = 0;  // look-ups: 0 found, 1 not found
    // Registry calls and look-ups.
    std::string key{};   // the key's whole path below HKEY_LOCAL_MACHINE: the key opened, or the key used
    std::string name{};  // open: the path asked for; enum: the name answered; query: the value; look-ups: the name
    uint32_t index = 0;  // enum: the index asked for; query: the room given
    uint32_t size = 0;   // query: the bytes returned or needed
    std::vector<uint8_t> data{};  // query: the bytes returned; PCI read: the bytes read
    // The detection library's calls: port calls name the bus and port, with the byte read or written (port
    // checks: the length); PCI reads the bus, the slot in `port`, the offset in `value`, and the length.
    uint32_t interfaceType = 0;
    uint32_t bus = 0;
    uint32_t port = 0;
    uint32_t value = 0;
    uint32_t length = 0;
    // A replay answered the call as absent hardware: its recording holds nothing for the port or slot.
    bool unrecorded = false;

    bool operator==(const PlatformCall& other) const = default;
};

// A call of the detection library as a recorder catches it: a port check, read or write, or a PCI read.
inline PlatformCall HardwareCall(CallKind kind, uint32_t interfaceType, uint32_t bus, uint32_t port, uint32_t value,
                                 uint32_t length, uint32_t result) {
    PlatformCall c;
    c.kind = kind;
    c.interfaceType = interfaceType;
    c.bus = bus;
    c.port = port;
    c.value = value;
    c.length = length;
    c.result = result;
    return c;
}

inline bool IsHardwareCall(CallKind kind) {
    return kind == CallKind::CHECK_PORTS || kind == CallKind::READ_PORT || kind == CallKind::WRITE_PORT ||
           kind == CallKind::READ_PCI;
}

bool IsRegistryCall(CallKind kind);
bool IsPortAccess(CallKind kind);  // a read or a write: what takes time on the bus

class CallLog;  // calls/call_log.h: the calls, held compactly

// Where the platform's calls are caught. Position() counts the calls so far, so that a caller can say which
// calls one export made; Calls() gives them all, in order. OutOfMemory() tells that a call could not be
// kept: the log is short of it and what came after.
class CallRecorder {
public:
    virtual ~CallRecorder() = default;
    virtual size_t Position() = 0;
    virtual const CallLog& Calls() = 0;
    virtual bool OutOfMemory() = 0;
};

// A span of the calls: those one export made.
struct CallSpan {
    size_t begin = 0;
    size_t end = 0;
};

// The little-endian value at `offset` of the bytes a call returned, or 0 where they end first.
inline uint32_t Le16At(const std::vector<uint8_t>& data, size_t offset) {
    return offset + 2 <= data.size() ? ReadLe16(data.data() + offset) : 0;
}

inline uint32_t Le32At(const std::vector<uint8_t>& data, size_t offset) {
    return offset + 4 <= data.size() ? ReadLe32(data.data() + offset) : 0;
}
