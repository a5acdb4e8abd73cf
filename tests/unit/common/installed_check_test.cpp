// The installed-adapter check: which network-card entries count as a driver of the maker installed at a
// place, which are passed over, and that a card passed over never stops the walk. Every case checks that
// no key stays open.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/installed_check.h"
#include "sim/sim.h"
#include "testkit/registry_fixtures.h"
#include "machine/sim_registry_writer.h"

namespace {

constexpr uint32_t BASE = 0xA20;
constexpr size_t VALUE_ROOM = 260;

std::string CardKey(const std::string& card) { return NETWORK_CARDS_KEY + "\\" + card; }
std::string ParametersKey(const std::string& service) { return SERVICES_KEY + "\\" + service + "\\Parameters"; }

// A value of exactly `size` bytes that starts with `head`.
Bytes PaddedTo(const Bytes& head, size_t size) {
    Bytes bytes = head;
    bytes.resize(size, 0);
    return bytes;
}

// A card of the maker with whichever of its Parameters values are given.
InstalledCard MakerCard(const std::string& key, std::optional<std::string> service, std::optional<uint32_t> ioLocation,
                        std::optional<uint32_t> busNumber, std::optional<uint32_t> slotNumber = std::nullopt) {
    InstalledCard card;
    card.cardKey = key;
    card.serviceName = std::move(service);
    card.ioLocation = ioLocation;
    card.busNumber = busNumber;
    card.slotNumber = slotNumber;
    return card;
}

InstalledCard WithManufacturer(InstalledCard card, std::optional<std::string> manufacturer) {
    card.manufacturer = std::move(manufacturer);
    return card;
}

InstalledCard WithoutParameters(InstalledCard card) {
    card.writeParameters = false;
    return card;
}

// The maker's card "2" with its driver at I/O base 0xA20 on bus 0.
const InstalledCard GOOD_CARD = MakerCard("2", "OrvTest2", BASE, 0);

class InstalledCheckTest : public testing::Test {
protected:
    void SetUp() override { sim::Reset(); }
    void TearDown() override { ExpectNoKeysLeft(); }

    void Fresh() {
        sim::Reset();
        keysRefused = 0;
    }
    void FailNth(CallKind kind, int n) {
        sim::FailNthCall(kind, n);
        // A close the simulator refuses leaves that key open; no other may stay open.
        keysRefused = kind == CallKind::REG_CLOSE ? 1 : 0;
    }
    void ExpectNoKeysLeft() {
        EXPECT_EQ(sim::OpenKeyCount(), keysRefused);
        EXPECT_EQ(sim::LiveBlockCount(), 0);
    }
    // A maker's card whose service's Parameters key is written by the test.
    void WriteBareCard(const std::string& card, const Bytes& serviceName) {
        registry.SetValue(CardKey(card), "Manufacturer", REG_TYPE_SZ, Text("Orvell"));
        registry.SetValue(CardKey(card), "ServiceName", REG_TYPE_SZ, serviceName);
    }

