// The simulated machine's hardware, as the platform's detection library (netdtect.dll) reaches it: the port
// space of each bus with the boards placed on it, claimed port ranges, and PCI configuration space. Every
// call of the library is counted per operation and per port, logged, and can be made to fail on demand.
//
// The host's platform seam answers from this code, and the stand-in netdtect.dll of the Windows build is
// made from the same code. Everything that crosses into the stand-in is plain data.
#pragma once

#include <stdint.h>

#include <vector>

#include "calls/call_log.h"
#include "calls/hardware_calls.h"
#include "calls/platform_calls.h"
#include "text/buses.h"

namespace sim {

// A bus as the detection library names it: interface type (1 Isa, 2 Eisa, ...) and bus number.
struct BUS_REF {
    uint32_t interfaceType;
    uint32_t busNumber;
};

// The buses a board or a claimed range answers on. An empty set means Isa 0 and Eisa 0, which share a PC's
// one port space.
constexpr uint32_t MOST_BUSES_PER_PLACEMENT = 4;
struct BUS_SET {
    uint32_t count;
    BUS_REF buses[MOST_BUSES_PER_PLACEMENT];
};

// The set of one bus.
BUS_SET OneBus(uint32_t interfaceType, uint32_t busNumber);

// The buses a set stands for: an empty set is Isa 0 and Eisa 0.
inline BUS_SET ExpandedBuses(const BUS_SET& set) {
    if (set.count != 0) return set;
    return BUS_SET{2, {{INTERFACE_ISA, 0}, {INTERFACE_EISA, 0}}};
}

inline std::vector<BUS_ID> BusesOf(const BUS_SET& set) {
    const BUS_SET expanded = ExpandedBuses(set);
    std::vector<BUS_ID> buses;
    for (uint32_t i = 0; i < expanded.count; ++i) buses.push_back({expanded.buses[i].interfaceType, expanded.buses[i].busNumber});
    return buses;
}

// Every board decodes this many ports from its base.
constexpr uint32_t BOARD_PORT_COUNT = 32;

enum BOARD_KIND : uint32_t {
    BOARD_ISA_FAMILY = 1,  // the five ISA models
    BOARD_NIMBLE16 = 2,
    BOARD_ISA_PNP = 3,
};

// The ISA family's registers, as offsets from the base.
struct ISA_FAMILY_BOARD {
    uint8_t identification;  // +8
    uint8_t boardType[2];    // +9 and +10 while the page bit (bit 3 of the control register at +7) is clear
    uint8_t vendor[3];       // +9, +10 and +11 while the page bit is set
    uint8_t configuration;   // +22: bits 0-2 the interrupt code, bits 3-4 the DMA code
};

// The Nimble 16: a bank select at +8 (written 0 to 3) and, in each bank, reads at +0, +8, +16 and +24 whose
// two low bits are the identifier's: bank 0 at +0 gives bits 31-30, bank 3 at +24 bits 1-0.
struct NIMBLE16_BOARD {
    uint32_t identifier;
    uint8_t upperBits;  // what the board puts in bits 2-7 of every read (only bits 2-7 are used)
};

enum EEPROM_WIRING : uint32_t {
    EEPROM_FITTED = 0,
    EEPROM_NONE = 1,            // nothing on the two-wire bus: the pull-up keeps the data line high
    EEPROM_DATA_STUCK_LOW = 2,  // the data line reads low whatever drives it
};

constexpr uint32_t EEPROM_STORE_SIZE = 256;

// A two-wire serial EEPROM behind the ISA PnP board's control register at +4 (bit 0 clock, bit 1 data,
// bit 2 the host drives the data line).
struct SERIAL_EEPROM {
    uint32_t wiring;                    // EEPROM_WIRING
    uint32_t ackDelay;                  // clocks it lets pass after a byte's eighth bit before acknowledging
    uint8_t deviceAddress;              // the device address it answers to, in its write form (0xA0)
    uint8_t store[EEPROM_STORE_SIZE];   // byte per word address
};

constexpr uint32_t MOST_SIGNATURE_BYTES = 16;
constexpr uint32_t ISA_PNP_REGISTER_COUNT = 256;
constexpr uint8_t ISA_PNP_INTERRUPT_REGISTER = 0x70;

// The ISA PnP board: signature register at +8, register number at +1, the selected register at +2, and the
// EEPROM control register at +4.
struct ISA_PNP_BOARD {
    uint32_t signatureLength;                    // 1 or more: the register gives these bytes in turn, over and over
    uint8_t signature[MOST_SIGNATURE_BYTES];
    uint8_t registers[ISA_PNP_REGISTER_COUNT];  // +2 gives the one whose number was written to +1 last
    uint8_t controlKeptBits;                     // bits 3-7 of the control register, as the board keeps them
    SERIAL_EEPROM eeprom;
};

struct BOARD {
    uint32_t kind;  // BOARD_KIND; only the matching member below is used
    uint32_t base;
    BUS_SET buses;
    ISA_FAMILY_BOARD isa;
    NIMBLE16_BOARD nimble16;
    ISA_PNP_BOARD isaPnp;
};

// Boards as they leave the factory, for tests and machine profiles to start from.
BOARD IsaFamilyBoard(uint32_t base, uint8_t boardType1, uint8_t boardType2, uint8_t configuration = 0);
BOARD Nimble16Board(uint32_t base, uint32_t identifier);
BOARD IsaPnpBoard(uint32_t base, uint8_t interrupt);  // signature 0x6F 0x72, EEPROM at 0xA0 with 0xB7 at word 15

// The library's results and the byte a failed read stores (calls/hardware_calls.h).
using ::HW_CALL_FAILED;
using ::HW_FAILED_READ_BYTE;
using ::HW_PORTS_IN_USE;

// Forgets every board, claimed range, PCI device, fault and count, and the hardware's calls in the log.
void ResetHardware();

// Set-up; each answers nullptr, or what is wrong (and then places nothing).
const char* PlaceBoard(const BOARD& board);
const char* ClaimPorts(const BUS_SET& buses, uint32_t start, uint32_t length);
const char* PlacePciDevice(uint32_t busNumber, uint32_t slot, uint16_t vendorId, uint16_t deviceId);

// Faults (sim/fault_injector.h): the Nth call of a kind from now on fails (1 = the next one); the Nth and
// every later one; a burst of `length` calls from the Nth, after which the calls pass again; every call of
// the kind; or every call naming one port (a check fails when its range starts there). A new countdown replaces the kind's earlier one. HardwareFaultsFired counts the calls of a
// kind that failed, for whichever of these reasons, since the last ResetHardware.
void FailNthHardwareCall(CallKind call, int n);
void FailFromNthHardwareCall(CallKind call, int n);
void FailHardwareCallBurst(CallKind call, int n, int length);
void FailEveryHardwareCall(CallKind call);
void FailPort(uint32_t port);
int HardwareFaultsFired(CallKind call);

int HardwareCallCount(CallKind call);
int PortCallCount(CallKind call, uint32_t port);  // PCI reads are counted by slot

// The machine's one log of platform calls, in the order they were made (calls/platform_calls.h): the
// hardware's calls, and the registry calls and look-ups of the simulated platform (sim/sim.h) put in by
// LogCall. A logged PCI read carries the bytes it gave the library, as it gave them.
// It holds them compactly (calls/call_log.h).
const CallLog& TheCallLog();
void LogCall(const PlatformCall& call);
void ClearCallLog();
// A call could not be logged for want of memory: the log ends before it (until it is cleared). The library's
// calls go on as they would; nothing is thrown through them.
bool CallLogOutOfMemory();
void NoteCallLogOutOfMemory();
// The hardware's calls among them: their number, and the Nth (from 0).
uint32_t AccessLogSize();
PlatformCall AccessLogEntry(uint32_t index);
// The hardware's logging costs time on long runs (fuzzing, benchmarks); counting goes on without it. The
// setting outlives ResetHardware.
void SetAccessLogging(bool on);

// Where the hardware's answers come from (calls/hardware_calls.h): the simulated boards, claimed ranges and
// PCI devices above, or another back-end (a recording, machine/hardware_recording.h). Each call is counted,
// logged and failed on demand as always; a call that does not fail is given to the back-end to answer.
using HARDWARE_BACKEND = ::HardwareBackend;
// The back-end that answers from now on; null gives the calls back to the simulated boards, as ResetHardware
// does. The back-end stays the caller's.
void UseHardware(HARDWARE_BACKEND* backend);

// What the library's calls change on the hardware and later calls see: each placed board's state (the
// registers written, the EEPROM slave's phase) and each kind's fault countdown, as bytes, for sim::SaveState
// (sim/sim.h). Restoring answers false, and changes nothing, when the bytes are not of the boards placed now.
std::vector<uint8_t> SaveHardwareState();
bool RestoreHardwareState(const std::vector<uint8_t>& state);

// The detection library's four operations, answered from the hardware above.
uint32_t CheckPortUsage(uint32_t interfaceType, uint32_t busNumber, uint32_t port, uint32_t length);
uint32_t ReadPortUchar(uint32_t interfaceType, uint32_t busNumber, uint32_t port, uint8_t* value);
uint32_t WritePortUchar(uint32_t interfaceType, uint32_t busNumber, uint32_t port, uint32_t value);
uint32_t ReadPciSlotInformation(uint32_t busNumber, uint32_t slot, uint32_t offset, uint32_t length, void* buffer);

}  // namespace sim
