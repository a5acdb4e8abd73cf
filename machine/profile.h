// Machine profiles: a text file a person writes by hand (or fills from a real machine's registry export)
// that says what a simulated machine holds: its processors, its buses, its registry and its hardware.
//
//   description = "An ISA desktop"
//   processors = 2
//   [[bus]]                   # the buses to search; none listed: ISA bus 0, those the registry's hardware
//   interface = "Eisa"        # description records, the buses boards are placed on by name, and the PCI
//   number = 0                # buses that hold devices. interface: Isa, Eisa, MicroChannel or PCIBus
//   [registry]
//   export = '''             # or: file = "server.reg", beside the profile or by its absolute path
//   REGEDIT4
//   ...
//   '''
//
// What the platform records in the registry, in plain terms (docs/machine-profiles.md has every key); the
// entries become the registry data the detection reads, written after the export's edits.
//
//   [[eisa]]                  # a board in an EISA slot (0 is the system board, up to 15)
//   slot = 3
//   kind = "EISA"             # the maker's adapter, or "empty"; or identifier = "QRK5004" / 0x04504B46
//   functions = 1             # its function records (default 1); bus = 0 (default)
//
//   [[mca]]                   # a board in a Micro Channel slot (1 to 15)
//   slot = 2
//   kind = "MC16"             # MC16, MC32 or "empty"; or identifier = 0x8EFE; bus = 0 (default)
//
//   [pccard]                  # the PC Card's resources; either may be left out
//   port = 0x300
//   irq = 10
//
//   [[installed]]             # a network card whose driver is installed
//   service = "OrvRIdur1"
//   slot = 5                  # and/or io_location = 0x2A20; bus = 0, manufacturer = "Orvell", and
//                             # card = its number under NetworkCards (default: the next free)
//
// Hardware, in the terms of the boards themselves. Numbers are TOML integers (0x1A20 is one); a byte list
// is an array of integers from 0 to 255.
//
//   [[board]]                 # an adapter in the port space
//   kind = "ATE"              # AT, ATE, ISA Desk, ISA Desk Plus, PC, ISA family, Nimble 16 or ISA PnP
//   base = 0x1A20             # its 32 ports start here
//   interface = "Isa"         # Isa or Eisa, or a list of both; with it, numbers (default [0]) lists the
//   numbers = [0]             # bus numbers; without either the board answers on Isa 0 and Eisa 0
//   irq = 10                  # ATE and ISA Desk Plus: 2, 3, 5, 7, 10, 11, 12 or 15 (as their jumpers set it)
//   dma = 5                   # ATE only: 0, 3, 5 or 6
//   identification = 0x4F     # any ISA family kind: the byte at +8 (default 0x4F)
//   vendor = [0x00, 0x00, 0xB7]  # any ISA family kind: the second page's bytes at +9 to +11 (this default)
//   board_type = [0x04, 0x0A] # kind "ISA family" only, and needed there: the bytes at +9 and +10
//   configuration = 0x0B      # kind "ISA family" only: the register at +22 (default 0)
//
//   kind = "Nimble 16": identifier = 0xB7000001 (needed: the 32 bits its sixteen reads spell), and
//   upper_bits = 0xA8 (what it puts in bits 2-7 of every read; this default).
//
//   kind = "ISA PnP": irq = 10 (needed: the byte its interrupt register 0x70 holds), signature = [0x6F, 0x72]
//   (what +8 gives in turn; this default), control_kept_bits = 0xA8 (bits 3-7 of the EEPROM control
//   register; default 0), and its serial EEPROM:
//   [board.eeprom]
//   wiring = "fitted"         # fitted (default), none, or stuck low (the data line reads low)
//   device_address = 0xA0     # the address it answers to, write form (default 0xA0)
//   ack_delay = 0             # clocks it lets pass after a byte before acknowledging (default 0)
//   contents = { 15 = 0xB7 }  # word address = byte; the words not named read 0xFF. Without contents the
//                             # EEPROM holds the maker's 0xB7 at word 15 and 0xFF elsewhere.
//
//   [[pci]]                   # a device in a PCI slot
//   bus = 0                   # default 0
//   slot = 3                  # 0 to 31
//   kind = "PCI"              # the maker's PCI adapter (vendor 0x1D5C, device 1), or "PCI BM", the
//                             # bus-master adapter (device 2); or instead of kind: vendor = 0x8086, device = 0x1229
//
//   [[claimed]]               # ports a driver already owns: the library reports them in use
//   start = 0x2A20
//   length = 32
//   interface = "Isa"         # as for boards
//
//   [[fault]]                 # a call of the detection library that fails
//   call = "read port"        # check ports, read port, write port or read PCI; with nth = 5 (the 5th call
//   nth = 5                   # of that kind in the detection fails; one such fault per kind) or every = true
//   # or: port = 0x2A28       # every call naming this port fails
//
//   [library]                 # the detection library netdtect.dll (default: loaded, with its PCI entry point)
//   loaded = false            # or: pci_entry_point = false. Only on the host: under Wine OrvNcDet.dll's own
//                             # imports keep it loaded (a recording's look-ups are answered there too).
//
// A recording (machine/recording_text.h) is a profile written by ncdetect --record: its registry is an export of
// what the library read, and its hardware is what the library was answered, in place of boards, PCI
// devices, claimed ranges and faults:
//
//   [recording]               # who made it: made, tool, on, from, library, library_version,
//   made = "2026-12-25 10:49:24 UTC"   # library_product_version, library_sha256 (strings), hardware_calls
//   [[recorded_port]]         # every call at one port, in order (machine/recording_format.h has the forms)
//   interface = "Isa"         # bus = 0 (default)
//   port = 0x0A28
//   calls = ["check 32", "write 0x00", "read 0x4f", "read 0xff *15"]
//   [[recorded_pci]]          # every read of one PCI slot, in order
//   bus = 0
//   slot = 4
//   reads = ["0x00: 5c 1d 01 00"]
//   [[check]]                 # a check of a typed-in configuration the recorded run made, as typed, and
//   type = "MSORVMPATE"       #   what the library answered to it (recording_format.h has every key)
//   interface = "Isa"
//   values = ["IOLOCATION=0X1A20", "INTERRUPTNUMBER=12abc"]
//   create_result = 0x0
//   verify_result = 0x2
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "sim/hardware.h"
#include "text/buses.h"
#include "machine/hardware_recording.h"
#include "machine/hardware_writer.h"
#include "machine/reg_file.h"
#include "machine/registry_writer.h"

