// The recording's grammar and tables: every call stream the writer can write reads back equal, run-length
// and all, over random streams from a table of fixed seeds (failures, alternations, long runs, every kind of
// call, ports of every interface and PCI slots), and the checks a recording carries; and a few streams written
// out by hand.
#include <gtest/gtest.h>

#include <iterator>
#include <random>

#include "machine/profile.h"
#include "machine/recording_format.h"
#include "sim/hardware.h"

// A call as a failure shows it.
void PrintTo(const PlatformCall& c, std::ostream* out) {
    *out << "{kind " << static_cast<int>(c.kind) << ", value " << c.value << ", length " << c.length << ", result " << c.result
         << ", " << c.data.size() << " bytes}";
}

namespace {

// A check carries its count of ports twice, as value and as length, while a read or write moves
// one byte and has length 1. So Port(CHECK_PORTS, 32) has value 32 and length 32, and
// Port(READ_PORT, 0xff) has value 255 and length 1. The parser has to rebuild both fields for the
// comparisons to hold.
PlatformCall Port(CallKind kind, uint32_t value, uint32_t result = 0) {
    return HardwareCall(kind, 0, 0, 0, value, kind == CallKind::CHECK_PORTS ? value : 1, result);
}

// An answered read takes its length from its bytes, so the two agree: four bytes give length 4.
// The size is taken before the move empties the vector.
PlatformCall PciRead(uint32_t offset, std::vector<uint8_t> bytes) {
    PlatformCall c = HardwareCall(CallKind::READ_PCI, 0, 0, 0, offset, static_cast<uint32_t>(bytes.size()), 0);
    c.data = std::move(bytes);
    return c;
}

// A failed read has no bytes to count, so the length asked for has to be given here, and the text
// has to spell it out, as in "0x2c, 4 bytes: failed".
PlatformCall PciFailed(uint32_t offset, uint32_t length, uint32_t code) {
    return HardwareCall(CallKind::READ_PCI, 0, 0, 0, offset, length, code);
}

// Adds the calls one at a time and in order, so any folding of repeats is left to the log and the
// writer.
CallLog LogOf(const std::vector<PlatformCall>& steps) {
    CallLog log;
    for (const PlatformCall& step : steps) log.Add(step);
    return log;
}

// Unfolds a log into a flat list, so that two logs are compared by the calls they yield and not by
// how they store them.
std::vector<PlatformCall> CallsOf(const CallLog& log) {
    std::vector<PlatformCall> calls;
    log.ForEach(0, log.Size(), [&](const PlatformCall& call) { calls.push_back(call); });
    return calls;
}

// Parses the entries one after another into a single log, since the text of one stream may be
// split over several entries. A refused entry is reported with its text and the parser's reason;
// EXPECT is used because ASSERT cannot stand in a function that returns a value. The caller's
// comparison then shows what is missing.
std::vector<PlatformCall> ReadBack(const std::vector<std::string>& text, bool pci) {
    CallLog back;
    for (const std::string& entry : text) {
        std::string why;
        EXPECT_TRUE(pci ? ParsePciSteps(entry, &back, &why) : ParsePortSteps(entry, &back, &why)) << entry << ": " << why;
    }
    return CallsOf(back);
}

TEST(RecordingFormat, CallsWrittenByHandReadBack) {
    const PlatformCall check = Port(CallKind::CHECK_PORTS, 32), inUse = Port(CallKind::CHECK_PORTS, 32, sim::HW_PORTS_IN_USE);
    const PlatformCall w3 = Port(CallKind::WRITE_PORT, 3), w2 = Port(CallKind::WRITE_PORT, 2), r3 = Port(CallKind::READ_PORT, 3);
    const PlatformCall ff = Port(CallKind::READ_PORT, 0xff), failed = Port(CallKind::READ_PORT, 0x5a, sim::HW_CALL_FAILED);
    const PlatformCall header = PciRead(0, {0x86, 0x80, 0x37, 0x12}), refused = PciFailed(0, 64, sim::HW_CALL_FAILED);
    struct Case {
        bool pci;
        std::vector<PlatformCall> steps;
        std::vector<std::string> text;
    };
    // The expected text fixes how the writer groups. Calls that differ only in result do not
    // merge, so "check 32 in use" stands apart from the two checks after it. A group is taken from
    // the left: in the last case five alternating calls become one pair *2, and the fifth call is
    // left over as an entry of its own.
    const Case cases[] = {
        {false, {check}, {"check 32"}},
        {false, {inUse, check, check}, {"check 32 in use", "check 32 *2"}},
        {false, std::vector<PlatformCall>(1000, ff), {"read 0xff *1000"}},
        {false, {w3, r3, r3, w2, w3, r3, r3, w2, ff}, {"(write 0x03, read 0x03, read 0x03, write 0x02) *2", "read 0xff"}},
        {false, {failed, w3}, {"read 0x5a failed 0xc0000001", "write 0x03"}},
        {true, {PciRead(0, {0x5c, 0x1d, 0x01, 0x00}), PciFailed(0x2c, 4, sim::HW_CALL_FAILED)},
         {"0x0: 5c 1d 01 00", "0x2c, 4 bytes: failed 0xc0000001"}},
        // A slot that fails and answers by turns: the failed reads' own commas stay inside the group.
        {true, {refused, header, refused, header}, {"(0x0, 64 bytes: failed 0xc0000001, 0x0: 86 80 37 12) *2"}},
        {true, {header, refused, header, refused, header}, {"(0x0: 86 80 37 12, 0x0, 64 bytes: failed 0xc0000001) *2", "0x0: 86 80 37 12"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.front());
        // Checked in both directions. The random tests accept any text that reads back equal, so
        // only this comparison notices a change in the form the writer chooses.
        EXPECT_EQ(c.pci ? PciStepsText(LogOf(c.steps)) : PortStepsText(LogOf(c.steps)), c.text);
        EXPECT_EQ(ReadBack(c.text, c.pci), c.steps);
    }
}

// Draws for the random streams: the same numbers from the same seed on every machine.
class Draw {
public:
    explicit Draw(uint32_t seed) : engine(seed) {}
    // Takes the engine's output modulo n, because the standard fixes the numbers of mt19937 but
    // leaves the algorithms of its distributions to each library. The result runs from 0 to n - 1,
    // and n must not be 0. Each call uses up one number, so adding or removing a draw changes what
    // follows it for that seed.
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(engine() % n); }
    bool OneIn(uint32_t n) { return Below(n) == 0; }

    // None of these is 0, because 0 is the result of an answered call. The streams rely on that
    // when they turn a drawn call into a failed one.
    uint32_t Failure() {
        static const uint32_t codes[] = {sim::HW_CALL_FAILED, 0xC0000010, 1, 0xFFFFFFFF};
        return codes[Below(4)];
    }

    PlatformCall PortCall() {
        switch (Below(3)) {
            case 0: {
                // One check in eight draws from 0 to 65536, which takes in both an empty range and
                // a length one beyond what 16 bits hold. The others stay between 1 and 32.
                const uint32_t length = OneIn(8) ? Below(0x10001) : 1 + Below(32);
                // A third of the checks are in use, a quarter of the rest fail, and so half
                // succeed: 1 - 1/3 - 1/6.
                const uint32_t result = OneIn(3) ? sim::HW_PORTS_IN_USE : OneIn(4) ? Failure() : 0;
                return Port(CallKind::CHECK_PORTS, length, result);
            }
            case 1: return Port(CallKind::READ_PORT, Below(256), OneIn(4) ? Failure() : 0);
            default: return Port(CallKind::WRITE_PORT, Below(256), OneIn(6) ? Failure() : 0);
        }
    }

    PlatformCall PciCall() {
        const uint32_t offset = Below(256);
        // Offset and length are drawn apart, so a failed read may ask for 0 bytes or run past
        // offset 255; the text has to carry either.
        if (OneIn(3)) return PciFailed(offset, Below(257), Failure());
        // The parentheses make this a count of bytes, from 0 to 8 or now and then up to 256. An
        // answered read of no bytes can therefore occur, and has to stay distinct from a failed
        // one.
        std::vector<uint8_t> bytes(OneIn(10) ? Below(257) : Below(9));
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(Below(256));
        return PciRead(offset, bytes);
    }

    // A stream of calls: single calls, a group repeated (up to a few thousand times), or a failed call and an
    // answered one by turns.
    std::vector<PlatformCall> Stream(bool pci) {
        std::vector<PlatformCall> steps;
        // Zero pieces give an empty stream, which has to read back as empty too.
        const uint32_t pieces = Below(12);
        for (uint32_t p = 0; p < pieces; ++p) {
            const auto one = [&] { return pci ? PciCall() : PortCall(); };
            switch (Below(4)) {
                case 0: steps.push_back(one()); break;
                case 1: {
                    std::vector<PlatformCall> group(1 + Below(9));
                    for (PlatformCall& c : group) c = one();
                    // Mostly 1 to 5 rounds, but a quarter of the time up to 3000, so a group of
                    // nine can reach 27000 calls.
                    const uint32_t repeats = OneIn(4) ? 1 + Below(3000) : 1 + Below(5);
                    for (uint32_t r = 0; r < repeats; ++r) steps.insert(steps.end(), group.begin(), group.end());
                    break;
                }
                case 2: {
                    PlatformCall failed = one(), answered = one();
                    // Whatever was drawn becomes a failure: it gets a nonzero result and loses its
                    // bytes. A PCI read then gets a new length, as none is implied by bytes any
                    // more, while a port call keeps its own, which follows from its kind.
                    failed.result = Failure();
                    failed.data.clear();
                    if (pci) failed.length = Below(257);
                    while (answered.result != 0) answered = one();
                    for (uint32_t r = 1 + Below(6); r > 0; --r) {
                        steps.push_back(failed);
                        steps.push_back(answered);
                    }
                    break;
                }
                default: {
                    const PlatformCall same = one();
                    // A run has at least two calls, 2 to 301 as a rule and up to 40001 one time in
                    // eight.
                    steps.insert(steps.end(), 2 + (OneIn(8) ? Below(40000) : Below(300)), same);
                    break;
                }
            }
        }
        return steps;
    }

private:
    std::mt19937 engine;
};

const uint32_t SEEDS[] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987, 1597};

