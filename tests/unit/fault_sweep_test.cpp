// Whole detections through the exports while one platform call fails: for every kind of call and every N
// up to the number of such calls a clean detection makes, the Nth fails. Whatever fails, nothing may
// crash, every result must be one the exports document, and once the test has closed every handle it was
// given no key may stay open and no block stay allocated.
//
// The ISA PnP adapter's serial EEPROM takes about two thousand port calls per probe. Of counts that large
// the sweep takes every N up to 200 and then every 37th (a stride that drifts across the reader's
// repeating pattern of register reads, writes and pacing), and the last, so that it stays within seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "detect/orvncdet.h"
#include "sim/hardware.h"
#include "sim/sim.h"
#include "tests/conformance/conformance.h"
#include "tests/conformance/registry_fixtures.h"
#include "tools/machine/sim_registry_writer.h"

namespace {



// The strings of a configuration list up to its closing empty string.
std::u16string ListText(const char16_t* list) {
    std::u16string text;
    while (*list != 0) {
        const std::u16string s(list);
        text += s;
        text += char16_t(0);
        list += s.size() + 1;
    }
    return text + char16_t(0);
}


// EISA bus 0, in the second bus subkey: the adapter's identifier on the system board (never examined),
// an empty slot, another board, then the adapter in slots 3, 4 and 5; a driver is installed for slot 4.
void EisaMachine(RegistryWriter& r) {
    WriteEisaBus(r, "0", 1, {EisaSlotRecord(0x1000), EisaSlotRecord(EISA_TOKENCARD_ID)});
    WriteEisaBus(r, "1", 0,
                 {EisaSlotRecord(EISA_TOKENCARD_ID), EisaEmptySlot(), EisaSlotRecord(0x2B0E, 2), EisaSlotRecord(EISA_TOKENCARD_ID, 1),
                  EisaSlotRecord(EISA_TOKENCARD_ID, 2), EisaSlotRecord(EISA_TOKENCARD_ID, 0)});
    WriteInstalledCard(r, CardAt("1", "OrvTest1", 4, std::nullopt, 0));
    WriteInstalledCard(r, CardAt("2", "OrvTest2", 6, std::nullopt, 1));
    r.SetProcessorCount(2);
}

// Micro Channel bus 0, after an ISA bus 0: MC16 adapters in slots 2, 4 and 6, MC32 in slot 3; a driver is
// installed for slot 4, and another maker's card sits in slot 2.
void McaMachine(RegistryWriter& r) {
    r.SetValue(MCA_ADAPTER_KEY + "\\0", "Configuration Data", REG_TYPE_FULL_RESOURCE_DESCRIPTOR,
               FullDescriptor(INTERFACE_ISA, 0, {}));
    WriteMcaBus(r, "1", 0, {0x0000, MC16_ID, MC32_ID, MC16_ID, 0xFFFF, MC16_ID});
    WriteInstalledCard(r, CardAt("1", "OrvTest1", 4, std::nullopt, 0));
    InstalledCard other = CardAt("2", "OrvTest2", 2, std::nullopt, 0);
    other.manufacturer = "Orvell Networks";
    WriteInstalledCard(r, other);
}

// The PC Card at 0xA20 with interrupt 11; a driver is installed at 0x300 on bus 0.
void PcCardMachine(RegistryWriter& r) {
    WritePcCard(r, {PortResource(0xA20), InterruptResource(3, 11)});
    WriteInstalledCard(r, CardAt("1", "OrvTest1", std::nullopt, 0x300, 0));
}

void Place(const sim::BOARD& board) { EXPECT_EQ(sim::PlaceBoard(board), nullptr) << "board at " << board.base; }

// ISA bus 0: ATEs at 0xA20 (interrupt 10, DMA 3), 0x2A20 (interrupt 2, DMA 6) and 0x3A20, where a driver is
// installed; an AT at 0x1A20.
void IsaMachine(RegistryWriter& r) { WriteInstalledCard(r, CardAt("1", "OrvTest1", std::nullopt, 0x3A20, 0)); }
void IsaBoards() {
    Place(sim::IsaFamilyBoard(0x0A20, 0x0E, 0x03, 0x0B));
    Place(sim::IsaFamilyBoard(0x1A20, 0x04, 0x02));
    Place(sim::IsaFamilyBoard(0x2A20, 0x04, 0x09, 0x1F));
    Place(sim::IsaFamilyBoard(0x3A20, 0x0E, 0x06, 0x0B));
}

// Nimble 16 adapters at 0x4A20 and 0x6A20, one with an installed driver at 0x4E20, and at 0x6E20 a board
// whose identifier is another maker's.
void Nimble16Machine(RegistryWriter& r) { WriteInstalledCard(r, CardAt("1", "OrvTest1", std::nullopt, 0x4E20, 0)); }
void Nimble16Boards() {
    Place(sim::Nimble16Board(0x4A20, 0xB7000001));
    Place(sim::Nimble16Board(0x4E20, 0xB7123456));
    Place(sim::Nimble16Board(0x6A20, 0xB7ABCDEF));
    Place(sim::Nimble16Board(0x6E20, 0x12345678));
}

// ISA PnP adapters at the first base (interrupt 10) and the last (interrupt 3), one with an installed driver
// at 0x2A20, and at 0x0140 a board whose EEPROM holds another vendor byte. (No board without an EEPROM: its
// probe alone makes 37,537 calls.)
void PnpMachine(RegistryWriter& r) { WriteInstalledCard(r, CardAt("1", "OrvTest1", std::nullopt, 0x2A20, 0)); }
void PnpBoards() {
    Place(sim::IsaPnpBoard(0x1A20, 10));
    Place(sim::IsaPnpBoard(0x2A20, 5));
    sim::BOARD other = sim::IsaPnpBoard(0x0140, 7);
    other.isaPnp.eeprom.store[15] = 0x4D;
    Place(other);
    Place(sim::IsaPnpBoard(0x0B80, 3));
}

// PCI bus 0: another maker's device in slot 0, PCI adapters in slots 2 and 17, a bus-master adapter in slot
// 5, and in slot 9 a PCI adapter with an installed driver.
void PciMachine(RegistryWriter& r) { WriteInstalledCard(r, CardAt("1", "OrvTest1", 9, std::nullopt, 0)); }
void PciBoards() {
    EXPECT_EQ(sim::PlacePciDevice(0, 0, 0x8086, 0x1229), nullptr);
    for (uint32_t slot : {2u, 9u, 17u}) EXPECT_EQ(sim::PlacePciDevice(0, slot, 0x1D5C, 1), nullptr);
    EXPECT_EQ(sim::PlacePciDevice(0, 5, 0x1D5C, 4), nullptr);
}

using Strings = std::vector<std::u16string>;

struct Detection {
    const char* name;
    void (*machine)(RegistryWriter&);
    int32_t type;
    uint32_t interfaceType;
    uint32_t bus;
    std::vector<Strings> adapters;  // the configurations a clean search finds, in order
    void (*boards)() = nullptr;
    // Values a configuration is verified with instead of those QueryCfg gave: a value the adapter does not
    // report is written 0xffff, and then any member of the type's list passes but 0xffff does not.
    std::vector<std::pair<std::u16string, std::u16string>> verifiedWith = {};
};

const Detection DETECTIONS[] = {
    {"Eisa", EisaMachine, 1000, INTERFACE_EISA, 0,
     {{u"SLOTNUMBER", u"0x3", u"DMACHANNEL", u"0x1f4", u"MULTIPROCESSOR", u"0x1"},
      {u"SLOTNUMBER", u"0x5", u"DMACHANNEL", u"0x1f4", u"MULTIPROCESSOR", u"0x1"}}},
    {"Mc16", McaMachine, 1800, INTERFACE_MICRO_CHANNEL, 0,
     {{u"SLOTNUMBER", u"0x2", u"DMACHANNEL", u"0x1f4", u"MULTIPROCESSOR", u"0x0"},
      {u"SLOTNUMBER", u"0x6", u"DMACHANNEL", u"0x1f4", u"MULTIPROCESSOR", u"0x0"}}},
    {"Mc32", McaMachine, 1900, INTERFACE_MICRO_CHANNEL, 0,
     {{u"SLOTNUMBER", u"0x3", u"DMACHANNEL", u"0x1f4", u"MULTIPROCESSOR", u"0x0"}}},
    {"PcCardIsa", PcCardMachine, 2200, INTERFACE_ISA, 0,
     {{u"IOLOCATION", u"0xa20", u"DMACHANNEL", u"0x0", u"INTERRUPTNUMBER", u"0xb", u"MULTIPROCESSOR", u"0x0"}}},
    {"PcCardEisa", PcCardMachine, 2200, INTERFACE_EISA, 1,
     {{u"IOLOCATION", u"0xa20", u"DMACHANNEL", u"0x0", u"INTERRUPTNUMBER", u"0xb", u"MULTIPROCESSOR", u"0x0"}}},
    {"IsaAte", IsaMachine, 1200, INTERFACE_ISA, 0,
     {{u"IOLOCATION", u"0xa20", u"DMACHANNEL", u"0x3", u"INTERRUPTNUMBER", u"0xa", u"MULTIPROCESSOR", u"0x0"},
      {u"IOLOCATION", u"0x2a20", u"DMACHANNEL", u"0x6", u"INTERRUPTNUMBER", u"0x2", u"MULTIPROCESSOR", u"0x0"}},
     IsaBoards},
    {"IsaAtEisa", IsaMachine, 1100, INTERFACE_EISA, 0,
     {{u"IOLOCATION", u"0x1a20", u"DMACHANNEL", u"0xffff", u"INTERRUPTNUMBER", u"0xffff", u"MULTIPROCESSOR", u"0x0"}},
     IsaBoards, {{u"DMACHANNEL", u"0x5"}, {u"INTERRUPTNUMBER", u"0x3"}}},
    {"Nimble16", Nimble16Machine, 1600, INTERFACE_ISA, 0,
     {{u"IOLOCATION", u"0x4a20", u"DMACHANNEL", u"0x0", u"INTERRUPTNUMBER", u"0xffff", u"MULTIPROCESSOR", u"0x0"},
      {u"IOLOCATION", u"0x6a20", u"DMACHANNEL", u"0x0", u"INTERRUPTNUMBER", u"0xffff", u"MULTIPROCESSOR", u"0x0"}},
     Nimble16Boards, {{u"INTERRUPTNUMBER", u"0x7"}}},
    {"IsaPnp", PnpMachine, 1700, INTERFACE_ISA, 0,
     {{u"IOLOCATION", u"0x1a20", u"DMACHANNEL", u"0x0", u"INTERRUPTNUMBER", u"0xa", u"MULTIPROCESSOR", u"0x0"},
      {u"IOLOCATION", u"0xb80", u"DMACHANNEL", u"0x0", u"INTERRUPTNUMBER", u"0x3", u"MULTIPROCESSOR", u"0x0"}},
     PnpBoards},
    {"Pci", PciMachine, 2000, INTERFACE_PCI, 0,
     {{u"SLOTNUMBER", u"0x2", u"DMACHANNEL", u"0x0", u"MULTIPROCESSOR", u"0x0"},
      {u"SLOTNUMBER", u"0x11", u"DMACHANNEL", u"0x0", u"MULTIPROCESSOR", u"0x0"}},
     PciBoards},
    {"PciBusMaster", PciMachine, 2100, INTERFACE_PCI, 0,
     {{u"SLOTNUMBER", u"0x5", u"DMACHANNEL", u"0x1f4", u"MULTIPROCESSOR", u"0x0"}}, PciBoards},
};

// The list to verify: the given one with the detection's replacement values.
std::u16string ToVerify(const std::u16string& list, const Detection& d) {
    Strings strings = SplitMultiString(list.c_str(), static_cast<int32_t>(list.size()));
    for (size_t i = 0; i + 1 < strings.size(); i += 2)
        for (const auto& [name, value] : d.verifiedWith)
            if (strings[i] == name) strings[i + 1] = value;
    return ConfigList(strings);
}

// The N of a kind's calls that fail in turn (see the top of the file).
std::vector<int> SweptCalls(int count) {
    std::vector<int> swept;
    for (int n = 1; n <= count; n += n < 200 ? 1 : 37) swept.push_back(n);
    if (count > 0 && swept.back() != count) swept.push_back(count);
    return swept;
}

void PrintTo(const Detection& d, std::ostream* os) { *os << d.name; }

// What one detection did: each export's result, and the configurations QueryCfg gave.
struct Transcript {
    std::vector<std::pair<std::string, uint32_t>> results;
    std::vector<std::u16string> configurations;
    int handlesGiven = 0;
    int handlesClosed = 0;
};

// The setup's whole conversation about one type: search adapter after adapter, open, query, verify and
// close each; then a handle without a search bound by QueryCfg, and one bound by VerifyCfg.
Transcript Detect(const Detection& d) {
    Transcript t;
    const std::u16string firstConfiguration = ConfigList(d.adapters.front());
    const auto note = [&t](const std::string& step, uint32_t result) {
        t.results.emplace_back(step, result);
        return result;
    };
    const auto take = [&t](const std::string& step, uint32_t result, void* handle) {
        t.results.emplace_back(step, result);
        EXPECT_EQ(handle == nullptr, result != NO_ERROR_RESULT) << step << " gave " << result;
        if (handle != nullptr) ++t.handlesGiven;
        return handle;
    };
    const auto close = [&](void* handle) {
        note("CloseHandle", NcDetectCloseHandle(handle));
        ++t.handlesClosed;
    };
    const auto queryAndVerify = [&](void* handle, const std::string& what) {
        char16_t buffer[256] = {};
        const uint32_t query = note("QueryCfg " + what, NcDetectQueryCfg(handle, buffer, 256));
        if (query == NO_ERROR_RESULT) t.configurations.push_back(ListText(buffer));
        const std::u16string configuration = ToVerify(query == NO_ERROR_RESULT ? ListText(buffer) : firstConfiguration, d);
        note("VerifyCfg " + what, NcDetectVerifyCfg(handle, configuration.c_str()));
    };

    uint32_t token = 0, confidence = 0;
    uint32_t result = note("FirstNext first", NcDetectFirstNext(d.type, d.interfaceType, d.bus, 1, &token, &confidence));
    for (int found = 0; result == NO_ERROR_RESULT && confidence == CONFIDENCE_FOUND && found < 8; ++found) {
        void* handle = nullptr;
        const uint32_t opened = NcDetectOpenHandle(token, &handle);
        if (take("OpenHandle", opened, handle) != nullptr) {
            queryAndVerify(handle, "opened " + std::to_string(found));
            close(handle);
        }
        confidence = CONFIDENCE_NONE;
        result = note("FirstNext next", NcDetectFirstNext(d.type, d.interfaceType, d.bus, 0, &token, &confidence));
    }

    for (bool bindByQuery : {true, false}) {
        void* handle = nullptr;
        const uint32_t created = NcDetectCreateHandle(d.type, d.interfaceType, d.bus, &handle);
        if (take("CreateHandle", created, handle) == nullptr) continue;
        if (bindByQuery) {
            queryAndVerify(handle, "created");
        } else {
            note("VerifyCfg unbound", NcDetectVerifyCfg(handle, ToVerify(firstConfiguration, d).c_str()));
        }
        close(handle);
    }
    return t;
}

std::string Describe(const Transcript& t) {
    std::string text;
    for (const auto& [step, result] : t.results) text += "  " + step + " -> " + std::to_string(result) + "\n";
    return text;
}

class FaultSweepTest : public testing::TestWithParam<Detection> {
protected:
    // A fresh machine for the detection, with the type counts in place; answers the calls made so far.
    static void Prepare(const Detection& d, int (&callsBefore)[sim::CALL_KINDS]) {
        sim::Reset();
        NcDetectInitialInit(nullptr, 1, nullptr);
        SimRegistryWriter registry;
        d.machine(registry);
        if (d.boards != nullptr) d.boards();
        sim::SetAccessLogging(false);
        for (int k = 0; k < sim::CALL_KINDS; ++k) callsBefore[k] = sim::CallCount(static_cast<sim::CallKind>(k));
    }

