// The simulated hardware answers as the boards' registers are described. The ports are driven here one by
// one, and the serial EEPROM by a two-wire master of the test's own.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "sim/hardware.h"
#include "sim/sim.h"
#include "text/numbers.h"

namespace {

// Places simulated boards, port claims, PCI devices and faults in a simulator whose state is
// global, then makes hardware calls and compares what comes back. The fixture resets that state
// before each test, and tests that walk a table of set-ups reset it again for each row, so an
// order of reset, place, arm faults, then call runs through the code. Register tests go through In
// and Out, which expect success, while tests of failures call the simulator directly to see its
// result. The EEPROM tests put a bit-level bus master on top of In and Out, so each of its steps
// is a real write or read of one control port. Later parts check the call log and counters, and
// the platform functions that reach the same simulator.
constexpr uint32_t ISA = 1;
constexpr uint32_t EISA = 2;
constexpr uint32_t MCA = 3;
constexpr uint32_t PCI = 5;
constexpr uint32_t BASE = 0x300;
constexpr uint32_t OK = 0;

struct Bus {
    uint32_t interfaceType;
    uint32_t busNumber;
};
constexpr Bus ISA0{ISA, 0};

// Expects the call to succeed, so a read meant to fail has to call sim::ReadPortUchar itself. The
// read is a real access: it is logged and counted, and on some registers, such as the ISA PnP
// signature, it moves the board's state on.
uint8_t In(uint32_t port, Bus bus = ISA0) {
    uint8_t value = 0;
    EXPECT_EQ(sim::ReadPortUchar(bus.interfaceType, bus.busNumber, port, &value), OK) << "read of " << Hex(port);
    return value;
}

// The value is wider than a byte on purpose: tests pass numbers such as 0x101 or 0x170 to see that
// the registers use the low bits alone.
void Out(uint32_t port, uint32_t value, Bus bus = ISA0) {
    EXPECT_EQ(sim::WritePortUchar(bus.interfaceType, bus.busNumber, port, value), OK) << "write of " << Hex(port);
}

// PlaceBoard returns null on success and otherwise a text saying what is wrong. A failed ASSERT
// returns from this helper and not from the test that called it, so the test runs on without the
// board and its later checks fail too.
void Place(const sim::BOARD& board) {
    const char* wrong = sim::PlaceBoard(board);
    ASSERT_EQ(wrong, nullptr) << wrong;
}

class SimHardwareTest : public testing::Test {
protected:
    // There is no tear-down: what a test leaves behind, armed faults included, lasts until the
    // next reset. A test that loops over set-ups therefore has to call sim::Reset itself for each
    // one.
    void SetUp() override { sim::Reset(); }
};

// --- Which accesses reach a board ---

struct ReachCase {
    const char* name;
    // An empty set, with count 0, stands for the default buses, which the rows below show to be
    // Isa 0 and Eisa 0.
    sim::BUS_SET placedOn;
    Bus access;
    bool reached;
};

// Naming buses replaces the default and does not add to it: a board on Eisa 1 is gone from Isa 0,
// and is not seen on Isa 1 although the number is the same. Interface and number both have to
// match one entry of the set.
const ReachCase REACH_CASES[] = {
    {"no set: Isa 0", {}, {ISA, 0}, true},
    {"no set: Eisa 0", {}, {EISA, 0}, true},
    {"no set: Isa 1", {}, {ISA, 1}, false},
    {"no set: Eisa 1", {}, {EISA, 1}, false},
    {"no set: PCI 0", {}, {PCI, 0}, false},
    {"no set: Micro Channel 0", {}, {MCA, 0}, false},
    {"Eisa 1: Eisa 1", {1, {{EISA, 1}}}, {EISA, 1}, true},
    {"Eisa 1: Isa 0", {1, {{EISA, 1}}}, {ISA, 0}, false},
    {"Eisa 1: Isa 1", {1, {{EISA, 1}}}, {ISA, 1}, false},
    {"Isa 0 and Isa 2: Isa 2", {2, {{ISA, 0}, {ISA, 2}}}, {ISA, 2}, true},
    {"Isa 0 and Isa 2: Eisa 0", {2, {{ISA, 0}, {ISA, 2}}}, {EISA, 0}, false},
};

TEST_F(SimHardwareTest, ABoardIsReachedOnlyOnTheBusesItIsPlacedOn) {
    for (const ReachCase& c : REACH_CASES) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        sim::BOARD board = sim::IsaFamilyBoard(BASE, 0x04, 0x01);
        board.buses = c.placedOn;
        Place(board);
        // A bus that surely reaches the board: the first one it was placed on, or Isa 0 for the
        // default. The effect of the write below has to be read from here, because the bus under
        // test may not reach the board at all.
        const Bus home = c.placedOn.count == 0 ? ISA0 : Bus{c.placedOn.buses[0].interfaceType, c.placedOn.buses[0].busNumber};

        // 0x4F is what an ISA family board gives at +8 whichever page is in; 0xFF is what a port
        // gives when nothing answers.
        EXPECT_EQ(In(BASE + 8, c.access), c.reached ? 0x4F : 0xFF);
        // A write that reaches the board clears its page bit; one that does not, vanishes.
        Out(BASE + 7, 0x00, c.access);
        // The board powers up with the page bit set, so +9 gives its first vendor byte, here 0x00.
        // If the write of 0 arrived, the bit is clear and +9 gives the 0x04 the board was made
        // with.
        EXPECT_EQ(In(BASE + 9, home), c.reached ? 0x04 : 0x00);
    }
}

// --- ISA family ---

struct PageCase {
    const char* name;
    bool written;     // false: the board as it powers up
    // In the row that writes nothing this is still used, as the value +7 is expected to give at
    // power-up: 0x08, bit 3 set.
    uint8_t control;  // written to +7
    uint8_t at9, at10, at11;
};

// The rows change bit 3 and the other bits apart from each other: 0xF7 has every bit but 3 and
// leaves the vendor bytes out, 0x49 is 0100 1001 and brings them in. With the page out, +11 has no
// register behind it and reads 0xFF.
const PageCase PAGE_CASES[] = {
    {"fresh board: the page bit is set", false, 0x08, 0x11, 0x22, 0x33},
    {"control cleared", true, 0x00, 0x04, 0x01, 0xFF},
    {"bit 3 alone", true, 0x08, 0x11, 0x22, 0x33},
    {"every bit but 3", true, 0xF7, 0x04, 0x01, 0xFF},
    {"bit 3 among others", true, 0x49, 0x11, 0x22, 0x33},
};

TEST_F(SimHardwareTest, IsaFamilyControlBit3PagesTheVendorBytesIn) {
    for (const PageCase& c : PAGE_CASES) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        sim::BOARD board = sim::IsaFamilyBoard(BASE, 0x04, 0x01, 0x1B);
        // The vendor bytes differ from each other and from the 0x04 and 0x01 seen with the page
        // out, so a read shows both which page is in and which byte of it was taken.
        board.isa.vendor[0] = 0x11;
        board.isa.vendor[1] = 0x22;
        board.isa.vendor[2] = 0x33;
        Place(board);
        if (c.written) Out(BASE + 7, c.control);
        // The register reads back all the bits as written, not bit 3 alone: 0xF7 gives 0xF7.
        EXPECT_EQ(In(BASE + 7), c.control);
        EXPECT_EQ(In(BASE + 9), c.at9);
        EXPECT_EQ(In(BASE + 10), c.at10);
        EXPECT_EQ(In(BASE + 11), c.at11);
        // Reads do not move the page.
        EXPECT_EQ(In(BASE + 9), c.at9);
    }
}

TEST_F(SimHardwareTest, IsaFamilyFixedRegistersAndUndecodedPorts) {
    Place(sim::IsaFamilyBoard(BASE, 0x0E, 0x05, 0x1F));
    // Both pages are tried, since the registers at +8 and +22 and the undecoded ports must not
    // depend on the page bit.
    for (const uint32_t control : {0x00u, 0x08u}) {
        SCOPED_TRACE("control " + Hex(control));
        Out(BASE + 1, 0x00);  // taken, changes nothing
        Out(BASE + 7, control);
        EXPECT_EQ(In(BASE + 8), 0x4F);
        EXPECT_EQ(In(BASE + 22), 0x1F);
        for (uint32_t offset = 0; offset < sim::BOARD_PORT_COUNT; ++offset) {
            // Skips the control register, +8 to +11 and +22. Of these, +8 and +22 are checked just
            // above, and +9 to +11 change with the page, which the paging test covers.
            if (offset == 7 || (offset >= 8 && offset <= 11) || offset == 22) continue;
            EXPECT_EQ(In(BASE + offset), 0xFF) << "+" << offset;
        }
    }
    EXPECT_EQ(In(BASE + 32), 0xFF);  // the next board's ports
    EXPECT_EQ(In(BASE - 1), 0xFF);
}

// --- Nimble 16 ---

// The identifier 0xB7123456 two bits at a time: bank 0 holds 0xB7 = 10 11 01 11, bank 3 holds 0x56.
constexpr uint32_t NIMBLE16_ID = 0xB7123456;
// The row is the bank and the column is the read's offset divided by 8, most significant pair
// first. Bank 1 holds 0x12 = 00 01 00 10, which gives 0, 1, 0, 2.
const uint8_t NIMBLE16_PAIRS[4][4] = {{2, 3, 1, 3}, {0, 1, 0, 2}, {0, 3, 1, 0}, {1, 1, 1, 2}};