TEST(RecordingFormat, EveryStreamTheWriterWritesReadsBackEqual) {
    for (uint32_t seed : SEEDS) {
        // One Draw serves all the streams of a seed, so a stream depends on those drawn before it.
        // To repeat a failing one, run its seed from the start.
        Draw draw(seed);
        for (int stream = 0; stream < 12; ++stream) {
            for (bool pci : {false, true}) {
                SCOPED_TRACE("seed " + std::to_string(seed) + ", stream " + std::to_string(stream) + (pci ? ", PCI" : ", ports"));
                const std::vector<PlatformCall> steps = draw.Stream(pci);
                const std::vector<std::string> text = pci ? PciStepsText(LogOf(steps)) : PortStepsText(LogOf(steps));
                // The text is printed on failure because the seed and stream number alone do not
                // show which entry went wrong.
                ASSERT_EQ(ReadBack(text, pci), steps) << ::testing::PrintToString(text);
            }
        }
    }
}

// Whole recorded hardware, written as a recording's tables and read back by the profile reader: every place,
// on buses of every interface type (by number where the platform has no name for it), to the bus record's
// whole 32 bits, 0 among them.
TEST(RecordingFormat, RecordedTablesReadBackEqual) {
    const uint32_t interfaces[] = {INTERFACE_ISA, INTERFACE_EISA, INTERFACE_MICRO_CHANNEL, 0, 259, 0xFFFF, 0x04000103, 0xFFFFFFFF};
    for (uint32_t seed : SEEDS) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Draw draw(seed);
        HardwareRecording hardware;
        std::vector<BUS_ID> buses;
        for (uint32_t i = 1 + draw.Below(6); i > 0; --i) {
            RecordedPort port;
            port.interfaceType = interfaces[draw.Below(static_cast<uint32_t>(std::size(interfaces)))];
            port.bus = draw.OneIn(2) ? 0 : draw.Below(256);
            // Each i has its own block of 0x100 ports, so i = 3 gives 0x300 to 0x3FF and no two
            // ports share a number.
            port.port = i * 0x100 + draw.Below(0x100);  // each its own
            port.steps = LogOf(draw.Stream(false));
            hardware.ports.push_back(port);
            // Two ports may land on the same bus, which is then listed twice; the size check below
            // expects each entry back, in order.
            buses.push_back(BUS_ID{port.interfaceType, port.bus});
        }
        for (uint32_t i = draw.Below(4); i > 0; --i) {
            RecordedPciSlot slot;
            slot.bus = draw.Below(256);
            // Each i has its own eight slots: 1 gives 0 to 7 and 3 gives 16 to 23. As i is at
            // least 1, the unsigned subtraction cannot go below 0.
            slot.slot = i * 8 - 1 - draw.Below(8);
            slot.steps = LogOf(draw.Stream(true));
            hardware.pciSlots.push_back(slot);
        }
        RecordingHeader header;
        header.made = "now";
        // The header has to be part of the text, because a bus given by number is accepted only in
        // a recording. It is also told the count of calls in the hardware.
        const std::string text = RecordingHeaderText(header, hardware.Calls()) + BusTablesText(buses) + RecordedHardwareText(hardware);
        MachineProfile profile;
        RegFileProblem problem;
        ASSERT_TRUE(ParseMachineProfile(text, "random.rec.toml", &profile, &problem)) << problem.Describe() << "\n" << text;
        ASSERT_EQ(profile.buses.size(), buses.size());
        for (size_t i = 0; i < buses.size(); ++i) EXPECT_TRUE(SameBus(profile.buses[i], buses[i])) << i;
        const HardwareRecording& back = profile.hardware.recorded;
        // Sizes are asserted before the loop, which indexes both lists by the same i.
        ASSERT_EQ(back.ports.size(), hardware.ports.size());
        for (size_t i = 0; i < back.ports.size(); ++i) {
            EXPECT_EQ(back.ports[i].interfaceType, hardware.ports[i].interfaceType);
            EXPECT_EQ(back.ports[i].bus, hardware.ports[i].bus);
            EXPECT_EQ(back.ports[i].port, hardware.ports[i].port);
            EXPECT_EQ(CallsOf(back.ports[i].steps), CallsOf(hardware.ports[i].steps));
        }
        ASSERT_EQ(back.pciSlots.size(), hardware.pciSlots.size());
        for (size_t i = 0; i < back.pciSlots.size(); ++i) {
            EXPECT_EQ(back.pciSlots[i].bus, hardware.pciSlots[i].bus);
            EXPECT_EQ(back.pciSlots[i].slot, hardware.pciSlots[i].slot);
            EXPECT_EQ(CallsOf(back.pciSlots[i].steps), CallsOf(hardware.pciSlots[i].steps));
        }
    }
}

