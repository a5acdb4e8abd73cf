// ncdetect's report, exit status and JSON, from its own logic: small machines with known answers.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <filesystem>

#include "ncdetect/compare.h"
#include "orvncdet_version.h"
#include "testkit/registry_fixtures.h"
#include "testkit/ncdetect_run.h"
#include "testkit/temporary_folder.h"

namespace {

// Runs the tool on small machine profiles and compares its text, exit status and JSON with answers
// worked out by hand. A test hands profile text to RunMachine, or writes a ProfileFile and passes
// its path to RunTool among the arguments. Either gives back a ToolRun with the status, the two
// output streams and the parsed JSON. Two further arguments shape a run: a fixture that writes
// more into the machine's registry, and a function that replaces entries in the library's export
// table. Much of the wording is compared literally, so a change to a message in the tool has to be
// made here too.
const std::string AT_BOARD = R"(
[[board]]
kind = "AT"
base = 0x0A20
)";

// Both settings are given here, unlike in AT_BOARD, so the report has real values to show. The dma
// of 6 is also not the first legal value, 5, so a report that fell back on the default would be
// noticed.
const std::string ATE_BOARD = R"(
[[board]]
kind = "ATE"
base = 0x1A20
irq = 3
dma = 6
)";

// A plain substring test: where the start or end of a line matters, the expected part has to carry
// its own line break.
bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// AT_BOARD gives a base and nothing else, so the DMA channel and the interrupt cannot be known.
// The legal values are expected in the library's own order, not sorted: the DMA list starts with
// 5, and 5 is therefore the value the configuration is verified with.
TEST(NcdetectReport, ValuesNotKnownShowTheLegalValuesAndAreVerifiedWithTheFirst) {
    const ToolRun run = RunMachine(AT_BOARD, {});
    EXPECT_EQ(run.status, EXIT_FOUND) << run.out << run.err;
    EXPECT_TRUE(Holds(run.out, "IOLOCATION 0xa20 DMACHANNEL not known INTERRUPTNUMBER not known MULTIPROCESSOR 0x0  (verified)\n"))
        << run.out;
    EXPECT_TRUE(Holds(run.out, "      DMACHANNEL not known; legal 5 1 3 0 6; verified with 5, the first, as the setup's default\n"));
    EXPECT_TRUE(Holds(run.out,
                      "      INTERRUPTNUMBER not known; legal 3 2 5 7 10 11 12 15; verified with 3, the first, as the setup's default\n"));

    // Whole objects are compared, so an extra key fails as well as a wrong value. A known value
    // must come without legalValues and verifiedWith, while an unknown one keeps the 0xffff in
    // value and text and is told apart by known being false.
    const JsonRead configuration = RunMachine(AT_BOARD, {"--json"}).Doc()["adapters"][0]["configuration"];
    EXPECT_EQ(configuration[0], (Json{{"name", "IOLOCATION"}, {"value", 0xA20}, {"text", "0xa20"}, {"known", true}}));
    EXPECT_EQ(configuration[1], (Json{{"name", "DMACHANNEL"},
                                      {"value", 0xFFFF},
                                      {"text", "0xffff"},
                                      {"known", false},
                                      {"legalValues", {5, 1, 3, 0, 6}},
                                      {"verifiedWith", 5}}));
}

TEST(NcdetectReport, ValuesAnAdapterReportsAreShownAsTheLibraryWroteThem) {
    const ToolRun run = RunMachine(ATE_BOARD, {});
    EXPECT_TRUE(Holds(run.out, "IOLOCATION 0x1a20 DMACHANNEL 0x6 INTERRUPTNUMBER 0x3 MULTIPROCESSOR 0x0  (verified)\n")) << run.out;
    // Searches the whole report, not just the configuration line, so a leftover explanation of
    // legal values further down would fail too.
    EXPECT_FALSE(Holds(run.out, "not known"));
}