TEST_F(SimHardwareTest, Nimble16BanksGiveTheIdentifierTwoBitsPerRead) {
    Place(sim::Nimble16Board(BASE, NIMBLE16_ID));
    for (uint8_t bank = 0; bank < 4; ++bank) {
        // Offset +8 has two uses: a write selects the bank, a read gives the second pair of the
        // bank selected. The reads that follow therefore leave the bank as it is. Bank 0 at +0
        // gives 0xA8 | 2 = 0xAA.
        Out(BASE + 8, bank);
        for (uint32_t read = 0; read < 4; ++read)
            EXPECT_EQ(In(BASE + 8 * read), 0xA8 | NIMBLE16_PAIRS[bank][read]) << "bank " << int(bank) << " +" << 8 * read;
    }
}

TEST_F(SimHardwareTest, Nimble16PowersUpOutsideBank0AndSelectsWithTheLowTwoBits) {
    sim::BOARD board = sim::Nimble16Board(BASE, NIMBLE16_ID);
    // With every upper bit set, a read is 0xFC plus the pair. The low two bits given here are
    // overridden by the identifier, as 0xFC | 2 = 0xFE in bank 0 shows.
    board.nimble16.upperBits = 0xFF;  // bits 0-1 are the identifier's
    Place(board);
    // A probe that never selects bank 0 does not see the identifier's top byte.
    EXPECT_NE(In(BASE + 0), 0xFC | NIMBLE16_PAIRS[0][0]);

    struct {
        uint32_t written;
        // The bank is the written value modulo 4: 7 gives 3, 0xFE gives 2, and 0x101 gives 1. The
        // order matters, because the checks after the loop count on the last row leaving bank 1
        // selected.
        uint32_t bank;
    } const selects[] = {{4, 0}, {7, 3}, {0xFE, 2}, {0x101, 1}};
    for (const auto& s : selects) {
        Out(BASE + 8, s.written);
        EXPECT_EQ(In(BASE + 16), 0xFC | NIMBLE16_PAIRS[s.bank][2]) << "bank select " << Hex(s.written);
    }
    Out(BASE + 0, 0x00);  // not the bank select
    // Bank 1 is still selected from the loop, so +24 gives 0xFC | 2 = 0xFE. Had the write of 0 to
    // +0 selected bank 0, the pair would be 3 and the read 0xFF.
    EXPECT_EQ(In(BASE + 24), 0xFC | NIMBLE16_PAIRS[1][3]);
    for (const uint32_t offset : {1u, 7u, 9u, 17u, 31u}) EXPECT_EQ(In(BASE + offset), 0xFF) << "+" << offset;
}

// --- ISA PnP registers ---

TEST_F(SimHardwareTest, PnpSignatureGivesItsBytesInTurnOverAndOver) {
    struct {
        std::vector<uint8_t> signature;
        std::vector<uint8_t> reads;
    } const cases[] = {
        {{0x6F, 0x72}, {0x6F, 0x72, 0x6F, 0x72, 0x6F}},
        {{0x00, 0x6F, 0x72}, {0x00, 0x6F, 0x72, 0x00, 0x6F, 0x72, 0x00}},
        {{0x5A}, {0x5A, 0x5A, 0x5A}},
    };
    // Each case reads past the end of its signature, so the wrap to the first byte is seen: two
    // bytes read five times end on the first byte again. The reset per case puts the signature
    // back at its start.
    for (const auto& c : cases) {
        sim::Reset();
        sim::BOARD board = sim::IsaPnpBoard(BASE, 10);
        board.isaPnp.signatureLength = static_cast<uint32_t>(c.signature.size());
        // The copy runs before Place checks the length, so a new case has to keep to 16 bytes, the
        // longest signature that placing accepts.
        memcpy(board.isaPnp.signature, c.signature.data(), c.signature.size());
        Place(board);
        std::vector<uint8_t> reads;
        for (size_t i = 0; i < c.reads.size(); ++i) {
            reads.push_back(In(BASE + 8));
            // Reading +0 between two signature reads shows that only reads of +8 move the
            // signature on.
            EXPECT_EQ(In(BASE + 0), 0xFF);  // pacing reads move nothing
        }
        EXPECT_EQ(reads, c.reads);
    }
}

TEST_F(SimHardwareTest, PnpRegisterNumberSelectsWhatPlus2Gives) {
    // The second argument is the interrupt number, and the first row below finds it in register
    // 0x70.
    sim::BOARD board = sim::IsaPnpBoard(BASE, 0x0A);
    board.isaPnp.registers[0x10] = 0x33;
    board.isaPnp.registers[0xFF] = 0x44;
    Place(board);
    struct {
        uint32_t written;
        uint8_t read;
    } const selects[] = {{0x70, 0x0A}, {0x10, 0x33}, {0xFF, 0x44}, {0x170, 0x0A}, {0x71, 0x00}};
    // Only the low byte of the number counts, so 0x170 selects 0x70 again and gives 0x0A. Register
    // 0x71 was not set and gives 0.
    for (const auto& s : selects) {
        Out(BASE + 1, s.written);
        EXPECT_EQ(In(BASE + 2), s.read) << "register " << Hex(s.written);
        // The register number stays selected after a read and does not step on, so a second read
        // gives the same byte.
        EXPECT_EQ(In(BASE + 2), s.read) << "read again";
    }
}

struct ControlCase {
    uint32_t wiring;
    uint8_t written;
    uint8_t read;
};

// Bits 3-7 are the board's own (0xA8 here), bits 0 and 2 as written, bit 1 the level of the data line.
const ControlCase CONTROL_CASES[] = {
    {sim::EEPROM_NONE, 0x00, 0xAA},  // released: the pull-up holds the line high
    {sim::EEPROM_NONE, 0x01, 0xAB},
    {sim::EEPROM_NONE, 0x02, 0xAA},  // a data bit without the drive bit drives nothing
    {sim::EEPROM_NONE, 0x04, 0xAC},  // driven low
    {sim::EEPROM_NONE, 0x06, 0xAE},  // driven high
    {sim::EEPROM_NONE, 0x50, 0xAA},
    {sim::EEPROM_NONE, 0xFF, 0xAF},
    {sim::EEPROM_NONE, 0xF9, 0xAB},
    {sim::EEPROM_DATA_STUCK_LOW, 0x00, 0xA8},
    {sim::EEPROM_DATA_STUCK_LOW, 0x03, 0xA9},
    {sim::EEPROM_DATA_STUCK_LOW, 0x06, 0xAC},
    {sim::EEPROM_FITTED, 0x00, 0xAA},
    {sim::EEPROM_FITTED, 0x57, 0xAF},
};

// What is read is 0xA8, plus bits 0 and 2 of what was written, plus the line's level in bit 1.
// Writing 0xFF gives 0xA8 | 0x05 | 0x02 = 0xAF; writing 0x06 with the line stuck low gives 0xA8 |
// 0x04 = 0xAC, the high drive lost.
TEST_F(SimHardwareTest, PnpControlRegisterKeepsItsUpperBitsAndReadsTheDataLine) {
    for (const ControlCase& c : CONTROL_CASES) {
        SCOPED_TRACE("wiring " + std::to_string(c.wiring) + ", written " + Hex(c.written));
        sim::Reset();
        sim::BOARD board = sim::IsaPnpBoard(BASE, 10);
        board.isaPnp.controlKeptBits = 0xA8;
        board.isaPnp.eeprom.wiring = c.wiring;
        Place(board);
        Out(BASE + 4, c.written);
        EXPECT_EQ(In(BASE + 4), c.read);
        EXPECT_EQ(In(BASE + 4), c.read);
    }
}

// --- Claimed port ranges ---

struct ClaimCase {
    uint32_t interfaceType, busNumber, port, length;
    uint32_t result;
};

// 0x300 to 0x31F claimed on Isa 0 and Eisa 0; a board sits at 0x340 without claiming its ports.
const ClaimCase CLAIM_CASES[] = {
    {ISA, 0, 0x300, 32, sim::HW_PORTS_IN_USE},  {EISA, 0, 0x300, 32, sim::HW_PORTS_IN_USE},
    {ISA, 0, 0x31F, 1, sim::HW_PORTS_IN_USE},   {ISA, 0, 0x2E1, 32, sim::HW_PORTS_IN_USE},
    {ISA, 0, 0x310, 4, sim::HW_PORTS_IN_USE},   {ISA, 0, 0x200, 0x200, sim::HW_PORTS_IN_USE},
    {ISA, 0, 0x2E0, 32, OK},                    {ISA, 0, 0x320, 32, OK},
    {ISA, 0, 0x310, 0, OK},                     {ISA, 1, 0x300, 32, OK},
    {EISA, 1, 0x300, 32, OK},                   {PCI, 0, 0x300, 32, OK},
    {ISA, 0, 0x340, 32, OK},                    {MCA, 0, 0x500, 32, sim::HW_PORTS_IN_USE},
    {MCA, 0, 0x300, 32, OK},                    {ISA, 0, 0x500, 32, OK},
};