// Each hardware entry keeps the line it starts on, so that a set-up the hardware refuses names its entry.
struct BoardEntry {
    sim::BOARD board;
    int line;
};

struct PciEntry {
    uint32_t bus;
    uint32_t slot;
    uint16_t vendorId;
    uint16_t deviceId;
    int line;
};

struct ClaimedEntry {
    sim::BUS_SET buses;
    uint32_t start;
    uint32_t length;
    int line;
};

struct FaultEntry {
    enum Kind { NTH_CALL, EVERY_CALL, EVERY_CALL_TO_PORT };
    Kind kind;
    CallKind call;  // one of the hardware calls (calls/platform_calls.h), for NTH_CALL and EVERY_CALL
    int nth;        // NTH_CALL: 1 is the first call of the kind
    uint32_t port;  // EVERY_CALL_TO_PORT
    int line;
    int count = 1;  // NTH_CALL: the calls that fail from the nth on, after which the calls pass again
};

struct LibrarySetup {
    bool loaded = true;
    bool pciEntryPoint = true;
    int line = 0;  // 0: the profile says nothing of it
};

struct MachineHardware {
    std::vector<BoardEntry> boards;
    std::vector<PciEntry> pciDevices;
    std::vector<ClaimedEntry> claimed;
    std::vector<FaultEntry> faults;
    LibrarySetup library;
    HardwareRecording recorded;  // a recording's answers, in place of all the above but the library
};