// The library's own misbehaviour: an export that must succeed does not.
uint32_t NCDETECT_API CloseButComplain(void* handle) {
    // The handle is really closed before the failure is reported, so the wrong answer is the one
    // thing that differs from a normal run. The 6 comes back in the report as
    // ERROR_INVALID_HANDLE.
    NcDetectCloseHandle(handle);
    return 6;
}
// Fails for index 1 alone and passes the other indexes on to the library, so the problem line can
// be checked for the exact index. The signature has to match the export's, because the function is
// put in its place in the table.
uint32_t NCDETECT_API IdentifyWithoutItsId(int32_t index, char16_t* buffer, int32_t size) {
    return index == 1 ? ERROR_INVALID_PARAMETER_RESULT : NcDetectIdentify(index, buffer, size);
}

TEST(NcdetectReport, ExitStatusSaysFoundNothingUsageOrMisbehaviour) {
    // Three machines shared by the cases below: one with a board to find, one that parses but
    // holds no hardware, and one that does not parse because processors is text instead of a
    // number.
    const ProfileFile at(AT_BOARD), empty("description = \"nothing\"\n"), bad("processors = \"two\"\n");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
    };
    // The two configurations differ in the base: the board stands at 0xa20, so IOLOCATION=0xa20 is
    // accepted and 0x1a20 is refused. A refusal ends with the same status as finding nothing, not
    // as a usage error. Between them the cases also give the type once by number and once by name,
    // and the bus family in both capitals and small letters.
    const Case cases[] = {
        {"an adapter found and verified", {"--machine", at.path}, EXIT_FOUND},
        {"nothing found", {"--machine", empty.path}, EXIT_NOTHING},
        {"no profile: an empty machine", {}, EXIT_NOTHING},
        {"a configuration accepted", {"--machine", at.path, "--verify", "1100", "--bus", "Isa:0", "IOLOCATION=0xa20", "DMACHANNEL=5", "INTERRUPTNUMBER=3"}, EXIT_FOUND},
        {"a configuration refused", {"--machine", at.path, "--verify", "MSORVMPISA", "--bus", "isa:0", "IOLOCATION=0x1a20", "DMACHANNEL=5", "INTERRUPTNUMBER=3"}, EXIT_NOTHING},
        {"an option ncdetect does not know", {"--frobnicate"}, EXIT_USAGE},
        {"--bus without --verify", {"--bus", "Isa:0"}, EXIT_USAGE},
        {"values without --verify", {"IOLOCATION=0xa20"}, EXIT_USAGE},
        {"--verify without --bus", {"--verify", "1100"}, EXIT_USAGE},
        {"a bus that is no bus", {"--verify", "1100", "--bus", "Nubus:0"}, EXIT_USAGE},
        {"a type the library does not have", {"--verify", "1150", "--bus", "Isa:0"}, EXIT_USAGE},
        {"a value without its name", {"--verify", "1100", "--bus", "Isa:0", "0xa20"}, EXIT_USAGE},
        {"--catalogue with --explain", {"--catalogue", "--explain"}, EXIT_USAGE},
        {"a bad profile", {"--machine", bad.path}, EXIT_USAGE},
        {"a profile that is not there", {"--machine", "/nonexistent/machine.toml"}, EXIT_USAGE},
        {"an empty profile path", {"--machine", ""}, EXIT_USAGE},
        {"--version", {"--version"}, EXIT_FOUND},
        {"--help", {"--help"}, EXIT_FOUND},
    };
    for (const Case& c : cases) EXPECT_EQ(RunTool(c.args).status, c.status) << c.what;

    // The machine holds an AT, so without the replaced export this run would end with EXIT_FOUND.
    // Misbehaviour has to win over a successful search.
    const ToolRun complaining = RunTool({"--machine", at.path}, {}, [](NCDETECT_EXPORTS& x) { x.CloseHandle = CloseButComplain; });
    EXPECT_EQ(complaining.status, EXIT_MISBEHAVED);
    EXPECT_TRUE(Holds(complaining.out, "problem: NcDetectCloseHandle answered 6 ERROR_INVALID_HANDLE\n")) << complaining.out;
    // The catalogue is used because it asks the library for its types without needing a machine,
    // which shows that misbehaviour is reported outside a detection too.
    const ToolRun nameless = RunTool({"--catalogue"}, {}, [](NCDETECT_EXPORTS& x) { x.Identify = IdentifyWithoutItsId; });
    EXPECT_EQ(nameless.status, EXIT_MISBEHAVED);
    EXPECT_TRUE(Holds(nameless.out, "problem: NcDetectIdentify(1) answered 87 ERROR_INVALID_PARAMETER\n")) << nameless.out;
}

