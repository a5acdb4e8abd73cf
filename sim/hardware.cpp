// The simulated machine's hardware: the port space of each bus with its boards and claimed ranges, PCI
// configuration space, and the detection library's four calls over them, each counted, logged and able to
// fail on demand. The stand-in netdtect.dll is made from this code too, so it keeps to the standard library.
#include "sim/hardware.h"

#include <string.h>

#include <map>
#include <new>
#include <vector>

#include "base/byte_order.h"
#include "sim/board_models.h"
#include "sim/fault_injector.h"

namespace sim {
namespace {

// The x86 port space: boards and claims live below this.
constexpr uint32_t PORT_SPACE_SIZE = 0x10000;

constexpr uint32_t PCI_BUS_COUNT = 256;
constexpr uint32_t PCI_SLOT_COUNT = 32;
constexpr uint32_t PCI_CONFIG_SPACE_SIZE = 256;
constexpr uint16_t PCI_NO_VENDOR = 0xFFFF;  // what every slot without a device reads
constexpr uint8_t PCI_EMPTY_BYTE = 0xFF;

// PlaceBoard accepts the kinds listed here and refuses others as unknown, so a new board kind
// needs its model in this table.
const BOARD_MODEL* const BOARD_MODELS[] = {&ISA_FAMILY_MODEL, &NIMBLE16_MODEL, &ISA_PNP_MODEL};

// The set-up stays as it was placed, while `state` is what reads and writes change.
// SaveHardwareState copies `state` as raw bytes, so BOARD_STATE has to stay plain data without
// pointers or containers.
struct PLACED_BOARD {
    BOARD board;
    const BOARD_MODEL* model;
    BOARD_STATE state;
};

struct CLAIMED_RANGE {
    BUS_SET buses;
    uint32_t start;
    uint32_t length;
};

struct PCI_DEVICE {
    uint32_t busNumber;
    uint32_t slot;
    uint8_t config[PCI_CONFIG_SPACE_SIZE];
};

struct HARDWARE {
    std::vector<PLACED_BOARD> boards;
    std::vector<CLAIMED_RANGE> claims;
    std::vector<PCI_DEVICE> pciDevices;
    FaultInjector faults[HARDWARE_CALL_KINDS];  // by HardwareIndex
    // Matched by number alone, so a fault here hits the port on whichever bus it is reached.
    std::vector<uint32_t> failingPorts;
    int calls[HARDWARE_CALL_KINDS] = {};
    // Calls per kind and port: a flat table for the port space, whose used entries are remembered so that a
    // reset clears only those, and a map for anything past it.
    std::vector<int> portCalls = std::vector<int>(HARDWARE_CALL_KINDS * PORT_SPACE_SIZE);
    std::vector<uint32_t> usedPortCalls;
    std::map<uint64_t, int> farPortCalls;
    CallLog log;                      // every logged platform call, the registry's too
    uint32_t hardwareCalls = 0;       // the hardware's calls among them
    bool outOfMemory = false;         // a call could not be logged: the log ends before it
    // The hardware call read last by its number, and where it stands in the log, to read on from.
    uint32_t readHardware = 0;
    // While the pair is in use, log[readAt] is the hardware call numbered readHardware; whatever
    // shortens or rewrites the log has to set both back to 0.
    size_t readAt = 0;
    bool logging = true;
    HARDWARE_BACKEND* backend = nullptr;  // null: the simulated boards answer
};

// The one instance is built on first use, so set-up and calls work on the same state whichever
// comes first.
HARDWARE& TheHardware() {
    static HARDWARE hardware;
    return hardware;
}

bool OnBus(const BUS_SET& buses, uint32_t interfaceType, uint32_t busNumber) {
    const BUS_SET set = ExpandedBuses(buses);
    for (uint32_t i = 0; i < set.count; ++i)
        if (set.buses[i].interfaceType == interfaceType && set.buses[i].busNumber == busNumber) return true;
    return false;
}

// Both sets end up expanded, `a` here and `b` inside OnBus, so an empty set shares a bus with
// another empty set and with one that names just Eisa 0.
bool ShareABus(const BUS_SET& a, const BUS_SET& b) {
    const BUS_SET set = ExpandedBuses(a);
    for (uint32_t i = 0; i < set.count; ++i)
        if (OnBus(b, set.buses[i].interfaceType, set.buses[i].busNumber)) return true;
    return false;
}

// An empty range overlaps nothing.
bool Overlap(uint64_t startA, uint64_t lengthA, uint64_t startB, uint64_t lengthB) {
    // The ranges are half open: 32 ports at 0x300 and 32 at 0x320 do not overlap, since 0x320 <
    // 0x300 + 32 is false. The 64-bit parameters keep a 32-bit start plus length from wrapping.
    return lengthA != 0 && lengthB != 0 && startA < startB + lengthB && startB < startA + lengthA;
}

// The loops over a set run to `count` on an array of four, so a set has to pass here before OnBus
// or ShareABus sees it.
const char* CheckBusSet(const BUS_SET& buses) {
    return buses.count > MOST_BUSES_PER_PLACEMENT ? "more buses than a placement holds (4)" : nullptr;
}

const BOARD_MODEL* ModelOf(uint32_t kind) {
    for (const BOARD_MODEL* model : BOARD_MODELS)
        if (model->kind == kind) return model;
    return nullptr;
}

PLACED_BOARD* BoardAt(uint32_t interfaceType, uint32_t busNumber, uint32_t port) {
    // The test against the base comes first because the unsigned subtraction would wrap for a
    // lower port. At most one board can match, as PlaceBoard refuses overlapping ports on a shared
    // bus. The pointer lasts until the list of boards next changes.
    for (PLACED_BOARD& placed : TheHardware().boards)
        if (port >= placed.board.base && port - placed.board.base < BOARD_PORT_COUNT &&
            OnBus(placed.board.buses, interfaceType, busNumber))
            return &placed;
    return nullptr;
}

// Looks at claimed ranges alone: a placed board does not by itself make its ports count as in use.
bool PortsClaimed(uint32_t interfaceType, uint32_t busNumber, uint32_t port, uint32_t length) {
    for (const CLAIMED_RANGE& claim : TheHardware().claims)
        if (OnBus(claim.buses, interfaceType, busNumber) && Overlap(claim.start, claim.length, port, length)) return true;
    return false;
}

PCI_DEVICE* PciDeviceAt(uint32_t busNumber, uint32_t slot) {
    for (PCI_DEVICE& device : TheHardware().pciDevices)
        if (device.busNumber == busNumber && device.slot == slot) return &device;
    return nullptr;
}

void CountPortCall(HARDWARE& hw, uint32_t call, uint32_t port) {
    if (port < PORT_SPACE_SIZE) {
        // One block of 0x10000 entries per kind: kind index 1 at port 0x300 is entry 0x10300.
        const uint32_t index = call * PORT_SPACE_SIZE + port;
        // The entry is remembered when its count leaves 0, so it is listed once however often the
        // port is called.
        if (hw.portCalls[index]++ == 0) hw.usedPortCalls.push_back(index);
    } else {
        ++hw.farPortCalls[static_cast<uint64_t>(call) << 32 | port];
    }
}

// Counts the call and answers whether it is to fail. `namesPort`: the call is one a port fault hits.
bool CallFails(CallKind kind, uint32_t port, bool namesPort) {
    // Counting comes before the verdict, so calls made to fail are in the counts too.
    HARDWARE& hw = TheHardware();
    const uint32_t call = HardwareIndex(kind);
    ++hw.calls[call];
    CountPortCall(hw, call, port);
    bool portFails = false;
    if (namesPort)
        for (uint32_t failing : hw.failingPorts)
            if (failing == port) portFails = true;
    // The port fault is passed in instead of being tested beforehand, so that the kind's countdown
    // advances on this call as well and the failure is counted as fired.
    return hw.faults[call].Fails(portFails);
}

// The simulated boards, claimed ranges and PCI devices as the back-end that answers the hardware's calls.
class SIMULATED_BOARDS : public HARDWARE_BACKEND {
public:
    // Fills in the answer in the call's own record: `result` for a port check, `value` for a port
    // read, `data` for a PCI read.
    void Answer(PlatformCall& call) override {
        switch (call.kind) {
            case CallKind::CHECK_PORTS:
                call.result = PortsClaimed(call.interfaceType, call.bus, call.port, call.length) ? HW_PORTS_IN_USE : 0;
                break;
            case CallKind::READ_PORT: {
                PLACED_BOARD* placed = BoardAt(call.interfaceType, call.bus, call.port);
                call.value = placed == nullptr ? UNDECODED_READ
                                               : placed->model->read(placed->board, &placed->state, call.port - placed->board.base);
                break;
            }
            case CallKind::WRITE_PORT:
                // A write that reaches no board is dropped without changing the record. A board
                // gets the low byte of the value and the offset from its base.
                if (PLACED_BOARD* placed = BoardAt(call.interfaceType, call.bus, call.port))
                    placed->model->write(placed->board, &placed->state, call.port - placed->board.base, static_cast<uint8_t>(call.value));
                break;
            case CallKind::READ_PCI: {
                // For a PCI read the record's `port` holds the slot and its `value` the offset
                // into configuration space.
                const PCI_DEVICE* device = PciDeviceAt(call.bus, call.port);
                call.data.resize(call.length);
                for (uint32_t i = 0; i < call.length; ++i) {
                    // Added in 64 bits so that an offset near 0xFFFFFFFF cannot wrap round to the
                    // start of the space. A read of 4 bytes at offset 254 gives bytes 254 and 255,
                    // then 0xFF twice.
                    const uint64_t at = static_cast<uint64_t>(call.value) + i;
                    call.data[i] = device != nullptr && at < PCI_CONFIG_SPACE_SIZE ? device->config[at] : PCI_EMPTY_BYTE;
                }
                break;
            }
            default:
                break;
        }
    }
};

HARDWARE_BACKEND& Backend() {
    static SIMULATED_BOARDS boards;
    // Looked up afresh for each call, so a change made by UseHardware takes effect from the next
    // one.
    HARDWARE_BACKEND* backend = TheHardware().backend;
    return backend != nullptr ? *backend : boards;
}

// Adds a finished call to the log and passes its result through, whether or not it could be
// logged. After one failure for memory nothing more is added, so the log has no gap in its middle.
uint32_t Logged(PlatformCall&& call) {
    HARDWARE& hw = TheHardware();
    const uint32_t result = call.result;
    if (hw.logging && !hw.outOfMemory) {
        try {
            hw.log.Add(call);
            // Counted after Add has succeeded, so AccessLogSize does not promise an entry the log
            // lacks.
            ++hw.hardwareCalls;
        } catch (const std::bad_alloc&) {
            hw.outOfMemory = true;
        }
    }
    return result;
}

}  // namespace

// Leaves two things as they were: the logging switch, and the out-of-memory mark, which
// ClearCallLog takes away.
void ResetHardware() {
    HARDWARE& hw = TheHardware();
    hw.boards.clear();
    hw.claims.clear();
    hw.pciDevices.clear();
    for (FaultInjector& fault : hw.faults) fault.Clear();
    hw.failingPorts.clear();
    for (int& count : hw.calls) count = 0;
    // The counts have to be zeroed before the list that says where they are is emptied.
    for (uint32_t index : hw.usedPortCalls) hw.portCalls[index] = 0;
    hw.usedPortCalls.clear();
    hw.farPortCalls.clear();
    // The registry's calls stay.
    hw.log = hw.log.Kept([](const PlatformCall& call) { return !IsHardwareCall(call.kind); });
    hw.hardwareCalls = 0;
    hw.readHardware = 0;
    hw.readAt = 0;
    hw.backend = nullptr;
}

void UseHardware(HARDWARE_BACKEND* backend) { TheHardware().backend = backend; }

// The layout is the boards' states in the order they were placed, then SAVED_BYTES for each kind's
// countdown. RestoreHardwareState reads in the same order, so the two change together. Call
// counts, faults fired and the log are not included.
std::vector<uint8_t> SaveHardwareState() {
    const HARDWARE& hw = TheHardware();
    std::vector<uint8_t> state;
    for (const PLACED_BOARD& placed : hw.boards) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&placed.state);
        state.insert(state.end(), bytes, bytes + sizeof placed.state);
    }
    for (const FaultInjector& fault : hw.faults) {
        uint8_t bytes[FaultInjector::SAVED_BYTES];
        fault.SaveCountdown(bytes);
        state.insert(state.end(), bytes, bytes + sizeof bytes);
    }
    return state;
}

