// The buses a run searches: the registry's as the setup reads them back, with the buses a profile's boards
// and PCI devices name, unless the profile lists its buses.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "machine/profile.h"
#include "ncdetect/host_platform.h"
#include "ncdetect/run.h"
#include "testkit/temporary_folder.h"
#include "testkit/full_detection.h"

namespace {

class BusesToSearchTest : public testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = folder.File(name);
        FILE* f = fopen(path.c_str(), "wb");
        if (f == nullptr) {
            ADD_FAILURE() << "cannot write " << path;
            return path;
        }
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        return path;
    }
    TemporaryFolder folder;
};

// The buses come from the registry as it stands once the export is written, in the registry's order, as the
// setup reads them: not from the export's order, and not from a key the export deletes again. The tool's run
// and the tests' full detection search the same list.
TEST_F(BusesToSearchTest, AreTheRegistrysAsItStandsAfterTheExport) {
    const std::string eisa0 = "[HKEY_LOCAL_MACHINE\\Hardware\\Description\\System\\EisaAdapter\\0]\n"
                              "\"Configuration Data\"=hex(9):02,00,00,00,00,00,00,00,01,00,01,00,00,00,00,00\n";
    const std::string eisa1 = "[HKEY_LOCAL_MACHINE\\Hardware\\Description\\System\\EisaAdapter\\1]\n"
                              "\"Configuration Data\"=hex(9):02,00,00,00,01,00,00,00,01,00,01,00,00,00,00,00\n";
    struct Case {
        const char* what;
        std::string exported;
        std::vector<std::pair<uint32_t, uint32_t>> buses;
    };
    const Case cases[] = {
        {"subkeys written out of order", eisa1 + eisa0, {{1, 0}, {2, 0}, {2, 1}}},
        {"a bus key written, then deleted",
         eisa0 + eisa1 + "[-HKEY_LOCAL_MACHINE\\Hardware\\Description\\System\\EisaAdapter\\1]\n", {{1, 0}, {2, 0}}},
        {"a bus's data deleted",
         eisa0 + eisa1 + "[HKEY_LOCAL_MACHINE\\Hardware\\Description\\System\\EisaAdapter\\0]\n\"Configuration Data\"=-\n",
         {{1, 0}, {2, 1}}},
    };
    for (const Case& c : cases) {
        const std::string path = Write("m.toml", "[registry]\nexport = '''\nREGEDIT4\n" + c.exported + "'''\n");
        MachineProfile profile;
        RegFileProblem problem;
        ASSERT_TRUE(LoadMachineProfile(path, &profile, &problem)) << c.what << ": " << problem.Describe();
        std::vector<std::pair<uint32_t, uint32_t>> buses;
        for (const BUS_ID& bus : BusesOfProfile(profile)) buses.push_back({bus.interfaceType, bus.number});
        EXPECT_EQ(buses, c.buses) << c.what;
        HostPlatform platform;
        platform.Load("");
        RunOrder order;
        order.profile = &profile;
        const SetupRun run = RunSetup(platform, order);
        ASSERT_TRUE(run.detection.has_value()) << c.what;
        std::vector<std::pair<uint32_t, uint32_t>> searched;
        for (const Search& search : run.detection->searches)
            if (search.typeNumber == run.detection->searches.front().typeNumber)
                searched.push_back({search.bus.interfaceType, search.bus.number});
        EXPECT_EQ(searched, c.buses) << c.what << ": the tool's run";
    }
}

TEST(BusesToSearch, TakeInBoardsAndPciDevices) {
    MachineProfile profile;
    RegFileProblem problem;
    ASSERT_TRUE(ParseMachineProfile(R"([[board]]
kind = "AT"
base = 0x0A20
[[board]]
kind = "PC"
base = 0x0A20
interface = "Eisa"
numbers = [1]
[[board]]
kind = "ISA Desk"
base = 0x2A20
interface = ["Isa", "Eisa"]
numbers = [1]
[[pci]]
bus = 2
slot = 0
kind = "PCI"
[[pci]]
bus = 2
slot = 1
kind = "PCI"
)",
                                    "m.toml", &profile, &problem))
        << problem.Describe();
    std::vector<std::pair<uint32_t, uint32_t>> buses;
    for (const BUS_ID& bus : BusesOfProfile(profile)) buses.push_back({bus.interfaceType, bus.number});
    // The board on the default buses adds nothing: Isa 0 is searched anyway, and Eisa 0 would find it twice.
    EXPECT_EQ(buses, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}, {2, 1}, {1, 1}, {5, 2}}));

    profile.buses = {{3, 0}};
    EXPECT_EQ(BusesOfProfile(profile).size(), 1u) << "buses listed are searched alone";
}

}  // namespace