TEST(NcdetectReport, HelpDocumentsTheExitStatusAndVerify) {
    const ToolRun run = RunTool({"--help"});
    for (const char* part : {"--explain", "--trace", "--verify TYPE", "--bus FAMILY:NUMBER", "--version", "Exit status:",
                             "  3  the library broke its interface's rules"})
        EXPECT_TRUE(Holds(run.out, part)) << part;
}

// The help lists every option either parser knows with its argument, the main one's and --compare's (which
// has a parser of its own), on the host and where the library is a file to load, as in ncdetect.exe; and
// --compare --help gives the comparison's own help.
TEST(NcdetectReport, TheHelpListsEveryOptionTheParsersKnow) {
    // Differs from the host platform in this one answer. No library file is needed, since the runs
    // on it go no further than the help.
    struct LoadingPlatform : FixturePlatform {
        bool LoadsLibrary() const override { return true; }
    };
    FixturePlatform host;
    LoadingPlatform loading;
    // The casts are needed: a braced list of a FixturePlatform pointer and a LoadingPlatform
    // pointer has no single element type for the loop to deduce.
    for (ToolPlatform* platform : {static_cast<ToolPlatform*>(&host), static_cast<ToolPlatform*>(&loading)}) {
        const char* const program = platform->LoadsLibrary() ? "as ncdetect.exe" : "on the host";
        std::ostringstream out, err;
        ASSERT_EQ(RunNcdetect({"--help"}, *platform, out, err), EXIT_FOUND) << program << err.str();
        const std::string help = out.str();
        // The options are taken from the parsers themselves instead of a list kept here, so an
        // option added to either one without a line in the help fails this test.
        const std::unique_ptr<CLI::App> parsers[] = {NcdetectCommandLine(*platform), CompareCommandLine()};
        size_t options = 0;
        for (const std::unique_ptr<CLI::App>& parser : parsers)
            for (const CLI::Option* option : parser->get_options()) {
                // Gives the form the help has to use, the name followed by its argument if it
                // takes one, as in "--dll FILE".
                const std::string listed = option->get_name() + (option->get_type_name().empty() ? "" : " " + option->get_type_name());
                EXPECT_TRUE(Holds(help, listed)) << program << ": the help does not list " << listed << "\n" << help;
                ++options;
            }
        // Guards against a loop that checked nothing because a parser came back empty. The count
        // runs over both parsers together and starts again for each platform.
        EXPECT_GT(options, 14u) << program;
        // The host's --dll is there to say whose it is.
        EXPECT_TRUE(Holds(help, "--dll FILE")) << program << "\n" << help;
        // Compares two truths: the remark must be there on the host and must be gone where the
        // library is a file to load.
        EXPECT_EQ(Holds(help, "ncdetect.exe only, which loads the detection library"), !platform->LoadsLibrary()) << program;
        // The shorter text matters on the loading platform, where it rules out the remark in any
        // other wording. On the host it follows from the line above.
        EXPECT_EQ(Holds(help, "ncdetect.exe only"), !platform->LoadsLibrary()) << program << "\n" << help;
    }
    // Help has to win in either order, with the short form, and with one library where a
    // comparison needs two. It also wins over the host's refusal to compare at all. An entry needs
    // at least two words, because the failure message prints the second.
    for (const std::vector<std::string>& asking : {std::vector<std::string>{"--compare", "--help"}, {"--help", "--compare"},
                                                   {"--compare", "A.dll", "-h"}}) {
        const ToolRun run = RunTool(asking);
        EXPECT_EQ(run.status, EXIT_FOUND) << asking[0] << " " << asking[1] << ": " << run.err;
        EXPECT_TRUE(Holds(run.out, "ncdetect --compare: runs two builds")) << run.out;
        EXPECT_TRUE(Holds(run.out, "--compare A.dll B.dll")) << run.out;
        EXPECT_TRUE(Holds(run.out, "\nUsage: ncdetect.exe --compare A.dll B.dll --machine FILE... [--json] [--html FILE]")) << run.out;
    }
    // The host's --dll, given, names the program it is for.
    for (const bool json : {false, true}) {
        // The message on the error stream must be the same with and without --json; the JSON error
        // object comes in addition to it, not in its place.
        std::vector<std::string> args{"--dll", "OrvNcDet.dll", "--catalogue"};
        if (json) args.push_back("--json");
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.status, EXIT_USAGE);
        EXPECT_EQ(run.err, "ncdetect: --dll is for ncdetect.exe, which loads the detection library from a file (under Wine or on NT): "
                           "this ncdetect has its library built in\n");
        if (json) {
            EXPECT_EQ(run.Doc()["error"]["kind"], "usage");
        }
    }
}

