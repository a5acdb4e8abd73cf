// Detection by port probes and PCI reads, through the exports, on boards each case places first. The same
// table runs against the simulated hardware on the host and against the stand-in netdtect.dll under Wine.
// What the library asked of the hardware, call by call, is part of every case: the counts and sequences
// below are worked out from the adapters' register protocols, not taken from a run.
#include <algorithm>
#include <functional>
#include <optional>

#include "sim/hardware.h"
#include "testkit/conformance.h"
#include "testkit/registry_fixtures.h"
#include "testkit/session.h"
#include "machine/hardware_writer.h"

namespace {

// The ISA types stand 100 apart, and IsaToken relies on it when it turns a type number into an
// index: (1500 - 1100) / 100 is 4 for PC.
constexpr int32_t AT = 1100, ATE = 1200, DESK = 1300, DESK_PLUS = 1400, PC = 1500;
constexpr int32_t NIMBLE16 = 1600, PNP = 1700, PCI = 2000, PCI_BUS_MASTER = 2100;
constexpr uint32_t ISA_BUS = 1, EISA_BUS = 2, MCA_BUS = 3, PCI_BUS = 5;
// The module index fills the upper 16 bits of a token. Below it the cases expect the bus number
// from bit 8 up. In the port modules bit 0 tells Eisa from Isa and the type index starts at bit 1,
// while the PCI module has its type index in bit 0.
constexpr uint32_t MODULE_ISA = 1 << 16, MODULE_NIMBLE16 = 2 << 16, MODULE_PNP = 3 << 16, MODULE_PCI = 5 << 16;

// The order is the order of the search. Expected access counts are worked out from a base's place
// in its list, so moving an entry changes them.
const std::vector<uint32_t> ISA_BASES = {0x0A20, 0x1A20, 0x2A20, 0x3A20};
const std::vector<uint32_t> NIMBLE16_BASES = {0x4A20, 0x4E20, 0x6A20, 0x6E20};
// Seventeen bases, not in ascending order: the search begins at 0x1A20 and reaches 0x0A20 only as
// the ninth.
const std::vector<uint32_t> PNP_BASES = {0x1A20, 0x2A20, 0x3A20, 0x0140, 0x0920, 0x0940, 0x0960, 0x0980, 0x0A20,
                                         0x0A40, 0x0A60, 0x0A80, 0x0AA0, 0x0B20, 0x0B40, 0x0B60, 0x0B80};
// A base in none of the lists.
constexpr uint32_t UNLISTED_BASE = 0x0300;

const std::vector<uint32_t> ISA_IRQS = {3, 2, 5, 7, 10, 11, 12, 15};
const std::vector<uint32_t> AT_DMAS = {5, 1, 3, 0, 6};

constexpr uint16_t ORVELL_PCI_VENDOR = 0x1D5C;

using Accesses = std::vector<PlatformCall>;

constexpr CallKind CHECK = CallKind::CHECK_PORTS;
constexpr CallKind READ = CallKind::READ_PORT;
constexpr CallKind WRITE = CallKind::WRITE_PORT;
constexpr CallKind PCI_READ = CallKind::READ_PCI;

// Every port probe asks for this many ports from its base; the PCI module reads this many header bytes.
constexpr int PROBED_PORTS = 32;
// Matches compares this with the length of each PCI read, so a read of the right slot with another
// length does not pass.
constexpr int PCI_HEADER_BYTES = 64;

// One access as a case expects it: the call, the port (for PCI reads the slot), and the byte read or
// written (for checks the length, for PCI reads the offset), or ANY.
constexpr int ANY = -1;
// What a step leaves out is checked elsewhere: the bus and interface by ExpectOnBus, the outcome
// of a call by the cases that make one fail.
struct Step {
    CallKind call;
    uint32_t port;
    int value;
};

// For a PCI read the port field holds the slot, so it is shown in decimal with its bus; other
// calls show the port in hex. A nonzero result marks the call as failed, which helps to read a
// sequence that broke off after an injected fault.
std::string AccessText(const PlatformCall& a) {
    std::string text = CallKindName(a.kind);
    text += a.kind == PCI_READ ? " bus " + std::to_string(a.bus) + " slot " + std::to_string(a.port)
                               : " " + Hex(a.port);
    text += " " + Hex(a.value);
    if (a.result != 0) text += " (failed)";
    return text;
}

std::string StepText(const Step& s) {
    std::string text = CallKindName(s.call);
    text += s.call == PCI_READ ? " slot " + std::to_string(s.port) : " " + Hex(s.port);
    return text + (s.value == ANY ? " any" : " " + Hex(static_cast<uint32_t>(s.value)));
}

// A failed call still matches if its kind, port and value agree, because the result is not
// compared here. PCI reads must also have asked for the full header.
bool Matches(const PlatformCall& a, const Step& s) {
    if (a.kind != s.call || a.port != s.port) return false;
    if (s.value != ANY && a.value != static_cast<uint32_t>(s.value)) return false;
    return a.kind != PCI_READ || a.length == PCI_HEADER_BYTES;
}

// PCI reads are left out first, since their port field is a slot number. The lower bound has to be
// tested before the subtraction: both numbers are unsigned, and a port below the base would wrap
// round to a huge difference.
bool AtBoard(const PlatformCall& a, uint32_t base) {
    return a.kind != PCI_READ && a.port >= base && a.port - base < sim::BOARD_PORT_COUNT;
}

// Keeps the order of the accesses, so the result can be compared step by step as well as counted.
// The port check at the base itself is included, because it carries the base as its port.
Accesses AtBase(const Accesses& all, uint32_t base) {
    Accesses at;
    for (const PlatformCall& a : all)
        if (AtBoard(a, base)) at.push_back(a);
    return at;
}

size_t CountOf(const Accesses& all, CallKind call, uint32_t port) {
    return static_cast<size_t>(
        std::count_if(all.begin(), all.end(), [&](const PlatformCall& a) { return a.kind == call && a.port == port; }));
}

// Nothing here limits the number of entries to the size of the array in the set; the cases in this
// file pass at most two.
sim::BUS_SET BusSet(std::initializer_list<sim::BUS_REF> buses) {
    sim::BUS_SET set{};
    for (const sim::BUS_REF& bus : buses) set.buses[set.count++] = bus;
    return set;
}

// Boards come as the maker builds them (sim::IsaFamilyBoard and the others); cases change single registers
// from there.
sim::BOARD Nimble16Reading(uint32_t base, uint32_t identifier, uint8_t upperBits) {
    sim::BOARD board = sim::Nimble16Board(base, identifier);
    board.nimble16.upperBits = upperBits;
    return board;
}

// The board is taken by value, so the caller's board keeps its own buses and one adapter can be
// placed in several variants.
sim::BOARD OnBuses(sim::BOARD board, const sim::BUS_SET& buses) {
    board.buses = buses;
    return board;
}

// The ISA probe of a base whose board has the given board-type bytes and the maker's vendor bytes: +1 and
// the control register written 0, identification and board type read, the second register page selected
// and the vendor bytes compared; the ATE and the ISA Desk Plus then read their configuration register.
std::vector<Step> IsaProbe(uint32_t base, uint8_t boardType1, uint8_t boardType2, int configuration = ANY,
                           bool readsConfiguration = false) {
    // Positions in this list are used by number elsewhere: IsaRegisterCases changes entry 3, the
    // identification, and the vendor bytes from entry 8 on, and cuts the list where a probe gives
    // up. The control register at +7 is read back as 0 before 0x08 is written, which sets the page
    // bit on top of what was read.
    std::vector<Step> steps = {{CHECK, base, PROBED_PORTS}, {WRITE, base + 1, 0},         {WRITE, base + 7, 0},
                               {READ, base + 8, 0x4F},      {READ, base + 9, boardType1}, {READ, base + 10, boardType2},
                               {READ, base + 7, 0},         {WRITE, base + 7, 0x08},      {READ, base + 9, 0x00},
                               {READ, base + 10, 0x00},     {READ, base + 11, 0xB7}};
    // The twelfth access. With ANY the read must still happen, but whatever value it gives is
    // accepted.
    if (readsConfiguration) steps.push_back({READ, base + 22, configuration});
    return steps;
}

// The Nimble 16 probe: base+0 cleared, then in each bank, selected at +8, the reads at +0, +8, +16, +24.
std::vector<Step> Nimble16Probe(uint32_t base) {
    // The check and the clearing write, then four banks of one write and four reads, make 2 + 4 *
    // 5 = 22 accesses, the number PortTypes gives for this adapter.
    std::vector<Step> steps = {{CHECK, base, PROBED_PORTS}, {WRITE, base, 0}};
    for (int bank = 0; bank < 4; ++bank) {
        steps.push_back({WRITE, base + 8, bank});
        for (uint32_t offset : {0u, 8u, 16u, 24u}) steps.push_back({READ, base + offset, ANY});
    }
    return steps;
}

// The serial EEPROM read of one byte, counted from its protocol. Every change of a line reads the control
// register, writes it and paces with 16 reads of the base port: 18 accesses; a start or a stop reads the
// register once for its four changes: 1 + 4 * 17 = 69. A byte sent is eight times a data change and a clock
// pulse: 8 * (18 + 36) = 432. An acknowledge wait releases the line (18) and then, per clock, raises the
// clock, samples and lowers it: 37. The data byte: releasing the line (18) and eight sampled clocks (296).
constexpr int EE_CHANGE = 18, EE_START_OR_STOP = 69, EE_BYTE_SENT = 432, EE_SAMPLED_CLOCK = 37;
// One change to release the line, then 37 accesses for each clock waited: 55 when the acknowledge
// comes on the first clock, 37018 when 1000 clocks pass.
constexpr int AckWait(int clocks) { return EE_CHANGE + EE_SAMPLED_CLOCK * clocks; }
// For one clock per acknowledge the lines below add up as 574 + 505 + 574 + 314 + 124 = 2091.
// `finalClocks` is the wait after the data byte, which looks for a high line instead of a low one,
// and `stops` is false when that wait never ends well and no stop follows.
constexpr int EepromRead(int ackClocks, int finalClocks = 1, bool stops = true) {
    return EE_START_OR_STOP + EE_CHANGE + EE_BYTE_SENT + AckWait(ackClocks)  // device address, write form
           + EE_CHANGE + EE_BYTE_SENT + AckWait(ackClocks)                   // word address
           + EE_START_OR_STOP + EE_CHANGE + EE_BYTE_SENT + AckWait(ackClocks)  // device address, read form
           + EE_CHANGE + 8 * EE_SAMPLED_CLOCK                                // the data byte
           + AckWait(finalClocks) + (stops ? EE_START_OR_STOP : 0);
}
// Pacing: one per change of a line, four in a start or a stop, 16 reads each.
constexpr int AckWaitPaces(int clocks) { return 1 + 2 * clocks; }
// Counts the changes of a line and multiplies by 16. Each bit sent takes three changes, one for
// data and two for the clock, and each bit received takes two. For single-clock waits that is 32 +
// 28 + 32 + 17 + 3 + 4 = 116 changes, so 1856 pacing reads. The same 116 is the number of writes,
// which the failing-access table in PortTypes uses.
constexpr int EepromReadPaces(int ackClocks, int finalClocks = 1, bool stops = true) {
    return 16 * ((4 + 1 + 8 * 3 + AckWaitPaces(ackClocks)) + (1 + 8 * 3 + AckWaitPaces(ackClocks)) +
                 (4 + 1 + 8 * 3 + AckWaitPaces(ackClocks)) + (1 + 8 * 2) + AckWaitPaces(finalClocks) + (stops ? 4 : 0));
}
constexpr int EEPROM_READ_ACCESSES = EepromRead(1);
constexpr int EEPROM_READ_PACING = EepromReadPaces(1);
// Both totals come from separate sums, so a change to one of the parts that upsets either of them
// stops the build here instead of failing many cases later.
static_assert(EEPROM_READ_ACCESSES == 2091 && EEPROM_READ_PACING == 1856);
// Nothing acknowledges the device address: the first wait spends its 1000 clocks.
constexpr int EEPROM_ABSENT_ACCESSES = EE_START_OR_STOP + EE_CHANGE + EE_BYTE_SENT + AckWait(1000);
// The changes of a start and one byte sent, 4 + 1 + 24 = 29, then 1 + 2 * 1000 for the wait: 2030
// changes and 32480 pacing reads. No stop is counted, because the probe gives up when the wait
// runs out.
constexpr int EEPROM_ABSENT_PACING = 16 * (4 + 1 + 8 * 3 + AckWaitPaces(1000));
static_assert(EEPROM_ABSENT_ACCESSES == 37537);
// A line that reads low passes every acknowledge on the first clock and then never reads high.
constexpr int EEPROM_LOW_LINE_ACCESSES = EepromRead(1, 1000, false);
constexpr int EEPROM_LOW_LINE_PACING = EepromReadPaces(1, 1000, false);

// The ISA PnP probe around the EEPROM read: the check, the signature reads, the write of 0x70 to +1 and
// the read of +2.
constexpr int PNP_PROBE_ACCESSES = 1 + 2 + EEPROM_READ_ACCESSES + 2;
constexpr int PNP_EMPTY_BASE_ACCESSES = 1 + 4;  // four signature tries of one read each

// The machine a case sets up: registry entries and hardware; what could not be placed is a failure.
struct Machine {
    // The references belong to the runner. A case's setup step works through this object alone,
    // and the runner turns the collected problems into failures before it runs the case.
    RegistryWriter& registry;
    HardwareWriter& hardware;
    std::vector<std::string> problems;

