// The serial EEPROM reader on the simulated ISA PnP board, watched on the wires: every write of the control
// register at base + 4 is decoded into what the clock and data lines did (bit 0 clock, bit 1 data, bit 2 the
// host drives the data line), so a case states the conversation as it happens on the two-wire bus.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "modules/serial_eeprom.h"
#include "sim/hardware.h"
#include "sim/sim.h"

namespace {

constexpr uint32_t BASE = 0x2A20;
constexpr uint32_t CONTROL = BASE + 4;
constexpr uint32_t INTERFACE_EISA = 2;
constexpr uint32_t BUS = 3;

// What the lines carried, one character per event: S a start, P a stop, 0 and 1 a bit the host drove
// through one clock pulse, l and h the level the host sampled during a clock pulse with the line released.
std::string Driven(uint8_t byte) {
    std::string bits;
    for (int i = 7; i >= 0; --i) bits += ((byte >> i) & 1) != 0 ? '1' : '0';
    return bits;
}

std::string Sampled(uint8_t byte) {
    std::string levels;
    for (int i = 7; i >= 0; --i) levels += ((byte >> i) & 1) != 0 ? 'h' : 'l';
    return levels;
}

// An acknowledge on the given clock: the line released and high until then.
std::string AckOn(int clock) { return std::string(static_cast<size_t>(clock - 1), 'h') + "l"; }

std::string Repeated(char level, int clocks) { return std::string(static_cast<size_t>(clocks), level); }

struct Wires {
    std::string events;
    std::vector<std::string> problems;  // data changing while the clock is high, other than a start or a stop
};

Wires Decode() {
    Wires wires;
    bool clock = false, data = false, drive = false;
    bool condition = false, highDrive = false, highData = false;
    int sample = -1;
    for (uint32_t i = 0; i < sim::AccessLogSize(); ++i) {
        const PlatformCall& a = sim::AccessLogEntry(i);
        if (a.port != CONTROL) continue;
        if (a.kind == CallKind::READ_PORT) {
            if (clock && !drive && sample < 0) sample = (a.value >> 1) & 1;
            continue;
        }
        const bool newClock = (a.value & 1) != 0, newData = (a.value & 2) != 0, newDrive = (a.value & 4) != 0;
        if (clock && newClock) {
            if (drive && newDrive && data != newData) {
                wires.events += data ? 'S' : 'P';
                condition = true;
            } else if (drive != newDrive || (newDrive && data != newData)) {
                wires.problems.push_back("the line changed while the clock was high, at access " + std::to_string(i));
            }
        } else if (!clock && newClock) {
            if (drive != newDrive || (newDrive && data != newData))
                wires.problems.push_back("the line changed with the rising clock, at access " + std::to_string(i));
            highDrive = newDrive;
            highData = newData;
            sample = -1;
            condition = false;
        } else if (clock && !newClock) {
            if (!condition) {
                wires.events += highDrive ? (highData ? '1' : '0') : sample < 0 ? '?' : sample != 0 ? 'h' : 'l';
            }
            condition = false;
        }
        clock = newClock;
        data = newData;
        drive = newDrive;
    }
    return wires;
}

int Count(CallKind call, uint32_t port) {
    int n = 0;
    for (uint32_t i = 0; i < sim::AccessLogSize(); ++i) {
        const PlatformCall& a = sim::AccessLogEntry(i);
        if (a.kind == call && a.port == port) ++n;
    }
    return n;
}

// Access counts, from the protocol. Every change of a line reads the control register, writes it and
// paces with 16 reads of the base: 1 + 1 + 16 = 18. A start or a stop reads the register once and makes
// four changes: 1 + 4 * 17 = 69. A byte sent is eight data changes, each with a clock pulse of two changes:
// 8 * 3 * 18 = 432. An acknowledge wait releases the line (18), then per clock raises it (18), samples (1)
// and lowers it (18): 18 + 37 per clock. The data byte: release (18) and eight sampled clocks (8 * 37).
constexpr int CHANGE = 1 + 1 + 16;
constexpr int START_OR_STOP = 1 + 4 * (1 + 16);
constexpr int BYTE_SENT = 8 * 3 * CHANGE;
constexpr int SAMPLED_CLOCK = CHANGE + 1 + CHANGE;
constexpr int AckWait(int clocks) { return CHANGE + clocks * SAMPLED_CLOCK; }
constexpr int AddressAndAck(int ackClock) { return CHANGE + BYTE_SENT + AckWait(ackClock); }  // drive on, byte, wait

// A whole read whose three acknowledges come on the given clock and whose final wait sees the line high on
// its first clock: start, 0xA0, word address, start, 0xA1, the data byte, the refusal, stop.
constexpr int Read(int ackClock) {
    return START_OR_STOP + AddressAndAck(ackClock) + AddressAndAck(ackClock) + START_OR_STOP + AddressAndAck(ackClock) +
           CHANGE + 8 * SAMPLED_CLOCK + AckWait(1) + START_OR_STOP;
}
// Pacing reads: 16 for each change of a line. A read makes 4 + 1 + 24 + 3 changes for the first address,
// 1 + 24 + 3 for the word address, 4 + 1 + 24 + 3 for the second address, 1 + 16 for the data byte, 3 for the
// final wait and 4 for the stop: 116 changes.
constexpr int PACING_OF_A_READ = 16 * ((4 + 1 + 24 + 3) + (1 + 24 + 3) + (4 + 1 + 24 + 3) + (1 + 16) + 3 + 4);
// Each further clock of an acknowledge wait is two more changes.
constexpr int PacingOfARead(int ackClock) { return PACING_OF_A_READ + 3 * 2 * 16 * (ackClock - 1); }

constexpr int NO_ANSWER = START_OR_STOP + AddressAndAck(1000);                 // the first wait runs out
constexpr int LINE_LOW = Read(1) - AckWait(1) - START_OR_STOP + AckWait(1000);  // the final wait runs out, no stop
static_assert(Read(1) == 2091 && PACING_OF_A_READ == 1856 && NO_ANSWER == 37537);
constexpr int NO_ANSWER_PACING = 16 * ((4 + 1 + 24) + (1 + 2 * 1000));
constexpr int LINE_LOW_PACING = PACING_OF_A_READ - 16 * (3 + 4) + 16 * (1 + 2 * 1000);

sim::BUS_SET EisaBus3() {
    sim::BUS_SET buses{};
    buses.count = 1;
    buses.buses[0] = {INTERFACE_EISA, BUS};
    return buses;
}

struct EepromCase {
    const char* name;
    std::function<void(sim::BOARD&)> setUp;
    uint8_t wordAddress;
    uint32_t result;
    std::string wires;
    int accesses;
    int pacing;
    uint8_t keptBits = 0;  // bits 3 to 7 of the control register as the board gives them
    bool dataHeldAcrossClock = true;  // the data bit written before a raise of the clock stays in it
};

void PrintTo(const EepromCase& c, std::ostream* os) { *os << c.name; }

const std::string FIRST_ADDRESS = "S10100000";  // 0xA0, the write form
const std::string WORD_15 = "00001111";
const std::string SECOND_ADDRESS = "S10100001";  // 0xA1, the read form

std::string ReadOf(uint8_t word, uint8_t byte, int ackClock = 1) {
    return "S" + Driven(0xA0) + AckOn(ackClock) + Driven(word) + AckOn(ackClock) + "S" + Driven(0xA1) +
           AckOn(ackClock) + Sampled(byte) + "h" + "P";
}

std::vector<EepromCase> EepromCases() {
    const auto store = [](uint8_t word, uint8_t byte) {
        return [word, byte](sim::BOARD& b) { b.isaPnp.eeprom.store[word] = byte; };
    };
    return {
        {"ReadsWord15", store(15, 0x5A), 15, 0x5A,
         FIRST_ADDRESS + "l" + WORD_15 + "l" + SECOND_ADDRESS + "l" + "lhlhhlhl" + "h" + "P", Read(1),
         PACING_OF_A_READ},
        {"ReadsAnotherWord", store(0x80, 0x3C), 0x80, 0x3C, ReadOf(0x80, 0x3C), Read(1), PACING_OF_A_READ},
        {"ReadsZero", store(15, 0x00), 15, 0x00, ReadOf(15, 0x00), Read(1), PACING_OF_A_READ},
        {"ReadsFFLikeAFailure", store(15, 0xFF), 15, 0xFF, ReadOf(15, 0xFF), Read(1), PACING_OF_A_READ},
        {"AcknowledgeOnTheThirdClock", [](sim::BOARD& b) { b.isaPnp.eeprom.ackDelay = 2; }, 15, 0xB7,
         ReadOf(15, 0xB7, 3), Read(3), PacingOfARead(3)},
        {"AcknowledgeOnTheLastClock", [](sim::BOARD& b) { b.isaPnp.eeprom.ackDelay = 999; }, 15, 0xB7,
         ReadOf(15, 0xB7, 1000), Read(1000), PacingOfARead(1000)},
        {"AcknowledgeTooLate", [](sim::BOARD& b) { b.isaPnp.eeprom.ackDelay = 1000; }, 15, 255,
         FIRST_ADDRESS + Repeated('h', 1000), NO_ANSWER, NO_ANSWER_PACING},
        {"NoEeprom", [](sim::BOARD& b) { b.isaPnp.eeprom.wiring = sim::EEPROM_NONE; }, 15, 255,
         FIRST_ADDRESS + Repeated('h', 1000), NO_ANSWER, NO_ANSWER_PACING},
        {"AnotherDeviceAddress", [](sim::BOARD& b) { b.isaPnp.eeprom.deviceAddress = 0xA2; }, 15, 255,
         FIRST_ADDRESS + Repeated('h', 1000), NO_ANSWER, NO_ANSWER_PACING},
        // Every acknowledge passes, the byte reads 0, and the line never comes up for the refusal. The register
        // reads the line low, so each raise of the clock, a read-modify-write, drives the data bit low as well.
        {"DataLineStuckLow", [](sim::BOARD& b) { b.isaPnp.eeprom.wiring = sim::EEPROM_DATA_STUCK_LOW; }, 15, 255,
         "S" + Driven(0) + "l" + Driven(0) + "l" + "S" + Driven(0) + "l" + Sampled(0) + Repeated('l', 1000), LINE_LOW,
         LINE_LOW_PACING, 0, false},
        {"KeepsBits3To7", [](sim::BOARD& b) { b.isaPnp.controlKeptBits = 0xA8; }, 15, 0xB7, ReadOf(15, 0xB7), Read(1),
         PACING_OF_A_READ, 0xA8},
    };
}

class SerialEepromTest : public testing::TestWithParam<EepromCase> {
protected:
    void SetUp() override {
        sim::Reset();
        sim::SetAccessLogging(true);
    }