TEST(NcdetectReport, VersionNamesTheToolAndTheLibrary) {
    // The whole output is compared, so an extra line would fail. The two ORVNCDET macros must be
    // string literals, since they are joined to their neighbours by standing next to them.
    EXPECT_EQ(RunTool({"--version"}).out,
              "ncdetect " + std::string(NCDETECT_VERSION) +
                  "\nOrvNcDet " ORVNCDET_FILE_VERSION " (for OrvRIdur " ORVNCDET_PRODUCT_VERSION
                  "), library id 0x10920301, interface 0x0\n");
    const JsonRead v = RunTool({"--version", "--json"}).Doc();
    EXPECT_EQ(v["library"]["version"], ORVNCDET_FILE_VERSION);
    EXPECT_EQ(v["library"]["forDriver"], ORVNCDET_PRODUCT_VERSION);
    EXPECT_EQ(v["library"]["id"], 0x10920301);
}

TEST(NcdetectReport, JsonGivesNumbersAsNumbersAndResultsWithTheirNames) {
    const JsonRead doc = RunMachine(ATE_BOARD, {"--json"}).Doc();
    EXPECT_EQ(doc["schemaVersion"], JSON_SCHEMA_VERSION);
    EXPECT_EQ(doc["library"]["id"], 0x10920301);
    EXPECT_EQ(doc["library"]["idText"], "0x10920301");
    EXPECT_EQ(doc["library"]["interfaceVersion"], 0);
    EXPECT_EQ(doc["machine"]["processors"], 1);
    // The profile has no [[bus]] list and no processors setting, so Isa 0 and the single processor
    // are defaults. HasEntry is asserted before an entry is read by its index, so a missing one
    // ends the test there.
    ASSERT_TRUE(HasEntry(doc["machine"], "buses", 0));
    EXPECT_EQ(doc["machine"]["buses"][0], (Json{{"interface", "Isa"}, {"interfaceType", 1}, {"number", 0}}));
    ASSERT_TRUE(HasEntry(doc, "adapters", 0));
    const JsonRead& adapter = doc["adapters"][0];
    ASSERT_TRUE(HasEntry(adapter, "configuration", 2));
    EXPECT_EQ(adapter["type"], 1200);
    EXPECT_EQ(adapter["verifyResult"], (Json{{"code", 0}, {"name", "NO_ERROR"}}));
    EXPECT_EQ(adapter["configuration"][2]["value"], 3);
    EXPECT_EQ(doc["status"], EXIT_FOUND);

    const JsonRead catalogue = RunTool({"--catalogue", "--json"}).Doc();
    EXPECT_EQ(catalogue["schemaVersion"], JSON_SCHEMA_VERSION);
    ASSERT_TRUE(HasEntry(catalogue, "types", 1));
    ASSERT_TRUE(HasEntry(catalogue["types"][1], "parameters", 0));
    EXPECT_EQ(catalogue["types"][0]["searchOrder"], 900);
    // The bases come as JSON numbers in the catalogue's order, and comparing the whole object
    // fixes that order.
    EXPECT_EQ(catalogue["types"][1]["parameters"][0], (Json{{"name", "IOLOCATION"}, {"values", {0x0A20, 0x1A20, 0x2A20, 0x3A20}}}));
}