bool RestoreHardwareState(const std::vector<uint8_t>& state) {
    HARDWARE& hw = TheHardware();
    // The length follows from the number of boards placed, so bytes saved with a different number
    // are refused before anything is overwritten.
    if (state.size() != hw.boards.size() * sizeof(BOARD_STATE) + HARDWARE_CALL_KINDS * FaultInjector::SAVED_BYTES) return false;
    const uint8_t* at = state.data();
    for (PLACED_BOARD& placed : hw.boards) {
        memcpy(&placed.state, at, sizeof placed.state);
        at += sizeof placed.state;
    }
    for (FaultInjector& fault : hw.faults) {
        fault.RestoreCountdown(at);
        at += FaultInjector::SAVED_BYTES;
    }
    return true;
}

const char* PlaceBoard(const BOARD& board) {
    const BOARD_MODEL* model = ModelOf(board.kind);
    if (model == nullptr) return "unknown board kind";
    // Has to come before the overlap check below, which walks the set's buses.
    if (const char* wrong = CheckBusSet(board.buses)) return wrong;
    // The highest base that fits is 0xFFE0, as 0xFFE0 + 32 is exactly 0x10000; 0xFFE1 is refused.
    // The sum is 64-bit so that a huge base cannot wrap past the test.
    if (board.base + static_cast<uint64_t>(BOARD_PORT_COUNT) > PORT_SPACE_SIZE) return "the board's ports run past 0xFFFF";
    for (const PLACED_BOARD& placed : TheHardware().boards)
        if (ShareABus(placed.board.buses, board.buses) &&
            Overlap(placed.board.base, BOARD_PORT_COUNT, board.base, BOARD_PORT_COUNT))
            return "the board's ports overlap another board's on a bus they share";
    if (const char* wrong = model->check(board)) return wrong;
    PLACED_BOARD placed{board, model, {}};
    // The state starts zeroed and the model then sets its power-up values, before the board is in
    // the list where calls can find it.
    model->powerUp(placed.board, &placed.state);
    TheHardware().boards.push_back(placed);
    return nullptr;
}

