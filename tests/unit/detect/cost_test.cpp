// What a search asks of the platform, counted by kind of call and held to the search algorithms: on real
// hardware every port access costs about a microsecond, and nothing may be cached or skipped, so a search
// makes exactly the calls its algorithm names and not one more. The counts below are worked out from the
// algorithms, step by step; a change that adds one call anywhere fails here.
//
// And what a detection leaves behind: many detections in a row end with the heap and the open registry keys
// as they were.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <ostream>
#include <string>

#include "testkit/full_detection.h"
#include "testkit/search_machines.h"
#include "common/installed_check.h"
#include "detect/linked_exports.h"

namespace {

// Platform calls, per kind.
struct Calls {
    std::array<int, CALL_KINDS> count{};
    constexpr bool operator==(const Calls&) const = default;
};

constexpr Calls operator+(Calls a, const Calls& b) {
    for (int k = 0; k < CALL_KINDS; ++k) a.count[k] += b.count[k];
    return a;
}

constexpr Calls operator-(Calls a, const Calls& b) {
    for (int k = 0; k < CALL_KINDS; ++k) a.count[k] -= b.count[k];
    return a;
}

constexpr Calls operator*(int times, Calls a) {
    for (int& n : a.count) n *= times;
    return a;
}

constexpr Calls One(CallKind kind) {
    Calls calls;
    calls.count[kind] = 1;
    return calls;
}

constexpr int PortAccesses(const Calls& c) { return c.count[CallKind::READ_PORT] + c.count[CallKind::WRITE_PORT]; }

void PrintTo(const Calls& calls, std::ostream* os) {
    bool any = false;
    for (int k = 0; k < CALL_KINDS; ++k) {
        if (calls.count[k] == 0) continue;
        *os << (any ? ", " : "") << CallKindName(static_cast<CallKind>(k)) << " " << calls.count[k];
        any = true;
    }
    if (!any) *os << "no calls";
}

Calls CallsSoFar() {
    Calls calls;
    for (int k = 0; k < CALL_KINDS; ++k) calls.count[k] = sim::CallCount(static_cast<CallKind>(k));
    return calls;
}

constexpr Calls MALLOC = One(CallKind::MALLOC);
constexpr Calls OPEN = One(CallKind::REG_OPEN);
constexpr Calls ENUM = One(CallKind::REG_ENUM);
constexpr Calls QUERY = One(CallKind::REG_QUERY);
constexpr Calls CLOSE = One(CallKind::REG_CLOSE);
constexpr Calls FIND_MODULE = One(CallKind::FIND_MODULE);
constexpr Calls FIND_PROC = One(CallKind::FIND_PROC);
constexpr Calls CHECK_PORTS = One(CallKind::CHECK_PORTS);
constexpr Calls READ = One(CallKind::READ_PORT);
constexpr Calls WRITE = One(CallKind::WRITE_PORT);
constexpr Calls READ_PCI = One(CallKind::READ_PCI);

// The installed check walks the NetworkCards key once per call: the key is opened and closed; every card is
// enumerated, opened and its Manufacturer read; a card of the maker also has its ServiceName read and its
// service's Parameters key opened for the location and the BusNumber. A card's keys are closed before the
// next index. The walk ends at the first enumeration that fails, or at the card that matches.
constexpr Calls CARDS_KEY = OPEN + CLOSE;
constexpr Calls END_OF_CARDS = ENUM;
constexpr Calls OTHER_MAKERS_CARD = ENUM + OPEN + QUERY + CLOSE;
constexpr Calls MAKERS_CARD = ENUM + 2 * OPEN + 4 * QUERY + 2 * CLOSE;
constexpr Calls WalkOf(int otherMakersCards, int makersCards) {
    return CARDS_KEY + otherMakersCards * OTHER_MAKERS_CARD + makersCards * MAKERS_CARD;
}
// The search machines hold another maker's card and one of the maker's elsewhere: no card matches.
constexpr Calls NOT_INSTALLED = WalkOf(1, 1) + END_OF_CARDS;
// With the driver's card enumerated third: asked at another place no card matches; asked at its place, the
// third card ends the walk.
constexpr Calls NOT_INSTALLED_HERE = WalkOf(1, 2) + END_OF_CARDS;
constexpr Calls INSTALLED_HERE = WalkOf(1, 2);

// The slot-record searches read the bus's data once: the bus family key opened, its first subkey
// enumerated and opened, a 16 KiB block allocated for its Configuration Data, both keys closed.
constexpr Calls BUS_DATA_READ = OPEN + ENUM + OPEN + MALLOC + QUERY + 2 * CLOSE;

// Every port probe asks for its 32 ports first.
// ISA: +1 and +7 written 0, then +8 read; at an empty base it is not 0x4F and the probe ends. At a board of
// the family: the two board-type bytes, the control register read and written back with the page bit, the
// three vendor bytes; the ATE and the ISA Desk Plus then read their configuration register.
constexpr int ISA_BASES = 4;
constexpr Calls ISA_EMPTY_BASE = CHECK_PORTS + 2 * WRITE + READ;
constexpr Calls ISA_BOARD = ISA_EMPTY_BASE + 2 * READ + (READ + WRITE) + 3 * READ;
constexpr Calls ISA_BOARD_WITH_CONFIGURATION = ISA_BOARD + READ;

// Nimble 16: +0 written 0, then in each of four banks the bank written to +8 and four registers read. The
// identifier is judged only after all sixteen reads, so a board and an empty base cost the same.
constexpr int NIMBLE16_BASES = 4;
constexpr Calls NIMBLE16_PROBE = CHECK_PORTS + WRITE + 4 * (WRITE + 4 * READ);

// The serial EEPROM: every change of a line reads the control register, writes it and paces with 16 reads
// of the base; a start or a stop reads the register once for its four changes. A byte sent is eight data
// changes, each followed by a clock pulse of two changes. An acknowledge wait releases the line, then per
// clock raises it, samples the register and lowers it.
constexpr int EE_PACING_READS = 16;
constexpr int EE_MOST_ACK_CLOCKS = 1000;
constexpr Calls EE_CHANGE = READ + WRITE + EE_PACING_READS * READ;
constexpr Calls EE_START_OR_STOP = READ + 4 * (WRITE + EE_PACING_READS * READ);
constexpr Calls EE_SAMPLED_CLOCK = EE_CHANGE + READ + EE_CHANGE;
constexpr Calls EE_BYTE_SENT = 8 * (EE_CHANGE + 2 * EE_CHANGE);
constexpr Calls EeAckWait(int clocks) { return EE_CHANGE + clocks * EE_SAMPLED_CLOCK; }
// The line driven, a byte sent, and its acknowledge on the given clock.
constexpr Calls EeByteAcknowledged(int clock) { return EE_CHANGE + EE_BYTE_SENT + EeAckWait(clock); }
// Start, 0xA0, the word address, repeated start, 0xA1, the line released, eight sampled clocks, the
// refusal to acknowledge (the line high on its first clock), stop.
constexpr Calls EEPROM_BYTE = EE_START_OR_STOP + EeByteAcknowledged(1) + EeByteAcknowledged(1) + EE_START_OR_STOP +
                              EeByteAcknowledged(1) + EE_CHANGE + 8 * EE_SAMPLED_CLOCK + EeAckWait(1) + EE_START_OR_STOP;
// No EEPROM: the first acknowledge wait spends all its clocks, and the read ends there without a stop.
constexpr Calls EEPROM_NO_ANSWER = EE_START_OR_STOP + EeByteAcknowledged(EE_MOST_ACK_CLOCKS);
static_assert(PortAccesses(EEPROM_BYTE) == 2091 && PortAccesses(EEPROM_NO_ANSWER) == 37537);

// ISA PnP: at an empty base four signature tries of one read each; at a board, 0x6F and 0x72 in two reads,
// the EEPROM's byte 15, then 0x70 written to +1 and the interrupt read from +2.
constexpr int PNP_BASES = 17;
constexpr Calls PNP_EMPTY_BASE = CHECK_PORTS + 4 * READ;
constexpr Calls PNP_SIGNATURE = CHECK_PORTS + 2 * READ;
constexpr Calls PNP_ADAPTER = PNP_SIGNATURE + EEPROM_BYTE + WRITE + READ;
constexpr Calls PNP_SIGNATURE_WITHOUT_EEPROM = PNP_SIGNATURE + EEPROM_NO_ANSWER;

// PCI: per slot, the loaded library and its entry point looked up afresh, then one read of the header.
constexpr int PCI_SLOTS = 32;
constexpr Calls PCI_SLOT = FIND_MODULE + FIND_PROC + READ_PCI;

// PC Card: per base, the PC Card key opened, a 16 KiB block allocated, the card's value read, the key closed;
// without the key, the open alone.
constexpr int PC_CARD_BASES = 18;
constexpr Calls PC_CARD_VALUE = OPEN + MALLOC + QUERY + CLOSE;
constexpr Calls NO_PC_CARD_KEY = OPEN;

struct CostCase {
    const char* name;
    const char* type;  // SearchedType id
    Placement placement;
    bool found;
    Calls calls;
};

void PrintTo(const CostCase& c, std::ostream* os) { *os << c.name; }

constexpr Placement LAST = Placement::ADAPTER_AT_LAST_PLACE;
constexpr Placement NONE = Placement::NO_ADAPTER;
constexpr Placement INSTALLED = Placement::INSTALLED_AT_LAST_PLACE;

// The installed check comes first at every place of a port search and of the PCI search; the slot-record
// searches ask it only where a slot's identifier names the type.
const CostCase COST_CASES[] = {
    {"EisaInTheLastSlot", "eisa", LAST, true, BUS_DATA_READ + NOT_INSTALLED},
    {"EisaNone", "eisa", NONE, false, BUS_DATA_READ},
    {"EisaInstalled", "eisa", INSTALLED, false, BUS_DATA_READ + INSTALLED_HERE},

    {"AtAtTheLastBase", "at", LAST, true, ISA_BASES * NOT_INSTALLED + (ISA_BASES - 1) * ISA_EMPTY_BASE + ISA_BOARD},
    {"AteAtTheLastBase", "ate", LAST, true,
     ISA_BASES * NOT_INSTALLED + (ISA_BASES - 1) * ISA_EMPTY_BASE + ISA_BOARD_WITH_CONFIGURATION},
    {"DeskAtTheLastBase", "desk", LAST, true, ISA_BASES * NOT_INSTALLED + (ISA_BASES - 1) * ISA_EMPTY_BASE + ISA_BOARD},
    {"DeskPlusAtTheLastBase", "deskplus", LAST, true,
     ISA_BASES * NOT_INSTALLED + (ISA_BASES - 1) * ISA_EMPTY_BASE + ISA_BOARD_WITH_CONFIGURATION},
    {"PcAtTheLastBase", "pc", LAST, true, ISA_BASES * NOT_INSTALLED + (ISA_BASES - 1) * ISA_EMPTY_BASE + ISA_BOARD},
    {"AtNone", "at", NONE, false, ISA_BASES * (NOT_INSTALLED + ISA_EMPTY_BASE)},
    {"AteNone", "ate", NONE, false, ISA_BASES * (NOT_INSTALLED + ISA_EMPTY_BASE)},
    {"DeskNone", "desk", NONE, false, ISA_BASES * (NOT_INSTALLED + ISA_EMPTY_BASE)},
    {"DeskPlusNone", "deskplus", NONE, false, ISA_BASES * (NOT_INSTALLED + ISA_EMPTY_BASE)},
    {"PcNone", "pc", NONE, false, ISA_BASES * (NOT_INSTALLED + ISA_EMPTY_BASE)},
    {"AtInstalled", "at", INSTALLED, false,
     (ISA_BASES - 1) * (NOT_INSTALLED_HERE + ISA_EMPTY_BASE) + INSTALLED_HERE},

    {"Nimble16AtTheLastBase", "nimble16", LAST, true, NIMBLE16_BASES * (NOT_INSTALLED + NIMBLE16_PROBE)},
    {"Nimble16None", "nimble16", NONE, false, NIMBLE16_BASES * (NOT_INSTALLED + NIMBLE16_PROBE)},
    {"Nimble16Installed", "nimble16", INSTALLED, false,
     (NIMBLE16_BASES - 1) * (NOT_INSTALLED_HERE + NIMBLE16_PROBE) + INSTALLED_HERE},

    {"PnpAtTheLastBase", "pnp", LAST, true, PNP_BASES * NOT_INSTALLED + (PNP_BASES - 1) * PNP_EMPTY_BASE + PNP_ADAPTER},
    {"PnpNone", "pnp", NONE, false, PNP_BASES * (NOT_INSTALLED + PNP_EMPTY_BASE)},
    {"PnpSignatureWithoutEeprom", "pnp", Placement::SIGNATURE_WITHOUT_EEPROM, false,
     PNP_BASES * NOT_INSTALLED + (PNP_BASES - 1) * PNP_EMPTY_BASE + PNP_SIGNATURE_WITHOUT_EEPROM},
    {"PnpInstalled", "pnp", INSTALLED, false, (PNP_BASES - 1) * (NOT_INSTALLED_HERE + PNP_EMPTY_BASE) + INSTALLED_HERE},

    {"Mc16InTheLastSlot", "mc16", LAST, true, BUS_DATA_READ + NOT_INSTALLED},
    {"Mc32InTheLastSlot", "mc32", LAST, true, BUS_DATA_READ + NOT_INSTALLED},
    {"Mc16None", "mc16", NONE, false, BUS_DATA_READ},
    {"Mc32None", "mc32", NONE, false, BUS_DATA_READ},
    {"Mc16Installed", "mc16", INSTALLED, false, BUS_DATA_READ + INSTALLED_HERE},

    {"PciInTheLastSlot", "pci", LAST, true, PCI_SLOTS * (NOT_INSTALLED + PCI_SLOT)},
    {"PciBusMasterInTheLastSlot", "pcibm", LAST, true, PCI_SLOTS * (NOT_INSTALLED + PCI_SLOT)},
    {"PciNone", "pci", NONE, false, PCI_SLOTS * (NOT_INSTALLED + PCI_SLOT)},
    {"PciBusMasterNone", "pcibm", NONE, false, PCI_SLOTS * (NOT_INSTALLED + PCI_SLOT)},
    {"PciInstalled", "pci", INSTALLED, false, (PCI_SLOTS - 1) * (NOT_INSTALLED_HERE + PCI_SLOT) + INSTALLED_HERE},

    {"PcCardAtTheLastBase", "pccard", LAST, true, PC_CARD_BASES * (NOT_INSTALLED + PC_CARD_VALUE)},
    {"PcCardNone", "pccard", NONE, false, PC_CARD_BASES * (NOT_INSTALLED + NO_PC_CARD_KEY)},
    {"PcCardInstalled", "pccard", INSTALLED, false,
     (PC_CARD_BASES - 1) * (NOT_INSTALLED_HERE + PC_CARD_VALUE) + INSTALLED_HERE},
};

class SearchCostTest : public testing::TestWithParam<CostCase> {
protected:
    // Counting goes on without the access log, which only costs time here.
    static void SetUpTestSuite() { sim::SetAccessLogging(false); }
    static void TearDownTestSuite() { sim::SetAccessLogging(true); }
};

TEST_P(SearchCostTest, MakesExactlyTheCallsOfItsAlgorithm) {
    const CostCase& c = GetParam();
    const SearchedType* type = FindSearchedType(c.type);
    ASSERT_NE(type, nullptr) << c.type;
    SetUpSearchMachine(*type, c.placement);
    NcDetectInitialInit(nullptr, 1, nullptr);

    const Calls before = CallsSoFar();
    uint32_t token = 0, confidence = 0;
    ASSERT_EQ(NcDetectFirstNext(type->typeNumber, type->interfaceType, SEARCH_BUS, 1, &token, &confidence),
              NO_ERROR_RESULT);
    EXPECT_EQ(CallsSoFar() - before, c.calls);
    EXPECT_EQ(confidence, c.found ? CONFIDENCE_FOUND : CONFIDENCE_NONE);
    EXPECT_EQ(sim::OpenKeyCount(), 0);
    EXPECT_EQ(sim::LiveBlockCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Searches, SearchCostTest, testing::ValuesIn(COST_CASES),
                         [](const testing::TestParamInfo<CostCase>& param) { return std::string(param.param.name); });

// Nothing is cached: the installed check makes one pass over the cards per call, and a search makes one call
// per place it examines, so an integrator's cards multiply every search's registry work.
TEST(InstalledCheckCost, OnePassOverTheCardsForEveryPlaceExamined) {
    sim::SetAccessLogging(false);
    for (int cards : {0, 1, 10, 100}) {
        SCOPED_TRACE(std::to_string(cards) + " cards");
        sim::Reset();
        SimRegistryWriter registry;
        registry.CreateKey(NETWORK_CARDS_KEY);
        InstallCardsElsewhere(registry, cards);
        NcDetectInitialInit(nullptr, 1, nullptr);
        const Calls pass = CARDS_KEY + cards * MAKERS_CARD + END_OF_CARDS;

        Calls before = CallsSoFar();
        EXPECT_EQ(IsAdapterInstalled(BY_IO_LOCATION, SEARCH_BUS, ISA_LAST_BASE), 0);
        EXPECT_EQ(CallsSoFar() - before, pass);

        // The PCI search asks at each of its 32 slots; this bus holds no device.
        before = CallsSoFar();
        uint32_t token = 0, confidence = 0;
        EXPECT_EQ(NcDetectFirstNext(2000, INTERFACE_PCI, SEARCH_BUS, 1, &token, &confidence), NO_ERROR_RESULT);
        EXPECT_EQ(CallsSoFar() - before, PCI_SLOTS * (pass + PCI_SLOT));
        EXPECT_EQ(sim::OpenKeyCount(), 0);
    }
    sim::SetAccessLogging(true);
}

// Ten thousand detections in the plain build (about 3 s). The sanitizers make every call several times
// slower, and there ten thousand would take some 17 s, most of the sanitized suite's time; two thousand
// show a leak just as surely.
#if defined(__SANITIZE_ADDRESS__)
constexpr int REPEATED_DETECTIONS = 2000;
#else
constexpr int REPEATED_DETECTIONS = 10000;
#endif
// The showcase holds one adapter of each of the thirteen types; the PC Card is found on both its ISA and
// its EISA bus.
constexpr int SHOWCASE_ADAPTERS = 14;

TEST(RepeatedDetections, LeaveTheHeapAndTheRegistryAsTheyFoundThem) {
    const std::string showcase =
        (std::filesystem::path(__FILE__).parent_path() / "../../../examples/machines/showcase.toml").string();
    MachineProfile profile;
    ASSERT_EQ(SetUpProfiledMachine(showcase, &profile), "");
    sim::SetAccessLogging(false);
    const NCDETECT_EXPORTS exports = LinkedExports();
    const DetectionPlan plan = PlanDetection(exports, profile);

    const int blocks = sim::LiveBlockCount();
    const int keys = sim::OpenKeyCount();
    for (int n = 1; n <= REPEATED_DETECTIONS; ++n) {
        const DetectionTally tally = RunFullDetection(exports, plan);
        if (tally.found != SHOWCASE_ADAPTERS || tally.verified != SHOWCASE_ADAPTERS || sim::LiveBlockCount() != blocks ||
            sim::OpenKeyCount() != keys) {
            ADD_FAILURE() << "detection " << n << ": " << tally.found << " found, " << tally.verified << " verified, "
                          << sim::LiveBlockCount() << " blocks live (" << blocks << " before), " << sim::OpenKeyCount()
                          << " keys open (" << keys << " before)";
            break;
        }
    }
    EXPECT_EQ(sim::LiveBlockCount(), 0);
    EXPECT_EQ(sim::OpenKeyCount(), 0);
    sim::SetAccessLogging(true);
}

}  // namespace