TEST(NcdetectReport, JsonFailuresPrintAnErrorObject) {
    // The mistake stands on the second line on purpose, so a reported line of 2 cannot be a fixed
    // 1.
    const ProfileFile bad("description = \"x\"\nprocessors = \"two\"\n");
    const ToolRun run = RunTool({"--machine", bad.path, "--json"});
    EXPECT_EQ(run.status, EXIT_USAGE);
    const JsonRead error = run.Doc()["error"];
    EXPECT_EQ(run.Doc()["schemaVersion"], JSON_SCHEMA_VERSION);
    EXPECT_EQ(error["kind"], "profile");
    EXPECT_EQ(error["file"], bad.path);
    EXPECT_EQ(error["line"], 2);
    EXPECT_EQ(error["status"], EXIT_USAGE);
    EXPECT_TRUE(Holds(run.err, bad.path + ":2: ")) << run.err;

    const JsonRead usage = RunTool({"--verify", "1100", "--json"}).Doc()["error"];
    EXPECT_EQ(usage["kind"], "usage");
    EXPECT_TRUE(Holds(usage["message"].get<std::string>(), "--bus")) << usage.dump();
}

TEST(NcdetectReport, APcCardFoundOnEveryBusIsMarkedAsOneCard) {
    const std::string profile = "[[bus]]\ninterface = \"Isa\"\nnumber = 0\n[[bus]]\ninterface = \"Eisa\"\nnumber = 0\n";
    // The card exists in the registry alone and the profile describes no board. Both searches
    // therefore come upon the same registry entry, which is why two adapters count as one card.
    const RegistryFixture card = [](RegistryWriter& r) { WritePcCard(r, {PortResource(0x300), InterruptResource(10, 10)}); };
    const ToolRun run = RunMachine(profile, {}, card);
    EXPECT_TRUE(Holds(run.out, "\n2 adapters found, 1 card\n")) << run.out;
    EXPECT_TRUE(Holds(run.out, "      the same card as on ISA bus 0: a PC Card's socket belongs to no bus, so the search of every ISA "
                               "and EISA bus finds it\n"))
        << run.out;
    const JsonRead doc = RunMachine(profile, {"--json"}, card).Doc();
    ASSERT_TRUE(HasEntry(doc, "adapters", 1));
    EXPECT_EQ(doc["adapters"][0]["sameCardAs"], nullptr);
    // The value is a position in the adapters list, not a count or a type: 0 points at the entry
    // found on the ISA bus. The first finding carries null.
    EXPECT_EQ(doc["adapters"][1]["sameCardAs"], 0);
    EXPECT_EQ(doc["cards"], 1);
}