const char* ClaimPorts(const BUS_SET& buses, uint32_t start, uint32_t length) {
    if (const char* wrong = CheckBusSet(buses)) return wrong;
    // An empty range would overlap nothing, so PortsClaimed could not report it.
    if (length == 0) return "a claimed range holds no ports";
    if (start + static_cast<uint64_t>(length) > PORT_SPACE_SIZE) return "the claimed ports run past 0xFFFF";
    TheHardware().claims.push_back(CLAIMED_RANGE{buses, start, length});
    return nullptr;
}

const char* PlacePciDevice(uint32_t busNumber, uint32_t slot, uint16_t vendorId, uint16_t deviceId) {
    if (busNumber >= PCI_BUS_COUNT) return "PCI bus numbers run from 0 to 255";
    if (slot >= PCI_SLOT_COUNT) return "PCI slot numbers run from 0 to 31";
    if (vendorId == PCI_NO_VENDOR) return "vendor 0xFFFF is what an empty slot reads";
    if (PciDeviceAt(busNumber, slot) != nullptr) return "the slot already holds a device";
    // The configuration bytes start at zero, and just the two identifiers are filled in: the
    // vendor at offset 0 and the device at offset 2, low byte first, so vendor 0x1234 is stored as
    // 0x34, 0x12.
    PCI_DEVICE device{busNumber, slot, {}};
    WriteLe16(device.config, vendorId);
    WriteLe16(device.config + 2, deviceId);
    TheHardware().pciDevices.push_back(device);
    return nullptr;
}