// A check is in use when its range shares at least one port with a claim on the same bus. From
// 0x2E1, 32 ports end on 0x300 and meet the claim; from 0x2E0 they end on 0x2FF and do not. A
// length of 0 covers no port and is free even inside a claim.
TEST_F(SimHardwareTest, CheckPortUsageAnswersInUseWhereARangeIsClaimedOnThatBus) {
    // The empty bus set has the same meaning as for a board: the claim holds on Isa 0 and Eisa 0,
    // and not on bus 1 or PCI.
    ASSERT_EQ(sim::ClaimPorts(sim::BUS_SET{}, 0x300, 32), nullptr);
    ASSERT_EQ(sim::ClaimPorts(sim::OneBus(MCA, 0), 0x500, 8), nullptr);
    Place(sim::IsaFamilyBoard(0x340, 0x04, 0x01));
    for (const ClaimCase& c : CLAIM_CASES)
        EXPECT_EQ(sim::CheckPortUsage(c.interfaceType, c.busNumber, c.port, c.length), c.result)
            << c.interfaceType << "/" << c.busNumber << " " << Hex(c.port) << " length " << c.length;
}

// --- Faults ---

// One script of calls on an ISA-family board at BASE; each case says which calls fail ('x') and which
// succeed ('o'), and what the reads of +9 give: the board-type byte once the write of 0 to +7 took effect.
struct FaultCase {
    const char* name;
    // A plain function pointer, so the lambdas capture nothing. It is called after the board is
    // placed and touched, because a fault's count starts when it is armed.
    void (*arrange)();
    // The script's calls in order: check 32 ports from the base, read +8, write 0 to +7, read +9,
    // check +8, read +10, write 8 to +7, read +9. Reads are thus the second, fourth, sixth and
    // eighth letters.
    const char* outcome;  // one letter per call of the script
    // The first read of +9 has three outcomes: 0x04 when the write before it cleared the page bit,
    // 0x00, the vendor byte, when that write failed, and the failed-read byte when the read itself
    // failed.
    uint8_t firstPlus9;
};

// A port fault goes by the port a call names and not by the range it covers. With +8 failing, the
// check of one port at +8 fails, but the check of 32 ports from the base passes although +8 lies
// inside it.
const FaultCase FAULT_CASES[] = {
    {"no fault", [] {}, "oooooooo", 0x04},
    {"the next read", [] { sim::FailNthHardwareCall(CallKind::READ_PORT, 1); }, "oxoooooo", 0x04},
    {"the second read", [] { sim::FailNthHardwareCall(CallKind::READ_PORT, 2); }, "oooxoooo", sim::HW_FAILED_READ_BYTE},
    {"the second check", [] { sim::FailNthHardwareCall(CallKind::CHECK_PORTS, 2); }, "ooooxooo", 0x04},
    {"the second write", [] { sim::FailNthHardwareCall(CallKind::WRITE_PORT, 2); }, "ooooooxo", 0x04},
    {"the second read and every later one", [] { sim::FailFromNthHardwareCall(CallKind::READ_PORT, 2); }, "oooxoxox",
     sim::HW_FAILED_READ_BYTE},
    {"every read, a countdown replaced", [] {
         sim::FailFromNthHardwareCall(CallKind::READ_PORT, 3);
         // Arming the same kind again replaces the countdown: the reads fail from the first on,
         // not from the third.
         sim::FailFromNthHardwareCall(CallKind::READ_PORT, 1);
     }, "oxoxoxox", sim::HW_FAILED_READ_BYTE},
    {"a burst of two reads from the second, then the reads pass", [] { sim::FailHardwareCallBurst(CallKind::READ_PORT, 2, 2); },
     "oooxoxoo", sim::HW_FAILED_READ_BYTE},
    {"a burst of one is the nth alone", [] { sim::FailHardwareCallBurst(CallKind::READ_PORT, 1, 1); }, "oxoooooo", 0x04},
    {"a burst longer than the reads left", [] { sim::FailHardwareCallBurst(CallKind::READ_PORT, 3, 10); }, "oooooxox", 0x04},
    {"a burst replaced by a later countdown", [] {
         sim::FailHardwareCallBurst(CallKind::READ_PORT, 1, 4);
         // The later countdown takes the whole burst away: reads one to three pass, and only the
         // fourth fails, the script's eighth call.
         sim::FailNthHardwareCall(CallKind::READ_PORT, 4);
     }, "ooooooox", 0x04},
    {"every write", [] { sim::FailEveryHardwareCall(CallKind::WRITE_PORT); }, "ooxoooxo", 0x00},
    {"every read, and the first read besides", [] {
         sim::FailEveryHardwareCall(CallKind::READ_PORT);
         // The two kinds of fault exist side by side: after this countdown is used up on the first
         // read, the standing fault still fails the other three.
         sim::FailNthHardwareCall(CallKind::READ_PORT, 1);
     }, "oxoxoxox", sim::HW_FAILED_READ_BYTE},
    {"every check", [] { sim::FailEveryHardwareCall(CallKind::CHECK_PORTS); }, "xoooxooo", 0x04},
    {"port +8", [] { sim::FailPort(BASE + 8); }, "oxooxooo", 0x04},
    {"the base port", [] { sim::FailPort(BASE); }, "xooooooo", 0x04},
    {"port +7", [] { sim::FailPort(BASE + 7); }, "ooxoooxo", 0x00},
    {"port +9", [] { sim::FailPort(BASE + 9); }, "oooxooox", sim::HW_FAILED_READ_BYTE},
    {"a read of PCI", [] { sim::FailEveryHardwareCall(CallKind::READ_PCI); }, "oooooooo", 0x04},
};

TEST_F(SimHardwareTest, FaultsFailTheCallsTheyNameAndNoOthers) {
    for (const FaultCase& c : FAULT_CASES) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        Place(sim::IsaFamilyBoard(BASE, 0x04, 0x01));
        In(BASE + 8);  // calls before the fault is armed do not count towards it
        Out(BASE + 1, 0);
        c.arrange();
        uint8_t plus9 = 0;
        uint8_t plus8 = 0;
        uint8_t scratch = 0;
        // The elements of a braced list are evaluated from left to right, so the calls run in the
        // order written. The outcome strings and the countdowns depend on that.
        const uint32_t results[] = {
            sim::CheckPortUsage(ISA, 0, BASE, 32),
            sim::ReadPortUchar(ISA, 0, BASE + 8, &plus8),
            sim::WritePortUchar(ISA, 0, BASE + 7, 0x00),
            sim::ReadPortUchar(ISA, 0, BASE + 9, &plus9),
            sim::CheckPortUsage(ISA, 0, BASE + 8, 1),
            sim::ReadPortUchar(ISA, 0, BASE + 10, &scratch),
            sim::WritePortUchar(ISA, 0, BASE + 7, 0x08),
            sim::ReadPortUchar(ISA, 0, BASE + 9, &scratch),
        };
        std::string outcome;
        for (const uint32_t result : results) {
            EXPECT_TRUE(result == OK || result == sim::HW_CALL_FAILED) << result;
            outcome += result == OK ? 'o' : 'x';
        }
        EXPECT_EQ(outcome, c.outcome);
        // Every call that failed is counted as a fault that fired, of its own kind.
        const int fired = sim::HardwareFaultsFired(CallKind::CHECK_PORTS) + sim::HardwareFaultsFired(CallKind::READ_PORT) +
                          sim::HardwareFaultsFired(CallKind::WRITE_PORT) + sim::HardwareFaultsFired(CallKind::READ_PCI);
        EXPECT_EQ(fired, std::count(outcome.begin(), outcome.end(), 'x'));
        // Letters 1, 3, 5 and 7, counted from 0, are the reads. A new call in the script shifts
        // these positions and every outcome string in the table.
        EXPECT_EQ(sim::HardwareFaultsFired(CallKind::READ_PORT),
                  (outcome[1] == 'x') + (outcome[3] == 'x') + (outcome[5] == 'x') + (outcome[7] == 'x'));
        // The byte started as 0, so this shows that a failed read does write to the caller's byte,
        // and does not leave it as it was.
        EXPECT_EQ(plus8, results[1] == OK ? 0x4F : sim::HW_FAILED_READ_BYTE);
        EXPECT_EQ(plus9, c.firstPlus9);
    }
}

TEST_F(SimHardwareTest, AFailedReadLeavesTheBoardAsItWas) {
    Place(sim::IsaPnpBoard(BASE, 10));
    // The fault has to strike before the board sees the read. If the board were asked first, the
    // signature would step on and the next good read would give 0x72 in place of 0x6F.
    sim::FailNthHardwareCall(CallKind::READ_PORT, 1);
    uint8_t byte = 0;
    EXPECT_EQ(sim::ReadPortUchar(ISA, 0, BASE + 8, &byte), sim::HW_CALL_FAILED);
    EXPECT_EQ(byte, sim::HW_FAILED_READ_BYTE);
    EXPECT_EQ(In(BASE + 8), 0x6F);  // the signature did not move on
    EXPECT_EQ(In(BASE + 8), 0x72);
}