    // The hardware writer reports success as an empty text, so only real problems are kept.
    void Note(const std::string& problem) {
        if (!problem.empty()) problems.push_back(problem);
    }
    void Board(const sim::BOARD& board) { Note(hardware.PlaceBoard(board)); }
    void Claim(const sim::BUS_SET& buses, uint32_t start, uint32_t length) {
        Note(hardware.ClaimPorts(buses, start, length));
    }
    void Pci(uint32_t bus, uint32_t slot, uint16_t vendor, uint16_t device) {
        Note(hardware.PlacePciDevice(bus, slot, vendor, device));
    }
    void Installed(const InstalledCard& card) { WriteInstalledCard(registry, card); }
};

// Adds to Session the view of the hardware: what the library asked of ports and slots while some
// calls ran. The pattern in the cases is to wrap exports in During, then hand the accesses it
// returns to one of the Expect methods. This works only while logging is on, so
// PersistentFaultCases, which turns it off, uses counters instead.
class HardwareSession : public Session {
public:
    HardwareSession(CarefulCaller& caller, RegistryWriter& registryWriter, HardwareWriter& hardwareWriter,
                    CheckReport& out, const std::string& caseName)
        : Session(caller, registryWriter, out, caseName), hardware(hardwareWriter) {}

    HardwareWriter& hardware;

