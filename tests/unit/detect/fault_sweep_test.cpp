// Whole detections through the exports while platform calls fail. For every kind of call (allocation, each
// registry call, wide formatting, module and entry look-up, port check, read and write, PCI read) and every
// N swept of the calls of that kind a clean detection makes, the Nth call fails; in a second pass the Nth
// and every later call of the kind fail.
// Whatever fails, nothing may crash, every result must be one the export documents (8 only where an
// allocation failed, 122 only where formatting did), and once every handle given is closed no key may stay
// open but those whose close was refused, and no block may stay allocated.
//
// Two sets of detections are swept: each module's on a machine of its own (below), and the whole detection
// of every example machine (examples/machines/*.toml, read when the test runs): every type searched on every
// bus the machine has, each adapter opened, queried, verified and closed, and handles made without a search
// bound by QueryCfg and by VerifyCfg.
//
// A run does not start from the detection's start: tests/unit/detect/fault_sweep.h cuts the detection at its quiet
// points, between exports where nothing is held, and starts the run that fails call N from the last quiet
// point before it, in the states the clean run had there; where only the Nth call fails, the run stops at
// the first quiet point at which it is the clean run again. So the sweep costs about the calls of the
// stretches its faults fall in, not the detection's calls for every N. Each detection is cut into stretches:
// a search (FirstNext, and the adapter it finds opened, queried, verified and closed), a handle made and
// bound by QueryCfg, a handle made and bound by VerifyCfg. The example machines' sweeps are split into
// shards of their own (every SHARDS-th failed call), one test each, so that they run side by side.
//
// Which N: every N of every kind, in the plain build. A run under the sanitizers costs about eight times
// as much, and a detection of an ISA PnP machine makes about 10^5 port reads, so that build sweeps kinds of
// at most FIRST_SWEPT calls whole, and of a larger count every N up to FIRST_SWEPT, then STRIDED_SWEPT more
// spread evenly with an odd stride (so that it drifts across the serial EEPROM reader's repeating pattern
// of register reads, writes and pacing), and the last.
//
// The example machines are detected a second way as well: the tool's whole detection (ncdetect's, as
// `--explain` runs it), its Nth call of a kind failing, explained from the platform's calls. The explanation
// must tell what the library answered (explain/agreement.h), and the run must leave nothing
// behind either. An explanation costs ten times its detection, so not every N: every kind whole up to
// FIRST_EXPLAINED calls, and of a larger count every N up to FIRST_EXPLAINED, then STRIDED_EXPLAINED more spread
// evenly with an odd stride, and the last (fewer of each under the sanitizers).
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "detect/orvncdet.h"
#include "sim/hardware.h"
#include "sim/sim.h"
#include "testkit/conformance.h"
#include "testkit/full_detection.h"
#include "testkit/registry_fixtures.h"
#include "testkit/clean_machine.h"
#include "testkit/explained_run.h"
#include "tests/unit/detect/fault_sweep.h"
#include "machine/profile.h"
#include "machine/sim_hardware_writer.h"
#include "machine/sim_registry_writer.h"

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
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SWEEP_WHOLE = false;
#else
constexpr bool SWEEP_WHOLE = true;
#endif
constexpr int FIRST_SWEPT = 500;
constexpr int STRIDED_SWEPT = 150;

std::vector<int> SweptCalls(int count) {
    std::vector<int> swept;
    for (int n = 1; n <= count && (SWEEP_WHOLE || n <= FIRST_SWEPT); ++n) swept.push_back(n);
    if (!SWEEP_WHOLE && count > FIRST_SWEPT) {
        const int stride = std::max(37, (count - FIRST_SWEPT) / STRIDED_SWEPT) | 1;
        for (int n = FIRST_SWEPT + stride; n < count; n += stride) swept.push_back(n);
        swept.push_back(count);
    }
    return swept;
}

// The N of a kind's calls of the tool's detection that fail in turn while it is explained.
#if defined(__SANITIZE_ADDRESS__)
constexpr int FIRST_EXPLAINED = 12;
constexpr int STRIDED_EXPLAINED = 8;
#else
constexpr int FIRST_EXPLAINED = 60;
constexpr int STRIDED_EXPLAINED = 30;
#endif