TEST_F(SimHardwareTest, AFailedCheckFailsWhereThePortsAreClaimedToo) {
    ASSERT_EQ(sim::ClaimPorts(sim::BUS_SET{}, BASE, 32), nullptr);
    sim::FailNthHardwareCall(CallKind::CHECK_PORTS, 1);
    // The fault wins over the claim. It covers one call only, so the same check made again finds
    // the claimed ports.
    EXPECT_EQ(sim::CheckPortUsage(ISA, 0, BASE, 32), sim::HW_CALL_FAILED);
    EXPECT_EQ(sim::CheckPortUsage(ISA, 0, BASE, 32), sim::HW_PORTS_IN_USE);
}

// --- Counts and the log ---

std::string Describe(const PlatformCall& a) {
    // Turning a call into text lets whole logs be compared as lists of strings, and a mismatch
    // prints both sides in readable form.
    return std::string(CallKindName(a.kind)) + " " + std::to_string(a.interfaceType) + "/" +
           std::to_string(a.bus) + " " + Hex(a.port) + " value " + Hex(a.value) + " length " +
           std::to_string(a.length) + " -> " + Hex(a.result);
}

// A hardware call as the log holds it.
std::string Describe(CallKind call, uint32_t interfaceType, uint32_t bus, uint32_t port, uint32_t value, uint32_t length,
                     uint32_t result) {
    // Goes through HardwareCall, so an expected entry is laid out by the same function that says
    // which argument belongs in which field of a call.
    return Describe(HardwareCall(call, interfaceType, bus, port, value, length, result));
}

TEST_F(SimHardwareTest, EveryCallIsCountedAndLoggedInOrder) {
    Place(sim::IsaFamilyBoard(BASE, 0x04, 0x01));
    ASSERT_EQ(sim::PlacePciDevice(2, 3, 0x1D5C, 1), nullptr);
    sim::FailPort(BASE + 9);
    uint8_t byte = 0;
    uint8_t header[8];
    sim::CheckPortUsage(ISA, 0, BASE, 32);
    sim::ReadPortUchar(EISA, 0, BASE + 8, &byte);
    // Sent to Isa 1, where the board is not placed: the call still succeeds, and it is logged and
    // counted like one that reaches the board.
    sim::WritePortUchar(ISA, 1, BASE + 7, 0x1234);
    sim::ReadPortUchar(ISA, 0, BASE + 9, &byte);
    sim::ReadPciSlotInformation(2, 3, 4, sizeof header, header);
    // A port number past 0xFFFF is read as an empty port, with 0xFF and no error, and it has a
    // count of its own.
    sim::ReadPortUchar(ISA, 0, 0x12345, &byte);

    // What the value field holds depends on the kind of call. A check repeats its length there, a
    // write keeps all of 0x1234 and not just the low byte, a failed read has the failed byte, and
    // a PCI read has the offset, with the slot number in the port field.
    const std::vector<std::string> expected = {
        Describe(CallKind::CHECK_PORTS, ISA, 0, BASE, 32, 32, OK),
        Describe(CallKind::READ_PORT, EISA, 0, BASE + 8, 0x4F, 1, OK),
        Describe(CallKind::WRITE_PORT, ISA, 1, BASE + 7, 0x1234, 1, OK),
        Describe(CallKind::READ_PORT, ISA, 0, BASE + 9, sim::HW_FAILED_READ_BYTE, 1, sim::HW_CALL_FAILED),
        Describe(CallKind::READ_PCI, PCI, 2, 3, 4, 8, OK),
        Describe(CallKind::READ_PORT, ISA, 0, 0x12345, 0xFF, 1, OK),
    };
    std::vector<std::string> log;
    for (uint32_t i = 0; i < sim::AccessLogSize(); ++i) log.push_back(Describe(sim::AccessLogEntry(i)));
    EXPECT_EQ(log, expected);

    EXPECT_EQ(sim::HardwareCallCount(CallKind::CHECK_PORTS), 1);
    EXPECT_EQ(sim::HardwareCallCount(CallKind::READ_PORT), 3);
    EXPECT_EQ(sim::HardwareCallCount(CallKind::WRITE_PORT), 1);
    EXPECT_EQ(sim::HardwareCallCount(CallKind::READ_PCI), 1);
    EXPECT_EQ(sim::PortCallCount(CallKind::READ_PORT, BASE + 8), 1);
    EXPECT_EQ(sim::PortCallCount(CallKind::READ_PORT, BASE + 9), 1);  // failed calls count too
    EXPECT_EQ(sim::PortCallCount(CallKind::READ_PORT, BASE + 7), 0);
    EXPECT_EQ(sim::PortCallCount(CallKind::WRITE_PORT, BASE + 7), 1);
    EXPECT_EQ(sim::PortCallCount(CallKind::CHECK_PORTS, BASE), 1);
    // For a PCI read the port that is counted is the slot number, 3 here.
    EXPECT_EQ(sim::PortCallCount(CallKind::READ_PCI, 3), 1);
    EXPECT_EQ(sim::PortCallCount(CallKind::READ_PORT, 0x12345), 1);
    // The platform's counters are the hardware's.
    EXPECT_EQ(sim::CallCount(CallKind::READ_PORT), 3);
    EXPECT_EQ(sim::CallCount(CallKind::READ_PCI), 1);

    // Resetting the hardware alone empties the log and sets the counters to zero, that of the port
    // past 0xFFFF included.
    sim::ResetHardware();
    EXPECT_EQ(sim::AccessLogSize(), 0u);
    EXPECT_EQ(sim::HardwareCallCount(CallKind::READ_PORT), 0);
    EXPECT_EQ(sim::PortCallCount(CallKind::READ_PORT, BASE + 8), 0);
    EXPECT_EQ(sim::PortCallCount(CallKind::READ_PORT, 0x12345), 0);
}

TEST_F(SimHardwareTest, CountingGoesOnWithTheLogOff) {
    sim::SetAccessLogging(false);
    uint8_t byte = 0;
    for (int i = 0; i < 5; ++i) sim::ReadPortUchar(ISA, 0, BASE, &byte);
    // The log's size and the count are taken while logging is still off, and checked after it is
    // on again.
    const uint32_t logged = sim::AccessLogSize();
    const int counted = sim::PortCallCount(CallKind::READ_PORT, BASE);
    sim::SetAccessLogging(true);
    EXPECT_EQ(logged, 0u);
    EXPECT_EQ(counted, 5);
    sim::ReadPortUchar(ISA, 0, BASE, &byte);
    // One entry and not six: calls made while logging was off are not added afterwards.
    EXPECT_EQ(sim::AccessLogSize(), 1u);
}

// --- PCI configuration space ---

std::vector<uint8_t> ReadSlot(uint32_t bus, uint32_t slot, uint32_t offset, uint32_t length, uint32_t result = OK) {
    // The filler is neither the 0x00 of unused configuration bytes nor the 0xFF of an empty slot,
    // so a byte the call did not write shows up in the comparison.
    std::vector<uint8_t> bytes(length, 0xCD);
    EXPECT_EQ(sim::ReadPciSlotInformation(bus, slot, offset, length, bytes.data()), result);
    return bytes;
}