    // The accesses the library made while `calls` ran.
    Accesses During(const std::function<void()>& calls) {
        // The log only has to be longer afterwards: everything behind this position was added by
        // `calls`. Accesses made earlier in the same case stay out, so each search in a long case
        // can be counted alone.
        const size_t from = hardware.Log().size();
        calls();
        const Accesses all = hardware.Log();
        // Should `calls` have left the log shorter than before, the start is pulled back to its
        // end and the result is empty, instead of an iterator past the end.
        return Accesses(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
    }

    void ExpectSteps(const Accesses& got, const std::vector<Step>& expected, const std::string& what,
                     std::source_location at = std::source_location::current()) {
        // Runs to the first difference, so that one wrong access gives one message and not a chain
        // of them. If one sequence is merely the beginning of the other, `i` stops at the shorter
        // one's end and the missing side is shown as nothing.
        size_t i = 0;
        while (i < got.size() && i < expected.size() && Matches(got[i], expected[i])) ++i;
        if (i == got.size() && i == expected.size()) {
            Check(true, what, at);
            return;
        }
        // The position in the message counts from 1, so index 3 is reported as access 4.
        const std::string gotText = i < got.size() ? AccessText(got[i]) : "nothing";
        const std::string expectedText = i < expected.size() ? StepText(expected[i]) : "nothing";
        Check(false,
              what + ": access " + std::to_string(i + 1) + " of " + std::to_string(got.size()) + " was " + gotText +
                  ", expected " + expectedText + " (of " + std::to_string(expected.size()) + ")",
              at);
    }

    void ExpectCount(size_t got, size_t expected, const std::string& what,
                     std::source_location at = std::source_location::current()) {
        Check(got == expected, what + ": " + std::to_string(got) + ", expected " + std::to_string(expected), at);
    }

    void ExpectNone(const Accesses& got, const std::string& what,
                    std::source_location at = std::source_location::current()) {
        ExpectCount(got.size(), 0, what + ", accesses", at);
    }

    // Searches on interface types the module does not serve answer confidence 0, write no token and touch
    // nothing; handles for them are refused.
    void ExpectInterfacesRefused(int32_t type, uint32_t module, std::initializer_list<uint32_t> interfaceTypes,
                                 std::source_location at = std::source_location::current()) {
        // Each interface is tried twice over: a search must succeed with confidence 0 without
        // asking the hardware, and creating a handle must fail with 87. The expected token is
        // TOKEN_NOT_WRITTEN combined with the module's bits. PortModuleCases also relies on these
        // searches leaving the type's cursor where it was.
        for (uint32_t interfaceType : interfaceTypes) {
            SearchAnswer wrong{};
            const Accesses asked = During([&] { wrong = FirstNext(type, interfaceType, 0, true); });
            Check(wrong.result == 0 && wrong.confidence == 0 && wrong.token == (TOKEN_NOT_WRITTEN | module),
                  "FirstNext on interface " + std::to_string(interfaceType) + " gave result " +
                      std::to_string(wrong.result) + " confidence " + std::to_string(wrong.confidence) + " token " +
                      Hex(wrong.token),
                  at);
            ExpectNone(asked, "a search on interface " + std::to_string(interfaceType), at);
            Create(type, interfaceType, 0, ERROR_INVALID_PARAMETER_RESULT, at);
        }
    }

    // Every access named the bus the setup asked about.
    void ExpectOnBus(const Accesses& got, uint32_t interfaceType, uint32_t bus, const std::string& what,
                     std::source_location at = std::source_location::current()) {
        // Stops at the first access on a wrong bus. An empty list passes, so callers check the
        // number or the sequence of accesses as well.
        for (const PlatformCall& a : got) {
            if (a.interfaceType != interfaceType || a.bus != bus) {
                Check(false,
                      what + ": " + AccessText(a) + " on interface " + std::to_string(a.interfaceType) + " bus " +
                          std::to_string(a.bus) + ", expected interface " + std::to_string(interfaceType) +
                          " bus " + std::to_string(bus),
                      at);
                return;
            }
        }
        Check(true, what, at);
    }
};

// `machine` places boards and registry entries, then `run` drives the exports and checks. Both are
// kept as functions and called long after the tables were walked, so whatever they need from a
// table row has to be captured by value.
struct HardwareCase {
    std::string name;
    std::function<void(Machine&)> machine;
    std::function<void(HardwareSession&)> run;
    // Set for cases that remove the PCI detection library; the runner leaves them out on hardware
    // that cannot do so.
    bool takesLibraryAway = false;
};

// --- What every port module shares -------------------------------------------------------------------------

// One failing call and its outcome: the Nth call of its kind from the start of the probe of the first base
// fails; the probe of that base has made `accesses` calls by then, and either gives up (the search goes on
// to the next base) or, where the call's result is not looked at, still finds the adapter there.
struct FailingAccess {
    CallKind call;
    int nth;
    size_t accesses;
    bool stillFound;
};

// Each access of a probe that finds an adapter, failing in turn, ends the probe.
std::vector<FailingAccess> EveryAccessEnds(const std::vector<Step>& probe) {
    // Each kind of call is counted by itself. In an ISA probe the eighth access writes 0x08 to the
    // control register and is the third write, so its entry is write 3, ended after 8 accesses.
    // The index plus one is right only because a failed access is also the last one at that base.
    std::vector<FailingAccess> failing;
    int seen[HARDWARE_CALL_KINDS] = {};
    for (size_t i = 0; i < probe.size(); ++i)
        failing.push_back({probe[i].call, ++seen[HardwareIndex(probe[i].call)], i + 1, false});
    return failing;
}

// A port module's type as the shared cases drive it.
struct PortType {
    // The shared cases build everything from this description, so a new port module needs only a
    // new row in PortTypes. Counts must be those of the library's real probe, including the port
    // check that opens it.
    std::string name;
    int32_t type;
    uint32_t token;     // module index and type index, as a search on Isa bus 0 gives it
    int32_t typeCount;  // the module's types: the first type index that names no row
    std::vector<uint32_t> bases;
    std::function<sim::BOARD(uint32_t base)> adapter;  // a board the type's search finds
    size_t probeAccesses;  // accesses of a probe that finds it
    size_t emptyAccesses;  // accesses of a probe where no board answers
    std::vector<FailingAccess> failing;
    // NO_VALUE stands for a value the probe cannot learn. The configuration then reports it as
    // such, and verification falls back on the type's list.
    uint32_t dma, irq;                  // the configuration's values
    uint32_t acceptedDma, acceptedIrq;  // values VerifyCfg accepts with them
    uint32_t refusedDma, refusedIrq;    // and values it refuses
};

// Accepted and Reported differ when a value is unknown: an ISA AT reports NO_VALUE twice but
// accepts 5 and 3. Where the probe reads the values, as on the ATE, both lists are the same.
Strings Accepted(const PortType& t, uint32_t base) { return PortConfig(base, t.acceptedDma, t.acceptedIrq, 0); }
Strings Reported(const PortType& t, uint32_t base) { return PortConfig(base, t.dma, t.irq, 0); }

std::vector<PortType> PortTypes() {
    // Base 0 will do, because EveryAccessEnds uses only the kinds and the order of the steps,
    // never the ports.
    const std::vector<Step> atProbe = IsaProbe(0, 0x04, 0x02);
    const std::vector<Step> ateProbe = IsaProbe(0, 0x0E, 0x06, 0x14, true);
    // Written by hand and not derived from the steps, as the EEPROM read has over two thousand
    // accesses. Of these only a few telling ones are made to fail. Read 4 is a pacing read whose
    // result is ignored: the first two reads are the signature, the third the control register, so
    // the probe runs to its end and the adapter is still found.
    std::vector<FailingAccess> pnpFailing = {
        {CHECK, 1, 1, false},
        {READ, 1, 2, false},  // the signature's first byte
        {READ, 2, 3, false},  // and its second
        // The EEPROM read starts with a read of its control register and a write; the 16 reads after them pace.
        {READ, 4, PNP_PROBE_ACCESSES, true},
        {WRITE, 117, PNP_PROBE_ACCESSES - 1, false},  // 0x70 to +1, after the EEPROM read's 116 writes
        {READ, 1978, PNP_PROBE_ACCESSES, false},      // +2, after 2 signature reads and the EEPROM's 1975 reads
    };
    // An empty base costs four accesses on ISA: the check, two writes and the identification read
    // that turns it down. The Nimble 16 costs 22 either way, since all banks are read before the
    // identifier is judged. The ATE's register 0x14 yields interrupt 7 and DMA channel 5; its
    // refused values 10 and 3 are legal for the type but not what the board reports.
    return {
        {"ISA AT", AT, MODULE_ISA | 0, 5, ISA_BASES,
         [](uint32_t base) { return sim::IsaFamilyBoard(base, 0x04, 0x02); }, 11, 4, EveryAccessEnds(atProbe), NO_VALUE,
         NO_VALUE, 5, 3, 2, 9},
        {"ISA ATE", ATE, MODULE_ISA | 2, 5, ISA_BASES,
         [](uint32_t base) { return sim::IsaFamilyBoard(base, 0x0E, 0x06, 0x14); }, 12, 4, EveryAccessEnds(ateProbe), 5,
         7, 5, 7, 3, 10},
        {"Nimble 16", NIMBLE16, MODULE_NIMBLE16, 1, NIMBLE16_BASES,
         [](uint32_t base) { return sim::Nimble16Board(base, 0xB7000001); }, 22, 22, EveryAccessEnds(Nimble16Probe(0)),
         0, NO_VALUE, 0, 7, 1, 5},
        {"ISA PnP", PNP, MODULE_PNP, 1, PNP_BASES, [](uint32_t base) { return sim::IsaPnpBoard(base, 0x0B); },
         PNP_PROBE_ACCESSES, PNP_EMPTY_BASE_ACCESSES, pnpFailing, 0, 11, 0, 11, 1, 10},
    };
}

void ExpectBoundHandleAsksNothing(HardwareSession& s, const PortType& t, void* h, uint32_t base, uint32_t otherBase) {
    // One right list and four with a single value wrong, so each parameter is shown to be compared
    // by itself. All six calls share one recording, because a handle that already has its adapter
    // must answer from memory.
    const Accesses asked = s.During([&] {
        s.ExpectConfig(h, Reported(t, base));
        s.ExpectVerify(h, Accepted(t, base), 0);
        s.ExpectVerify(h, Accepted(t, otherBase), ERROR_INVALID_DATA_RESULT);
        s.ExpectVerify(h, PortConfig(base, t.refusedDma, t.acceptedIrq, 0), ERROR_INVALID_DATA_RESULT);
        s.ExpectVerify(h, PortConfig(base, t.acceptedDma, t.refusedIrq, 0), ERROR_INVALID_DATA_RESULT);
        s.ExpectVerify(h, PortConfig(base, t.acceptedDma, t.acceptedIrq, 1), ERROR_INVALID_DATA_RESULT);
    });
    s.ExpectNone(asked, "a bound handle's configuration and verification");
}

// The lambdas capture `t` by value on purpose. The runner walks a temporary list of PortTypes and
// runs the cases after that list is gone, so a captured reference would dangle.
std::vector<HardwareCase> PortModuleCases(const PortType& t) {
    std::vector<HardwareCase> cases;
    const uint32_t module = t.token & 0xFFFF0000u;
    const size_t listed = t.bases.size();

    cases.push_back(
        {t.name + ": found at the first base, on buses 0, 1 and 130 and both interfaces",
         [t](Machine& m) {
             // The first board is left on its default buses and must turn up on Isa 0 and on Eisa
             // 0. The others are moved to other buses, so a search that asked the wrong bus would
             // see different bases occupied.
             m.Board(t.adapter(t.bases[0]));
             m.Board(OnBuses(t.adapter(t.bases[1]), BusSet({{ISA_BUS, 1}, {EISA_BUS, 1}})));
             m.Board(OnBuses(t.adapter(t.bases[2]), BusSet({{ISA_BUS, 130}})));
         },
         [t, module, listed](HardwareSession& s) {
             Accesses asked = s.During([&] { s.ExpectSearch(t.type, ISA_BUS, 0, true, 100, t.token); });
             s.ExpectCount(AtBase(asked, t.bases[0]).size(), t.probeAccesses, "accesses at the first base");
             s.ExpectCount(asked.size(), t.probeAccesses, "accesses of the search");
             s.ExpectOnBus(asked, ISA_BUS, 0, "the search's bus");
             void* h = s.Open(t.token);
             ExpectBoundHandleAsksNothing(s, t, h, t.bases[0], t.bases[1]);
             s.Close(h);

             // Continuing the search starts one base after the last find. With four ISA bases this
             // costs 3 * 4 = 12 accesses, with 17 PnP bases 16 * 5 = 80. Having found nothing, the
             // type no longer has a place to open, so the token that worked before is refused.
             asked = s.During([&] { s.ExpectSearch(t.type, ISA_BUS, 0, false, 0, t.token); });
             s.ExpectCount(asked.size(), (listed - 1) * t.emptyAccesses, "accesses of the rest of the list");
             s.ExpectOpenRefused(t.token, ERROR_INVALID_PARAMETER_RESULT);
             asked = s.During([&] { s.ExpectSearch(t.type, ISA_BUS, 0, false, 0, t.token); });
             s.ExpectNone(asked, "a search past the list");

             asked = s.During([&] { s.ExpectSearch(t.type, EISA_BUS, 0, true, 100, t.token | 1); });
             s.ExpectCount(asked.size(), t.probeAccesses, "accesses on the Eisa interface");
             s.ExpectOnBus(asked, EISA_BUS, 0, "the Eisa search's bus");
             h = s.Open(t.token | 1);
             s.ExpectConfig(h, Reported(t, t.bases[0]));
             s.Close(h);

             // The second board is on bus 1, so the first base answers as empty before the adapter
             // is found: 4 + 11 = 15 accesses for the ISA AT.
             asked = s.During([&] { s.ExpectSearch(t.type, ISA_BUS, 1, true, 100, t.token | 0x100); });
             s.ExpectCount(asked.size(), t.emptyAccesses + t.probeAccesses, "accesses on bus 1");
             s.ExpectOnBus(asked, ISA_BUS, 1, "the bus 1 search's bus");
             h = s.Open(t.token | 0x100);
             s.ExpectConfig(h, Reported(t, t.bases[1]));
             s.Close(h);
             s.ExpectSearch(t.type, EISA_BUS, 1, true, 100, t.token | 0x101);

             // The token keeps 7 bits of the bus number; the search asks about bus 130 itself.
             asked = s.During([&] { s.ExpectSearch(t.type, ISA_BUS, 130, true, 100, t.token | 0x200); });
             s.ExpectCount(asked.size(), 2 * t.emptyAccesses + t.probeAccesses, "accesses on bus 130");
             s.ExpectOnBus(asked, ISA_BUS, 130, "the bus 130 search's bus");
             h = s.Open(t.token | 0x200);
             s.ExpectConfig(h, Reported(t, t.bases[2]));
             s.Close(h);

             s.ExpectInterfacesRefused(t.type, module, {PCI_BUS, MCA_BUS, 0u});
             // Those searches left the cursor on the third base.
             asked = s.During([&] { s.ExpectSearch(t.type, ISA_BUS, 130, false, 0, t.token | 0x200); });
             s.ExpectCount(asked.size(), (listed - 3) * t.emptyAccesses, "accesses after the third base");
             // The first type index past the module's last one. For ISA that is 5 << 1 = 10, for
             // modules with a single type 1 << 1 = 2.
             s.ExpectOpenRefused(module | static_cast<uint32_t>(t.typeCount) << 1, ERROR_INVALID_PARAMETER_RESULT);
         }});

    cases.push_back(
        {t.name + ": the binding search of a created handle starts the search over",
         [t](Machine& m) {
             m.Board(t.adapter(t.bases[0]));
             m.Board(t.adapter(t.bases[2]));
         },
         [t](HardwareSession& s) {
             s.ExpectSearch(t.type, ISA_BUS, 0, true, 100, t.token);
             // Moves the cursor on to the third base. The handle opened there must keep that base
             // whatever later searches do.
             s.ExpectSearch(t.type, ISA_BUS, 0, false, 100, t.token);
             void* second = s.Open(t.token);
             s.ExpectConfig(second, Reported(t, t.bases[2]));
             void* created = s.Create(t.type, ISA_BUS, 0);
             // Room 0 is refused, but only after the handle has looked for its adapter. That
             // search begins at the first base although the type's cursor stood on the third, and
             // the handle keeps what it found, so the next query needs no access.
             Accesses asked = s.During([&] { s.ExpectQueryResult(created, 0, ERROR_INSUFFICIENT_BUFFER_RESULT); });
             s.ExpectCount(AtBase(asked, t.bases[0]).size(), t.probeAccesses,
                           "the binding search's accesses at the first base");
             asked = s.During([&] { s.ExpectConfig(created, Reported(t, t.bases[0])); });
             s.ExpectNone(asked, "the configuration of the handle bound by a buffer too small");
             // Finds the third base again only because the binding search set the shared cursor
             // back to the first. Had the cursor stayed where it was, this search would find
             // nothing.
             s.ExpectSearch(t.type, ISA_BUS, 0, false, 100, t.token);
             void* again = s.Open(t.token);
             s.ExpectConfig(again, Reported(t, t.bases[2]));
             s.ExpectSearch(t.type, ISA_BUS, 0, false, 0, t.token);
             void* eisa = s.Create(t.type, EISA_BUS, 0);
             asked = s.During([&] { s.ExpectConfig(eisa, Reported(t, t.bases[0])); });
             s.ExpectCount(asked.size(), t.probeAccesses, "the Eisa handle's binding search");
             s.ExpectOnBus(asked, EISA_BUS, 0, "the Eisa handle's binding search");
             for (void* h : {second, created, again, eisa}) s.Close(h);
         }});

    cases.push_back(
        {t.name + ": a base with an installed driver is passed over without an access",
         [t](Machine& m) {
             m.Board(t.adapter(t.bases[0]));
             m.Board(t.adapter(t.bases[1]));
             // Both cards name a base with a board on it and differ in their last argument, 0 and
             // 1. Only the first hides its board from a search of bus 0; the find at the second
             // base shows that the other does not.
             m.Installed(CardAt("1", "OrvTest1", std::nullopt, t.bases[0], 0));
             m.Installed(CardAt("2", "OrvTest2", std::nullopt, t.bases[1], 1));
         },
         [t](HardwareSession& s) {
             Accesses asked = s.During([&] { s.ExpectSearch(t.type, ISA_BUS, 0, true, 100, t.token); });
             s.ExpectNone(AtBase(asked, t.bases[0]), "the installed base");
             s.ExpectCount(asked.size(), t.probeAccesses, "accesses of the search");
             void* h = s.Open(t.token);
             s.ExpectConfig(h, Reported(t, t.bases[1]));
             s.Close(h);
             // Verification tests the place directly, without the installed check.
             void* created = s.Create(t.type, ISA_BUS, 0);
             asked = s.During([&] { s.ExpectVerify(created, Accepted(t, t.bases[0]), 0); });
             s.ExpectCount(AtBase(asked, t.bases[0]).size(), t.probeAccesses, "the verification's probe");
             s.ExpectConfig(created, Reported(t, t.bases[0]));
             s.Close(created);
         }});

    // `offset` counts from the first base. The rows go round the edges of the 32 ports a probe
    // asks for: offset 31 is the last one inside, offset 32 the first outside.
    struct Claim {
        const char* what;
        std::optional<sim::BUS_REF> bus;  // none: Isa 0 and Eisa 0
        uint32_t offset;
        uint32_t length;
        bool inUse;
    };
    for (const Claim& claim : {Claim{"all its ports", std::nullopt, 0, 32, true},
                               Claim{"its last port", std::nullopt, 31, 1, true},
                               Claim{"the port after its last", std::nullopt, 32, 1, false},
                               Claim{"all its ports on bus 1 only", sim::BUS_REF{ISA_BUS, 1}, 0, 32, false}}) {
        cases.push_back(
            {t.name + ": a claim of " + claim.what + " at the first base",
             [t, claim](Machine& m) {
                 m.Board(t.adapter(t.bases[0]));
                 m.Board(t.adapter(t.bases[1]));
                 m.Claim(claim.bus ? BusSet({*claim.bus}) : sim::BUS_SET{}, t.bases[0] + claim.offset, claim.length);
             },
             [t, claim](HardwareSession& s) {
                 const Accesses asked = s.During([&] { s.ExpectSearch(t.type, ISA_BUS, 0, true, 100, t.token); });
                 const Accesses first = AtBase(asked, t.bases[0]);
                 if (claim.inUse) {
                     // A failed check must be the only access there, as writing to ports that
                     // belong to another device could disturb it.
                     s.Check(first.size() == 1 && first[0].kind == CHECK && first[0].result != 0,
                             "the claimed base gets the check alone, and it fails: " + std::to_string(first.size()) +
                                 " accesses");
                     s.ExpectCount(AtBase(asked, t.bases[1]).size(), t.probeAccesses, "accesses at the second base");
                 } else {
                     s.ExpectCount(first.size(), t.probeAccesses, "accesses at the first base");
                 }
                 void* h = s.Open(t.token);
                 s.ExpectConfig(h, Reported(t, t.bases[claim.inUse ? 1 : 0]));
                 s.Close(h);
             }});
    }

    for (const FailingAccess& f : t.failing) {
        cases.push_back(
            {t.name + ": " + CallKindName(f.call) + " " + std::to_string(f.nth) + " of the probe fails",
             [t](Machine& m) {
                 m.Board(t.adapter(t.bases[0]));
                 m.Board(t.adapter(t.bases[1]));
             },
             [t, f](HardwareSession& s) {
                 // Armed just before the search, so the count begins with the probe of the first
                 // base. A second board at the next base shows whether the search goes on after
                 // the failure.
                 s.hardware.FailNthCall(f.call, f.nth);
                 const Accesses asked = s.During([&] { s.ExpectSearch(t.type, ISA_BUS, 0, true, 100, t.token); });
                 const Accesses first = AtBase(asked, t.bases[0]);
                 s.ExpectCount(first.size(), f.accesses, "accesses at the first base");
                 const size_t failed =
                     static_cast<size_t>(std::count_if(first.begin(), first.end(), [&](const PlatformCall& a) {
                         return a.kind == f.call && a.result != 0;
                     }));
                 s.ExpectCount(failed, 1, "failed calls");
                 // When the failure ends the probe, nothing may follow it at that base. This
                 // matters beyond the count, which would also fit a probe that skipped an access
                 // and added another.
                 if (!f.stillFound && !first.empty())
                     s.Check(first.back().result != 0,
                             "the probe ended with the failed call, not " + AccessText(first.back()));
                 // Without a find at the first base, the second gets a complete probe. Where the
                 // result of the failed call is ignored, the search has already ended and the
                 // second base is never touched.
                 s.ExpectCount(AtBase(asked, t.bases[1]).size(), f.stillFound ? 0 : t.probeAccesses,
                               "accesses at the second base");
                 void* h = s.Open(t.token);
                 s.ExpectConfig(h, Reported(t, t.bases[f.stillFound ? 0 : 1]));
                 s.Close(h);
             }});
    }

    cases.push_back(
        {t.name + ": verifying a created handle probes the location the list names",
         [t](Machine& m) { m.Board(t.adapter(UNLISTED_BASE)); },
         [t, listed](HardwareSession& s) {
             // The board is at a base in none of the lists, so the search walks the whole list and
             // finds nothing. Only a verification that names 0x300 can reach the board.
             Accesses asked = s.During([&] { s.ExpectSearch(t.type, ISA_BUS, 0, true, 0, t.token); });
             s.ExpectCount(asked.size(), listed * t.emptyAccesses, "accesses of a search finding nothing");
             s.ExpectOpenRefused(t.token, ERROR_INVALID_PARAMETER_RESULT);
             void* h = s.Create(t.type, ISA_BUS, 0);
             // A query on an unbound handle searches first. It finds nothing either, so the answer
             // is 87 in spite of the ample room.
             s.ExpectQueryResult(h, 256, ERROR_INVALID_PARAMETER_RESULT);
             // The list is read before anything is probed.
             asked = s.During([&] {
                 s.ExpectVerify(h, {u"IOLOCATION", u"0x300", u"DMACHANNEL", W(Hex(t.acceptedDma)), u"INTERRUPTNUMBER",
                                    W(Hex(t.acceptedIrq))},
                                ERROR_INVALID_DATA_RESULT);
             });
             s.ExpectNone(asked, "a list without MULTIPROCESSOR");
             // This success also binds the handle: afterwards it answers from what the probe read,
             // and even a list naming another base is refused without an access.
             asked = s.During([&] { s.ExpectVerify(h, Accepted(t, UNLISTED_BASE), 0); });
             s.ExpectCount(AtBase(asked, UNLISTED_BASE).size(), t.probeAccesses, "the verification's probe at 0x300");
             s.ExpectCount(asked.size(), t.probeAccesses, "the verification's accesses");
             ExpectBoundHandleAsksNothing(s, t, h, UNLISTED_BASE, t.bases[0]);
             s.Close(h);

             void* nothing = s.Create(t.type, ISA_BUS, 0);
             // 0x320 is empty, so verification costs only the probe of an empty base. The failure
             // must not bind the handle, which the refused query after it confirms.
             asked = s.During(
                 [&] { s.ExpectVerify(nothing, Accepted(t, UNLISTED_BASE + 0x20), ERROR_INVALID_DATA_RESULT); });
             s.ExpectCount(AtBase(asked, UNLISTED_BASE + 0x20).size(), t.emptyAccesses, "the probe of an empty base");
             s.ExpectQueryResult(nothing, 256, ERROR_INVALID_PARAMETER_RESULT);
             s.Close(nothing);
         }});
    return cases;
}

// --- ISA ----------------------------------------------------------------------------------------------------

struct IsaModel {
    int32_t type;
    uint32_t dma, irq;  // as reported with the configuration register at 0x0B
    bool readsConfiguration;
};

// The values are those for register 0x0B, used by the board-code cases: interrupt 10 and DMA
// channel 3. Only the ATE reports both; the Desk Plus takes the interrupt from the register and
// has channel 0 regardless.
const IsaModel ISA_MODELS[] = {
    {AT, NO_VALUE, NO_VALUE, false}, {ATE, 3, 10, true}, {DESK, 0, NO_VALUE, false},
    {DESK_PLUS, 0, 10, true},        {PC, NO_VALUE, NO_VALUE, false},
};

// The index is shifted by one to leave bit 0 for the interface: PC gives index 4, so the low bits
// are 8.
uint32_t IsaToken(int32_t type) { return MODULE_ISA | static_cast<uint32_t>((type - AT) / 100) << 1; }

struct BoardCode {
    uint8_t boardType1, boardType2;
    int32_t model;  // 0: no adapter
};

// The first byte chooses how the second is read. After 0x0B any second byte means PC. After 0x04
// the values 0 to 4 are the AT, 5 the Desk, 6, 7 and 9 the ATE and 8 the Desk Plus. After 0x0E
// only 3, 5 and 6 name a model. The remaining rows try neighbouring first bytes, and none of them
// may match.
const BoardCode BOARD_CODES[] = {
    {0x0B, 0x00, PC},        {0x0B, 0x0E, PC},        {0x0B, 0xFF, PC},  //
    {0x04, 0x00, AT},        {0x04, 0x01, AT},        {0x04, 0x02, AT},        {0x04, 0x03, AT},  {0x04, 0x04, AT},
    {0x04, 0x05, DESK},      {0x04, 0x06, ATE},       {0x04, 0x07, ATE},       {0x04, 0x08, DESK_PLUS},
    {0x04, 0x09, ATE},       {0x04, 0x0A, 0},         {0x04, 0xFF, 0},  //
    {0x0E, 0x03, ATE},       {0x0E, 0x05, DESK_PLUS}, {0x0E, 0x06, ATE},       {0x0E, 0x00, 0},   {0x0E, 0x02, 0},
    {0x0E, 0x04, 0},         {0x0E, 0x07, 0},         {0x0E, 0x08, 0},         {0x0E, 0x09, 0},  //
    {0x0A, 0x02, 0},         {0x0C, 0x02, 0},         {0x03, 0x02, 0},         {0x05, 0x02, 0},   {0x0D, 0x05, 0},
    {0x0F, 0x05, 0},         {0x00, 0x00, 0},         {0xFF, 0xFF, 0},
};

std::vector<HardwareCase> IsaBoardCodeCases() {
    std::vector<HardwareCase> cases;
    for (const BoardCode& code : BOARD_CODES) {
        cases.push_back(
            {"ISA board type bytes " + Hex(code.boardType1) + " " + Hex(code.boardType2),
             [code](Machine& m) { m.Board(sim::IsaFamilyBoard(0x0A20, code.boardType1, code.boardType2, 0x0B)); },
             [code](HardwareSession& s) {
                 // Stays null for rows whose model is 0, which then expect the short probe of six
                 // accesses: check, two writes, identification and the two board-type bytes.
                 const IsaModel* model = nullptr;
                 for (const IsaModel& candidate : ISA_MODELS)
                     if (candidate.type == code.model) model = &candidate;
                 // Without a model the probe ends after the board-type bytes; with one it reads the vendor
                 // bytes, and the ATE and Desk Plus their configuration register, whichever type is searched.
                 const size_t atBoard = model == nullptr ? 6 : model->readsConfiguration ? 12 : 11;
                 for (const IsaModel& searched : ISA_MODELS) {
                     const bool found = searched.type == code.model;
                     const Accesses asked = s.During([&] {
                         s.ExpectSearch(searched.type, ISA_BUS, 0, true, found ? 100 : 0, IsaToken(searched.type));
                     });
                     s.ExpectCount(AtBase(asked, 0x0A20).size(), atBoard,
                                   "accesses at the board in the search for " + std::to_string(searched.type));
                     // A search for another type goes on past the board to the three empty bases
                     // at four accesses each, so an AT board costs 11 when wanted and 11 + 12 = 23
                     // when not.
                     s.ExpectCount(asked.size(), atBoard + (found ? 0 : 3 * 4),
                                   "accesses of the search for " + std::to_string(searched.type));
                     if (!found) continue;
                     void* h = s.Open(IsaToken(searched.type));
                     s.ExpectConfig(h, PortConfig(0x0A20, searched.dma, searched.irq, 0));
                     s.Close(h);
                 }
             }});
    }
    return cases;
}

struct ConfigurationRegister {
    int32_t model;
    uint8_t boardType1, boardType2;
    uint8_t value;
    uint32_t irq, dma;
};

// Bits 0 to 2 choose the interrupt: 0 to 7 stand for 15, 12, 11, 10, 7, 5, 3 and 2. On the ATE
// bits 3 and 4 choose the DMA channel from 0, 3, 5 and 6. So 0x14 has low bits 4 for interrupt 7
// and upper bits 2 for channel 5. The Desk Plus always has channel 0, even with 0x1F.
const ConfigurationRegister CONFIGURATION_REGISTERS[] = {
    {ATE, 0x0E, 0x03, 0x00, 15, 0},      {ATE, 0x0E, 0x03, 0x1F, 2, 6},       {ATE, 0x0E, 0x03, 0x0B, 10, 3},
    {ATE, 0x0E, 0x03, 0x01, 12, 0},      {ATE, 0x0E, 0x03, 0x02, 11, 0},      {ATE, 0x0E, 0x03, 0x14, 7, 5},
    {ATE, 0x0E, 0x03, 0x05, 5, 0},       {ATE, 0x0E, 0x03, 0x06, 3, 0},       {ATE, 0x0E, 0x03, 0x0C, 7, 3},
    {ATE, 0x0E, 0x03, 0xE3, 10, 0},  // bits 5-7 mean nothing
    {DESK_PLUS, 0x0E, 0x05, 0x1F, 2, 0}, {DESK_PLUS, 0x0E, 0x05, 0x0B, 10, 0}, {DESK_PLUS, 0x0E, 0x05, 0x00, 15, 0},
    {DESK_PLUS, 0x04, 0x08, 0x12, 11, 0},
};

std::vector<HardwareCase> IsaConfigurationCases() {
    std::vector<HardwareCase> cases;
    for (const ConfigurationRegister& c : CONFIGURATION_REGISTERS) {
        cases.push_back(
            {std::string(c.model == ATE ? "ISA ATE" : "ISA Desk Plus") + " configuration register " + Hex(c.value),
             [c](Machine& m) { m.Board(sim::IsaFamilyBoard(0x0A20, c.boardType1, c.boardType2, c.value)); },
             [c](HardwareSession& s) {
                 const Accesses asked =
                     s.During([&] { s.ExpectSearch(c.model, ISA_BUS, 0, true, 100, IsaToken(c.model)); });
                 s.ExpectSteps(asked, IsaProbe(0x0A20, c.boardType1, c.boardType2, c.value, true), "the probe");
                 void* h = s.Open(IsaToken(c.model));
                 s.ExpectConfig(h, PortConfig(0x0A20, c.dma, c.irq, 0));
                 s.ExpectVerify(h, PortConfig(0x0A20, c.dma, c.irq, 0), 0);
                 // Takes a different interrupt that is still on the type's list, so the refusal
                 // shows a comparison with the register and not just with the list. The
                 // conditional avoids picking the very value the board has.
                 s.ExpectVerify(h, PortConfig(0x0A20, c.dma, c.irq == 3 ? 2 : 3, 0), ERROR_INVALID_DATA_RESULT);
                 s.ExpectVerify(h, PortConfig(0x0A20, c.dma == 5 ? 6 : 5, c.irq, 0), ERROR_INVALID_DATA_RESULT);
                 s.Close(h);
                 // A created handle takes the values the verification's probe reads.
                 void* created = s.Create(c.model, ISA_BUS, 0);
                 // The handle has had no search before this, so the values in the later
                 // configuration can only come from this one probe.
                 s.ExpectVerify(created, PortConfig(0x0A20, c.dma, c.irq, 0), 0);
                 s.ExpectConfig(created, PortConfig(0x0A20, c.dma, c.irq, 0));
                 s.Close(created);
             }});
    }
    return cases;
}

// Registers that end the probe: the identification byte, then the vendor bytes one by one.
struct IsaRegisters {
    const char* what;
    int32_t type;
    uint8_t boardType1, boardType2;
    uint8_t identification;
    uint8_t vendor[3];
    size_t accesses;  // at the board, until the probe gives up
};

// The last number shows where the probe turns away: after 4 accesses for a wrong identification,
// and after 9, 10 or 11 for the first, second or third wrong vendor byte. Later bytes must not be
// read once one is wrong, and 0xCF and 0x37 show that a single changed top bit is enough.
const IsaRegisters ISA_REGISTERS[] = {
    {"identification 0x4e", AT, 0x04, 0x02, 0x4E, {0x00, 0x00, 0xB7}, 4},
    {"identification 0xcf", AT, 0x04, 0x02, 0xCF, {0x00, 0x00, 0xB7}, 4},
    {"identification 0x00", AT, 0x04, 0x02, 0x00, {0x00, 0x00, 0xB7}, 4},
    {"vendor bytes 0x01 0x00 0xb7", AT, 0x04, 0x02, 0x4F, {0x01, 0x00, 0xB7}, 9},
    {"vendor bytes 0xb7 0x00 0x00", AT, 0x04, 0x02, 0x4F, {0xB7, 0x00, 0x00}, 9},
    {"vendor bytes 0x00 0x01 0xb7", AT, 0x04, 0x02, 0x4F, {0x00, 0x01, 0xB7}, 10},
    {"vendor bytes 0x00 0x00 0xb6", AT, 0x04, 0x02, 0x4F, {0x00, 0x00, 0xB6}, 11},
    {"ISA Desk vendor bytes 0x00 0x80 0xb7", DESK, 0x04, 0x05, 0x4F, {0x00, 0x80, 0xB7}, 10},
    {"ATE vendor bytes 0x00 0x00 0x37", ATE, 0x0E, 0x03, 0x4F, {0x00, 0x00, 0x37}, 11},
};

std::vector<HardwareCase> IsaRegisterCases() {
    std::vector<HardwareCase> cases;
    for (const IsaRegisters& r : ISA_REGISTERS) {
        cases.push_back(
            {std::string("ISA ") + r.what + " is no adapter",
             [r](Machine& m) {
                 sim::BOARD odd = sim::IsaFamilyBoard(0x0A20, r.boardType1, r.boardType2, 0x0B);
                 odd.isa.identification = r.identification;
                 std::copy(std::begin(r.vendor), std::end(r.vendor), odd.isa.vendor);
                 m.Board(odd);
                 // A proper board at the next base proves that the search moves on from the odd
                 // one instead of ending there.
                 m.Board(sim::IsaFamilyBoard(0x1A20, r.boardType1, r.boardType2, 0x0B));
             },
             [r](HardwareSession& s) {
                 const Accesses asked =
                     s.During([&] { s.ExpectSearch(r.type, ISA_BUS, 0, true, 100, IsaToken(r.type)); });
                 // The full sequence is cut to the accesses expected, then the odd values are put
                 // in. With identification wrong only four steps remain and the loop over vendor
                 // bytes does not run. The board-type bytes need no change, as they are right in
                 // every row.
                 std::vector<Step> expected = IsaProbe(0x0A20, r.boardType1, r.boardType2);
                 expected.resize(r.accesses);
                 expected[3].value = r.identification;
                 for (size_t i = 8; i < r.accesses; ++i) expected[i].value = r.vendor[i - 8];
                 s.ExpectSteps(AtBase(asked, 0x0A20), expected, "the probe of the odd board");
                 void* h = s.Open(IsaToken(r.type));
                 s.ExpectConfig(h, PortConfig(0x1A20, r.type == AT ? NO_VALUE : r.type == DESK ? 0 : 3,
                                              r.type == ATE ? 10 : NO_VALUE, 0));
                 s.Close(h);
             }});
    }
    return cases;
}

std::vector<HardwareCase> IsaCases() {
    std::vector<HardwareCase> cases = {
        {"ISA AT probed access by access, on both interfaces",
         [](Machine& m) { m.Board(sim::IsaFamilyBoard(0x0A20, 0x04, 0x02)); },
         [](HardwareSession& s) {
             Accesses asked = s.During([&] { s.ExpectSearch(AT, ISA_BUS, 0, true, 100, MODULE_ISA); });
             s.ExpectSteps(asked, IsaProbe(0x0A20, 0x04, 0x02), "the probe");
             s.ExpectOnBus(asked, ISA_BUS, 0, "the probe's bus");
             // The second page stays selected: the last write of the control register set bit 3.
             const auto lastControl = std::find_if(asked.rbegin(), asked.rend(), [](const PlatformCall& a) {
                 return a.kind == WRITE && a.port == 0x0A27;
             });
             s.Check(lastControl != asked.rend() && (lastControl->value & 0x08) != 0, "the page bit is left set");
             // A fresh search must find the board although the first one left its second register
             // page selected. The write of 0 to the control register near the start of the probe
             // is what makes the board readable again.
             asked = s.During([&] { s.ExpectSearch(AT, EISA_BUS, 0, true, 100, MODULE_ISA | 1); });
             s.ExpectSteps(asked, IsaProbe(0x0A20, 0x04, 0x02), "the probe on the Eisa interface");
             s.ExpectOnBus(asked, EISA_BUS, 0, "the Eisa probe's bus");
             void* h = s.Open(MODULE_ISA | 1);
             s.ExpectConfig(h, PortConfig(0x0A20, NO_VALUE, NO_VALUE, 0));
             // Neither value is known, so each list's members pass.
             for (uint32_t irq : ISA_IRQS) s.ExpectVerify(h, PortConfig(0x0A20, 5, irq, 0), 0);
             for (uint32_t dma : AT_DMAS) s.ExpectVerify(h, PortConfig(0x0A20, dma, 12, 0), 0);
             // Numbers on no list are refused, and so is NO_VALUE itself: what the configuration
             // reports as unknown cannot be handed back as a choice.
             for (uint32_t irq : {9u, 0u, 1000u, NO_VALUE})
                 s.ExpectVerify(h, PortConfig(0x0A20, 5, irq, 0), ERROR_INVALID_DATA_RESULT);
             for (uint32_t dma : {2u, 4u, 1000u, NO_VALUE})
                 s.ExpectVerify(h, PortConfig(0x0A20, dma, 12, 0), ERROR_INVALID_DATA_RESULT);
             s.Close(h);
         }},
        {"ISA PC: its configuration has no interrupt or DMA channel",
         [](Machine& m) { m.Board(sim::IsaFamilyBoard(0x1A20, 0x0B, 0x3C, 0x1F)); },
         [](HardwareSession& s) {
             const Accesses asked = s.During([&] { s.ExpectSearch(PC, ISA_BUS, 0, true, 100, MODULE_ISA | 8); });
             // The first base is empty and its identification reads 0xFF, so that probe stops
             // after four accesses. The board follows at the second base with its complete probe.
             std::vector<Step> expected = {{CHECK, 0x0A20, PROBED_PORTS}, {WRITE, 0x0A21, 0}, {WRITE, 0x0A27, 0},
                                           {READ, 0x0A28, 0xFF}};
             for (const Step& step : IsaProbe(0x1A20, 0x0B, 0x3C)) expected.push_back(step);
             s.ExpectSteps(asked, expected, "the search");
             void* h = s.Open(MODULE_ISA | 8);
             s.ExpectConfig(h, PortConfig(0x1A20, NO_VALUE, NO_VALUE, 0));
             // With the interrupt unknown the type's own list decides, and PC allows only these
             // four. The register value 0x1F given to the board must have no effect, since this
             // model's configuration register is not read.
             for (uint32_t irq : {3u, 2u, 5u, 7u}) s.ExpectVerify(h, PortConfig(0x1A20, 0, irq, 0), 0);
             for (uint32_t irq : {10u, 9u, 15u})
                 s.ExpectVerify(h, PortConfig(0x1A20, 0, irq, 0), ERROR_INVALID_DATA_RESULT);
             s.ExpectVerify(h, PortConfig(0x1A20, 5, 3, 0), ERROR_INVALID_DATA_RESULT);
             s.Close(h);
         }},
        {"ISA models are found only by their own types' searches, each with its own cursor",
         [](Machine& m) {
             // One model at each base, so every search passes boards of other types. Those cost a
             // complete probe, as the model is known only at its end.
             m.Board(sim::IsaFamilyBoard(0x0A20, 0x04, 0x03));
             m.Board(sim::IsaFamilyBoard(0x1A20, 0x0E, 0x03, 0x1F));
             m.Board(sim::IsaFamilyBoard(0x2A20, 0x04, 0x05));
             m.Board(sim::IsaFamilyBoard(0x3A20, 0x0B, 0x00));
         },
         [](HardwareSession& s) {
             // Probes: AT, Desk and PC 11 accesses each, the ATE 12.
             const struct {
                 int32_t type;
                 uint32_t confidence;
                 size_t accesses;
             } searches[] = {{AT, 100, 11},
                             {ATE, 100, 11 + 12},
                             {DESK_PLUS, 0, 11 + 12 + 11 + 11},
                             {DESK, 100, 11 + 12 + 11},
                             {PC, 100, 11 + 12 + 11 + 11}};
             // Every search is a fresh one, but it resets only its own type's cursor. The checks
             // below depend on the places these five searches leave behind, so their number and
             // order should not be changed lightly.
             for (const auto& search : searches) {
                 const Accesses asked = s.During(
                     [&] { s.ExpectSearch(search.type, ISA_BUS, 0, true, search.confidence, IsaToken(search.type)); });
                 s.ExpectCount(asked.size(), search.accesses,
                               "accesses of the search for " + std::to_string(search.type));
             }
             const Accesses asked = s.During([&] { s.ExpectSearch(AT, ISA_BUS, 0, false, 0, MODULE_ISA); });
             s.ExpectCount(asked.size(), 12 + 11 + 11, "accesses of the AT's next search");
             // The AT has just run off its list and the Desk Plus never found a board, so neither
             // has a place to open.
             s.ExpectOpenRefused(MODULE_ISA, ERROR_INVALID_PARAMETER_RESULT);
             s.ExpectOpenRefused(IsaToken(DESK_PLUS), ERROR_INVALID_PARAMETER_RESULT);
             const struct {
                 int32_t type;
                 Strings configuration;
             } found[] = {{ATE, PortConfig(0x1A20, 6, 2, 0)},
                          {DESK, PortConfig(0x2A20, 0, NO_VALUE, 0)},
                          {PC, PortConfig(0x3A20, NO_VALUE, NO_VALUE, 0)}};
             for (const auto& f : found) {
                 void* h = s.Open(IsaToken(f.type));
                 s.ExpectConfig(h, f.configuration);
                 s.Close(h);
             }
             s.ExpectSearch(ATE, ISA_BUS, 0, false, 0, IsaToken(ATE));
             s.ExpectOpenRefused(IsaToken(ATE), ERROR_INVALID_PARAMETER_RESULT);
             // The Desk's cursor did not move with the others.
             void* desk = s.Open(IsaToken(DESK));
             s.ExpectConfig(desk, PortConfig(0x2A20, 0, NO_VALUE, 0));
             s.Close(desk);
         }},
        {"ISA ATE probed access by access",
         [](Machine& m) { m.Board(sim::IsaFamilyBoard(0x0A20, 0x04, 0x09, 0x0B)); },
         [](HardwareSession& s) {
             // Board-type bytes 0x04 and 0x09 also mean an ATE, by another route than 0x0E. The
             // search on Eisa sets bit 0 of the token beside the type index.
             const Accesses asked = s.During([&] { s.ExpectSearch(ATE, EISA_BUS, 0, true, 100, IsaToken(ATE) | 1); });
             s.ExpectSteps(asked, IsaProbe(0x0A20, 0x04, 0x09, 0x0B, true), "the probe");
             s.ExpectOnBus(asked, EISA_BUS, 0, "the probe's bus");
         }},
    };
    for (auto group : {IsaBoardCodeCases, IsaConfigurationCases, IsaRegisterCases})
        for (HardwareCase& c : group()) cases.push_back(std::move(c));
    return cases;
}

// --- Nimble 16 ----------------------------------------------------------------------------------------------

struct Nimble16Identifier {
    uint32_t identifier;
    uint8_t upperBits;
    bool accepted;
};

// Accepted identifiers have 0xB7 as their top byte and a lower part that is neither all zeros nor
// all ones. 0xB7000001 and 0xB7FFFFFE lie just inside those limits. The upper bits do not matter:
// 0xB71E2D3C passes with both 0xFC and 0x00. The last row is that same identifier with its bytes
// reversed, which must fail.
const Nimble16Identifier NIMBLE16_IDENTIFIERS[] = {
    {0xB7000001, 0xA8, true},  {0xB7000000, 0xA8, false}, {0xB7FFFFFF, 0xA8, false}, {0xB7FFFFFE, 0xA8, true},
    {0xB7800000, 0xA8, true},  {0xB71E2D3C, 0xFC, true},  {0xB71E2D3C, 0x00, true},  {0xB6000001, 0xA8, false},
    {0xF7000001, 0xA8, false}, {0x37000001, 0xA8, false}, {0xFFFFFFFF, 0xFC, false}, {0x3C2D1EB7, 0xA8, false},
};

std::vector<HardwareCase> Nimble16Cases() {
    std::vector<HardwareCase> cases = {
        {"Nimble 16 probed bank by bank; no interrupt, DMA channel 0",
         [](Machine& m) { m.Board(sim::Nimble16Board(0x4E20, 0xB7A5C3E1)); },
         [](HardwareSession& s) {
             const Accesses asked = s.During([&] { s.ExpectSearch(NIMBLE16, ISA_BUS, 0, true, 100, MODULE_NIMBLE16); });
             // The empty first base gets the complete 22 accesses too, so the expected sequence is
             // simply two probes one after the other, 44 steps.
             std::vector<Step> expected = Nimble16Probe(0x4A20);
             for (const Step& step : Nimble16Probe(0x4E20)) expected.push_back(step);
             s.ExpectSteps(asked, expected, "the search");
             void* h = s.Open(MODULE_NIMBLE16);
             s.ExpectConfig(h, PortConfig(0x4E20, 0, NO_VALUE, 0));
             for (uint32_t irq : {3u, 2u, 7u}) s.ExpectVerify(h, PortConfig(0x4E20, 0, irq, 0), 0);
             for (uint32_t irq : {5u, 9u, 10u, 15u, NO_VALUE})
                 s.ExpectVerify(h, PortConfig(0x4E20, 0, irq, 0), ERROR_INVALID_DATA_RESULT);
             for (uint32_t dma : {1u, 3u, NO_VALUE})
                 s.ExpectVerify(h, PortConfig(0x4E20, dma, 3, 0), ERROR_INVALID_DATA_RESULT);
             s.Close(h);
         }},
    };
    for (const Nimble16Identifier& id : NIMBLE16_IDENTIFIERS) {
        cases.push_back(
            {"Nimble 16 identifier " + Hex(id.identifier) + " with upper bits " + Hex(id.upperBits),
             [id](Machine& m) { m.Board(Nimble16Reading(0x4A20, id.identifier, id.upperBits)); },
             [id](HardwareSession& s) {
                 const uint32_t confidence = id.accepted ? 100 : 0;
                 const Accesses asked =
                     s.During([&] { s.ExpectSearch(NIMBLE16, ISA_BUS, 0, true, confidence, MODULE_NIMBLE16); });
                 // The number is the same for accepted and refused identifiers, because the
                 // decision falls only after the last bank.
                 s.ExpectCount(AtBase(asked, 0x4A20).size(), 22, "accesses at the board");
                 if (!id.accepted) return;
                 void* h = s.Open(MODULE_NIMBLE16);
                 s.ExpectConfig(h, PortConfig(0x4A20, 0, NO_VALUE, 0));
                 s.Close(h);
             }});
    }
    return cases;
}

// --- ISA PnP ------------------------------------------------------------------------------------------------

struct Signature {
    // The library reads one register again and again and the board answers with these bytes in a
    // circle, so the length of the list decides which byte meets which try.
    std::vector<uint8_t> bytes;  // given in turn, over and over
    bool found;
    size_t reads;
};

// A try reads one byte and, only if that is 0x6F, a second that must be 0x72; four tries are made.
// So 0x6F 0x00 costs 4 * 2 = 8 reads. With 0x6F 0x6F 0x72 the second 0x6F is used up as a failed
// partner, the 0x72 fails alone, and the circle repeats: 2 + 1 + 2 + 1 = 6 reads and no match.
const Signature SIGNATURES[] = {
    {{0x6F, 0x72}, true, 2},
    {{0x00, 0x00, 0x00, 0x6F, 0x72}, true, 5},
    {{0x72, 0x6F, 0x72}, true, 3},
    {{0x6F, 0x00}, false, 8},
    {{0x00, 0x00, 0x00, 0x00, 0x6F, 0x72}, false, 4},
    {{0x6F, 0x6F, 0x72}, false, 6},
    {{0x72}, false, 4},
};

std::string ShowBytes(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t b : bytes) text += (text.empty() ? "" : " ") + Hex(b);
    return text;
}

// `change` works on the EEPROM of an otherwise good board, so any difference in the outcome comes
// from that one alteration.
struct EepromSetup {
    const char* what;
    std::function<void(sim::SERIAL_EEPROM&)> change;
    bool found;
    size_t accesses;  // the EEPROM read's
    size_t pacing;
};

std::vector<EepromSetup> EepromSetups() {
    // Word 15 must hold 0xB7: one bit less, an erased byte, or the right value everywhere else all
    // fail, though the read itself runs its full length. An acknowledge on the third clock adds
    // two clocks to each of three waits, 2091 + 6 * 37 = 2313. Another device address and a
    // missing EEPROM look the same to the library, since neither acknowledges.
    return {
        {"acknowledging on the first clock", [](sim::SERIAL_EEPROM&) {}, true, EEPROM_READ_ACCESSES,
         EEPROM_READ_PACING},
        {"acknowledging on the third clock", [](sim::SERIAL_EEPROM& e) { e.ackDelay = 2; }, true, EepromRead(3),
         EepromReadPaces(3)},
        {"holding 0xb6 at word 15", [](sim::SERIAL_EEPROM& e) { e.store[15] = 0xB6; }, false, EEPROM_READ_ACCESSES,
         EEPROM_READ_PACING},
        {"erased at word 15", [](sim::SERIAL_EEPROM& e) { e.store[15] = 0xFF; }, false, EEPROM_READ_ACCESSES,
         EEPROM_READ_PACING},
        {"holding 0xb7 at every word but 15",
         [](sim::SERIAL_EEPROM& e) {
             std::fill(std::begin(e.store), std::end(e.store), uint8_t{0xB7});
             // Has to follow the fill, which sets word 15 as well.
             e.store[15] = 0x00;
         },
         false, EEPROM_READ_ACCESSES, EEPROM_READ_PACING},
        {"answering to device address 0xa2", [](sim::SERIAL_EEPROM& e) { e.deviceAddress = 0xA2; }, false,
         EEPROM_ABSENT_ACCESSES, EEPROM_ABSENT_PACING},
        {"missing", [](sim::SERIAL_EEPROM& e) { e.wiring = sim::EEPROM_NONE; }, false, EEPROM_ABSENT_ACCESSES,
         EEPROM_ABSENT_PACING},
        {"with its data line stuck low", [](sim::SERIAL_EEPROM& e) { e.wiring = sim::EEPROM_DATA_STUCK_LOW; }, false,
         EEPROM_LOW_LINE_ACCESSES, EEPROM_LOW_LINE_PACING},
    };
}

struct PnpInterrupt {
    uint8_t byte;
    std::vector<uint32_t> accepted, refused;
};

std::vector<HardwareCase> PnpCases() {
    std::vector<HardwareCase> cases;
    for (const Signature& sig : SIGNATURES) {
        cases.push_back(
            {"ISA PnP signature register giving " + ShowBytes(sig.bytes),
             [sig](Machine& m) {
                 sim::BOARD board = sim::IsaPnpBoard(0x1A20, 10);
                 board.isaPnp.signatureLength = static_cast<uint32_t>(sig.bytes.size());
                 std::copy(sig.bytes.begin(), sig.bytes.end(), board.isaPnp.signature);
                 m.Board(board);
             },
             [sig](HardwareSession& s) {
                 const Accesses asked =
                     s.During([&] { s.ExpectSearch(PNP, ISA_BUS, 0, true, sig.found ? 100 : 0, MODULE_PNP); });
                 const Accesses atBoard = AtBase(asked, 0x1A20);
                 // The signature register is at +8. The expected bytes repeat with the same circle
                 // the board uses, so the fifth read of a two-byte signature gives its first byte.
                 std::vector<Step> opening = {{CHECK, 0x1A20, PROBED_PORTS}};
                 for (size_t i = 0; i < sig.reads; ++i)
                     opening.push_back({READ, 0x1A28, sig.bytes[i % sig.bytes.size()]});
                 // A successful probe continues with the EEPROM, so only as many accesses as the
                 // opening has are compared. Taking the smaller size keeps the end of the range
                 // valid if the probe broke off early.
                 const size_t tries = std::min(atBoard.size(), opening.size());
                 s.ExpectSteps(Accesses(atBoard.begin(), atBoard.begin() + static_cast<std::ptrdiff_t>(tries)), opening,
                               "the signature tries");
                 s.ExpectCount(CountOf(atBoard, READ, 0x1A28), sig.reads, "reads of the signature register");
                 // PNP_PROBE_ACCESSES already holds two signature reads, which are replaced by the
                 // number this row needs: with five reads 2096 - 2 + 5 = 2099.
                 s.ExpectCount(atBoard.size(), sig.found ? PNP_PROBE_ACCESSES - 2 + sig.reads : 1 + sig.reads,
                               "accesses at the board");
             }});
    }
    for (const EepromSetup& e : EepromSetups()) {
        cases.push_back(
            {std::string("ISA PnP with its EEPROM ") + e.what,
             [e](Machine& m) {
                 sim::BOARD board = sim::IsaPnpBoard(0x1A20, 10);
                 e.change(board.isaPnp.eeprom);
                 m.Board(board);
             },
             [e](HardwareSession& s) {
                 const Accesses asked =
                     s.During([&] { s.ExpectSearch(PNP, ISA_BUS, 0, true, e.found ? 100 : 0, MODULE_PNP); });
                 const Accesses atBoard = AtBase(asked, 0x1A20);
                 s.ExpectCount(atBoard.size(), 1 + 2 + e.accesses + (e.found ? 2 : 0), "accesses at the board");
                 // The accesses are split by port: pacing reads go to the base and line changes
                 // and samples to the register at +4. Checking both parts catches an error in one
                 // that another would hide in the total.
                 s.ExpectCount(CountOf(atBoard, READ, 0x1A20), e.pacing, "pacing reads of the base");
                 s.ExpectCount(CountOf(atBoard, WRITE, 0x1A20), 0, "writes of the base");
                 s.ExpectCount(CountOf(atBoard, READ, 0x1A24) + CountOf(atBoard, WRITE, 0x1A24), e.accesses - e.pacing,
                               "accesses of the EEPROM's control register");
                 if (!e.found) return;
                 void* h = s.Open(MODULE_PNP);
                 s.ExpectConfig(h, PortConfig(0x1A20, 0, 10, 0));
                 s.Close(h);
             }});
    }
    // The byte read is the interrupt, whatever it is. So 5 is accepted although the type's list
    // lacks it, 0 is a known value and not an unknown one, and listed numbers are refused when
    // they are not the one read.
    const PnpInterrupt interrupts[] = {
        {0x0A, {10}, {3, 11, 0xFFFF}},
        {0x05, {5}, {3, 2, 7, 9, 10, 11, 15}},  // known, so the list does not count
        {0xEA, {0xEA}, {10, 3}},                // taken whole
        {0x00, {0}, {3}},
    };
    for (const PnpInterrupt& irq : interrupts) {
        cases.push_back(
            {"ISA PnP interrupt register holding " + Hex(irq.byte),
             [irq](Machine& m) {
                 sim::BOARD board = sim::IsaPnpBoard(0x1A20, irq.byte);
                 board.isaPnp.registers[0x07] = 0x03;  // a register number 0x70 is not
                 // A different value at the neighbouring register number makes a read through a
                 // wrong number show up in the configuration.
                 board.isaPnp.registers[0x71] = 0x0F;
                 m.Board(board);
             },
             [irq](HardwareSession& s) {
                 const Accesses asked = s.During([&] { s.ExpectSearch(PNP, ISA_BUS, 0, true, 100, MODULE_PNP); });
                 s.ExpectCount(asked.size(), PNP_PROBE_ACCESSES, "accesses of the search");
                 // Guards the step back from the end, which needs at least two accesses. The count
                 // before it has already failed if there are fewer.
                 if (asked.size() >= 2)
                     s.ExpectSteps(Accesses(asked.end() - 2, asked.end()),
                                   {{WRITE, 0x1A21, 0x70}, {READ, 0x1A22, irq.byte}}, "the probe's last accesses");
                 void* h = s.Open(MODULE_PNP);
                 s.ExpectConfig(h, PortConfig(0x1A20, 0, irq.byte, 0));
                 for (uint32_t accepted : irq.accepted) s.ExpectVerify(h, PortConfig(0x1A20, 0, accepted, 0), 0);
                 for (uint32_t refused : irq.refused)
                     s.ExpectVerify(h, PortConfig(0x1A20, 0, refused, 0), ERROR_INVALID_DATA_RESULT);
                 s.ExpectVerify(h, PortConfig(0x1A20, 1, irq.byte, 0), ERROR_INVALID_DATA_RESULT);
                 s.Close(h);
             }});
    }
    cases.push_back(
        {"ISA PnP configuration needs room 76 for its 73 characters",
         [](Machine& m) { m.Board(sim::IsaPnpBoard(0x1A20, 10)); },
         [](HardwareSession& s) {
             s.ExpectSearch(PNP, ISA_BUS, 0, true, 100, MODULE_PNP);
             void* h = s.Open(MODULE_PNP);
             // With their terminators the strings take 11 + 7 + 11 + 4 + 16 + 4 + 15 + 4 = 72
             // characters, and the one that closes the list makes 73. Even so, 75 is refused, so
             // the room asked for is three more than the text uses.
             s.ExpectQueryResult(h, 75, ERROR_INSUFFICIENT_BUFFER_RESULT);
             s.ExpectQueryResult(h, 76, 0);
             s.Close(h);
         }});
    cases.push_back(
        {"ISA PnP at the last base",
         [](Machine& m) { m.Board(sim::IsaPnpBoard(0x0B80, 3)); },
         [](HardwareSession& s) {
             Accesses asked = s.During([&] { s.ExpectSearch(PNP, EISA_BUS, 0, true, 100, MODULE_PNP | 1); });
             // Sixteen empty bases at five accesses each and one complete probe: 80 + 2096 = 2176.
             s.ExpectCount(asked.size(), 16 * PNP_EMPTY_BASE_ACCESSES + PNP_PROBE_ACCESSES, "accesses of the search");
             s.Check(!asked.empty() && asked.front().kind == CHECK && asked.front().port == 0x1A20,
                     "the search begins at 0x1a20");
             void* h = s.Open(MODULE_PNP | 1);
             s.ExpectConfig(h, PortConfig(0x0B80, 0, 3, 0));
             s.Close(h);
             asked = s.During([&] { s.ExpectSearch(PNP, EISA_BUS, 0, false, 0, MODULE_PNP | 1); });
             s.ExpectNone(asked, "the search after the last base");
         }});
    cases.push_back(
        {"ISA PnP EEPROM control register failing reads as 0",
         [](Machine& m) { m.Board(sim::IsaPnpBoard(0x1A20, 10)); },
         [](HardwareSession& s) {
             s.hardware.FailPort(0x1A24);
             const Accesses asked = s.During([&] { s.ExpectSearch(PNP, ISA_BUS, 0, true, 0, MODULE_PNP); });
             // Every acknowledge passes on its first clock, every data bit reads 0, and the line never reads high
             // at the end.
             s.ExpectCount(AtBase(asked, 0x1A20).size(), 1 + 2 + EEPROM_LOW_LINE_ACCESSES, "accesses at the board");
         }});
    return cases;
}

// --- PCI ----------------------------------------------------------------------------------------------------

struct PciType {
    // Each PCI type is described together with the other one, so the shared cases can place a
    // board that belongs to the wrong type and search for it.
    std::string name;
    int32_t type;
    uint32_t token;
    uint16_t device;
    uint32_t dma, refusedDma;
    int32_t otherType;
    uint16_t otherDevice;
};

const PciType PCI_TYPES[] = {
    {"PCI", PCI, MODULE_PCI | 0, 1, 0, 501, PCI_BUS_MASTER, 4},
    {"PCI bus-master", PCI_BUS_MASTER, MODULE_PCI | 1, 2, 500, 0, PCI, 1},
};

// Slot reads from `first` to `last`, in order, leaving out `skipped`.
std::vector<Step> SlotReads(uint32_t first, uint32_t last, std::optional<uint32_t> skipped = std::nullopt) {
    // Both ends are included and the order is ascending. Without `skipped` no slot is left out, as
    // an empty optional compares unequal to every number.
    std::vector<Step> steps;
    for (uint32_t slot = first; slot <= last; ++slot)
        if (slot != skipped) steps.push_back({PCI_READ, slot, 0});
    return steps;
}

std::vector<HardwareCase> PciTypeCases(const PciType& t) {
    std::vector<HardwareCase> cases;
    cases.push_back(
        {t.name + ": found in slot 4, on buses 0, 1 and 130; the slots past the last",
         [t](Machine& m) {
             // The adapter sits in a different slot on each bus, so a search that asked the wrong
             // bus would stop at a wrong slot.
             m.Pci(0, 4, ORVELL_PCI_VENDOR, t.device);
             m.Pci(1, 6, ORVELL_PCI_VENDOR, t.device);
             m.Pci(130, 9, ORVELL_PCI_VENDOR, t.device);
         },
         [t](HardwareSession& s) {
             Accesses asked = s.During([&] { s.ExpectSearch(t.type, PCI_BUS, 0, true, 100, t.token); });
             s.ExpectSteps(asked, SlotReads(0, 4), "the search");
             s.ExpectOnBus(asked, PCI_BUS, 0, "the search's bus");
             void* h = s.Open(t.token);
             // A handle opened from a token is already bound, so its answers must come without a
             // slot read. The refused DMA value is one the type lists as legal, which shows that
             // it is compared with the adapter and not with the list.
             asked = s.During([&] {
                 s.ExpectConfig(h, SlotConfig(4, t.dma, 0));
                 s.ExpectVerify(h, SlotConfig(4, t.dma, 0), 0);
                 s.ExpectVerify(h, SlotConfig(4, t.refusedDma, 0), ERROR_INVALID_DATA_RESULT);
                 s.ExpectVerify(h, SlotConfig(5, t.dma, 0), ERROR_INVALID_DATA_RESULT);
                 s.ExpectVerify(h, SlotConfig(4, t.dma, 1), ERROR_INVALID_DATA_RESULT);
             });
             s.ExpectNone(asked, "a bound handle's configuration and verification");
             s.Close(h);
             asked = s.During([&] { s.ExpectSearch(t.type, PCI_BUS, 0, false, 0, t.token); });
             s.ExpectSteps(asked, SlotReads(5, 31), "the rest of the search, slot 31 the last");
             // The cursor is a number that runs on past the last slot, and a handle takes it as it stands.
             void* past = s.Open(t.token);
             s.ExpectConfig(past, SlotConfig(32, t.dma, 0));
             s.Close(past);
             // Reads nothing, yet still moves the cursor by one, which the configuration of slot
             // 33 below makes visible.
             asked = s.During([&] { s.ExpectSearch(t.type, PCI_BUS, 0, false, 0, t.token); });
             s.ExpectNone(asked, "a search past slot 31");
             past = s.Open(t.token);
             s.ExpectConfig(past, SlotConfig(33, t.dma, 0));
             s.Close(past);

             asked = s.During([&] { s.ExpectSearch(t.type, PCI_BUS, 1, true, 100, t.token | 0x100); });
             s.ExpectSteps(asked, SlotReads(0, 6), "the search of bus 1");
             s.ExpectOnBus(asked, PCI_BUS, 1, "the bus 1 search's bus");
             asked = s.During([&] { s.ExpectSearch(t.type, PCI_BUS, 130, true, 100, t.token | 0x200); });
             s.ExpectSteps(asked, SlotReads(0, 9), "the search of bus 130");
             s.ExpectOnBus(asked, PCI_BUS, 130, "the bus 130 search's bus");
             h = s.Open(t.token | 0x200);
             s.ExpectConfig(h, SlotConfig(9, t.dma, 0));
             s.Close(h);

             s.ExpectInterfacesRefused(t.type, MODULE_PCI, {ISA_BUS, EISA_BUS, MCA_BUS, 0u});
             // The PCI module has type indices 0 and 1, so 2 is the first that names no type.
             s.ExpectOpenRefused(MODULE_PCI | 2, ERROR_INVALID_PARAMETER_RESULT);
         }});

    cases.push_back(
        {t.name + ": installed slots are passed over without a read; a created handle finds the first free adapter",
         [t](Machine& m) {
             m.Pci(0, 1, ORVELL_PCI_VENDOR, t.device);
             m.Pci(0, 7, ORVELL_PCI_VENDOR, t.device);
             m.Pci(0, 12, ORVELL_PCI_VENDOR, t.device);
             // The two cards differ in slot and in their last argument. Slot 1 is passed over on
             // bus 0, while slot 7, entered with 1, is read and found.
             m.Installed(CardAt("1", "OrvTest1", 1, std::nullopt, 0));
             m.Installed(CardAt("2", "OrvTest2", 7, std::nullopt, 1));
         },
         [t](HardwareSession& s) {
             Accesses asked = s.During([&] { s.ExpectSearch(t.type, PCI_BUS, 0, true, 100, t.token); });
             s.ExpectSteps(asked, SlotReads(0, 7, 1), "the search");
             s.ExpectSearch(t.type, PCI_BUS, 0, false, 100, t.token);
             // At this point the type's cursor stands on slot 12. The created handle must not take
             // it over: it searches from slot 0, still leaves out the installed slot 1, and binds
             // to slot 7.
             void* created = s.Create(t.type, PCI_BUS, 0);
             asked = s.During([&] { s.ExpectConfig(created, SlotConfig(7, t.dma, 0)); });
             s.ExpectSteps(asked, SlotReads(0, 7, 1), "the binding search");
             // It started the type's search over.
             s.ExpectSearch(t.type, PCI_BUS, 0, false, 100, t.token);
             void* third = s.Open(t.token);
             s.ExpectConfig(third, SlotConfig(12, t.dma, 0));
             // Verification reads the configured slot alone, without the installed check.
             void* verified = s.Create(t.type, PCI_BUS, 0);
             asked = s.During([&] { s.ExpectVerify(verified, SlotConfig(1, t.dma, 0), 0); });
             s.ExpectSteps(asked, {{PCI_READ, 1, 0}}, "the verification");
             s.ExpectConfig(verified, SlotConfig(1, t.dma, 0));
             for (void* h : {created, third, verified}) s.Close(h);
         }});

    cases.push_back(
        {t.name + ": verifying created handles",
         [t](Machine& m) {
             m.Pci(0, 12, ORVELL_PCI_VENDOR, t.device);
             m.Pci(0, 20, ORVELL_PCI_VENDOR, t.otherDevice);
         },
         [t](HardwareSession& s) {
             void* empty = s.Create(t.type, PCI_BUS, 0);
             Accesses asked =
                 s.During([&] { s.ExpectVerify(empty, SlotConfig(13, t.dma, 0), ERROR_INVALID_DATA_RESULT); });
             s.ExpectSteps(asked, {{PCI_READ, 13, 0}}, "the verification of an empty slot");
             // The same handle is used after one failure already, so neither refusal may bind it.
             // The query after them proves this by making a whole search from slot 0.
             asked = s.During([&] { s.ExpectVerify(empty, SlotConfig(20, t.dma, 0), ERROR_INVALID_DATA_RESULT); });
             s.ExpectSteps(asked, {{PCI_READ, 20, 0}}, "the verification of the other type's slot");
             asked = s.During([&] { s.ExpectConfig(empty, SlotConfig(12, t.dma, 0)); });
             s.ExpectSteps(asked, SlotReads(0, 12), "the binding search");
             s.Close(empty);
             void* h = s.Create(t.type, PCI_BUS, 0);
             asked = s.During([&] { s.ExpectVerify(h, SlotConfig(12, t.dma, 0), 0); });
             s.ExpectSteps(asked, {{PCI_READ, 12, 0}}, "the verification");
             asked = s.During([&] { s.ExpectConfig(h, SlotConfig(12, t.dma, 0)); });
             s.ExpectNone(asked, "the configuration of the verified handle");
             s.Close(h);
             // The slot holds a working adapter, but of the wrong type for this handle, so the
             // device number has to be checked against the type when verifying too.
             void* other = s.Create(t.otherType, PCI_BUS, 0);
             s.ExpectVerify(other, SlotConfig(12, t.dma, 0), ERROR_INVALID_DATA_RESULT);
             s.Close(other);
         }});

    // Reads are counted from slot 0. Read 1 hits an empty slot and changes nothing, read 4 hits
    // slot 3 and hides the adapter there, so slot 8 is found instead. In both cases the search
    // goes on after the failure.
    for (int failing : {1, 4}) {
        cases.push_back(
            {t.name + ": read " + std::to_string(failing) + " of the search fails",
             [t](Machine& m) {
                 m.Pci(0, 3, ORVELL_PCI_VENDOR, t.device);
                 m.Pci(0, 8, ORVELL_PCI_VENDOR, t.device);
             },
             [t, failing](HardwareSession& s) {
                 s.hardware.FailNthCall(PCI_READ, failing);
                 const Accesses asked = s.During([&] { s.ExpectSearch(t.type, PCI_BUS, 0, true, 100, t.token); });
                 const uint32_t found = failing == 4 ? 8 : 3;
                 s.ExpectSteps(asked, SlotReads(0, found), "the search");
                 s.Check(asked.size() >= static_cast<size_t>(failing) &&
                             asked[static_cast<size_t>(failing - 1)].result != 0,
                         "the read that failed");
                 void* h = s.Open(t.token);
                 s.ExpectConfig(h, SlotConfig(found, t.dma, 0));
                 s.Close(h);
             }});
    }
    return cases;
}

struct PciIdentifiers {
    uint16_t vendor, device;
    int32_t type;  // 0: no adapter
};

// Both numbers have to agree in full. The rows include devices next to the known ones, 0x0101
// whose low byte alone would match, a vendor off by one, the vendor with its bytes swapped, and
// vendor and device in each other's place.
const PciIdentifiers PCI_IDENTIFIERS[] = {
    {ORVELL_PCI_VENDOR, 1, PCI},
    {ORVELL_PCI_VENDOR, 2, PCI_BUS_MASTER},
    {ORVELL_PCI_VENDOR, 4, PCI_BUS_MASTER},
    {ORVELL_PCI_VENDOR, 0, 0},
    {ORVELL_PCI_VENDOR, 3, 0},
    {ORVELL_PCI_VENDOR, 5, 0},
    {ORVELL_PCI_VENDOR, 0x0101, 0},
    {ORVELL_PCI_VENDOR, 0xFFFF, 0},
    {0x1D5D, 1, 0},
    {0x5C1D, 1, 0},
    {0x0001, 0x1D5C, 0},
    {0x0000, 2, 0},
};

std::vector<HardwareCase> PciCases() {
    std::vector<HardwareCase> cases;
    for (const PciType& t : PCI_TYPES)
        for (HardwareCase& c : PciTypeCases(t)) cases.push_back(std::move(c));
    for (const PciIdentifiers& id : PCI_IDENTIFIERS) {
        cases.push_back(
            {"PCI vendor " + Hex(id.vendor) + " device " + Hex(id.device),
             [id](Machine& m) { m.Pci(0, 4, id.vendor, id.device); },
             [id](HardwareSession& s) {
                 for (const PciType& t : PCI_TYPES) {
                     const bool found = t.type == id.type;
                     const Accesses asked =
                         s.During([&] { s.ExpectSearch(t.type, PCI_BUS, 0, true, found ? 100 : 0, t.token); });
                     // A device of no type or of the other type does not end the search, which
                     // then reads all 32 slots.
                     s.ExpectSteps(asked, SlotReads(0, found ? 4 : 31), "the search for " + t.name);
                     if (!found) continue;
                     void* h = s.Open(t.token);
                     s.ExpectConfig(h, SlotConfig(4, t.dma, 0));
                     s.Close(h);
                 }
             }});
    }
    cases.push_back(
        {"PCI types each with its own cursor",
         [](Machine& m) {
             m.Pci(0, 2, ORVELL_PCI_VENDOR, 1);
             m.Pci(0, 5, ORVELL_PCI_VENDOR, 4);
             m.Pci(0, 9, ORVELL_PCI_VENDOR, 1);
             m.Pci(0, 31, ORVELL_PCI_VENDOR, 2);
         },
         [](HardwareSession& s) {
             // The two types' searches alternate, each moving only its own cursor: PCI goes from
             // slot 2 to 9 while the bus-master goes from 5 to 31.
             s.ExpectSearch(PCI, PCI_BUS, 0, true, 100, MODULE_PCI);
             s.ExpectSearch(PCI_BUS_MASTER, PCI_BUS, 0, true, 100, MODULE_PCI | 1);
             s.ExpectSearch(PCI, PCI_BUS, 0, false, 100, MODULE_PCI);
             Accesses asked = s.During([&] { s.ExpectSearch(PCI_BUS_MASTER, PCI_BUS, 0, false, 100, MODULE_PCI | 1); });
             s.ExpectSteps(asked, SlotReads(6, 31), "the bus-master's second search, to slot 31");
             void* pci = s.Open(MODULE_PCI);
             // Both handles are open together, so each must hold its own slot.
             void* busMaster = s.Open(MODULE_PCI | 1);
             s.ExpectConfig(pci, SlotConfig(9, 0, 0));
             s.ExpectConfig(busMaster, SlotConfig(31, 500, 0));
             s.Close(pci);
             s.Close(busMaster);
             asked = s.During([&] { s.ExpectSearch(PCI_BUS_MASTER, PCI_BUS, 0, false, 0, MODULE_PCI | 1); });
             s.ExpectNone(asked, "a search after slot 31");
         }});
    for (bool loaded : {false, true}) {
        cases.push_back(
            {loaded ? "PCI without the library's slot read" : "PCI without the detection library",
             [](Machine& m) { m.Pci(0, 4, ORVELL_PCI_VENDOR, 1); },
             [loaded](HardwareSession& s) {
                 // The first argument tells whether the library is there at all, the second
                 // whether it offers the slot read. Either lack must look like an empty machine:
                 // confidence 0 and not an error from the search.
                 s.hardware.SetDetectionLibrary(loaded, false);
                 Accesses asked = s.During([&] { s.ExpectSearch(PCI, PCI_BUS, 0, true, 0, MODULE_PCI); });
                 s.ExpectNone(asked, "the search");
                 void* h = s.Create(PCI, PCI_BUS, 0);
                 s.ExpectVerify(h, SlotConfig(4, 0, 0), ERROR_INVALID_DATA_RESULT);
                 s.ExpectQueryResult(h, 256, ERROR_INVALID_PARAMETER_RESULT);
                 // Nothing is kept from the look-ups: the library back, the same handle binds.
                 s.hardware.SetDetectionLibrary(true, true);
                 // The earlier failures left the handle unbound, so this query searches again,
                 // this time with the slot read in place.
                 s.ExpectConfig(h, SlotConfig(4, 0, 0));
                 s.Close(h);
             },
             true});
    }
    return cases;
}

// --- Persistent faults ---------------------------------------------------------------------------------

// A machine of every module that asks the hardware, detected whole while the Nth call of one kind and every
// later one fail, for every N of a clean detection (the host's fault sweep does the same with the registry
// and the allocator as well). A failed call only hides: no search finds an adapter the clean detection does
// not, nor gives one another configuration; every export answers what it documents; the fault fired; and a
// clean detection afterwards finds what the first one did.
struct FoundAdapter {
    int32_t type;
    Strings configuration;
    // Both type and configuration must agree. The equality is what lets whole lists be compared
    // and counted with std::count.
    bool operator==(const FoundAdapter&) const = default;
};

struct Pass {
    std::vector<FoundAdapter> found;
    std::vector<std::string> undocumented;  // each export's answer that it does not document
};

// An ATE at 0xA20, an AT at 0x2A20, a Nimble 16 at 0x4A20, and PCI adapters in slots 2 and 5.
void PlacePersistentFaultMachine(HardwareWriter& hardware, std::vector<std::string>& problems) {
    // All five are placed before the first answer is looked at, so one problem does not keep the
    // others from being placed. The case calls this again after every reset, which gives each pass
    // the same machine.
    for (const std::string& problem :
         {hardware.PlaceBoard(sim::IsaFamilyBoard(0x0A20, 0x0E, 0x06, 0x14)),
          hardware.PlaceBoard(sim::IsaFamilyBoard(0x2A20, 0x04, 0x02)),
          hardware.PlaceBoard(sim::Nimble16Board(0x4A20, 0xB7000001)),
          hardware.PlacePciDevice(0, 2, ORVELL_PCI_VENDOR, 1), hardware.PlacePciDevice(0, 5, ORVELL_PCI_VENDOR, 2)})
        if (!problem.empty()) problems.push_back(problem);
}

// In the order in which DetectForFaultPass searches the types, because the clean result is
// compared as a sequence.
const std::vector<FoundAdapter> PERSISTENT_FAULT_ADAPTERS = {
    {AT, PortConfig(0x2A20, NO_VALUE, NO_VALUE, 0)},
    {ATE, PortConfig(0x0A20, 5, 7, 0)},
    {NIMBLE16, PortConfig(0x4A20, 0, NO_VALUE, 0)},
    {PCI, SlotConfig(2, 0, 0)},
    {PCI_BUS_MASTER, SlotConfig(5, 500, 0)},
};

// The value the setup offers first for one the adapter does not report.
std::u16string FirstLegal(const NCDETECT_EXPORTS& x, int32_t type, const std::u16string& name) {
    uint32_t values[64];
    int32_t count = 64;
    // Without a legal value the unknown one is handed back unchanged. VerifyCfg may then refuse it
    // with 13, which the caller accepts as a documented answer.
    if (x.ParamRange(type, name.c_str(), values, &count) != 0 || count < 1) return u"0xffff";
    return W(Hex(values[0]));
}

// The setup's whole conversation with each type: search after search, each adapter opened, its configuration
// queried and verified (with the first legal value for one not reported), and closed.
Pass DetectForFaultPass(HardwareSession& s) {
    Pass pass;
    // Gathers unexpected answers instead of reporting them at once, so that the case can put the
    // number of the failing call in front.
    const auto expect = [&pass](bool documented, const std::string& what) {
        if (!documented) pass.undocumented.push_back(what);
    };
    const std::pair<int32_t, uint32_t> searches[] = {
        {AT, ISA_BUS}, {ATE, ISA_BUS}, {NIMBLE16, ISA_BUS}, {PCI, PCI_BUS}, {PCI_BUS_MASTER, PCI_BUS}};
    for (const auto& [type, interfaceType] : searches) {
        const std::string of = " of " + std::to_string(type);
        SearchAnswer found = s.FirstNext(type, interfaceType, 0, true);
        // Ends the loop even if a search kept giving finds for ever; the machine has one adapter
        // for each of these types.
        for (int n = 0; n < 8; ++n) {
            expect(found.result == ERROR_INVALID_PARAMETER_RESULT ||
                       (found.result == 0 && (found.confidence == 0 || found.confidence == 100)),
                   "FirstNext" + of + " gave " + std::to_string(found.result) + " confidence " +
                       std::to_string(found.confidence));
            // Leaves on an error or an empty search. Only a find with confidence 100 gives a token
            // that may be opened.
            if (found.result != 0 || found.confidence != 100) break;
            void* h = nullptr;
            const uint32_t opened = s.x.OpenHandle(found.token, &h);
            expect(opened == 0 && h != nullptr, "OpenHandle" + of + " gave " + std::to_string(opened));
            if (opened == 0 && h != nullptr) {
                char16_t buffer[256] = {};
                const uint32_t query = s.x.QueryCfg(h, buffer, 256);
                expect(query == 0, "QueryCfg" + of + " gave " + std::to_string(query));
                if (query == 0) {
                    Strings configuration = SplitMultiString(buffer, 256);
                    // Stored before the unknown values are replaced below, so comparisons between
                    // passes see what the library reported and not what was filled in.
                    pass.found.push_back({type, configuration});
                    // Names and values alternate, so the loop steps by two. The bound keeps a list
                    // with an odd number of strings from being read past its end.
                    for (size_t i = 0; i + 1 < configuration.size(); i += 2)
                        if (configuration[i + 1] == u"0xffff")
                            configuration[i + 1] = FirstLegal(s.x, type, configuration[i]);
                    const std::u16string list = ConfigList(configuration);
                    const uint32_t verify = s.x.VerifyCfg(h, list.c_str());
                    // Under a fault a refusal with 13 is a proper answer, so verification is not
                    // required to succeed here, only to answer in a documented way.
                    expect(verify == 0 || verify == ERROR_INVALID_DATA_RESULT,
                           "VerifyCfg" + of + " gave " + std::to_string(verify));
                }
                const uint32_t closed = s.x.CloseHandle(h);
                expect(closed == 0, "CloseHandle" + of + " gave " + std::to_string(closed));
            }
            found = s.FirstNext(type, interfaceType, 0, false);
        }
    }
    return pass;
}

std::string Describe(const std::vector<FoundAdapter>& adapters) {
    std::string text;
    for (const FoundAdapter& a : adapters) text += " [" + std::to_string(a.type) + " " + Show(a.configuration) + "]";
    return text.empty() ? " nothing" : text;
}

// Whether every adapter of `part` is one of `whole`, as often at most.
bool FoundAmong(const std::vector<FoundAdapter>& part, const std::vector<FoundAdapter>& whole) {
    // Compares how often each adapter occurs, not just whether it does: one found twice in `part`
    // but once in `whole` fails. An empty `part` passes, which is right for a fault that hides
    // everything.
    for (const FoundAdapter& a : part)
        if (std::count(part.begin(), part.end(), a) > std::count(whole.begin(), whole.end(), a)) return false;
    return true;
}

std::vector<HardwareCase> PersistentFaultCases() {
    std::vector<HardwareCase> cases;
    for (CallKind call : {CHECK, READ, WRITE, PCI_READ}) {
        cases.push_back(
            {std::string("a persistent fault: the Nth ") + CallKindName(call) +
                 " and every later one fail, for every N",
             [](Machine& m) { PlacePersistentFaultMachine(m.hardware, m.problems); },
             [call](HardwareSession& s) {
                 // The sweep runs a whole detection for each N and needs no record of single
                 // accesses. The call counters read below are used while the log is off.
                 s.hardware.SetLogging(false);
                 const Pass clean = DetectForFaultPass(s);
                 s.Check(clean.undocumented.empty() && clean.found == PERSISTENT_FAULT_ADAPTERS,
                         "the clean detection found" + Describe(clean.found) + ", expected" +
                             Describe(PERSISTENT_FAULT_ADAPTERS));
                 // Read straight after the clean pass, so it is the number of calls of this kind
                 // one detection makes, and the upper limit of the sweep.
                 const int count = s.hardware.CallCount(call);
                 s.Check(count > 0, std::string("the clean detection made no call of ") + CallKindName(call));
                 for (int n = 1; n <= count; ++n) {
                     std::vector<std::string> problems;
                     // The order matters: the reset clears the last fault and the machine, the
                     // boards go back, and the new fault is armed last, so that its count starts
                     // with this pass.
                     s.hardware.Reset();
                     PlacePersistentFaultMachine(s.hardware, problems);
                     s.hardware.FailFromNthCall(call, n);
                     const Pass faulty = DetectForFaultPass(s);
                     const std::string when = "call " + std::to_string(n) + " of " + std::to_string(count) + " on";
                     s.Check(problems.empty(),
                             when + ": cannot set up the machine: " + (problems.empty() ? "" : problems.front()));
                     s.Check(faulty.undocumented.empty(),
                             when + ": " + (faulty.undocumented.empty() ? "" : faulty.undocumented.front()));
                     // Finding less is allowed, finding something new or with another
                     // configuration is not. The comparison is with the clean pass, so it holds
                     // for each type alike.
                     s.Check(FoundAmong(faulty.found, clean.found), when + ": found" + Describe(faulty.found));
                     // Up to the Nth call the pass runs like the clean one, which made at least N
                     // such calls, so the fault must be reached. If it were not, the pass would
                     // have shown nothing.
                     s.Check(s.hardware.FaultsFired(call) >= 1, when + ": the fault never fired");
                 }
                 // Removes the last fault as well as the boards. The pass after it shows whether
                 // the library kept anything from the failures that changes a later detection.
                 s.hardware.Reset();
                 std::vector<std::string> problems;
                 PlacePersistentFaultMachine(s.hardware, problems);
                 const Pass after = DetectForFaultPass(s);
                 s.Check(after.found == clean.found,
                         "a clean detection after the faults found" + Describe(after.found));
                 // Restores what the cases that read the log depend on.
                 s.hardware.SetLogging(true);
             }});
    }
    return cases;
}

}  // namespace