// Recorded checks, written as [[check]] tables and read back: any text as typed (quotes, backslashes, control
// characters, text beyond ASCII, spellings no number reader takes), every answer and its absence, on buses of
// every named interface; and with a header that says the run made no detection.
TEST(RecordingFormat, RecordedChecksReadBackEqual) {
    const uint32_t interfaces[] = {INTERFACE_ISA, INTERFACE_EISA, INTERFACE_MICRO_CHANNEL, INTERFACE_PCI};
    const std::string pieces[] = {"0X1A20", "12abc", "0x", "\"quoted\"", "back\\slash", "tab\there", "\x7f", "caf\xC3\xA9", "=", " ", "", "0xffffffff"};
    for (uint32_t seed : SEEDS) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Draw draw(seed);
        const auto typed = [&] {
            std::string text;
            // Joins none to three pieces, so the text may be empty or mix several awkward
            // spellings. The 12 has to match the length of the list above.
            for (uint32_t i = draw.Below(4); i > 0; --i) text += pieces[draw.Below(12)];
            return text;
        };
        std::vector<RecordedCheck> checks(1 + draw.Below(4));
        for (RecordedCheck& check : checks) {
            // The fixed prefix keeps the second form from being empty or looking like a plain
            // number, whatever is typed after it.
            check.type = draw.OneIn(2) ? std::to_string(draw.Below(3000)) : "MSORV" + typed();
            check.bus = BUS_ID{interfaces[draw.Below(4)], draw.OneIn(2) ? 0 : draw.Below(0xFFFFFFFF)};
            // The leading N keeps the name from being empty. A piece may itself be "=", so a value
            // can hold more than one equals sign.
            for (uint32_t i = draw.Below(6); i > 0; --i) check.values.push_back("N" + typed() + "=" + typed());
            check.createResult = draw.OneIn(3) ? draw.Failure() : 0;
            // Later answers exist only if the earlier steps got that far: a failed create leaves
            // the rest as constructed, and a configuration is set only after a query that returned
            // 0. A failed verify does not rule out a query. The comparisons below expect the
            // untouched fields back untouched.
            if (check.createResult != 0) continue;
            check.verifyResult = draw.OneIn(2) ? 0 : draw.Failure();
            if (draw.OneIn(4)) continue;
            check.queryResult = draw.OneIn(3) ? draw.Failure() : 0;
            if (check.queryResult == 0u) check.configuration = typed();
        }
        const bool detection = draw.OneIn(2);
        RecordingHeader header;
        header.made = "now";
        const std::string text = RecordingHeaderText(header, 0, detection) + CheckTablesText(checks);
        MachineProfile profile;
        RegFileProblem problem;
        ASSERT_TRUE(ParseMachineProfile(text, "checks.rec.toml", &profile, &problem)) << problem.Describe() << "\n" << text;
        EXPECT_EQ(profile.detectionRecorded, detection);
        ASSERT_EQ(profile.checks.size(), checks.size());
        for (size_t i = 0; i < checks.size(); ++i) {
            SCOPED_TRACE(i);
            const RecordedCheck &back = profile.checks[i], &was = checks[i];
            EXPECT_EQ(back.type, was.type);
            EXPECT_TRUE(SameBus(back.bus, was.bus));
            EXPECT_EQ(back.values, was.values);
            EXPECT_EQ(back.createResult, was.createResult);
            EXPECT_EQ(back.verifyResult, was.verifyResult);
            EXPECT_EQ(back.queryResult, was.queryResult);
            EXPECT_EQ(back.configuration, was.configuration);
        }
    }
}