// ISA bus 0 and EISA bus 0 are one port space: a board there is found by the searches of both and is one card,
// in the text, the JSON and the page. A board on one of them alone, or two boards, are what they are.
TEST(NcdetectReport, ABoardInThePortSpaceOfAnIsaAndAnEisaBusIsOneCard) {
    const std::string buses = "[[bus]]\ninterface = \"Isa\"\nnumber = 0\n[[bus]]\ninterface = \"Eisa\"\nnumber = 0\n";
    // Ends inside its [[board]] table, so a line appended to it still belongs to that board. The
    // second case relies on this to tie the board to ISA.
    const std::string ate = "[[board]]\nkind = \"ATE\"\nbase = 0x2A20\nirq = 5\ndma = 6\n";
    struct Case {
        const char* what;
        std::string profile;
        const char* heading;
        // One element for each adapter expected, in the order found, so its size is also the
        // number of adapters. With two boards, adapters 0 and 1 come from the first bus, and 2 and
        // 3 repeat them on the second: {none, none, 0, 1}, which leaves 4 - 2 = 2 cards. It must
        // not be empty, because the check below subtracts one from its size.
        std::vector<std::optional<size_t>> sameCardAs;
    };
    const Case cases[] = {
        {"one board on both buses", buses + ate, "\n2 adapters found, 1 card\n", {std::nullopt, 0}},
        {"one board on Isa 0 alone", buses + ate + "interface = \"Isa\"\n", "\n1 adapter found\n", {std::nullopt}},
        {"two boards on both buses", buses + ate + "[[board]]\nkind = \"ATE\"\nbase = 0x3A20\nirq = 3\ndma = 5\n",
         "\n4 adapters found, 2 cards\n", {std::nullopt, std::nullopt, 0, 1}},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunMachine(c.profile, {});
        EXPECT_TRUE(Holds(run.out, c.heading)) << c.what << "\n" << run.out;
        const Json doc = RunMachine(c.profile, {"--json"}).Doc().json();
        ASSERT_TRUE(HasEntry(doc, "adapters", c.sameCardAs.size() - 1)) << c.what;
        EXPECT_EQ(doc["adapters"].size(), c.sameCardAs.size()) << c.what;
        for (size_t i = 0; i < c.sameCardAs.size(); ++i)
            EXPECT_EQ(doc["adapters"][i]["sameCardAs"], c.sameCardAs[i] ? Json(*c.sameCardAs[i]) : Json(nullptr)) << c.what << " " << i;
    }
    const ToolRun both = RunMachine(buses + ate, {"--explain"});
    EXPECT_TRUE(Holds(both.out, "      the same card as on ISA bus 0: ISA bus 0 and EISA bus 0 are one port space, so the searches of "
                                "both find it\n"))
        << both.out;
    EXPECT_TRUE(Holds(both.out, "the MSORVMPATE at 0x2a20 found on Isa 0 and on Eisa 0 is one card: Isa 0 and Eisa 0 are one port "
                                "space, so the searches of both find it"))
        << both.out;
}

// Processors and buses are what the machine's registry holds once the profile is written, not a second
// reading of the profile: an export that deletes a bus leaves it unsearched.
TEST(NcdetectReport, ProcessorsAndBusesAreReadBackFromTheRegistry) {
    // The export is applied from top to bottom: its last block deletes the EISA key its first
    // block made, so no Eisa 0 is listed. Key names are not bus numbers either: the bus under
    // MultifunctionAdapter\4 is reported as MicroChannel 2, and the fixture's, under key 7, as
    // Eisa 1.
    const std::string profile = R"(processors = 3
[registry]
export = '''
REGEDIT4

[HKEY_LOCAL_MACHINE\Hardware\Description\System\EisaAdapter\0]
"Configuration Data"=hex(9):02,00,00,00,00,00,00,00,01,00,01,00,00,00,00,00

[HKEY_LOCAL_MACHINE\Hardware\Description\System\MultifunctionAdapter\4]
"Configuration Data"=hex(9):03,00,00,00,02,00,00,00,01,00,01,00,00,00,00,00

[-HKEY_LOCAL_MACHINE\Hardware\Description\System\EisaAdapter\0]
'''
)";
    const RegistryFixture more = [](RegistryWriter& r) { WriteEisaBus(r, "7", 1, {EisaEmptySlot()}); };
    const ToolRun run = RunMachine(profile, {}, more);
    EXPECT_TRUE(Holds(run.out, "\n  3 processors; buses searched: Isa 0 Eisa 1 MicroChannel 2\n")) << run.out;
}

