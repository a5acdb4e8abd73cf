// When two adapters the setup found are one card: a board in the port space an ISA bus shares with the EISA bus
// of its number answers the searches of both, whatever the probe that finds it; boards on buses that share no
// port space, or on two buses of one kind, are as many cards as they are found.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testkit/ncdetect_run.h"

namespace {

std::string Buses(const std::vector<std::string>& buses) {
    std::string text;
    for (const std::string& bus : buses) {
        const size_t space = bus.find(' ');
        text += "[[bus]]\ninterface = \"" + bus.substr(0, space) + "\"\nnumber = " + bus.substr(space + 1) + "\n";
    }
    return text;
}

TEST(OneCard, APlaceInOnePortSpaceIsOneCardAndNoOtherPlaceIs) {
    const std::string ate = "[[board]]\nkind = \"ATE\"\nbase = 0x2A20\nirq = 5\ndma = 6\n";
    struct Case {
        const char* what;
        std::string profile;
        std::vector<std::optional<size_t>> sameCardAs;  // each adapter's, in the JSON's order
        int cards;
    };
    const Case cases[] = {
        {"an ISA family board on Isa 1 and Eisa 1", Buses({"Isa 1", "Eisa 1"}) + ate + "interface = [\"Isa\", \"Eisa\"]\nnumbers = [1]\n",
         {std::nullopt, 0}, 1},
        {"a Nimble 16 on Isa 0 and Eisa 0",
         Buses({"Isa 0", "Eisa 0"}) + "[[board]]\nkind = \"Nimble 16\"\nbase = 0x4A20\nidentifier = 0xB7123456\n", {std::nullopt, 0}, 1},
        {"an ISA PnP board on Isa 0 and Eisa 0", Buses({"Isa 0", "Eisa 0"}) + "[[board]]\nkind = \"ISA PnP\"\nbase = 0x1A20\nirq = 10\n",
         {std::nullopt, 0}, 1},
        {"two boards at one base on Isa 0 and Eisa 1, which share no port space",
         Buses({"Isa 0", "Eisa 1"}) + ate + "interface = \"Isa\"\n" + ate + "interface = \"Eisa\"\nnumbers = [1]\n", {std::nullopt, std::nullopt}, 2},
        {"two boards at one base on Isa 0 and Isa 1", Buses({"Isa 0", "Isa 1"}) + ate + "interface = \"Isa\"\nnumbers = [0, 1]\n",
         {std::nullopt, std::nullopt}, 2},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunMachine(c.profile, {"--json"});
        const JsonRead doc = run.Doc();
        ASSERT_TRUE(HasEntry(doc, "adapters", c.sameCardAs.size() - 1)) << c.what << "\n" << run.err;
        EXPECT_EQ(doc["adapters"].size(), c.sameCardAs.size()) << c.what;
        for (size_t i = 0; i < c.sameCardAs.size(); ++i)
            EXPECT_EQ(doc["adapters"][i]["sameCardAs"], c.sameCardAs[i] ? Json(*c.sameCardAs[i]) : Json(nullptr))
                << c.what << ": adapter " << i << " is taken for the wrong card";
        EXPECT_EQ(doc["cards"], c.cards) << c.what;
    }
}

}  // namespace