    static void Place(const std::function<void(sim::BOARD&)>& setUp) {
        sim::BOARD board = sim::IsaPnpBoard(BASE, 10);
        board.buses = EisaBus3();
        if (setUp) setUp(board);
        ASSERT_EQ(sim::PlaceBoard(board), nullptr);
    }
};

TEST_P(SerialEepromTest, OnTheWires) {
    const EepromCase& c = GetParam();
    Place(c.setUp);
    EXPECT_EQ(EepromReadByte(BUS, INTERFACE_EISA, BASE, c.wordAddress), c.result);

    const Wires wires = Decode();
    EXPECT_EQ(wires.events, c.wires);
    if (c.dataHeldAcrossClock) {
        EXPECT_TRUE(wires.problems.empty()) << wires.problems.front();
    }
    EXPECT_EQ(static_cast<int>(sim::AccessLogSize()), c.accesses);
    EXPECT_EQ(Count(CallKind::READ_PORT, BASE), c.pacing);

    // Only the control register and the pacing port, on the bus asked for; every change of the register is
    // followed by exactly 16 pacing reads, and keeps bits 3 to 7 as the register gave them.
    int writes = 0;
    for (uint32_t i = 0; i < sim::AccessLogSize(); ++i) {
        const PlatformCall& a = sim::AccessLogEntry(i);
        ASSERT_TRUE(a.port == CONTROL || (a.port == BASE && a.kind == CallKind::READ_PORT)) << "access " << i;
        ASSERT_EQ(a.interfaceType, INTERFACE_EISA);
        ASSERT_EQ(a.bus, BUS);
        if (a.kind != CallKind::WRITE_PORT) continue;
        ++writes;
        ASSERT_EQ(a.value & 0xF8, c.keptBits) << "write at access " << i;
        for (uint32_t pace = 1; pace <= 16; ++pace)
            ASSERT_EQ(sim::AccessLogEntry(i + pace).port, BASE) << "pacing read " << pace << " after access " << i;
        if (i + 17 < sim::AccessLogSize()) {
            ASSERT_EQ(sim::AccessLogEntry(i + 17).port, CONTROL) << "after access " << i;
        }
    }
    EXPECT_EQ(Count(CallKind::READ_PORT, BASE), 16 * writes);

    // A read that fails stops at once, the clock low and the line released.
    if (c.result == 255 && c.wires.back() != 'P') {
        uint32_t last = sim::AccessLogSize();
        while (last > 0 && sim::AccessLogEntry(last - 1).kind != CallKind::WRITE_PORT) --last;
        ASSERT_GT(last, 0u);
        EXPECT_EQ(sim::AccessLogEntry(last - 1).value & 0x05, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Reads, SerialEepromTest, testing::ValuesIn(EepromCases()),
                         [](const testing::TestParamInfo<EepromCase>& param) { return std::string(param.param.name); });

class SerialEepromFaultTest : public testing::Test {
protected:
    void SetUp() override {
        sim::Reset();
        sim::SetAccessLogging(true);
        sim::BOARD board = sim::IsaPnpBoard(BASE, 10);
        board.isaPnp.eeprom.store[15] = 0x5A;
        ASSERT_EQ(sim::PlaceBoard(board), nullptr);
    }
};

// The pacing reads' results are not looked at.
TEST_F(SerialEepromFaultTest, FailingPacingReadsChangeNothing) {
    sim::FailPort(BASE);
    EXPECT_EQ(EepromReadByte(0, 1, BASE, 15), 0x5Au);
    EXPECT_EQ(static_cast<int>(sim::AccessLogSize()), Read(1));
}

// A control register that cannot be read counts as 0: every acknowledge passes at once, the byte is 0, and
// the line never reads high for the refusal. The failed reads' stored byte is never written back.
TEST_F(SerialEepromFaultTest, FailingControlRegisterReadsAsZero) {
    sim::FailPort(CONTROL);
    EXPECT_EQ(EepromReadByte(0, 1, BASE, 15), 255u);
    EXPECT_EQ(static_cast<int>(sim::AccessLogSize()), LINE_LOW);
    for (uint32_t i = 0; i < sim::AccessLogSize(); ++i) {
        const PlatformCall& a = sim::AccessLogEntry(i);
        if (a.kind == CallKind::WRITE_PORT) {
            ASSERT_EQ(a.value & 0xF8, 0u) << "write at access " << i;
        }
    }
}

}  // namespace