namespace {

// The fault countdown of a hardware call's kind; none for any other kind.
FaultInjector* FaultOf(CallKind kind) {
    const uint32_t call = HardwareIndex(kind);
    return call < HARDWARE_CALL_KINDS ? &TheHardware().faults[call] : nullptr;
}

}  // namespace

// As with the other fault setters by kind, a kind that is not a hardware call is ignored without a
// report.
void FailNthHardwareCall(CallKind kind, int n) {
    if (FaultInjector* fault = FaultOf(kind)) fault->FailNth(n);
}

void FailFromNthHardwareCall(CallKind kind, int n) {
    if (FaultInjector* fault = FaultOf(kind)) fault->FailFromNth(n);
}

// With n = 2 and length = 3 the next call passes, the three after it fail, and the fifth passes
// again.
void FailHardwareCallBurst(CallKind kind, int n, int length) {
    if (FaultInjector* fault = FaultOf(kind)) fault->FailBurst(n, length);
}

void FailEveryHardwareCall(CallKind kind) {
    if (FaultInjector* fault = FaultOf(kind)) fault->FailEvery();
}

int HardwareFaultsFired(CallKind kind) {
    const FaultInjector* fault = FaultOf(kind);
    return fault != nullptr ? fault->Fired() : 0;
}

// Hits port checks, reads and writes, but not PCI reads, and lasts until ResetHardware.
void FailPort(uint32_t port) { TheHardware().failingPorts.push_back(port); }

int HardwareCallCount(CallKind kind) {
    const uint32_t call = HardwareIndex(kind);
    return call < HARDWARE_CALL_KINDS ? TheHardware().calls[call] : 0;
}

int PortCallCount(CallKind kind, uint32_t port) {
    const uint32_t call = HardwareIndex(kind);
    if (call >= HARDWARE_CALL_KINDS) return 0;
    HARDWARE& hw = TheHardware();
    if (port < PORT_SPACE_SIZE) return hw.portCalls[call * PORT_SPACE_SIZE + port];
    // Uses find, not the index operator, so that asking about an uncalled port adds no entry to
    // the map.
    const auto far = hw.farPortCalls.find(static_cast<uint64_t>(call) << 32 | port);
    return far == hw.farPortCalls.end() ? 0 : far->second;
}