void RunHardwareCases(const NCDETECT_EXPORTS& exports, RegistryWriter& registry, HardwareWriter& hardware,
                      CheckReport& report, ImportCounter* imports) {
    CarefulCaller careful(exports, report, imports);
    // Called once for the whole run and before any case, through the same careful exports the
    // sessions use.
    careful.Exports().InitialInit(nullptr, 1, nullptr);
    std::vector<HardwareCase> cases;
    // All cases are built first and run afterwards. The list returned by PortTypes is gone by
    // then, which is why the cases hold copies of their rows.
    for (const PortType& t : PortTypes())
        for (HardwareCase& c : PortModuleCases(t)) cases.push_back(std::move(c));
    for (auto group : {IsaCases, Nimble16Cases, PnpCases, PciCases, PersistentFaultCases})
        for (HardwareCase& c : group()) cases.push_back(std::move(c));

    for (const HardwareCase& c : cases) {
        if (c.takesLibraryAway && !hardware.CanRemoveDetectionLibrary()) continue;
        // Registry and hardware are both emptied before each case, so installed cards, claims and
        // armed faults from one cannot change the counts of the next. Logging is turned on again
        // for the same reason.
        ClearMachine(registry);
        hardware.Reset();
        hardware.SetLogging(true);
        Machine machine{registry, hardware, {}};
        c.machine(machine);
        HardwareSession session(careful, registry, hardware, report, c.name);
        // A failed setup is reported under the name of its case, and the case still runs, so the
        // failures that follow should be read with this one in mind.
        for (const std::string& problem : machine.problems)
            session.Check(false, "cannot set up the machine: " + problem);
        c.run(session);
    }
    // Leaves neither boards nor registry entries behind for whatever runs after these cases.
    ClearMachine(registry);
    hardware.Reset();
}