    // Runs the detection with no fault and checks that it finds every adapter and configures each.
    static void ExpectCleanDetection(const Detection& d, int (&calls)[sim::CALL_KINDS]) {
        int before[sim::CALL_KINDS];
        Prepare(d, before);
        const Transcript t = Detect(d);
        for (const auto& [step, result] : t.results) EXPECT_EQ(result, NO_ERROR_RESULT) << step << "\n" << Describe(t);
        std::vector<std::u16string> expected;
        for (const auto& adapter : d.adapters) expected.push_back(ConfigList(adapter));
        expected.push_back(ConfigList(d.adapters.front()));  // the created handle binds the first adapter
        EXPECT_EQ(t.configurations, expected);
        EXPECT_EQ(t.handlesClosed, t.handlesGiven);
        EXPECT_EQ(sim::OpenKeyCount(), 0);
        EXPECT_EQ(sim::LiveBlockCount(), 0);
        for (int k = 0; k < sim::CALL_KINDS; ++k) calls[k] = sim::CallCount(static_cast<sim::CallKind>(k)) - before[k];
    }
};

TEST_P(FaultSweepTest, AnyFailedCallLeavesNothingBehind) {
    const Detection& d = GetParam();
    int cleanCalls[sim::CALL_KINDS];
    ExpectCleanDetection(d, cleanCalls);
    if (HasFailure()) return;

    const std::vector<uint32_t> documented = {NO_ERROR_RESULT, ERROR_NOT_ENOUGH_MEMORY_RESULT, ERROR_INVALID_DATA_RESULT,
                                              ERROR_INVALID_PARAMETER_RESULT, ERROR_INSUFFICIENT_BUFFER_RESULT};
    for (int k = 0; k < sim::CALL_KINDS; ++k) {
        const auto kind = static_cast<sim::CallKind>(k);
        for (int n : SweptCalls(cleanCalls[k])) {
            SCOPED_TRACE(std::string(sim::CallKindName(kind)) + " call " + std::to_string(n) + " of " + std::to_string(cleanCalls[k]) +
                         " fails");
            int before[sim::CALL_KINDS];
            Prepare(d, before);
            sim::FailNthCall(kind, n);
            const Transcript t = Detect(d);
            for (const auto& [step, result] : t.results)
                EXPECT_NE(std::find(documented.begin(), documented.end(), result), documented.end())
                    << step << " gave " << result << "\n" << Describe(t);
            EXPECT_EQ(t.handlesClosed, t.handlesGiven);
            // A close the simulator refused leaves that one key open; nothing else may stay.
            EXPECT_EQ(sim::OpenKeyCount(), kind == sim::CALL_REG_CLOSE ? 1 : 0) << Describe(t);
            EXPECT_EQ(sim::LiveBlockCount(), 0) << Describe(t);
        }
    }

    // A fault leaves nothing in the library's own state that spoils the next detection.
    int again[sim::CALL_KINDS];
    ExpectCleanDetection(d, again);
    sim::SetAccessLogging(true);
}

INSTANTIATE_TEST_SUITE_P(Adapters, FaultSweepTest, testing::ValuesIn(DETECTIONS),
                         [](const testing::TestParamInfo<Detection>& param) { return std::string(param.param.name); });

}  // namespace