const CallLog& TheCallLog() { return TheHardware().log; }

// Ignores the logging switch and does not raise hardwareCalls, so hardware calls have to go
// through Logged for AccessLogSize and AccessLogEntry to agree with the log.
void LogCall(const PlatformCall& call) {
    HARDWARE& hw = TheHardware();
    if (hw.outOfMemory) return;
    try {
        hw.log.Add(call);
    } catch (const std::bad_alloc&) {
        hw.outOfMemory = true;
    }
}

bool CallLogOutOfMemory() { return TheHardware().outOfMemory; }

void NoteCallLogOutOfMemory() { TheHardware().outOfMemory = true; }

// Empties the whole log, the registry's calls included, and lets logging resume after running out
// of memory. The call counts and faults stay.
void ClearCallLog() {
    HARDWARE& hw = TheHardware();
    hw.log.Clear();
    hw.outOfMemory = false;
    hw.hardwareCalls = 0;
    hw.readHardware = 0;
    hw.readAt = 0;
}

uint32_t AccessLogSize() { return TheHardware().hardwareCalls; }

// The log is read on from the hardware call read last, so that reading them in turn costs a call each.
PlatformCall AccessLogEntry(uint32_t index) {
    HARDWARE& hw = TheHardware();
    // A number past the end gets a REG_OPEN record with zeros instead of an error.
    if (index >= hw.hardwareCalls) return HardwareCall(CallKind::REG_OPEN, 0, 0, 0, 0, 0, 0);
    // Starts over from the front when an earlier call is asked for, or when the remembered place
    // is not on a hardware call, as at first when the log opens with a registry call.
    if (index < hw.readHardware || hw.readAt >= hw.log.Size() || !IsHardwareCall(hw.log[hw.readAt].kind)) {
        hw.readHardware = 0;
        hw.readAt = 0;
        while (hw.readAt < hw.log.Size() && !IsHardwareCall(hw.log[hw.readAt].kind)) ++hw.readAt;
    }
    // Steps off the current hardware call, then skips to the next. With a log of registry,
    // hardware, registry, hardware, entry 0 is at place 1 and entry 1 at place 3. The range check
    // above guarantees there is one to find.
    while (hw.readHardware < index) {
        ++hw.readAt;
        while (hw.readAt < hw.log.Size() && !IsHardwareCall(hw.log[hw.readAt].kind)) ++hw.readAt;
        ++hw.readHardware;
    }
    return hw.log[hw.readAt];
}

void SetAccessLogging(bool on) { TheHardware().logging = on; }

// The library's four calls share one course: CallFails counts the call and decides whether it
// fails, hardware_calls carries it out with that verdict and the current back-end, and Logged
// records it and returns the result. A check is counted under the first port of its range.
uint32_t CheckPortUsage(uint32_t interfaceType, uint32_t busNumber, uint32_t port, uint32_t length) {
    PlatformCall call;
    const bool failed = CallFails(CallKind::CHECK_PORTS, port, true);
    hardware_calls::CheckPortUsage(Backend(), failed, call, interfaceType, busNumber, port, length);
    return Logged(std::move(call));
}

uint32_t ReadPortUchar(uint32_t interfaceType, uint32_t busNumber, uint32_t port, uint8_t* value) {
    PlatformCall call;
    const bool failed = CallFails(CallKind::READ_PORT, port, true);
    hardware_calls::ReadPortUchar(Backend(), failed, call, interfaceType, busNumber, port, value);
    return Logged(std::move(call));
}

uint32_t WritePortUchar(uint32_t interfaceType, uint32_t busNumber, uint32_t port, uint32_t value) {
    PlatformCall call;
    const bool failed = CallFails(CallKind::WRITE_PORT, port, true);
    hardware_calls::WritePortUchar(Backend(), failed, call, interfaceType, busNumber, port, value);
    return Logged(std::move(call));
}

uint32_t ReadPciSlotInformation(uint32_t busNumber, uint32_t slot, uint32_t offset, uint32_t length, void* buffer) {
    PlatformCall call;
    // The slot stands in for the port, so the counts are kept per slot. Passing false keeps a
    // fault set on port 4 from failing reads of slot 4.
    const bool failed = CallFails(CallKind::READ_PCI, slot, false);
    hardware_calls::ReadPciSlotInformation(Backend(), failed, call, busNumber, slot, offset, length, buffer);
    return Logged(std::move(call));
}

}  // namespace sim