TEST(NcdetectReport, BusesListedInTheProfileAreSearchedAlone) {
    const std::string profile = "[[bus]]\ninterface = \"PCIBus\"\nnumber = 3\n";
    // The fixture puts an EISA bus into the registry, yet it stays unsearched, and so does the
    // usual Isa 0: a [[bus]] list in the profile replaces what would otherwise be searched.
    const ToolRun run = RunMachine(profile, {}, [](RegistryWriter& r) { WriteEisaBus(r, "0", 0, {EisaEmptySlot()}); });
    EXPECT_TRUE(Holds(run.out, "\n  1 processor; buses searched: PCIBus 3\n")) << run.out;
}

TEST(NcdetectReport, WhatTheProfileHoldsAndNoSearchFindsIsNoted) {
    // Line 2 examined and found; line 6 at a base no ISA family type examines; line 10 on a bus not searched;
    // line 16 a PCI device on a bus not searched.
    const ProfileFile profile(R"([[bus]]
interface = "Isa"
number = 0

[[board]]
kind = "AT"
base = 0x0A20

[[board]]
kind = "AT"
base = 0x0300

[[board]]
kind = "ATE"
base = 0x1A20
irq = 3
dma = 6
interface = "Eisa"
numbers = [1]

[[pci]]
bus = 1
slot = 3
kind = "PCI"
)");
    const std::vector<std::string> notes{
        profile.path + ":9: the board at 0x300 stands at a base no search examines, so it is never found: MSORVMPISA, "
                       "MSORVMPATE, MSORVMPISAD, MSORVMPISADP, MSORVMPPC examine 0xa20 0x1a20 0x2a20 0x3a20",
        profile.path + ":13: the board at 0x1a20 answers on Eisa 1, which no search covers, so it is never found: the "
                       "profile's [[bus]] list searches Isa 0",
        profile.path + ":21: the PCI device in slot 3 of PCIBus 1 is never examined: the profile's [[bus]] list searches Isa 0"};
    const ToolRun run = RunTool({"--machine", profile.path});
    // Notes do not change the exit status: one board is found, and that decides it.
    EXPECT_EQ(run.status, EXIT_FOUND);
    std::string section = "\nWhat no search finds\n";
    for (const std::string& note : notes) section += "  " + note + "\n";
    // Matching the end of the output shows that the section comes last and holds no further note.
    EXPECT_TRUE(run.out.ends_with(section)) << run.out;
    EXPECT_EQ(RunTool({"--machine", profile.path, "--json"}).Doc()["notes"], Json(notes));

    // Without a [[bus]] list every board's bus and every PCI bus is searched: only the base is noted.
    const ProfileFile unlisted(AT_BOARD + "\n[[board]]\nkind = \"Nimble 16\"\nbase = 0x0B20\nidentifier = 0\n");
    const JsonRead doc = RunTool({"--machine", unlisted.path, "--json"}).Doc();
    ASSERT_EQ(doc["notes"].size(), 1u) << doc["notes"];
    EXPECT_EQ(doc["notes"][0], unlisted.path + ":6: the board at 0xb20 stands at a base no search examines, so it is never "
                                               "found: MSORVMPNB16 examines 0x4a20 0x4e20 0x6a20 0x6e20");
}

