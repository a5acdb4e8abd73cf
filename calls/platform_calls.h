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

// The kinds of platform call, in the order the simulator counts and fails them: the runtime's allocator, the
// registry's four, the wide formatter and the two look-ups, then the detection library's four (the hardware
// calls), last. An unscoped enumeration in its own namespace, named CallKind::READ_PORT as any scoped one, so
// that a kind indexes the tables kept per kind (counts, faults) as it is.
namespace call_kinds {
enum CallKind : uint32_t {
    MALLOC,
    REG_OPEN,
    REG_ENUM,
    REG_QUERY,
    REG_CLOSE,
    FORMAT,       // wsprintfW
    FIND_MODULE,  // GetModuleHandleA
    FIND_PROC,    // GetProcAddress
    CHECK_PORTS,
    READ_PORT,
    WRITE_PORT,
    READ_PCI,
};
}  // namespace call_kinds
using call_kinds::CallKind;

constexpr int CALL_KINDS = CallKind::READ_PCI + 1;

// The detection library's calls, the last four kinds: what a hardware back-end answers (calls/hardware_calls.h).
constexpr uint32_t HARDWARE_CALL_KINDS = CallKind::READ_PCI - CallKind::CHECK_PORTS + 1;
constexpr bool IsHardwareCall(CallKind kind) { return kind >= CallKind::CHECK_PORTS && kind <= CallKind::READ_PCI; }
// A hardware call's place among the four, from 0; HARDWARE_CALL_KINDS for any other kind.
constexpr uint32_t HardwareIndex(CallKind kind) {
    return IsHardwareCall(kind) ? static_cast<uint32_t>(kind - CallKind::CHECK_PORTS) : HARDWARE_CALL_KINDS;
}
// The hardware call at `index` among the four (index below HARDWARE_CALL_KINDS).
constexpr CallKind HardwareKind(uint32_t index) { return static_cast<CallKind>(CallKind::CHECK_PORTS + index); }

// "read port", as a machine profile's faults and the tests name a kind; "no call" for a number that names none.
constexpr const char* CallKindName(CallKind kind) {
    constexpr const char* names[CALL_KINDS] = {"malloc", "open",        "enum",      "query",     "close",      "format",
                                               "find module", "find proc", "check ports", "read port", "write port", "read PCI"};
    return kind < static_cast<uint32_t>(CALL_KINDS) ? names[kind] : "no call";
}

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

bool IsRegistryCall(CallKind kind);
bool IsPortAccess(CallKind kind);  // a read or a write: what takes time on the bus

// A call in one line, for the trace: "read port Isa 0 0x1a28: 0x4f", "registry open \"...\": 2 ERROR_FILE_NOT_FOUND".
std::string DescribeCall(const PlatformCall& call);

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