// Who made a recording, as its [recording] table says: free text for people, which the replay does not use.
struct RecordingHeader {
    std::string made;  // "2026-12-25 10:49:24 UTC"
    std::string tool;  // "ncdetect 1.0"
    std::string on;    // where it ran: "Wine", "Windows NT 4.0", "the host's simulated machine"
    std::string from;  // the profile it ran on, when it ran on one
    std::string library;  // the file loaded, "OrvNcDet.dll"
    std::string libraryVersion;
    std::string libraryProductVersion;
    std::string librarySha256;
    uint64_t hardwareCalls = 0;
    int line = 0;
};

// A check of a typed-in configuration that a recording carries: the order as it was typed (the type by number
// or option name, the NAME=VALUE pairs with their own spellings) and what the library answered to it.
struct RecordedCheck {
    std::string type;
    BUS_ID bus{};
    std::vector<std::string> values;
    uint32_t createResult = 0;                // NcDetectCreateHandle
    std::optional<uint32_t> verifyResult;     // NcDetectVerifyCfg, when a handle was made
    std::optional<uint32_t> queryResult;      // NcDetectQueryCfg of the handle after the check
    std::string configuration;                // what that query answered, "IOLOCATION 0x1a20 ...", when it answered 0
    int line = 0;
};

struct MachineProfile {
    std::string file;
    std::string description;
    int processors = 1;
    bool processorsGiven = false;  // the profile names `processors`; else its export's CentralProcessor keys count
    std::vector<BUS_ID> buses;  // as listed; empty when the profile lists none
    std::vector<RegOperation> registry;  // the export's edits, then those of the plain entries
    MachineHardware hardware;
    std::optional<RecordingHeader> recording;  // a recording's header
    std::vector<RecordedCheck> checks;         // a recording's checks, in the order they ran
    bool detectionRecorded = true;             // a recording holds the whole detection (false: its checks alone)

    // A recording is answered from its recorded calls.
    bool IsRecording() const { return recording.has_value() || !hardware.recorded.Empty(); }
};

// Problems are reported as file:line: what is wrong, the first one found; a problem with the whole file (an
// empty path, a directory, a file that cannot be read) has line 0.
bool LoadMachineProfile(const std::string& path, MachineProfile* profile, RegFileProblem* problem);
// The same for a profile's text; a registry side file is looked for beside `path`.
bool ParseMachineProfile(const std::string& text, const std::string& path, MachineProfile* profile,
                         RegFileProblem* problem);
// Whether a path names a directory, and the .toml files in one, in name order.
bool IsProfileDirectory(const std::string& path);
std::vector<std::string> ProfilesOfDirectory(const std::string& directory);

// Writes the profile's registry and processors into a machine's registry, in place of what described the
// machine before (its buses' hardware description, its PC Card resources and its installed network cards).
// The processors are the profile's `processors`; where it gives none and its export writes keys below
// CentralProcessor (a whole machine's export), the export's keys, as written.
void ApplyMachineProfile(const MachineProfile& profile, RegistryWriter& registry);
// Whether the export's CentralProcessor keys give the machine's processors.
bool ExportCountsProcessors(const MachineProfile& profile);
void ClearMachineDescription(RegistryWriter& registry);

// What ApplyMachineProfile changes in a registry, so that a program writing a real one can save it first: key
// trees it deletes or rewrites, values it sets or deletes, keys it creates.
struct RegistryChange {
    enum Kind { TREE, VALUE, KEY };
    Kind kind;
    std::string key;
    std::string name;  // of the value
};
std::vector<RegistryChange> RegistryChangesOf(const MachineProfile& profile);

// Sets up the profile's hardware in place of what was there: the library, claimed ranges, boards, PCI devices,
// then the faults. A recording's hardware is only cleared: its platform answers from RecordedAnswers, the
// look-ups of the library included. Answers the first problem, with the file and line of the entry the
// hardware refused (empty when there is none).
RegFileProblem SetUpMachineHardware(const MachineProfile& profile, HardwareWriter& hardware);
// The same, as file:line: what the hardware refused, or "".
std::string ApplyMachineHardware(const MachineProfile& profile, HardwareWriter& hardware);