// A bus given by number is a recording's: a profile that describes its own machine names its buses.
TEST(RecordingFormat, ABusByNumberStandsOnlyInARecording) {
    const std::string bus = "[[bus]]\ninterface = 259\nnumber = 5\n";
    MachineProfile profile;
    RegFileProblem problem;
    ASSERT_FALSE(ParseMachineProfile(bus, "plain.toml", &profile, &problem));
    // Lines count from 1 and [[bus]] is the first, so the problem is placed on the interface line
    // itself.
    EXPECT_EQ(problem.line, 2);
    EXPECT_NE(problem.what.find("an interface type by its number stands only in a recording"), std::string::npos) << problem.what;
    // The same bus text passes once a recording header precedes it. The profile is reused, so the
    // count of one would also show a bus left over from the refused parse.
    ASSERT_TRUE(ParseMachineProfile("[recording]\nmade = \"now\"\n" + bus, "r.rec.toml", &profile, &problem)) << problem.Describe();
    ASSERT_EQ(profile.buses.size(), 1u);
    EXPECT_EQ(profile.buses[0].interfaceType, 259u);
    EXPECT_EQ(profile.buses[0].number, 5u);
    // The bus record holds an interface type in 32 bits: what lies outside them is no recording's.
    for (const char* outside : {"-1", "4294967296"}) {
        SCOPED_TRACE(outside);
        // These are the nearest values on either side of the range. Cut to 32 bits they would
        // become 4294967295 and 0, both valid types, so the parser has to check the range before
        // it narrows the number.
        ASSERT_FALSE(ParseMachineProfile(std::string("[recording]\n[[bus]]\ninterface = ") + outside + "\n", "r.rec.toml", &profile, &problem));
        EXPECT_NE(problem.what.find("bus interface type must be a whole number from 0 to 4294967295"), std::string::npos) << problem.what;
    }
}

}  // namespace
