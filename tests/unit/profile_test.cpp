// Machine profiles: what a good one gives, and the file and line a bad one is refused at.
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <fstream>

#include "tools/machine/profile.h"

namespace {

// Loads machine profiles from real files in a scratch folder and checks either the parsed result
// or the file, line and message of the refusal. Each test gets its own folder, fills it through
// Write, then hands the returned path to LoadMachineProfile with an empty profile and problem to
// fill. Write also records each path, and TearDown relies on that list to empty the folder before
// removing it.
class ProfileTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/orvncdet-profile-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
    }
    void TearDown() override {
        // Files go first because rmdir removes only an empty folder; a file created without Write
        // would keep the folder in /tmp. A path listed twice does no harm, as its second unlink
        // merely fails.
        for (const std::string& f : written) unlink(f.c_str());
        rmdir(directory.c_str());
    }

    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = directory + "/" + name;
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is returned.
        std::ofstream(path) << text;
        written.push_back(path);
        return path;
    }

    std::string directory;
    std::vector<std::string> written;
};

TEST_F(ProfileTest, InlineExportBusesAndProcessors) {
    const std::string path = Write("m.toml", R"(description = "two buses"
processors = 2
[[bus]]
interface = "MicroChannel"
number = 1
[[bus]]
interface = "Isa"
number = 0
[registry]
export = '''
REGEDIT4

[HKEY_LOCAL_MACHINE\Software\Orvell]
"Slot"=dword:00000004
'''
)");
    MachineProfile profile;
    RegFileProblem problem;
    ASSERT_TRUE(LoadMachineProfile(path, &profile, &problem)) << problem.Describe();
    EXPECT_EQ(profile.description, "two buses");
    EXPECT_EQ(profile.processors, 2);
    ASSERT_EQ(profile.buses.size(), 2u);
    // Buses keep the profile's order: MicroChannel (3) is listed before Isa (1) and stays first.
    EXPECT_EQ(profile.buses[0].interfaceType, 3u);
    EXPECT_EQ(profile.buses[0].number, 1u);
    ASSERT_EQ(profile.registry.size(), 2u);
    // The key is held without its HKEY_LOCAL_MACHINE root.
    EXPECT_EQ(profile.registry[1].key, "Software\\Orvell");
    // Lines of an inline export count from the profile's first line.
    EXPECT_EQ(profile.registry[1].line, 14);
}

TEST_F(ProfileTest, BusesComeFromTheHardwareDescriptionWhenNoneAreListed) {
    const std::string path = Write("m.toml", R"([registry]
export = '''
REGEDIT4
[HKEY_LOCAL_MACHINE\Hardware\Description\System\EisaAdapter\0]
"Configuration Data"=hex(9):02,00,00,00,01,00,00,00,01,00,01,00,00,00,00,00
[HKEY_LOCAL_MACHINE\Hardware\Description\System\MultifunctionAdapter\4]
"Configuration Data"=hex(9):03,00,00,00,00,00,00,00,01,00,01,00,00,00,00,00
'''
)");
    MachineProfile profile;
    RegFileProblem problem;
    ASSERT_TRUE(LoadMachineProfile(path, &profile, &problem)) << problem.Describe();
    const std::vector<BUS_ID> buses = BusesToSearch(profile);
    // Two adapters give three buses: ISA (1) is searched though no key describes it.
    ASSERT_EQ(buses.size(), 3u);
    EXPECT_EQ(buses[0].interfaceType, 1u);
    EXPECT_EQ(buses[1].interfaceType, 2u);
    // The number comes from the data, whose second little-endian dword is 1, and not from the
    // key's name, EisaAdapter\0.
    EXPECT_EQ(buses[1].number, 1u);
    EXPECT_EQ(buses[2].interfaceType, 3u);
}

TEST_F(ProfileTest, SideFileBesideTheProfile) {
    Write("machine.reg", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Orvell]\n\"Name\"=\"x\"\n\"Bad\"=hex:1\n");
    const std::string path = Write("m.toml", "[registry]\nfile = \"machine.reg\"\n");
    MachineProfile profile;
    RegFileProblem problem;
    ASSERT_FALSE(LoadMachineProfile(path, &profile, &problem));
    EXPECT_EQ(problem.file, directory + "/machine.reg");
    // The line counts within the side file, where "Bad" with its single hex digit is the fifth.
    EXPECT_EQ(problem.line, 5);
    // The good key and value above the bad line are not handed over either: a refused load leaves
    // no partial registry.
    EXPECT_TRUE(profile.registry.empty());
}

TEST_F(ProfileTest, BadProfilesNameFileLineAndProblem) {
    struct Case {
        const char* text;
        int line;
        const char* what;
    };
    for (const Case& c : {
             Case{"processors = 0\n", 1, "processors must be a whole number from 1 to 64"},
             Case{"description = \"x\"\nprocessor = 2\n", 2, "unknown setting 'processor'"},
             Case{"[[bus]]\ninterface = \"Eisa\"\nnumber = 300\n", 3, "bus number must be a whole number from 0 to 255"},
             Case{"[[bus]]\nnumber = 1\n", 1, "a bus needs its interface"},
             Case{"[[bus]]\ninterface = \"Isa\"\nslot = 1\n", 3, "unknown bus setting 'slot'"},
             Case{"bus = 3\n", 1, "bus must be written as [[bus]] tables"},
             Case{"[registry]\n", 1, "registry needs either export or file"},
             Case{"[registry]\nfile = \"none.reg\"\n", 2, "cannot read the registry file"},
             Case{"[registry]\nexport = '''\nREGEDIT4\n[HKEY_CURRENT_USER\\Software]\n'''\n", 4, "HKEY_CURRENT_USER"},
             Case{"description = \"unterminated\n", 1, ""},
             Case{"description = \"x\"\n# caf\xc3\xa9\n", 2, "a machine profile is ASCII text"},
         }) {
        // Every case overwrites the same file, since opening the stream truncates it.
        const std::string path = Write("bad.toml", c.text);
        MachineProfile profile;
        RegFileProblem problem;
        EXPECT_FALSE(LoadMachineProfile(path, &profile, &problem)) << c.text;
        // This holds for the absent none.reg as well: the profile's line naming it is blamed,
        // unlike an error inside a side file that can be read.
        EXPECT_EQ(problem.file, path) << c.text;
        EXPECT_EQ(problem.line, c.line) << c.text << problem.Describe();
        EXPECT_NE(problem.what.find(c.what), std::string::npos) << problem.Describe();
    }
}

TEST_F(ProfileTest, AMissingProfileIsAProblemToo) {
    MachineProfile profile;
    RegFileProblem problem;
    EXPECT_FALSE(LoadMachineProfile(directory + "/absent.toml", &profile, &problem));
    EXPECT_NE(problem.Describe().find("absent.toml"), std::string::npos);
}

}  // namespace