std::vector<int> ExplainedCalls(int count) {
    std::vector<int> explained;
    for (int n = 1; n <= count && n <= FIRST_EXPLAINED; ++n) explained.push_back(n);
    if (count > FIRST_EXPLAINED) {
        const int stride = std::max(7, (count - FIRST_EXPLAINED) / STRIDED_EXPLAINED) | 1;
        for (int n = FIRST_EXPLAINED + stride; n < count; n += stride) explained.push_back(n);
        explained.push_back(count);
    }
    return explained;
}

void PrintTo(const Detection& d, std::ostream* os) { *os << d.name; }

std::string Describe(const Transcript& t, size_t cleanSteps = 0) {
    std::string text = cleanSteps == 0 ? "" : "  (the clean detection's " + std::to_string(cleanSteps) + " steps, then)\n";
    for (const auto& [step, result] : t.results) text += "  " + step + " -> " + std::to_string(result) + "\n";
    return text;
}

bool StartsWith(const std::string& text, const char* start) { return text.rfind(start, 0) == 0; }

// Whether an export documents the result, given the kind of call that failed: 8 only where an allocation
// failed, 122 (the buffer is always ample) only where formatting did.
bool Documented(const std::string& step, uint32_t result, CallKind failing) {
    if (result == ERROR_NOT_ENOUGH_MEMORY_RESULT)
        return failing == CallKind::MALLOC && (StartsWith(step, "OpenHandle") || StartsWith(step, "CreateHandle"));
    if (result == ERROR_INSUFFICIENT_BUFFER_RESULT) return failing == CallKind::FORMAT && StartsWith(step, "QueryCfg");
    if (StartsWith(step, "FirstNext") || StartsWith(step, "CreateHandle") || StartsWith(step, "QueryCfg"))
        return result == NO_ERROR_RESULT || result == ERROR_INVALID_PARAMETER_RESULT;
    if (StartsWith(step, "VerifyCfg")) return result == NO_ERROR_RESULT || result == ERROR_INVALID_DATA_RESULT;
    return result == NO_ERROR_RESULT;  // OpenHandle, CloseHandle
}

// Closes the simulated machine refused in the run: each leaves its key open.
int RefusedCloses() {
    int refused = 0;
    sim::TheCallLog().ForEach(0, sim::TheCallLog().Size(), [&](const PlatformCall& call) {
        if (call.kind == CallKind::REG_CLOSE && call.result != 0) ++refused;
    });
    return refused;
}

// The run with the plan's fault, and what it left, checked: the fault fired, every result is documented,
// every handle given was closed, no key stays open but those whose close was refused, and no block stays
// allocated. Every failure, the run's own included, names the kind of call and N.
template <typename Sweep>
void ExpectFaultSurvived(const FaultPlan& plan, Sweep& sweep) {
    const int cleanCount = sweep.CleanCalls(plan.kind);
    SCOPED_TRACE(plan.Text(cleanCount));
    const FaultedRun run = sweep.Run(plan);
    // The calls before the Nth are those of the clean detection, so the Nth is made, and fails.
    if (plan.fromNthOn) {
        EXPECT_GE(run.fired, 1);
    } else {
        EXPECT_EQ(run.fired, 1);
    }
    const Transcript& t = run.transcript;
    for (const auto& [step, result] : t.results)
        EXPECT_TRUE(Documented(step, result, plan.kind)) << step << " gave " << result << "\n" << Describe(t, run.cleanSteps);
    EXPECT_EQ(t.handlesClosed, t.handlesGiven);
    EXPECT_EQ(sim::OpenKeyCount(), run.logged ? RefusedCloses() : 0) << Describe(t, run.cleanSteps);
    EXPECT_EQ(sim::LiveBlockCount(), 0) << Describe(t, run.cleanSteps);
}

