// An owner's words: a place an installed driver owns is passed over, and its line names that driver's own card,
// service, location and bus, not those of a card the check read before it.
#include <gtest/gtest.h>

#include <string>

#include "testkit/registry_fixtures.h"
#include "testkit/ncdetect_run.h"

namespace {

constexpr int AT = 1100;

RegistryFixture Cards(std::vector<InstalledCard> cards) {
    return [=](RegistryWriter& r) {
        for (InstalledCard card : cards) {
            card.manufacturer = "Orvell";
            WriteInstalledCard(r, card);
        }
    };
}

TEST(OwnerWords, ThePassedOverPlaceNamesTheCardThatOwnsIt) {
    const std::string atOnBus1 = "[[bus]]\ninterface = \"Isa\"\nnumber = 1\n[[board]]\nkind = \"AT\"\nbase = 0x0A20\ninterface = \"Isa\"\nnumbers = [1]\n";
    const std::string at = "[[board]]\nkind = \"AT\"\nbase = 0x0A20\n";
    struct Case {
        const char* what;
        std::string profile;
        uint32_t bus;
        RegistryFixture registry;
        std::string why;
    };
    const Case cases[] = {
        {"the second card owns it", at, 0,
         Cards({CardAt("1", "OrvElse1", std::nullopt, 0x1A20, 0), CardAt("7", "OrvOwn7", std::nullopt, 0xA20, 0)}),
         "passed over: the installed driver OrvOwn7 owns it (network card 7: IoLocation 0x0a20, bus 0)"},
        {"a card of another bus before the owner", atOnBus1, 1,
         Cards({CardAt("2", "OrvElse2", std::nullopt, 0xA20, 0), CardAt("3", "OrvOwn3", std::nullopt, 0xA20, 1)}),
         "passed over: the installed driver OrvOwn3 owns it (network card 3: IoLocation 0x0a20, bus 1)"},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunMachine(c.profile, {"--explain", "--json"}, c.registry);
        EXPECT_EQ(WhyAt(run, AT, "Isa", c.bus, "0x0a20"), c.why) << c.what << "\n" << run.err;
    }
}

}  // namespace