TEST(NcdetectReport, UsageMistakesNameTheFix) {
    const ProfileFile ate(ATE_BOARD);
    const ToolRun bare = RunTool({"t1.toml"});
    EXPECT_EQ(bare.status, EXIT_USAGE);
    // A bare word that looks like a profile gets the corrected command spelled out, with the word
    // in it; 0xa20 below gets the general rule.
    EXPECT_EQ(bare.err, "ncdetect: t1.toml: a machine profile is given with --machine FILE (ncdetect --machine t1.toml); "
                        "NAME=VALUE pairs go with --verify TYPE\n");
    EXPECT_EQ(RunTool({"0xa20"}).err, "ncdetect: --bus and NAME=VALUE pairs go with --verify TYPE\n");

    // Names the type does not take: the note says which it takes, and the library still answers.
    const ToolRun unknown = RunTool({"--machine", ate.path, "--verify", "MSORVMPATE", "--bus", "Isa:0", "IOLOCATION=0x1a20",
                                     "DMA=6", "IRQ=3"});
    // Wrong parameter names are no usage error: the pairs still reach the library, whose refusal
    // decides the status. That keeps the tool usable for seeing how the library itself answers odd
    // input.
    EXPECT_EQ(unknown.status, EXIT_NOTHING);
    EXPECT_TRUE(Holds(unknown.out, "\n  note: DMA, IRQ: not among the parameters of MSORVMPATE, which takes IOLOCATION, "
                                   "DMACHANNEL, INTERRUPTNUMBER, MULTIPROCESSOR; given to the library as they are\n"
                                   "  refused: NcDetectVerifyCfg answered 13 ERROR_INVALID_DATA\n"))
        << unknown.out;
    const JsonRead doc = RunTool({"--machine", ate.path, "--verify", "MSORVMPATE", "--bus", "Isa:0", "IOLOCATION=0x1a20",
                              "DMACHANNEL=6", "INTERRUPTNUMBER=3", "--json"})
                         .Doc();
    // With names the type takes, notes is still present as an empty array, so a reader of the JSON
    // need not test for the key.
    EXPECT_EQ(doc["notes"], Json::array());
    EXPECT_TRUE(doc["verify"]["accepted"].get<bool>());

    // A verification searches nothing, so it names no buses searched.
    EXPECT_TRUE(Holds(unknown.out, "\n  1 processor\n  OrvNcDet 0x10920301")) << unknown.out;
    EXPECT_FALSE(Holds(unknown.out, "buses searched")) << unknown.out;
}

// Every example of --help runs on the example machine and ends as its comment says. The examples run in a
// folder of their own: the files they write (a page, a recording the next example replays) are named without a
// folder, and land there.
TEST(NcdetectReport, TheHelpsExamplesDoWhatTheySay) {
    // Cuts the source path at its last /tests/ to reach the examples folder beside it. The path
    // the compiler was given has to be absolute, because the examples run from another folder,
    // where a relative one would lead nowhere.
    const std::string examples = std::string(__FILE__).substr(0, std::string(__FILE__).rfind("/tests/")) + "/examples/";
    // Has to stay alive until the end of the test: the examples share the folder, and its contents
    // are checked last.
    const InTemporaryFolder folder;
    const std::string help = RunTool({"--help"}).out;
    // A help without the Examples heading makes substr throw, which fails the test instead of
    // passing it with nothing run.
    std::istringstream lines(help.substr(help.find("Examples:\n")));
    std::string line, command;
    int run = 0;
    while (std::getline(lines, line)) {
        command += line;
        // A command can go over several lines. The backslash is dropped and the loop goes on
        // without clearing the command, so the next line is added to it and the whole runs once.
        if (line.ends_with("\\")) {
            command.pop_back();
            continue;
        }
        if (command.find("ncdetect ") != std::string::npos) {
            std::istringstream words(command.substr(command.find("ncdetect ") + 9));
            std::vector<std::string> args;
            // Splits on white space alone and stops at the first word that opens with a
            // parenthesis, where the example's remark begins. An example with a quoted argument
            // containing a space would be split wrongly here.
            for (std::string word; words >> word && word[0] != '(';) {
                // The 9 is the length of "examples/": examples/showcase.toml becomes the full path
                // of showcase.toml. Other file names stay as they are and so land in the temporary
                // folder.
                if (word.starts_with("examples/")) word = examples + word.substr(9);
                args.push_back(word);
            }
            // The remark decides what is expected: "(refused" means the library turns the
            // configuration down, and an example without it must succeed.
            const int expected = Holds(command, "(refused") ? EXIT_NOTHING : EXIT_FOUND;
            EXPECT_EQ(RunTool(args).status, expected) << command;
            ++run;
        }
        command.clear();
    }
    // Keeps the test from passing when a change to the help's layout leaves the loop with no
    // commands to recognise.
    EXPECT_GE(run, 3) << help;
    EXPECT_FALSE(std::filesystem::is_empty(folder.path)) << "the examples' files are written where they run";
}

}  // namespace