// What a sweep tried and what it cost, for the figures in docs/robustness.md.
template <typename Sweep>
void ReportSweep(const std::string& name, const Sweep& sweep, int failed, std::chrono::steady_clock::time_point began) {
    int calls = 0;
    std::string perKind;
    for (int k = 0; k < CALL_KINDS; ++k) {
        const int count = sweep.CleanCalls(static_cast<CallKind>(k));
        calls += count;
        if (count > 0)
            perKind += std::string(", ") + CallKindName(static_cast<CallKind>(k)) + " " + std::to_string(count);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    printf("fault sweep %s: %d calls failed of a detection of %d (%s); %lld runs from %zu quiet points made %lld calls, "
           "%lld stopped where they were the clean run again, %lld where an earlier run was (%zu points remembered); %.1f s\n",
           name.c_str(), failed, calls, perKind.c_str() + 2, sweep.Runs(), sweep.QuietPoints(), sweep.CallsMade(), sweep.Rejoined(),
           sweep.Joined(), sweep.Remembered(), seconds);
}

// Where one detection stands between two stretches: which stretch comes next.
enum Phase : int { SEARCH, CREATE_AND_QUERY, CREATE_AND_VERIFY, DONE };

struct ModulePoint {
    Phase phase = SEARCH;
    int n = 0;  // in a search: the adapters found before this FirstNext
    uint64_t Key() const { return static_cast<uint64_t>(phase) << 32 | static_cast<uint32_t>(n); }
    std::string Signature() const { return std::to_string(Key()); }
    bool operator==(const ModulePoint&) const = default;
};

constexpr int MOST_FOUND = 8;

// The setup's whole conversation about one type: search adapter after adapter, open, query, verify and
// close each; then a handle without a search bound by QueryCfg, and one bound by VerifyCfg.
class ModuleDetection {
public:
    using Point = ModulePoint;

    explicit ModuleDetection(const Detection& detection) : d(detection), firstConfiguration(ConfigList(d.adapters.front())) {}

    // A fresh machine for the detection, with the type counts in place.
    void Prepare() const {
        NcDetectInitialInit(nullptr, 1, nullptr);
        SimRegistryWriter registry;
        d.machine(registry);
        if (d.boards != nullptr) d.boards();
    }

    Point Start() const { return {}; }
    bool Done(const Point& p) const { return p.phase == DONE; }

    Point Run(const Point& p, Transcript& t) const {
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

        switch (p.phase) {
            case SEARCH: {
                uint32_t token = 0, confidence = CONFIDENCE_NONE;
                const uint32_t result = note(p.n == 0 ? "FirstNext first" : "FirstNext next",
                                             NcDetectFirstNext(d.type, d.interfaceType, d.bus, p.n == 0 ? 1 : 0, &token, &confidence));
                if (result != NO_ERROR_RESULT || confidence != CONFIDENCE_FOUND || p.n >= MOST_FOUND) return {CREATE_AND_QUERY, 0};
                void* handle = nullptr;
                const uint32_t opened = NcDetectOpenHandle(token, &handle);
                if (take("OpenHandle", opened, handle) != nullptr) {
                    queryAndVerify(handle, "opened " + std::to_string(p.n));
                    close(handle);
                }
                return {SEARCH, p.n + 1};
            }
            case CREATE_AND_QUERY:
            case CREATE_AND_VERIFY: {
                void* handle = nullptr;
                const uint32_t created = NcDetectCreateHandle(d.type, d.interfaceType, d.bus, &handle);
                if (take("CreateHandle", created, handle) != nullptr) {
                    if (p.phase == CREATE_AND_QUERY) {
                        queryAndVerify(handle, "created");
                    } else {
                        const std::u16string configuration = ToVerify(firstConfiguration, d);
                        note("VerifyCfg unbound", NcDetectVerifyCfg(handle, configuration.c_str()));
                    }
                    close(handle);
                }
                return {p.phase == CREATE_AND_QUERY ? CREATE_AND_VERIFY : DONE, 0};
            }
            case DONE: break;
        }
        return p;
    }

private:
    const Detection& d;
    const std::u16string firstConfiguration;
};

// The detection run whole from a fresh machine, stretch after stretch.
template <typename Driver>
Transcript RunWhole(const Driver& driver) {
    ResetMachineAndLibrary();
    driver.Prepare();
    sim::SetAccessLogging(false);
    Transcript t;
    for (typename Driver::Point p = driver.Start(); !driver.Done(p);) p = driver.Run(p, t);
    return t;
}

class FaultSweepTest : public testing::TestWithParam<Detection> {
protected:
    // The machine and the library as they were, whatever the checks found.
    void TearDown() override { ResetMachineAndLibrary(); }

    // A clean detection finds every adapter and configures each, and leaves nothing behind.
    static void ExpectCleanDetection(const Detection& d, const Transcript& t) {
        for (const auto& [step, result] : t.results) EXPECT_EQ(result, NO_ERROR_RESULT) << step << "\n" << Describe(t);
        std::vector<std::u16string> expected;
        for (const auto& adapter : d.adapters) expected.push_back(ConfigList(adapter));
        expected.push_back(ConfigList(d.adapters.front()));  // the created handle binds the first adapter
        EXPECT_EQ(t.configurations, expected);
        EXPECT_EQ(t.handlesClosed, t.handlesGiven);
        EXPECT_EQ(sim::OpenKeyCount(), 0);
        EXPECT_EQ(sim::LiveBlockCount(), 0);
    }
};

TEST_P(FaultSweepTest, AnyFailedCallLeavesNothingBehind) {
    const auto began = std::chrono::steady_clock::now();
    const Detection& d = GetParam();
    const ModuleDetection detection(d);
    ExpectCleanDetection(d, RunWhole(detection));
    if (HasFailure()) return;
    FaultSweep<ModuleDetection> sweep(detection);
    ExpectCleanDetection(d, sweep.Record());
    if (HasFailure()) return;

    int failed = 0;
    for (bool fromNthOn : {false, true}) {
        for (int k = 0; k < CALL_KINDS; ++k) {
            const auto kind = static_cast<CallKind>(k);
            for (int n : SweptCalls(sweep.CleanCalls(kind))) {
                ExpectFaultSurvived(FaultPlan{kind, n, fromNthOn}, sweep);
                failed += fromNthOn ? 0 : 1;
            }
        }
    }
    ReportSweep(d.name, sweep, failed, began);

    // A fault leaves nothing in the library's own state that spoils the next detection.
    ExpectCleanDetection(d, RunWhole(detection));
}

INSTANTIATE_TEST_SUITE_P(Adapters, FaultSweepTest, testing::ValuesIn(DETECTIONS),
                         [](const testing::TestParamInfo<Detection>& param) { return std::string(param.param.name); });

// ---- Every example machine, detected whole.

#ifndef EXAMPLE_MACHINES_DIR
#error "the build names the folder of the example machines in EXAMPLE_MACHINES_DIR"
#endif

// The example machines' profiles, found when the test runs.
std::vector<std::string> ExampleMachines() {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(EXAMPLE_MACHINES_DIR))
        if (entry.path().extension() == ".toml") paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string Widen(uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// What the setup learns of the types before it searches: their numbers, and the first legal DMA and
// interrupt values, which it puts where a configuration says 0xffff.
struct TypeChoices {
    int32_t type;
    std::u16string firstDma, firstIrq;
};

std::u16string FirstOf(int32_t type, const char16_t* name) {
    uint32_t values[64];
    int32_t count = 64;
    if (NcDetectParamRange(type, name, values, &count) != NO_ERROR_RESULT || count == 0) return u"";
    const std::string text = Widen(values[0]);
    return std::u16string(text.begin(), text.end());
}

std::vector<TypeChoices> LearnTypes() {
    std::vector<TypeChoices> types;
    char16_t name[64];
    for (int32_t type = FIRST_TYPE_NUMBER; NcDetectIdentify(type, name, 64) != ERROR_NO_MORE_ITEMS_RESULT; type += TYPE_NUMBER_STEP)
        types.push_back({type, FirstOf(type, u"DMACHANNEL"), FirstOf(type, u"INTERRUPTNUMBER")});
    return types;
}

std::u16string WithChoices(const std::u16string& list, const TypeChoices& type) {
    Strings strings = SplitMultiString(list.c_str(), static_cast<int32_t>(list.size()));
    for (size_t i = 0; i + 1 < strings.size(); i += 2) {
        if (strings[i + 1] != u"0xffff") continue;
        if (strings[i] == u"DMACHANNEL") strings[i + 1] = type.firstDma;
        if (strings[i] == u"INTERRUPTNUMBER") strings[i + 1] = type.firstIrq;
    }
    return ConfigList(strings);
}

// A configuration at the first place the type's search would look at, for a handle bound by VerifyCfg
// where no search found an adapter.
std::u16string DefaultConfiguration(int32_t type) {
    uint32_t places[64];
    int32_t count = 64;
    const bool bySlot = NcDetectParamRange(type, u"SLOTNUMBER", places, &count) == NO_ERROR_RESULT;
    count = 64;
    if (!bySlot && NcDetectParamRange(type, u"IOLOCATION", places, &count) != NO_ERROR_RESULT) places[0] = 0;
    const std::string place = Widen(bySlot ? 1 : places[0]);
    Strings strings = {bySlot ? u"SLOTNUMBER" : u"IOLOCATION", std::u16string(place.begin(), place.end()), u"DMACHANNEL",
                       u"0xffff"};
    if (!bySlot) strings.insert(strings.end(), {u"INTERRUPTNUMBER", u"0xffff"});
    strings.insert(strings.end(), {u"MULTIPROCESSOR", u"0x0"});
    return ConfigList(strings);
}

struct MachinePoint {
    size_t unit = 0;  // the type and bus searched: type index times the buses, plus the bus index
    Phase phase = SEARCH;
    int n = 0;
    // The first configuration found in this type's conversation on this bus, where a handle bound by
    // VerifyCfg is to be given it (the clean detection found none there); else nothing.
    std::optional<std::u16string> firstFound;
    uint64_t Key() const { return static_cast<uint64_t>(unit) << 40 | static_cast<uint64_t>(phase) << 32 | static_cast<uint32_t>(n); }
    std::string Signature() const {
        std::string bytes = std::to_string(Key());
        if (firstFound) bytes += ":" + std::string(reinterpret_cast<const char*>(firstFound->data()), firstFound->size() * 2);
        return bytes + ";";
    }
    bool operator==(const MachinePoint&) const = default;
};

constexpr int MOST_FOUND_ON_A_BUS = 40;

// The setup's whole detection of a machine: every type on every bus, each searched, then a handle bound
// by QueryCfg and one by VerifyCfg.
class MachineDetection {
public:
    using Point = MachinePoint;

    explicit MachineDetection(const MachineProfile& machine) : profile(machine) {
        // The buses the tool searches: the machine written and its registry read back, as ncdetect does.
        buses = BusesOfProfile(profile);
        ResetMachineAndLibrary();
        NcDetectInitialInit(nullptr, 1, nullptr);
        types = LearnTypes();
    }

    // A fresh machine of the profile.
    void Prepare() const {
        NcDetectInitialInit(nullptr, 1, nullptr);
        SimRegistryWriter registry;
        ApplyMachineProfile(profile, registry);
        SimHardwareWriter hardware;
        EXPECT_EQ(ApplyMachineHardware(profile, hardware), "");
    }

    Point Start() const { return Point{0, types.empty() || buses.empty() ? DONE : SEARCH, 0, {}}; }
    bool Done(const Point& p) const { return p.phase == DONE; }

    // While on, as the clean detection runs: keeps, per type and bus, the configuration a VerifyCfg-bound
    // handle is to be given in every later detection, the first the search found.
    void KeepWhatIsFound(bool on) { keeping = on; }

    Point Run(const Point& p, Transcript& t) const {
        const TypeChoices& type = types[p.unit / buses.size()];
        const size_t b = p.unit % buses.size();
        const BUS_ID bus = buses[b];
        const std::string where = " of " + std::to_string(type.type) + " on " + InterfaceTypeName(bus.interfaceType) + " " +
                                  std::to_string(bus.number);
        const auto note = [&t, &where](const std::string& step, uint32_t result) {
            t.results.emplace_back(step + where, result);
            return result;
        };
        const auto take = [&](const std::string& step, uint32_t result, void* handle) {
            note(step, result);
            EXPECT_EQ(handle == nullptr, result != NO_ERROR_RESULT) << step << where << " gave " << result;
            if (handle != nullptr) ++t.handlesGiven;
            return handle;
        };
        const auto close = [&](void* handle) {
            note("CloseHandle", NcDetectCloseHandle(handle));
            ++t.handlesClosed;
        };
        const auto chosen = toVerify.find({type.type, b});
        Point next = p;
        const auto queryAndVerify = [&](void* handle, const std::string& what) {
            char16_t buffer[256] = {};
            const uint32_t query = note("QueryCfg " + what, NcDetectQueryCfg(handle, buffer, 256));
            if (query != NO_ERROR_RESULT) return;
            t.configurations.push_back(ListText(buffer));
            const std::u16string configuration = WithChoices(ListText(buffer), type);
            if (keeping) toVerify.emplace(std::make_pair(type.type, b), configuration);
            if (!next.firstFound && chosen == toVerify.end()) next.firstFound = configuration;
            note("VerifyCfg " + what, NcDetectVerifyCfg(handle, configuration.c_str()));
        };
        const auto nextUnit = [&] {
            return p.unit + 1 < types.size() * buses.size() ? Point{p.unit + 1, SEARCH, 0, {}} : Point{p.unit, DONE, 0, {}};
        };

        switch (p.phase) {
            case SEARCH: {
                uint32_t token = 0, confidence = CONFIDENCE_NONE;
                const uint32_t result = note(p.n == 0 ? "FirstNext first" : "FirstNext next",
                                             NcDetectFirstNext(type.type, bus.interfaceType, bus.number, p.n == 0 ? 1 : 0, &token, &confidence));
                next.phase = CREATE_AND_QUERY;
                next.n = 0;
                if (result != NO_ERROR_RESULT || confidence != CONFIDENCE_FOUND || p.n >= MOST_FOUND_ON_A_BUS) return next;
                void* handle = nullptr;
                const uint32_t opened = NcDetectOpenHandle(token, &handle);
                if (take("OpenHandle", opened, handle) != nullptr) {
                    queryAndVerify(handle, "opened");
                    close(handle);
                }
                next.phase = SEARCH;
                next.n = p.n + 1;
                return next;
            }
            case CREATE_AND_QUERY: {
                void* handle = nullptr;
                const uint32_t created = NcDetectCreateHandle(type.type, bus.interfaceType, bus.number, &handle);
                if (take("CreateHandle", created, handle) != nullptr) {
                    queryAndVerify(handle, "created");
                    close(handle);
                }
                next.phase = CREATE_AND_VERIFY;
                return next;
            }
            case CREATE_AND_VERIFY: {
                void* handle = nullptr;
                const uint32_t created = NcDetectCreateHandle(type.type, bus.interfaceType, bus.number, &handle);
                if (take("CreateHandle", created, handle) != nullptr) {
                    const std::u16string configuration = chosen != toVerify.end() ? chosen->second
                                                         : p.firstFound             ? *p.firstFound
                                                                                    : WithChoices(DefaultConfiguration(type.type), type);
                    note("VerifyCfg unbound", NcDetectVerifyCfg(handle, configuration.c_str()));
                    close(handle);
                }
                return nextUnit();
            }
            case DONE: break;
        }
        return p;
    }

    const MachineProfile& profile;

private:
    std::vector<TypeChoices> types;
    std::vector<BUS_ID> buses;
    bool keeping = false;
    // Per type and bus, the configuration a VerifyCfg-bound handle is given: the first the clean search
    // found. Filled while the clean detection runs.
    mutable std::map<std::pair<int32_t, size_t>, std::u16string> toVerify;
};

// The example sweeps' shards: each takes every SHARDS-th of the failed calls of its pass.
constexpr int SHARDS = 8;

struct ExampleSweep {
    std::string machine;
    bool fromNthOn;
    int shard;
};

void PrintTo(const ExampleSweep& s, std::ostream* os) { *os << s.machine << (s.fromNthOn ? " from the Nth on" : " the Nth") << " shard " << s.shard; }

std::vector<ExampleSweep> ExampleSweeps() {
    std::vector<ExampleSweep> sweeps;
    for (const std::string& machine : ExampleMachines())
        for (bool fromNthOn : {false, true})
            for (int shard = 0; shard < SHARDS; ++shard) sweeps.push_back({machine, fromNthOn, shard});
    return sweeps;
}

std::string MachineName(const std::string& path) {
    std::string name = std::filesystem::path(path).stem().string();
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

class ExampleFaultSweepTest : public testing::TestWithParam<ExampleSweep> {
protected:
    void TearDown() override { ResetMachineAndLibrary(); }
};

// A clean detection gives only what the exports give when nothing fails, and leaves nothing behind.
void ExpectClean(const Transcript& t) {
    for (const auto& [step, result] : t.results)
        EXPECT_TRUE(result == NO_ERROR_RESULT || StartsWith(step, "CreateHandle") || StartsWith(step, "QueryCfg") ||
                    StartsWith(step, "VerifyCfg") || StartsWith(step, "FirstNext"))
            << step << " gave " << result;
    EXPECT_EQ(t.handlesClosed, t.handlesGiven);
    EXPECT_EQ(sim::OpenKeyCount(), 0);
    EXPECT_EQ(sim::LiveBlockCount(), 0);
}

TEST_P(ExampleFaultSweepTest, EveryFailedCallOfAWholeDetectionLeavesNothingBehind) {
    const auto began = std::chrono::steady_clock::now();
    const ExampleSweep& s = GetParam();
    MachineProfile profile;
    RegFileProblem problem;
    ASSERT_TRUE(LoadMachineProfile(s.machine, &profile, &problem)) << problem.Describe();
    MachineDetection detection(profile);

    detection.KeepWhatIsFound(true);
    const Transcript clean = RunWhole(detection);
    detection.KeepWhatIsFound(false);
    ExpectClean(clean);
    if (HasFailure()) return;
    // The detection as every later one runs it, with the configurations kept.
    FaultSweep<MachineDetection> sweep(detection);
    const Transcript recorded = sweep.Record();
    EXPECT_EQ(recorded.results, clean.results);
    if (HasFailure()) return;

    int failed = 0, index = 0;
    for (int k = 0; k < CALL_KINDS; ++k) {
        const auto kind = static_cast<CallKind>(k);
        for (int n : SweptCalls(sweep.CleanCalls(kind))) {
            if (index++ % SHARDS != s.shard) continue;
            ExpectFaultSurvived(FaultPlan{kind, n, s.fromNthOn}, sweep);
            ++failed;
            if (HasFailure()) return;
        }
    }
    ReportSweep(std::filesystem::path(s.machine).filename().string() + (s.fromNthOn ? ", from the Nth on" : ", the Nth alone") +
                    ", shard " + std::to_string(s.shard + 1) + " of " + std::to_string(SHARDS),
                sweep, failed, began);

    // The faults leave nothing in the library's own state that changes the next detection.
    const Transcript after = RunWhole(detection);
    EXPECT_EQ(after.results, clean.results);
    EXPECT_EQ(after.configurations, clean.configurations);
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleFaultSweepTest, testing::ValuesIn(ExampleSweeps()),
                         [](const testing::TestParamInfo<ExampleSweep>& param) {
                             return MachineName(param.param.machine) + (param.param.fromNthOn ? "_from_nth_on_" : "_nth_") +
                                    std::to_string(param.param.shard + 1) + "_of_" + std::to_string(SHARDS);
                         });

// The tool's detection (its one run) with one kind of call failing as the plan says, explained; what it left is
// checked as the sweep checks it.
void ExpectExplanationHeld(FaultPlan fault, int cleanCount, const MachineProfile& profile) {
    SCOPED_TRACE(fault.Text(cleanCount) + " in the tool's detection");
    const ExplainedRun run = DetectAndExplain(profile, [&] { fault.Arm(); });
    EXPECT_EQ(run.disagreement, "");
    EXPECT_EQ(sim::OpenKeyCount(), RefusedCloses());
    EXPECT_EQ(sim::LiveBlockCount(), 0);
}

class ExplainedFaultSweepTest : public testing::TestWithParam<std::string> {
protected:
    void TearDown() override { ResetMachineAndLibrary(); }
};

TEST_P(ExplainedFaultSweepTest, EveryFailedCallOfTheToolsDetectionIsExplainedAsTheLibraryAnswered) {
    MachineProfile profile;
    RegFileProblem problem;
    ASSERT_TRUE(LoadMachineProfile(GetParam(), &profile, &problem)) << problem.Describe();
    // The calls of a clean run of the tool's detection, counted without the log: the recorder reads PCI space
    // again for it.
    int before[CALL_KINDS], cleanCalls[CALL_KINDS];
    {
        HostPlatform platform;
        platform.Load("");
        RunOrder order;
        order.profile = &profile;
        order.beforeSetup = [&] {
            for (int k = 0; k < CALL_KINDS; ++k) before[k] = sim::CallCount(static_cast<CallKind>(k));
        };
        RunSetup(platform, order);
    }
    for (int k = 0; k < CALL_KINDS; ++k) cleanCalls[k] = sim::CallCount(static_cast<CallKind>(k)) - before[k];
    const ExplainedRun clean = DetectAndExplain(profile);
    ASSERT_EQ(clean.disagreement, "") << "without a fault";

    for (bool fromNthOn : {false, true}) {
        for (int k = 0; k < CALL_KINDS; ++k) {
            const auto kind = static_cast<CallKind>(k);
            for (int n : ExplainedCalls(cleanCalls[k])) {
                ExpectExplanationHeld(FaultPlan{kind, n, fromNthOn}, cleanCalls[k], profile);
                if (HasFailure()) return;
            }
        }
    }
}

// The check of a typed-in configuration, through the tool's run, with one kind of call failing as the plan
// says: its story must tell what the library answered, and the run must leave nothing behind.
void ExpectCheckHeld(FaultPlan fault, int cleanCount, const MachineProfile& profile, const VerifyRequest& request) {
    SCOPED_TRACE(fault.Text(cleanCount) + " in the tool's check of " + request.type + " on " + BusLabel(request.bus));
    const CheckedRun run = CheckAndExplain(profile, request, [&] { fault.Arm(); });
    EXPECT_EQ(run.disagreement, "");
    EXPECT_EQ(sim::OpenKeyCount(), RefusedCloses());
    EXPECT_EQ(sim::LiveBlockCount(), 0);
}

// The checks a person would type in for the first adapters the tool finds: each one's configuration as the
// library gave it, a value it does not know as the setup's default.
constexpr size_t CHECKED_ADAPTERS = 3;

TEST_P(ExplainedFaultSweepTest, EveryFailedCallOfACheckIsExplainedAsTheLibraryAnswered) {
    MachineProfile profile;
    RegFileProblem problem;
    ASSERT_TRUE(LoadMachineProfile(GetParam(), &profile, &problem)) << problem.Describe();
    const ExplainedRun found = DetectAndExplain(profile);
    ASSERT_EQ(found.disagreement, "");
    for (size_t i = 0; i < found.detection.adapters.size() && i < CHECKED_ADAPTERS; ++i) {
        const FoundAdapter& adapter = found.detection.adapters[i];
        VerifyRequest request{std::to_string(adapter.typeNumber), adapter.bus, {}};
        for (const ConfigValue& v : adapter.configuration)
            request.values.push_back(v.name + "=" + (v.known ? v.text : v.chosen ? Hex(*v.chosen) : v.text));
        // The calls of a clean check, counted without the log.
        int before[CALL_KINDS], cleanCalls[CALL_KINDS];
        {
            HostPlatform platform;
            platform.Load("");
            RunOrder order;
            order.profile = &profile;
            order.verify = &request;
            order.beforeSetup = [&] {
                for (int k = 0; k < CALL_KINDS; ++k) before[k] = sim::CallCount(static_cast<CallKind>(k));
            };
            RunSetup(platform, order);
        }
        for (int k = 0; k < CALL_KINDS; ++k) cleanCalls[k] = sim::CallCount(static_cast<CallKind>(k)) - before[k];
        const CheckedRun clean = CheckAndExplain(profile, request);
        ASSERT_EQ(clean.disagreement, "") << "without a fault";
        for (bool fromNthOn : {false, true}) {
            for (int k = 0; k < CALL_KINDS; ++k) {
                const auto kind = static_cast<CallKind>(k);
                for (int n : ExplainedCalls(cleanCalls[k])) {
                    ExpectCheckHeld(FaultPlan{kind, n, fromNthOn}, cleanCalls[k], profile, request);
                    if (HasFailure()) return;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, ExplainedFaultSweepTest, testing::ValuesIn(ExampleMachines()),
                         [](const testing::TestParamInfo<std::string>& param) { return MachineName(param.param); });

}  // namespace