    SimRegistryWriter registry;
    int keysRefused = 0;
};

TEST_F(InstalledCheckTest, NoCardsMeansNothingInstalled) {
    EXPECT_EQ(IsAdapterInstalled(BY_IO_LOCATION, 0, BASE), 0);
    EXPECT_EQ(IsAdapterInstalled(BY_SLOT_NUMBER, 0, 1), 0);
    sim::CreateKey(NETWORK_CARDS_KEY);
    EXPECT_EQ(IsAdapterInstalled(BY_IO_LOCATION, 0, BASE), 0);
    ExpectNoKeysLeft();
}

TEST_F(InstalledCheckTest, TheLocationValueFollowsTheAddressing) {
    struct Case {
        const char* what;
        InstalledCard card;
        INSTALLED_PLACE bySlot;
        uint32_t bus;
        uint32_t location;
        uint8_t installed;
    };
    const InstalledCard portCard = MakerCard("1", "OrvTest1", BASE, 0);
    const InstalledCard bothCard = MakerCard("1", "OrvTest1", BASE, 0, 4);
    const InstalledCard wideCard = MakerCard("1", "OrvTest1", 0x10A20, 0x80000000, 0xFFFFFFFF);
    const std::vector<Case> cases = {
        {"port card at its base", portCard, BY_IO_LOCATION, 0, BASE, 1},
        {"port card on another bus", portCard, BY_IO_LOCATION, 1, BASE, 0},
        {"port card at another base", portCard, BY_IO_LOCATION, 0, 0xA40, 0},
        {"port card asked by slot", portCard, BY_SLOT_NUMBER, 0, BASE, 0},
        {"port card asked by slot 0", portCard, BY_SLOT_NUMBER, 0, 0, 0},
        {"card with both, by slot", bothCard, BY_SLOT_NUMBER, 0, 4, 1},
        {"card with both, by port", bothCard, BY_IO_LOCATION, 0, BASE, 1},
        {"card with both, its base asked by slot", bothCard, BY_SLOT_NUMBER, 0, BASE, 0},
        {"card with both, its slot asked by port", bothCard, BY_IO_LOCATION, 0, 4, 0},
        {"card with both, by slot on another bus", bothCard, BY_SLOT_NUMBER, 1, 4, 0},
        {"whole 32-bit slot and bus", wideCard, BY_SLOT_NUMBER, 0x80000000, 0xFFFFFFFF, 1},
        {"whole 32-bit base", wideCard, BY_IO_LOCATION, 0x80000000, 0x10A20, 1},
        {"base without its high bits", wideCard, BY_IO_LOCATION, 0x80000000, BASE, 0},
        {"bus without its high bit", wideCard, BY_SLOT_NUMBER, 0, 0xFFFFFFFF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        WriteInstalledCard(registry, c.card);
        EXPECT_EQ(IsAdapterInstalled(c.bySlot, c.bus, c.location), c.installed);
        ExpectNoKeysLeft();
    }
}

TEST_F(InstalledCheckTest, OnlyTheMakersExactNameCounts) {
    struct Case {
        const char* what;
        uint32_t type;
        Bytes manufacturer;
        uint8_t installed;
    };
    const std::vector<Case> cases = {
        {"Orvell", REG_TYPE_SZ, Text("Orvell"), 1},
        {"any registry type", REG_TYPE_BINARY, Text("Orvell"), 1},
        {"the terminator ends the name", REG_TYPE_SZ, Concat({Text("Orvell"), Text("Networks")}), 1},
        {"the whole buffer", REG_TYPE_SZ, PaddedTo(Text("Orvell"), VALUE_ROOM), 1},
        {"one byte more than the buffer", REG_TYPE_SZ, PaddedTo(Text("Orvell"), VALUE_ROOM + 1), 0},
        {"lower case", REG_TYPE_SZ, Text("orvell"), 0},
        {"upper case", REG_TYPE_SZ, Text("ORVELL"), 0},
        {"a longer name", REG_TYPE_SZ, Text("Orvell Networks"), 0},
        {"a trailing space", REG_TYPE_SZ, Text("Orvell "), 0},
        {"a shorter name", REG_TYPE_SZ, Text("Orvel"), 0},
        {"a leading space", REG_TYPE_SZ, Text(" Orvell"), 0},
        {"empty", REG_TYPE_SZ, Text(""), 0},
        {"no data at all", REG_TYPE_SZ, Bytes{}, 0},
        {"no terminator", REG_TYPE_SZ, Text("Orvell", false), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        InstalledCard card = GOOD_CARD;
        card.manufacturer = std::nullopt;
        WriteInstalledCard(registry, card);
        registry.SetValue(CardKey(card.cardKey), "Manufacturer", c.type, c.manufacturer);
        EXPECT_EQ(IsAdapterInstalled(BY_IO_LOCATION, 0, BASE), c.installed);
        ExpectNoKeysLeft();
    }
}

// Every value is read into one buffer, so the bytes after a short value are those of an earlier one.
TEST_F(InstalledCheckTest, AStringCountsOnlyWithItsTerminatorInItsOwnBytes) {
    // Card 1's "Nobody" leaves a terminator at byte 6, just where card 2's unterminated "Orvell" ends.
    for (bool terminated : {true, false}) {
        SCOPED_TRACE(terminated ? "terminated" : "unterminated");
        Fresh();
        InstalledCard nobody = GOOD_CARD;
        nobody.cardKey = "1";
        nobody.manufacturer = "Nobody";
        WriteInstalledCard(registry, nobody);
        InstalledCard card = GOOD_CARD;
        card.manufacturer = std::nullopt;
        WriteInstalledCard(registry, card);
        registry.SetValue(CardKey("2"), "Manufacturer", REG_TYPE_SZ, Text("Orvell", terminated));
        EXPECT_EQ(IsAdapterInstalled(BY_IO_LOCATION, 0, BASE), terminated ? 1 : 0);
        ExpectNoKeysLeft();
    }

    // An unterminated service name "Orv" read over "Orvell": neither service counts.
    Fresh();
    WriteBareCard("1", Text("Orv", false));
    for (const std::string service : {"Orv", "Orvell"}) {
        registry.SetValue(ParametersKey(service), "IoLocation", REG_TYPE_DWORD, Le32(BASE));
        registry.SetValue(ParametersKey(service), "BusNumber", REG_TYPE_DWORD, Le32(0));
    }
    EXPECT_EQ(IsAdapterInstalled(BY_IO_LOCATION, 0, BASE), 0);
    ExpectNoKeysLeft();
}

TEST_F(InstalledCheckTest, LocationAndBusNeedFourBytesWithinTheBuffer) {
    // The service name "Ov" is read as the four bytes O v 0 0, so a location shorter than four bytes read
    // over it would seem to be 0xA20; a bus number read over the location 0xA20 would seem to be 0 or 0xA20.
    struct Case {
        const char* what;
        Bytes ioLocation;
        Bytes busNumber;
        uint32_t bus;  // the bus asked for
        uint8_t installed;
    };
    const std::vector<Case> cases = {
        {"four bytes each", Le32(BASE), Le32(0), 0, 1},
        {"the first 32 bits of longer values", Concat({Le32(BASE), Le32(7)}), Concat({Le32(0), Le32(9)}), 0, 1},
        {"a location of the whole buffer", PaddedTo(Le32(BASE), VALUE_ROOM), Le32(0), 0, 1},
        {"a location longer than the buffer", PaddedTo(Le32(BASE), VALUE_ROOM + 1), Le32(0), 0, 0},
        {"a bus number longer than the buffer", Le32(BASE), PaddedTo(Le32(0), VALUE_ROOM + 1), 0, 0},
        {"a location of two bytes", Le16(BASE), Le32(0), 0, 0},
        {"a bus number of three bytes", Le32(BASE), Bytes{0, 0, 0}, 0, 0},
        {"an empty bus number", Le32(BASE), Bytes{}, BASE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        WriteBareCard("1", Concat({Text("Ov"), Bytes{0}}));
        registry.SetValue(ParametersKey("Ov"), "IoLocation", REG_TYPE_BINARY, c.ioLocation);
        registry.SetValue(ParametersKey("Ov"), "BusNumber", REG_TYPE_BINARY, c.busNumber);
        EXPECT_EQ(IsAdapterInstalled(BY_IO_LOCATION, c.bus, BASE), c.installed);
        ExpectNoKeysLeft();
    }
}

TEST_F(InstalledCheckTest, TheParametersPathMustFitItsBuffer) {
    // "System\CurrentControlSet\Services\" + name + "\Parameters" and its terminator: 46 bytes and the name.
    struct Case {
        size_t nameLength;
        uint8_t installed;
    };
    for (const Case& c : {Case{213, 1}, Case{214, 1}, Case{215, 0}, Case{258, 0}}) {
        SCOPED_TRACE(c.nameLength);
        Fresh();
        InstalledCard card = GOOD_CARD;
        card.serviceName = std::string(c.nameLength, 'S');
        WriteInstalledCard(registry, card);
        // A path cut to fit the buffer would name another key; it holds a matching card too.
        const std::string path = ParametersKey(*card.serviceName);
        if (path.size() >= VALUE_ROOM) {
            const std::string cut = path.substr(0, VALUE_ROOM - 1);
            registry.SetValue(cut, "IoLocation", REG_TYPE_DWORD, Le32(BASE));
            registry.SetValue(cut, "BusNumber", REG_TYPE_DWORD, Le32(0));
        }
        EXPECT_EQ(IsAdapterInstalled(BY_IO_LOCATION, 0, BASE), c.installed);
        ExpectNoKeysLeft();
    }
}

TEST_F(InstalledCheckTest, ACardPassedOverDoesNotStopTheWalk) {
    struct Case {
        const char* what;
        InstalledCard card;  // card "1", enumerated before GOOD_CARD
    };
    const std::vector<Case> cases = {
        {"no Manufacturer", WithManufacturer(MakerCard("1", "OrvTest1", BASE, 0), std::nullopt)},
        {"another maker", WithManufacturer(MakerCard("1", "OrvTest1", BASE, 0), "Orvell Networks")},
        {"no ServiceName", MakerCard("1", std::nullopt, std::nullopt, std::nullopt)},
        {"no Parameters key", WithoutParameters(MakerCard("1", "OrvTest1", BASE, 0))},
        {"no IoLocation, only SlotNumber", MakerCard("1", "OrvTest1", std::nullopt, 0, BASE)},
        {"no BusNumber", MakerCard("1", "OrvTest1", BASE, std::nullopt)},
        {"another base", MakerCard("1", "OrvTest1", 0xA40, 0)},
        {"another bus", MakerCard("1", "OrvTest1", BASE, 1)},
        // It would lead to Services\Deep\OrvTest1\Parameters, which holds a matching card.
        {"a service name with a backslash", MakerCard("1", "Deep\\OrvTest1", BASE, 0)},
        {"a service name too long for the path", MakerCard("1", std::string(215, 'S'), BASE, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        WriteInstalledCard(registry, c.card);
        EXPECT_EQ(IsAdapterInstalled(BY_IO_LOCATION, 0, BASE), 0) << "alone";
        ExpectNoKeysLeft();
        WriteInstalledCard(registry, GOOD_CARD);
        EXPECT_EQ(IsAdapterInstalled(BY_IO_LOCATION, 0, BASE), 1) << "before a matching card";
        ExpectNoKeysLeft();
    }
}

TEST_F(InstalledCheckTest, ACardNameTooLongToEnumerateEndsTheWalk) {
    // Its name does not fit the 260-character buffer, so the enumeration fails there.
    WriteInstalledCard(registry, MakerCard(std::string(300, '0'), "OrvTest1", 0xA40, 0));
    WriteInstalledCard(registry, GOOD_CARD);
    EXPECT_EQ(IsAdapterInstalled(BY_IO_LOCATION, 0, BASE), 0);
    ExpectNoKeysLeft();
}

TEST_F(InstalledCheckTest, TheFirstMatchingCardEndsTheWalk) {
    InstalledCard first = GOOD_CARD;
    first.cardKey = "1";
    first.serviceName = "OrvTest1";
    WriteInstalledCard(registry, first);
    WriteInstalledCard(registry, GOOD_CARD);
    EXPECT_EQ(IsAdapterInstalled(BY_IO_LOCATION, 0, BASE), 1);
    EXPECT_EQ(sim::CallCount(CallKind::REG_ENUM), 1);
    ExpectNoKeysLeft();
}

TEST_F(InstalledCheckTest, ARegistryFailureSkipsOneCardOrEndsTheWalk) {
    // Card 1 is the maker's at another base, card 2 the matching one. A clean walk: open NetworkCards
    // (open 1), name card 1 (enum 1), open it (open 2), its Manufacturer, ServiceName (query 1, 2), its
    // Parameters (open 3), IoLocation, BusNumber (query 3, 4); name card 2 (enum 2), open it (open 4),
    // queries 5 and 6, its Parameters (open 5), queries 7 and 8: found.
    struct Case {
        CallKind kind;
        int n;
        uint8_t installed;
    };
    std::vector<Case> cases = {{CallKind::REG_OPEN, 1, 0}, {CallKind::REG_OPEN, 2, 1}, {CallKind::REG_OPEN, 3, 1},
                               {CallKind::REG_OPEN, 4, 0}, {CallKind::REG_OPEN, 5, 0}, {CallKind::REG_ENUM, 1, 0},
                               {CallKind::REG_ENUM, 2, 0}};
    for (int n = 1; n <= 8; ++n) cases.push_back({CallKind::REG_QUERY, n, static_cast<uint8_t>(n <= 4 ? 1 : 0)});
    for (int n = 1; n <= 5; ++n) cases.push_back({CallKind::REG_CLOSE, n, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(CallKindName(c.kind)) + " " + std::to_string(c.n));
        Fresh();
        WriteInstalledCard(registry, MakerCard("1", "OrvTest1", 0xA40, 0));
        WriteInstalledCard(registry, GOOD_CARD);
        FailNth(c.kind, c.n);
        EXPECT_EQ(IsAdapterInstalled(BY_IO_LOCATION, 0, BASE), c.installed);
        ExpectNoKeysLeft();
    }
}

}  // namespace