TEST_F(SimHardwareTest, PciSlotsGiveTheirIdentifiersLittleEndianAndEmptySlotsAllOnes) {
    ASSERT_EQ(sim::PlacePciDevice(0, 5, 0x1D5C, 0x0002), nullptr);
    ASSERT_EQ(sim::PlacePciDevice(1, 5, 0x8086, 0x1229), nullptr);
    const std::vector<uint8_t> ones(8, 0xFF);
    struct {
        uint32_t bus, slot, offset, length;
        std::vector<uint8_t> bytes;
    } const cases[] = {
        {0, 5, 0, 4, {0x5C, 0x1D, 0x02, 0x00}},
        {0, 5, 2, 2, {0x02, 0x00}},
        {0, 5, 1, 8, {0x1D, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {0, 5, 252, 8, {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0, 5, 0xFFFFFFFC, 8, ones},
        {1, 5, 0, 4, {0x86, 0x80, 0x29, 0x12}},
        {0, 4, 0, 8, ones},
        {2, 5, 0, 8, ones},
        {0, 32, 0, 8, ones},
        {0, 37, 0, 8, ones},  // slot numbers past 31 do not wrap onto slot 5
    };
    // Configuration space ends at 256 bytes: a read of 8 from offset 252 gives four zeros and then
    // four 0xFF. Offset 0xFFFFFFFC plus 8 would wrap round to 4 in 32 bits, and has to read as all
    // ones and not as the start of the header.
    for (const auto& c : cases)
        EXPECT_EQ(ReadSlot(c.bus, c.slot, c.offset, c.length), c.bytes)
            << "bus " << c.bus << " slot " << c.slot << " offset " << c.offset;

    const std::vector<uint8_t> header = ReadSlot(0, 5, 0, 64);
    EXPECT_EQ(std::vector<uint8_t>(header.begin() + 4, header.end()), std::vector<uint8_t>(60, 0x00));
    // A read of no bytes succeeds.
    EXPECT_EQ(ReadSlot(0, 5, 0, 0), std::vector<uint8_t>{});
}

TEST_F(SimHardwareTest, AFailedPciReadFillsTheBufferWithTheFailedByte) {
    ASSERT_EQ(sim::PlacePciDevice(0, 5, 0x1D5C, 0x0001), nullptr);
    sim::FailNthHardwareCall(CallKind::READ_PCI, 1);
    // All four bytes asked for are overwritten, not only the first. The fault is then used up, and
    // the next read gives the device's vendor number, low byte first.
    EXPECT_EQ(ReadSlot(0, 5, 0, 4, sim::HW_CALL_FAILED), std::vector<uint8_t>(4, sim::HW_FAILED_READ_BYTE));
    EXPECT_EQ(ReadSlot(0, 5, 0, 2), (std::vector<uint8_t>{0x5C, 0x1D}));
}

// --- Set-ups refused when placed ---

struct RefusedBoard {
    const char* name;
    // Also used for the accepted boards. The board is built when the test calls this, so each row
    // starts from a fresh one and changes a single thing.
    sim::BOARD (*make)();
};

// The two base addresses test different sums. 0xFFF0 plus 32 ports runs past 0xFFFF, while
// 0xFFFFFFF0 plus 32 wraps to 0x10 in 32 bits and would look like a low address to a check that
// only compares the end.
const RefusedBoard REFUSED_BOARDS[] = {
    {"no kind", [] { sim::BOARD b = sim::IsaFamilyBoard(BASE, 4, 1); b.kind = 0; return b; }},
    {"unknown kind", [] { sim::BOARD b = sim::IsaFamilyBoard(BASE, 4, 1); b.kind = 4; return b; }},
    {"five buses", [] { sim::BOARD b = sim::IsaFamilyBoard(BASE, 4, 1); b.buses.count = 5; return b; }},
    {"ports past 0xFFFF", [] { return sim::IsaFamilyBoard(0xFFF0, 4, 1); }},
    {"base far past the port space", [] { return sim::Nimble16Board(0xFFFFFFF0, 0xB7000001); }},
    {"empty signature", [] { sim::BOARD b = sim::IsaPnpBoard(BASE, 10); b.isaPnp.signatureLength = 0; return b; }},
    {"signature of 17", [] { sim::BOARD b = sim::IsaPnpBoard(BASE, 10); b.isaPnp.signatureLength = 17; return b; }},
    {"absurd acknowledge delay", [] { sim::BOARD b = sim::IsaPnpBoard(BASE, 10); b.isaPnp.eeprom.ackDelay = 100001; return b; }},
    {"unknown wiring", [] { sim::BOARD b = sim::IsaPnpBoard(BASE, 10); b.isaPnp.eeprom.wiring = 3; return b; }},
    {"device address in read form", [] { sim::BOARD b = sim::IsaPnpBoard(BASE, 10); b.isaPnp.eeprom.deviceAddress = 0xA1; return b; }},
};

// These sit just inside the limits that the table above breaks: 0xFFE0 + 31 is 0xFFFF, the
// signature has 16 bytes and not 17, the delay is 100000 and not 100001. A device address must
// have bit 0 clear, since that bit tells a read from a write: 0xAE passes, 0xA1 does not.
const RefusedBoard ACCEPTED_BOARDS[] = {
    {"last ports of the space", [] { return sim::IsaFamilyBoard(0xFFE0, 4, 1); }},
    {"four buses", [] { sim::BOARD b = sim::IsaFamilyBoard(BASE, 4, 1); b.buses = {4, {{ISA, 0}, {ISA, 1}, {EISA, 0}, {EISA, 1}}}; return b; }},
    {"signature of 16", [] { sim::BOARD b = sim::IsaPnpBoard(BASE, 10); b.isaPnp.signatureLength = 16; return b; }},
    {"longest acknowledge delay", [] { sim::BOARD b = sim::IsaPnpBoard(BASE, 10); b.isaPnp.eeprom.ackDelay = 100000; return b; }},
    {"no EEPROM", [] { sim::BOARD b = sim::IsaPnpBoard(BASE, 10); b.isaPnp.eeprom.wiring = sim::EEPROM_NONE; return b; }},
    {"another device address", [] { sim::BOARD b = sim::IsaPnpBoard(BASE, 10); b.isaPnp.eeprom.deviceAddress = 0xAE; return b; }},
};

TEST_F(SimHardwareTest, BadSetUpsAreRefusedWhenPlacedAndPlaceNothing) {
    for (const RefusedBoard& c : REFUSED_BOARDS) {
        sim::Reset();
        const sim::BOARD board = c.make();
        const char* wrong = sim::PlaceBoard(board);
        EXPECT_NE(wrong, nullptr) << c.name;
        if (wrong != nullptr) { EXPECT_GT(strlen(wrong), 0u) << c.name; }
        // A refused board must leave nothing behind, so all its ports have to read as empty. For
        // the base near the top of 32 bits the sum wraps to low port numbers, which are empty as
        // well.
        for (uint32_t offset = 0; offset < sim::BOARD_PORT_COUNT; ++offset)
            EXPECT_EQ(In(board.base + offset), 0xFF) << c.name << " +" << offset;
    }
    for (const RefusedBoard& c : ACCEPTED_BOARDS) {
        sim::Reset();
        EXPECT_EQ(sim::PlaceBoard(c.make()), nullptr) << c.name;
    }
}

TEST_F(SimHardwareTest, BoardsThatShareABusMustNotOverlap) {
    struct {
        uint32_t base;
        sim::BUS_SET buses;
        bool placed;
    } const cases[] = {
        {BASE + 16, {}, false},
        {BASE - 31, {}, false},
        {BASE, {}, false},
        {BASE + 32, {}, true},
        {BASE - 32, {}, true},
        {BASE + 16, {1, {{ISA, 1}}}, true},
        {BASE + 16, {1, {{EISA, 0}}}, false},
        {BASE + 16, {2, {{ISA, 1}, {ISA, 0}}}, false},
    };
    // The first board holds 0x300 to 0x31F. A second at BASE - 31 would end on 0x300 and is
    // refused, while one at BASE - 32 ends on 0x2FF and fits. One common bus is enough for a
    // clash: Isa 1 alone is free, Isa 1 with Isa 0 is not.
    for (const auto& c : cases) {
        sim::Reset();
        Place(sim::IsaFamilyBoard(BASE, 4, 1));
        sim::BOARD second = sim::Nimble16Board(c.base, NIMBLE16_ID);
        second.buses = c.buses;
        EXPECT_EQ(sim::PlaceBoard(second) == nullptr, c.placed) << Hex(c.base) << " on " << c.buses.count << " buses";
        EXPECT_EQ(In(BASE + 8), 0x4F);  // the first board answers as before
    }
}

TEST_F(SimHardwareTest, BadClaimsAndPciDevicesAreRefused) {
    EXPECT_NE(sim::ClaimPorts(sim::BUS_SET{}, BASE, 0), nullptr);
    EXPECT_NE(sim::ClaimPorts(sim::BUS_SET{}, 0xFFFF, 2), nullptr);
    EXPECT_NE(sim::ClaimPorts(sim::BUS_SET{5, {}}, BASE, 32), nullptr);
    // The whole port space is free, so none of the refused claims left a range behind. This has to
    // come before the next line, whose claim of the last port succeeds.
    EXPECT_EQ(sim::CheckPortUsage(ISA, 0, 0, 0x10000), OK);
    EXPECT_EQ(sim::ClaimPorts(sim::BUS_SET{}, 0xFFFF, 1), nullptr);

    EXPECT_NE(sim::PlacePciDevice(0, 32, 0x1D5C, 1), nullptr);
    EXPECT_NE(sim::PlacePciDevice(256, 0, 0x1D5C, 1), nullptr);
    // Vendor number 0xFFFF is refused because an empty slot reads as all ones, and such a device
    // could not be told from no device.
    EXPECT_NE(sim::PlacePciDevice(0, 0, 0xFFFF, 1), nullptr);
    EXPECT_EQ(sim::PlacePciDevice(0, 31, 0x1D5C, 1), nullptr);
    EXPECT_NE(sim::PlacePciDevice(0, 31, 0x1D5C, 2), nullptr);
    EXPECT_EQ(ReadSlot(0, 31, 2, 2), (std::vector<uint8_t>{0x01, 0x00}));  // the first stays
}

// --- The platform seam ---

struct LookUpCase {
    bool loaded, withPciEntryPoint;
    const char* module;
    // When the module is not to be found, procFound is not looked at: the test goes on to the next
    // row before any entry point is asked for.
    bool moduleFound, procFound;
};

// Module names match in any case and with or without the .dll ending, but only as a whole:
// NETDTECT2 and the empty name find nothing. A library loaded without the PCI entry point still
// gives a module handle.
const LookUpCase LOOK_UP_CASES[] = {
    {true, true, "NETDTECT", true, true},      {true, true, "netdtect", true, true},
    {true, true, "NetDtect.dll", true, true},  {true, true, "NETDTECT.DLL", true, true},
    {true, true, "NETDTECT2", false, false},   {true, true, "", false, false},
    {true, true, "ADVAPI32", false, false},    {true, false, "NETDTECT", true, false},
    {false, true, "NETDTECT", false, false},   {false, false, "NETDTECT", false, false},
};

TEST_F(SimHardwareTest, TheDetectionLibraryIsFoundWhileItIsLoaded) {
    for (const LookUpCase& c : LOOK_UP_CASES) {
        SCOPED_TRACE(std::string(c.module) + (c.loaded ? " loaded" : " not loaded") + (c.withPciEntryPoint ? " with PCI" : ""));
        sim::Reset();
        sim::SetDetectionLibrary(c.loaded, c.withPciEntryPoint);
        const PLATFORM_MODULE module = PlatformGetModuleHandle(c.module);
        EXPECT_EQ(module != 0, c.moduleFound);
        if (module == 0) continue;
        EXPECT_EQ(PlatformGetProcAddress(module, "DetectReadPciSlotInformation") != nullptr, c.procFound);
        EXPECT_EQ(PlatformGetProcAddress(module, "detectreadpcislotinformation"), nullptr);  // export names keep their case
        EXPECT_EQ(PlatformGetProcAddress(module, "DetectReadPortUchar"), nullptr);
        // A handle that is not the library's own finds no entry point, even for the right name.
        EXPECT_EQ(PlatformGetProcAddress(module + 1, "DetectReadPciSlotInformation"), nullptr);
    }
}

TEST_F(SimHardwareTest, TheEntryPointFoundReadsPciSpace) {
    ASSERT_EQ(sim::PlacePciDevice(0, 2, 0x1D5C, 0x0004), nullptr);
    const PLATFORM_PROC entry = PlatformGetProcAddress(PlatformGetModuleHandle("NETDTECT"), "DetectReadPciSlotInformation");
    ASSERT_NE(entry, nullptr);
    uint8_t header[4] = {};
    // The lookup gives a general function pointer, which has to be cast back to the reader's type
    // before the call. A call through it is counted as a PCI read like a direct one.
    EXPECT_EQ(reinterpret_cast<PCI_SLOT_READER>(entry)(0, 2, 0, sizeof header, header), OK);
    EXPECT_EQ(std::vector<uint8_t>(header, header + 4), (std::vector<uint8_t>{0x5C, 0x1D, 0x04, 0x00}));
    EXPECT_EQ(sim::CallCount(CallKind::FIND_MODULE), 1);
    EXPECT_EQ(sim::CallCount(CallKind::FIND_PROC), 1);
    EXPECT_EQ(sim::CallCount(CallKind::READ_PCI), 1);
}

TEST_F(SimHardwareTest, LookUpsAndHardwareCallsFailOnDemandThroughThePlatformFaults) {
    sim::FailNthCall(CallKind::FIND_MODULE, 1);
    EXPECT_EQ(PlatformGetModuleHandle("NETDTECT"), 0u);
    const PLATFORM_MODULE module = PlatformGetModuleHandle("NETDTECT");
    EXPECT_NE(module, 0u);
    sim::FailNthCall(CallKind::FIND_PROC, 1);
    EXPECT_EQ(PlatformGetProcAddress(module, "DetectReadPciSlotInformation"), nullptr);
    EXPECT_NE(PlatformGetProcAddress(module, "DetectReadPciSlotInformation"), nullptr);

    Place(sim::IsaFamilyBoard(BASE, 4, 1));
    uint8_t byte = 0;
    // The count starts here: the first read after this passes and the second fails. The platform's
    // faults work on the hardware kinds too, with the same failure result as the hardware's own.
    sim::FailNthCall(CallKind::READ_PORT, 2);
    EXPECT_EQ(PlatformReadPortUchar(ISA, 0, BASE + 8, &byte), OK);
    EXPECT_EQ(byte, 0x4F);
    EXPECT_EQ(PlatformReadPortUchar(ISA, 0, BASE + 8, &byte), sim::HW_CALL_FAILED);
    sim::FailEveryCall(CallKind::WRITE_PORT);
    EXPECT_EQ(PlatformWritePortUchar(ISA, 0, BASE + 7, 0), sim::HW_CALL_FAILED);
    sim::FailEveryCall(CallKind::CHECK_PORTS);
    EXPECT_EQ(PlatformCheckPortUsage(ISA, 0, BASE, 32), sim::HW_CALL_FAILED);
    // The check that failed is counted, as the calls that succeed are.
    EXPECT_EQ(sim::CallCount(CallKind::CHECK_PORTS), 1);
}

TEST_F(SimHardwareTest, ResetForgetsTheHardwareAndLoadsTheLibraryAgain) {
    Place(sim::IsaFamilyBoard(BASE, 4, 1));
    ASSERT_EQ(sim::ClaimPorts(sim::BUS_SET{}, 0x200, 32), nullptr);
    ASSERT_EQ(sim::PlacePciDevice(0, 1, 0x1D5C, 1), nullptr);
    sim::FailEveryCall(CallKind::READ_PORT);
    sim::SetDetectionLibrary(false, false);
    sim::Reset();
    // In expects the read to succeed, so this one line shows that both the board and the fault on
    // every read are gone.
    EXPECT_EQ(In(BASE + 8), 0xFF);
    EXPECT_EQ(sim::CheckPortUsage(ISA, 0, 0x200, 32), OK);
    EXPECT_EQ(ReadSlot(0, 1, 0, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
    EXPECT_NE(PlatformGetProcAddress(PlatformGetModuleHandle("NETDTECT"), "DetectReadPciSlotInformation"), nullptr);
}

// Each kind is named for the call it counts: the fault sweep's messages and the machine profiles' [[fault]]
// entries name calls so.
TEST_F(SimHardwareTest, EveryCallKindIsNamedForItsCall) {
    const std::pair<CallKind, const char*> names[] = {
        {CallKind::MALLOC, "malloc"},           {CallKind::REG_OPEN, "open"},
        {CallKind::REG_ENUM, "enum"},           {CallKind::REG_QUERY, "query"},
        {CallKind::REG_CLOSE, "close"},         {CallKind::FORMAT, "format"},
        {CallKind::FIND_MODULE, "find module"}, {CallKind::FIND_PROC, "find proc"},
        {CallKind::CHECK_PORTS, "check ports"}, {CallKind::READ_PORT, "read port"},
        {CallKind::WRITE_PORT, "write port"},   {CallKind::READ_PCI, "read PCI"},
    };
    // A kind added to the enumeration stops the build here until it has its row in the table.
    static_assert(std::size(names) == CALL_KINDS, "every kind of call is named here");
    for (const auto& [kind, name] : names) EXPECT_STREQ(CallKindName(kind), name) << kind;
    // The number one past the last kind has a name as well, and does not run off the end of the
    // names.
    EXPECT_STREQ(CallKindName(static_cast<CallKind>(CALL_KINDS)), "no call");
}

// The detection library's calls are the last four kinds, numbered among themselves for the hardware's
// counts and faults; every other kind is none of them.
TEST_F(SimHardwareTest, TheHardwareCallsAreTheLastFourKinds) {
    const CallKind hardware[] = {CallKind::CHECK_PORTS, CallKind::READ_PORT, CallKind::WRITE_PORT, CallKind::READ_PCI};
    static_assert(std::size(hardware) == HARDWARE_CALL_KINDS);
    for (uint32_t index = 0; index < HARDWARE_CALL_KINDS; ++index) {
        EXPECT_EQ(HardwareKind(index), hardware[index]) << index;
        EXPECT_EQ(HardwareIndex(hardware[index]), index) << index;
        EXPECT_TRUE(IsHardwareCall(hardware[index])) << index;
    }
    for (int k = 0; k < CALL_KINDS - static_cast<int>(HARDWARE_CALL_KINDS); ++k) {
        const auto kind = static_cast<CallKind>(k);
        EXPECT_FALSE(IsHardwareCall(kind)) << CallKindName(kind);
        // The count itself is the answer for "not a hardware call". It is one past the last valid
        // index, so a caller has to test for it before using it to index.
        EXPECT_EQ(HardwareIndex(kind), HARDWARE_CALL_KINDS) << CallKindName(kind);
    }
    // A kind the hardware does not count is neither counted nor failed there.
    sim::FailEveryHardwareCall(CallKind::REG_OPEN);
    EXPECT_EQ(sim::HardwareCallCount(CallKind::REG_OPEN), 0);
    EXPECT_EQ(sim::HardwareFaultsFired(CallKind::REG_OPEN), 0);
}

// --- The serial EEPROM ---

// A two-wire master of the test's own on the control register at base + 4. It drives the data line as an
// open drain: bit 2 set with bit 1 clear pulls it low, bit 2 clear lets it go.
class TwoWireMaster {
public:
    explicit TwoWireMaster(uint32_t base) : control_(base + 4) {}

    // `data` true releases the line, false pulls it low.
    void Lines(bool clock, bool data) {
        clock_ = clock;
        data_ = data;
        // Both lines change in one port write. Bit 1 stays clear, so the master pulls the line low
        // or lets it go but does not drive it high, and the EEPROM can hold it low.
        Out(control_, (clock ? 0x01 : 0x00) | (data ? 0x00 : 0x04));
    }
    // Repeats the last data state, because a data change while the clock is high would be taken as
    // a start or a stop.
    void Clock(bool high) { Lines(high, data_); }
    // Reads the real level of the line, which can be low although the master has let it go. That
    // is how acknowledges and data bits are seen.
    bool Line() { return (In(control_) & 0x02) != 0; }

    void Start() {
        // Lets the data line go while the clock is low, so the same steps also make a repeated
        // start in the middle of a transfer. The third write is the start itself; the last takes
        // the clock low, ready for the first bit.
        Lines(false, true);
        Lines(true, true);
        Lines(true, false);
        Lines(false, false);
    }
    void Stop() {
        // Pulls the data line low while the clock is low, so that it can rise in the third write
        // with the clock already high, which makes the stop.
        Lines(false, false);
        Lines(true, false);
        Lines(true, true);
        Lines(false, true);
    }
    // Sends the lowest `count` bits, highest first: 0x0F with a count of 7 goes out as 0001111. It
    // gives no acknowledge clock; the caller adds that with AckClock or AckWithin.
    void SendBits(uint32_t byte, int count = 8) {
        for (int bit = count - 1; bit >= 0; --bit) {
            Lines(false, ((byte >> bit) & 1) != 0);
            Clock(true);
            Clock(false);
        }
    }
    // One clock with the line released; true when the slave held it low.
    bool AckClock() {
        Lines(false, true);
        Clock(true);
        const bool low = !Line();
        Clock(false);
        return low;
    }
    // The clock, 1 to `most`, on which the slave acknowledged; 0 for none.
    int AckWithin(int most) {
        // An EEPROM with a delay of 2 ignores two clocks and acknowledges on the third, which
        // gives 3.
        for (int clock = 1; clock <= most; ++clock)
            if (AckClock()) return clock;
        return 0;
    }
    bool Send(uint8_t byte) {
        SendBits(byte);
        return AckClock();
    }
    uint8_t Receive(bool acknowledge) {
        // The line must be let go before the first clock, or the master would hold the EEPROM's
        // one bits low.
        Lines(false, true);
        uint8_t byte = 0;
        for (int bit = 0; bit < 8; ++bit) {
            Clock(true);
            byte = static_cast<uint8_t>(byte << 1 | (Line() ? 1 : 0));
            Clock(false);
        }
        // To acknowledge is to pull the line low, hence the negation. A released line tells the
        // EEPROM that no more bytes are wanted.
        Lines(false, !acknowledge);
        Clock(true);
        Clock(false);
        Lines(false, true);
        return byte;
    }
    // The byte at a word address, or -1, -2, -3 when the first, second or third byte was not acknowledged.
    int RandomRead(uint8_t wordAddress, uint8_t device = 0xA0) {
        // First addresses the device in its write form to set the pointer, then makes a second
        // start without a stop and addresses it in its read form, 0xA0 | 1 = 0xA1. A failed step
        // returns without a stop, which does no harm as the next read opens with a start.
        Start();
        if (!Send(device)) return -1;
        if (!Send(wordAddress)) return -2;
        Start();
        if (!Send(static_cast<uint8_t>(device | 1))) return -3;
        const uint8_t byte = Receive(false);
        Stop();
        return byte;
    }

private:
    uint32_t control_;
    bool clock_ = false;
    bool data_ = true;
};

// An ISA PnP board whose store holds, at each address, the address times 7 plus 3.
sim::BOARD EepromBoard(uint32_t wiring = sim::EEPROM_FITTED, uint32_t ackDelay = 0) {
    sim::BOARD board = sim::IsaPnpBoard(BASE, 10);
    for (uint32_t address = 0; address < sim::EEPROM_STORE_SIZE; ++address)
        board.isaPnp.eeprom.store[address] = static_cast<uint8_t>(address * 7 + 3);
    // These two addresses leave the pattern to hold a byte of all zeros and one of all ones, so
    // Stored does not apply to them.
    board.isaPnp.eeprom.store[0x40] = 0x00;
    board.isaPnp.eeprom.store[0x41] = 0xFF;
    board.isaPnp.eeprom.wiring = wiring;
    board.isaPnp.eeprom.ackDelay = ackDelay;
    return board;
}

// The result is cut to a byte: address 0x0F gives 108 = 0x6C, and 0x7F gives 892 = 0x37C, so 0x7C.
// As 7 is odd, no two addresses below 256 share a value, and a read from a wrong address shows.
uint8_t Stored(uint32_t address) { return static_cast<uint8_t>(address * 7 + 3); }

TEST_F(SimHardwareTest, EepromRandomReadGivesTheStoredByte) {
    Place(EepromBoard());
    TwoWireMaster master(BASE);
    struct {
        uint8_t address;
        int byte;
    } const cases[] = {{0x00, Stored(0x00)}, {0x0F, Stored(0x0F)}, {0x7F, Stored(0x7F)}, {0x80, Stored(0x80)},
                       {0xFF, Stored(0xFF)}, {0x40, 0x00},         {0x41, 0xFF},         {0x0F, Stored(0x0F)}};
    // Address 0x0F is read twice, the second time after other addresses, so each read has to set
    // the pointer afresh.
    for (const auto& c : cases) EXPECT_EQ(master.RandomRead(c.address), c.byte) << "address " << Hex(c.address);
}

TEST_F(SimHardwareTest, FactoryPnpBoardHoldsTheVendorByteAtAddress15) {
    Place(sim::IsaPnpBoard(BASE, 10));
    TwoWireMaster master(BASE);
    EXPECT_EQ(master.RandomRead(15), 0xB7);
}

TEST_F(SimHardwareTest, EepromReadsOnFromThePointerWhileTheHostAcknowledges) {
    Place(EepromBoard());
    TwoWireMaster master(BASE);
    master.Start();
    ASSERT_TRUE(master.Send(0xA0));
    ASSERT_TRUE(master.Send(0xFE));
    master.Start();
    ASSERT_TRUE(master.Send(0xA1));
    EXPECT_EQ(master.Receive(true), Stored(0xFE));
    EXPECT_EQ(master.Receive(true), Stored(0xFF));
    EXPECT_EQ(master.Receive(false), Stored(0x00));  // the pointer wraps
    master.Stop();
    // A read without a word address goes on from the pointer.
    master.Start();
    ASSERT_TRUE(master.Send(0xA1));
    // Three bytes from 0xFE leave the pointer at 0x01, and neither the no-acknowledge nor the stop
    // resets it.
    EXPECT_EQ(master.Receive(false), Stored(0x01));
    master.Stop();
}

TEST_F(SimHardwareTest, EepromAcknowledgesOnTheNinthClockAndReleasesAfterIt) {
    Place(EepromBoard());
    TwoWireMaster master(BASE);
    master.Start();
    // While the address goes out, the line follows the host alone.
    for (int bit = 7; bit >= 0; --bit) {
        const bool one = ((0xA0 >> bit) & 1) != 0;
        master.Lines(false, one);
        master.Clock(true);
        EXPECT_EQ(master.Line(), one) << "bit " << bit;
        master.Clock(false);
    }
    master.Lines(false, true);
    master.Clock(true);
    EXPECT_FALSE(master.Line()) << "ninth clock";
    // Reading the port again moves nothing: only a change of the lines takes the EEPROM on.
    EXPECT_FALSE(master.Line()) << "still the ninth clock";
    master.Clock(false);
    EXPECT_TRUE(master.Line()) << "after the ninth clock";
    master.Clock(true);
    EXPECT_TRUE(master.Line()) << "tenth clock: the first bit of the next byte is the host's";
    master.Clock(false);
}

TEST_F(SimHardwareTest, EepromWithAnAckDelayLetsThatManyClocksPassFirst) {
    for (const uint32_t delay : {0u, 1u, 2u, 7u, 40u}) {
        SCOPED_TRACE("delay " + std::to_string(delay));
        sim::Reset();
        Place(EepromBoard(sim::EEPROM_FITTED, delay));
        TwoWireMaster master(BASE);
        master.Start();
        master.SendBits(0xA0);
        // The limit of 100 is above the longest delay tried, 40, so a 0 here means that no
        // acknowledge came and not that the wait was too short.
        EXPECT_EQ(master.AckWithin(100), static_cast<int>(delay) + 1);
        EXPECT_FALSE(master.AckClock()) << "one acknowledge clock only";
    }
    // A whole read, with the host waiting out the delay after each byte.
    sim::Reset();
    Place(EepromBoard(sim::EEPROM_FITTED, 2));
    TwoWireMaster master(BASE);
    master.Start();
    // Send cannot be used with a delay, since it gives a single acknowledge clock. The bits are
    // sent alone and AckWithin waits.
    master.SendBits(0xA0);
    EXPECT_EQ(master.AckWithin(10), 3);
    master.SendBits(0x0F);
    EXPECT_EQ(master.AckWithin(10), 3);
    master.Start();
    master.SendBits(0xA1);
    EXPECT_EQ(master.AckWithin(10), 3);
    EXPECT_EQ(master.Receive(false), Stored(0x0F));
    master.Stop();
}

struct AddressCase {
    const char* name;
    uint32_t wiring;
    uint8_t deviceAddress;  // the EEPROM's
    uint8_t sent;
    bool acknowledged;
};

const AddressCase ADDRESS_CASES[] = {
    {"its write form", sim::EEPROM_FITTED, 0xA0, 0xA0, true},
    {"its read form", sim::EEPROM_FITTED, 0xA0, 0xA1, true},
    {"the next device", sim::EEPROM_FITTED, 0xA0, 0xA2, false},
    {"the seven-bit address unshifted", sim::EEPROM_FITTED, 0xA0, 0x50, false},
    {"one bit off at the top", sim::EEPROM_FITTED, 0xA0, 0x20, false},
    {"all ones", sim::EEPROM_FITTED, 0xA0, 0xFF, false},
    {"an EEPROM at 0xA2: 0xA2", sim::EEPROM_FITTED, 0xA2, 0xA2, true},
    {"an EEPROM at 0xA2: 0xA0", sim::EEPROM_FITTED, 0xA2, 0xA0, false},
    {"no EEPROM", sim::EEPROM_NONE, 0xA0, 0xA0, false},
};

TEST_F(SimHardwareTest, EepromAnswersOnlyItsOwnDeviceAddress) {
    for (const AddressCase& c : ADDRESS_CASES) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        sim::BOARD board = EepromBoard(c.wiring);
        board.isaPnp.eeprom.deviceAddress = c.deviceAddress;
        Place(board);
        TwoWireMaster master(BASE);
        master.Start();
        master.SendBits(c.sent);
        if (c.acknowledged) {
            // An EEPROM without a delay has to answer on the very first clock; a later one would
            // be returned as a higher number.
            EXPECT_EQ(master.AckWithin(20), 1);
            continue;
        }
        EXPECT_FALSE(master.AckClock());
        // Passed over, it stays off the bus until the next start: even its own address goes unanswered now.
        EXPECT_FALSE(master.Send(c.deviceAddress));
        EXPECT_EQ(master.AckWithin(20), 0);
        // RandomRead opens with a start, which brings a passed-over EEPROM back. With none fitted
        // there is nothing to bring back, so that row is left out.
        if (c.wiring == sim::EEPROM_FITTED) { EXPECT_EQ(master.RandomRead(0x0F, c.deviceAddress), Stored(0x0F)); }
    }
}

TEST_F(SimHardwareTest, WithoutAnEepromTheLineStaysWhereTheHostLeavesIt) {
    Place(EepromBoard(sim::EEPROM_NONE));
    TwoWireMaster master(BASE);
    EXPECT_EQ(master.RandomRead(0x0F), -1);
    for (int clock = 0; clock < 10; ++clock) {
        // The clock level alternates from turn to turn, so the line is seen to follow the host
        // with the clock low and with it high.
        master.Lines(clock % 2 == 1, true);
        EXPECT_TRUE(master.Line());
        master.Lines(clock % 2 == 1, false);
        EXPECT_FALSE(master.Line());
    }
}

TEST_F(SimHardwareTest, AStuckDataLineReadsLowWhateverDrivesIt) {
    Place(EepromBoard(sim::EEPROM_DATA_STUCK_LOW));
    TwoWireMaster master(BASE);
    master.Start();
    master.SendBits(0xA0);
    for (int clock = 0; clock < 12; ++clock) {
        master.Lines(false, true);
        EXPECT_FALSE(master.Line());
        master.Clock(true);
        EXPECT_FALSE(master.Line());
        master.Clock(false);
    }
    // Every acknowledge seems to come, yet the byte is all zeros and the host's no-acknowledge never shows.
    EXPECT_EQ(master.RandomRead(0x0F), 0x00);
}

// A start is the data line falling, and a stop the line rising, while the clock stays high. Each sequence
// ends with a byte sent whose acknowledge tells whether the EEPROM took the sequence as one.
struct ConditionCase {
    const char* name;
    // A sequence has to end with eight bits clocked since the start or the last acknowledge, and
    // the clock low: the test itself gives the ninth clock. An ASSERT that fails in here leaves
    // the sequence only, and the test goes on.
    void (*sequence)(TwoWireMaster& master);
    bool acknowledged;
};

const ConditionCase CONDITION_CASES[] = {
    {"a start", [](TwoWireMaster& m) { m.Start(); m.SendBits(0xA0); }, true},
    {"data falls while the clock is low: no start",
     [](TwoWireMaster& m) {
         m.Lines(false, true);
         m.Lines(false, false);
         m.SendBits(0xA0);
     },
     false},
    {"data falls as the clock rises, in one write: a bit, no start",
     [](TwoWireMaster& m) {
         m.Start();
         ASSERT_TRUE(m.Send(0xA0));
         m.Lines(false, true);
         m.Lines(true, false);  // bit 7 of the word address, 0
         m.Lines(false, false);
         // One bit was clocked by hand above, so seven more complete the byte: 0 and then 0001111
         // make 0x0F. Had the fall been taken as a start, the count would be out and no
         // acknowledge would come on the next clock.
         m.SendBits(0x0F, 7);
     },
     true},
    {"data rises while the clock is low: no stop",
     [](TwoWireMaster& m) {
         m.Start();
         ASSERT_TRUE(m.Send(0xA0));
         m.Lines(false, false);
         m.Lines(false, true);
         m.SendBits(0x0F);
     },
     true},
    {"data rises as the clock falls, in one write: no stop",
     [](TwoWireMaster& m) {
         m.Start();
         ASSERT_TRUE(m.Send(0xA0));
         m.Lines(false, false);
         m.Lines(true, false);  // bit 7 of the word address, 0
         m.Lines(false, true);
         m.SendBits(0x0F, 7);
     },
     true},
    {"a stop",
     [](TwoWireMaster& m) {
         m.Start();
         ASSERT_TRUE(m.Send(0xA0));
         m.Stop();
         m.SendBits(0x0F);
     },
     false},
    {"a start in the middle of a byte begins a new transfer",
     [](TwoWireMaster& m) {
         m.Start();
         ASSERT_TRUE(m.Send(0xA0));
         // Three bits of a word address, then a start: they must be dropped, or the address that
         // follows would be read three bits out of step and not acknowledged.
         m.SendBits(0x3, 3);
         m.Start();
         m.SendBits(0xA0);
     },
     true},
};

TEST_F(SimHardwareTest, EepromTakesStartAndStopOnlyWhileTheClockIsHigh) {
    for (const ConditionCase& c : CONDITION_CASES) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        Place(EepromBoard());
        TwoWireMaster master(BASE);
        c.sequence(master);
        EXPECT_EQ(master.AckClock(), c.acknowledged);
    }
    // The word address sent in one of the odd ways above set the pointer.
    sim::Reset();
    Place(EepromBoard());
    TwoWireMaster master(BASE);
    // Picked by its position in the table, the row where data rises as the clock falls. A row
    // added before it changes which sequence runs here. An acknowledge alone does not show which
    // bits were taken, so the byte read back proves that the address arrived as 0x0F.
    CONDITION_CASES[4].sequence(master);
    ASSERT_TRUE(master.AckClock());
    master.Start();
    ASSERT_TRUE(master.Send(0xA1));
    EXPECT_EQ(master.Receive(false), Stored(0x0F));
}

TEST_F(SimHardwareTest, EepromSendsMostSignificantBitFirstChangingTheLineOnlyWhileTheClockIsLow) {
    sim::BOARD board = EepromBoard();
    board.isaPnp.eeprom.store[0x0F] = 0x5A;
    Place(board);
    TwoWireMaster master(BASE);
    master.Start();
    ASSERT_TRUE(master.Send(0xA0));
    ASSERT_TRUE(master.Send(0x0F));
    master.Start();
    ASSERT_TRUE(master.Send(0xA1));
    // The falling edge after the acknowledge has already put the first bit on the line, so it can
    // be read before any further clock.
    master.Lines(false, true);
    std::vector<int> bits;
    for (int bit = 0; bit < 8; ++bit) {
        const bool before = master.Line();  // already out after the falling edge
        master.Clock(true);
        const bool high = master.Line();
        // Writes the same state again: the EEPROM goes by edges, so this must not shift the next
        // bit out.
        master.Clock(true);  // a write that changes no line
        EXPECT_EQ(master.Line(), high) << "bit " << bit;
        master.Clock(false);
        EXPECT_EQ(before, high) << "bit " << bit;
        bits.push_back(high ? 1 : 0);
    }
    // 0x5A is 0101 1010, highest bit first.
    EXPECT_EQ(bits, (std::vector<int>{0, 1, 0, 1, 1, 0, 1, 0}));
    // The host's no-acknowledge, and the EEPROM is off the bus: the line stays released, nothing answers.
    EXPECT_FALSE(master.AckClock());
    for (int clock = 0; clock < 9; ++clock) EXPECT_FALSE(master.AckClock());
    // Even its own address is not answered now, because no start came before it.
    EXPECT_FALSE(master.Send(0xA1));
}

TEST_F(SimHardwareTest, EepromIsWriteProtected) {
    Place(EepromBoard());
    TwoWireMaster master(BASE);
    master.Start();
    ASSERT_TRUE(master.Send(0xA0));
    ASSERT_TRUE(master.Send(0x0F));
    EXPECT_TRUE(master.Send(0x12));  // taken and dropped
    master.Stop();
    EXPECT_EQ(master.RandomRead(0x0F), Stored(0x0F));
}

TEST_F(SimHardwareTest, EepromControlKeepsItsUpperBitsThroughAWholeRead) {
    sim::BOARD board = EepromBoard();
    board.isaPnp.controlKeptBits = 0xA8;
    Place(board);
    TwoWireMaster master(BASE);
    EXPECT_EQ(master.RandomRead(0x0F), Stored(0x0F));
    for (uint32_t i = 0; i < sim::AccessLogSize(); ++i) {
        const PlatformCall& access = sim::AccessLogEntry(i);
        // The mask leaves bits 3 to 7, as the lower three change with the clock and data during
        // the read. Every port read in the log is the master reading the control register, so none
        // has to be left out.
        if (access.kind == CallKind::READ_PORT) { EXPECT_EQ(access.value & 0xF8, 0xA8u) << i; }
    }
}

}  // namespace
