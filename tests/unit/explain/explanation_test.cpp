// ncdetect's explanations, from its own logic: small machines whose every place has a known reason. The
// same-report test compares two runs of this same code, so only these tests catch its own mistakes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "testkit/registry_fixtures.h"
#include "explain/words.h"
#include "testkit/explained_run.h"
#include "testkit/ncdetect_run.h"

#if !defined(EXAMPLE_MACHINES_DIR) || !defined(TEST_DATA_DIR)
#error "the build names the folders of the example machines and of the tests' data"
#endif

namespace {

// Adapter type numbers, as the tests hand them to SearchOf and WhyAt to pick one search out of a
// run. The text output opens a search's block with the same number ("1100 MSORVMPISA on Isa 0").
// The verification requests and expected texts below spell the numbers out as literals, so a
// changed constant must be changed there too.
constexpr int AT = 1100;
constexpr int ATE = 1200;
constexpr int NIMBLE16 = 1600;
constexpr int ISA_PNP = 1700;
constexpr int EISA = 1000;
constexpr int MC16 = 1800;
constexpr int MC32 = 1900;
constexpr int PCI = 2000;
constexpr int PC_CARD = 2200;

// Writes network card 1 with the service OrvTest1 and an arbitrary manufacturer. The two optional
// values become the service's IoLocation and BusNumber; nullopt leaves the value out of the
// registry, which the "no bus number" case relies on. The lambda captures by copy because it runs
// after Card has returned, when references to the parameters would dangle.
RegistryFixture Card(const std::string& manufacturer, std::optional<uint32_t> ioLocation, std::optional<uint32_t> bus) {
    return [=](RegistryWriter& r) {
        InstalledCard card = CardAt("1", "OrvTest1", std::nullopt, ioLocation, bus);
        card.manufacturer = manufacturer;
        WriteInstalledCard(r, card);
    };
}

std::string FileText(const std::string& path) {
    std::ifstream file(path);
    // EXPECT, not ASSERT: gtest's fatal assertions return void and do not compile in a function
    // that returns a string. A file that cannot be opened therefore marks the test failed, and the
    // caller goes on with an empty text.
    EXPECT_TRUE(file.good()) << path;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Loads a profile for the tests that run the detection in this process and look at its structures
// instead of its JSON. A file that does not load is reported with the loader's own description,
// and the test goes on with whatever the profile holds by then.
MachineProfile LoadProfile(const std::string& path) {
    MachineProfile profile;
    RegFileProblem problem;
    EXPECT_TRUE(LoadMachineProfile(path, &profile, &problem)) << problem.Describe();
    return profile;
}

// One board at 0x0A20, the first base of the ISA family, as profile text. The settings land inside
// the [[board]] table, so they must be whole lines that end in a newline. The text itself ends in
// one too, which lets callers append further tables such as [[claimed]] or [[fault]] directly.
std::string Board(const std::string& kind, const std::string& settings = "") {
    return "[[board]]\nkind = \"" + kind + "\"\nbase = 0x0A20\n" + settings;
}

// Runs one machine per case and reads the words that the AT search gives for its first base. The
// cases follow the probe from outside to inside: installed driver, port check, identification
// byte, board type, vendor prefix.
TEST(NcdetectExplain, EachIsaPlaceSaysWhatAnsweredThere) {
    struct Case {
        const char* what;
        std::string profile;
        RegistryFixture registry;
        std::string why;
    };
    // The values sit at the edges of the rules. The claimed range 0x0A30-0x0A33 covers only part
    // of the board's 0x0A20-0x0A3F, and that is enough to stop the probe. The fault port 0x0A28 is
    // the base plus 8, the first register whose value the words report. The same driver record
    // passes the place over on bus 0 but not on bus 1, and "Orvell Networks" does not count as
    // "Orvell": the manufacturer must match whole, not by its beginning.
    const Case cases[] = {
        {"no board", "", {}, "nothing answers at these ports (+8 reads 0xff)"},
        {"the maker's AT", Board("AT"), {}, "found: identification 0x4f, board type 0x04 0x01, vendor prefix 0x00 0x00 0xb7"},
        {"a wrong identification byte", Board("AT", "identification = 0x4E\n"), {},
         "identification byte 0x4e where 0x4f is expected: no board of the maker's ISA family"},
        {"board-type bytes of no model", Board("ISA family", "board_type = [0x0C, 0x00]\n"), {},
         "an ISA family board whose board type 0x0c 0x00 is no model of the family"},
        {"another maker's vendor prefix", Board("AT", "vendor = [0x00, 0x00, 0xB6]\n"), {},
         "vendor prefix byte 3 reads 0xb6 where 0xb7 is expected: another maker's board"},
        {"another model", Board("ATE", "irq = 3\ndma = 6\n"), {},
         "a board of another model answers here (board type 0x0e 0x03); it is the MSORVMPATE (Orvell 16/4 ATE Tokencard), "
         "which its own search finds"},
        {"ports a driver holds", Board("AT") + "[[claimed]]\nstart = 0x0A30\nlength = 4\n", {},
         "ports 0x0a20-0x0a3f in use (a driver holds them): nothing probed"},
        {"a failing read", Board("AT") + "[[fault]]\nport = 0x0A28\n", {},
         "the detection library failed the read of +8 (0xc0000001 STATUS_UNSUCCESSFUL): the probe ends there"},
        {"an installed driver", Board("AT"), Card("Orvell", 0xA20, 0),
         "passed over: the installed driver OrvTest1 owns it (network card 1: IoLocation 0x0a20, bus 0)"},
        {"a driver of another bus", Board("AT"), Card("Orvell", 0xA20, 1),
         "found: identification 0x4f, board type 0x04 0x01, vendor prefix 0x00 0x00 0xb7"},
        {"a card that is not the maker's", Board("AT"), Card("Orvell Networks", 0xA20, 0),
         "found: identification 0x4f, board type 0x04 0x01, vendor prefix 0x00 0x00 0xb7"},
    };
    for (const Case& c : cases) EXPECT_EQ(WhyAt(RunMachine(c.profile, {"--explain", "--json"}, c.registry), AT, "Isa", 0, "0x0a20"), c.why) << c.what;
}

TEST(NcdetectExplain, EveryPlaceCarriesItsCallsAndTheirTime) {
    // The board answers at the first base and the installed card owns the second, so one search
    // shows a probed place and a passed one side by side.
    const JsonRead search = SearchOf(RunMachine(Board("AT"), {"--explain", "--json"}, Card("Orvell", 0x1A20, 0)).Doc(), AT, "Isa", 0);
    const JsonRead found = PlaceOf(search, "0x0a20"), passed = PlaceOf(search, "0x1a20");
    EXPECT_EQ(found["outcome"], "found");
    // The place refers to its adapter by index into the report's adapters; this machine has one,
    // so the index is 0. FoundPlaces follows the same link.
    EXPECT_EQ(found["adapter"], 0);
    // Check, clear +1 and +7, identification, two board-type bytes, the page switch, three vendor bytes.
    EXPECT_EQ(found["calls"]["portChecks"], 1);
    EXPECT_EQ(found["calls"]["portAccesses"], 10);
    // Each port access counts one microsecond and the port check adds none: 10 accesses and 1
    // check make 10.
    EXPECT_EQ(found["calls"]["microseconds"], 10);
    // The registry is read for this place as well, because whether an installed driver owns it has
    // to be settled first. The exact count, 12, is held by the text test below.
    EXPECT_GT(found["calls"]["registry"].get<int>(), 0);
    EXPECT_EQ(passed["outcome"], "passed over");
    // A place owned by an installed driver is given up before its ports are checked or touched, so
    // both counts must be 0. A probe there could disturb a card that its driver is using.
    EXPECT_EQ(passed["calls"]["portChecks"], 0);
    EXPECT_EQ(passed["calls"]["portAccesses"], 0);
    // A search goes on from the place after the adapter it found.
    std::vector<std::string> places;
    for (const JsonRead& p : search["places"]) places.push_back(p["place"].get<std::string>());
    // The list covers all four bases in walking order. It would break if the walk stopped at the
    // adapter found at 0x0a20, started again from the first base or dropped the place that was
    // passed over.
    EXPECT_EQ(places, (std::vector<std::string>{"0x0a20", "0x1a20", "0x2a20", "0x3a20"}));
    EXPECT_EQ(search["end"], "no more bases: the type's 4 bases end at 0x3a20");
}

// The same machine as in the test before, now as text. The heading's totals are the sums of the
// place lines: 12 + 11 + 12 + 12 = 47 registry calls, 1 + 1 + 1 = 3 port checks and 10 + 3 + 3 =
// 16 port accesses. A place without port work leaves the port part out of its brackets.
TEST(NcdetectExplain, TheTextGivesOneLinePerPlace) {
    const ToolRun run = RunMachine(Board("AT"), {"--explain"}, Card("Orvell", 0x1A20, 0));
    // One unbroken string, so the comparison also holds the order of the lines and lets nothing
    // stand between them. A change of the probe's calls changes the counts here as well as in the
    // JSON test above.
    const std::string expected =
        "\n1100 MSORVMPISA on Isa 0: 1 found   [47 registry calls; 3 port checks, 16 port accesses: 16 µs]\n"
        "  0x0a20   found: identification 0x4f, board type 0x04 0x01, vendor prefix 0x00 0x00 0xb7   [12 registry calls; 1 port "
        "check, 10 port accesses: 10 µs]\n"
        "  0x1a20   passed over: the installed driver OrvTest1 owns it (network card 1: IoLocation 0x1a20, bus 0)   [11 registry "
        "calls]\n"
        "  0x2a20   nothing answers at these ports (+8 reads 0xff)   [12 registry calls; 1 port check, 3 port accesses: 3 µs]\n"
        "  0x3a20   nothing answers at these ports (+8 reads 0xff)   [12 registry calls; 1 port check, 3 port accesses: 3 µs]\n"
        "  end: no more bases: the type's 4 bases end at 0x3a20\n";
    EXPECT_NE(run.out.find(expected), std::string::npos) << run.out;
    // A type that does not serve the bus still gets a line of its own, with the reason in place of
    // a list of places.
    EXPECT_NE(run.out.find("\n1000 VIRIZEREDUV on Isa 0: the search made no platform call: the type does not serve the ISA bus 0\n"),
              std::string::npos);
    // The cards are told a second time from their own side: which place the card owns, next to the
    // search line that says the place was passed over.
    EXPECT_NE(run.out.find("\nNetwork cards in the registry, as the installed-driver checks read them\n"
                           "  card 1 (\"Orvell\", service OrvTest1): owns 0x1a20 on Isa 0: the searches pass over it\n"),
              std::string::npos)
        << run.out;
}

// The counterpart of "passed over": a card that keeps no search away from any place must say why.
// Except for the last case, the card would own the board's place 0x0a20 if the one thing named
// were in order, so each reason is tested alone.
TEST(NcdetectExplain, CardsTheChecksGoPastAreNamedWithTheReason) {
    struct Case {
        const char* what;
        RegistryFixture registry;
        std::string said;
    };
    // The first two cases differ from "Orvell" by a longer name and by the case of a letter, and
    // get different words, since a name in the wrong case is easy to overlook. The last card is
    // read in full and is well formed, but it records bus 1, and no search walks over that place.
    const Case cases[] = {
        {"another manufacturer", Card("Orvell Networks", 0xA20, 0),
         "ignored by every search: its Manufacturer is \"Orvell Networks\", not \"Orvell\""},
        {"the maker's name in lower case", Card("orvell", 0xA20, 0),
         "ignored by every search: its Manufacturer is \"orvell\", not \"Orvell\" (case counts)"},
        {"a manufacturer without its terminator",
         [](RegistryWriter& r) {
             WriteInstalledCard(r, CardAt("1", "OrvTest1", std::nullopt, 0xA20, 0));
             // Must come after WriteInstalledCard, which writes the card with its proper
             // manufacturer; this write replaces that one value by the same letters without the
             // closing zero.
             r.SetValue(NETWORK_CARDS_KEY + "\\1", "Manufacturer", REG_TYPE_SZ, Text("Orvell", false));
         },
         "ignored by every search: its Manufacturer \"Orvell\" is stored without a terminator"},
        {"no service parameters",
         [](RegistryWriter& r) {
             InstalledCard card = CardAt("1", "OrvTest1", std::nullopt, 0xA20, 0);
             // Without the Parameters key there is no place to read at all, which the words tell
             // apart from a key that lacks one value, as in the next case.
             card.writeParameters = false;
             WriteInstalledCard(r, card);
         },
         "ignored by every search: its service OrvTest1 has no Parameters key (2 ERROR_FILE_NOT_FOUND)"},
        {"no bus number", Card("Orvell", 0xA20, std::nullopt),
         "ignored by every search: its service's Parameters hold no BusNumber value (asked by I/O location)"},
        {"a place on a bus no search examined", Card("Orvell", 0xA20, 1),
         "records IoLocation 0x0a20 on bus 1, a place no search passed over for it"},
    };
    for (const Case& c : cases) {
        const JsonRead cards = RunMachine(Board("AT"), {"--explain", "--json"}, c.registry).Doc()["explanation"]["networkCards"];
        // ASSERT, because cards[0] is read next: an empty list must end the test here and not in
        // an access to an element that does not exist.
        ASSERT_EQ(cards.size(), 1u) << c.what;
        EXPECT_EQ(cards[0]["what"], c.said) << c.what;
        EXPECT_EQ(cards[0]["number"], 1) << c.what;
    }
}

// Follows the ISA PnP probe through its three stages: the signature at +8, the vendor byte in word
// 15 of the serial EEPROM, then the interrupt register. The expected words also divide the port
// accesses among the stages, so a case shows how far the probe came.
TEST(NcdetectExplain, IsaPnpPlacesFollowTheSignatureAndTheSerialEeprom) {
    struct Case {
        const char* what;
        std::string settings;
        std::string why;
    };
    // The EEPROM acknowledges three times in one byte read: its device address for writing, the
    // word number, and its device address for reading. Without a delay each acknowledge comes at
    // the first clock.
    const std::string eepromFine = "device 0xa0, word 15 and device 0xa1 acknowledged after 1, 1 and 1 clocks";
    // Where the accesses go: two signature reads; a byte of the serial EEPROM read at once is 2,091 accesses;
    // each clock more that an acknowledge waits is a pulse of 37 (clock up, sample, clock down: 18 + 1 + 18);
    // an EEPROM that never acknowledges its address takes 1,000 pulses after the 18 of the address's last
    // bit and the release: 37,537. A line stuck low acknowledges at once, sends 0x00 and never lets go: its
    // release waits 999 pulses more than the one a fitted EEPROM takes, and no stop follows (4 paced line
    // changes and a read, 69).
    const std::string found = "; of its 2095 port accesses, 2 are signature reads, 2091 the serial EEPROM's read and 2 the "
                              "interrupt register's";
    // 2 + 37537 = 37539. It serves two cases, an EEPROM that is not there and one that listens at
    // 0xa2: the probe calls 0xa0 alone and hears the same silence from both.
    const std::string silent = "; of its 37539 port accesses, 2 are signature reads and 37537 the serial EEPROM's read";
    // The sums, traced: ack_delay = 3 makes each of the three acknowledges come at clock 4 instead
    // of 1, which adds 3 * 3 * 37 = 333 accesses, so 2091 + 333 = 2424 for the EEPROM and 2424 + 2
    // + 2 = 2428 in all. With the line stuck low it is 2091 + 36963 - 69 = 38985, and the two
    // signature reads make 38987. The wrong vendor byte ends at 2 + 2091 = 2093, before the
    // interrupt register.
    const Case cases[] = {
        {"the maker's board", "",
         "found: +8 gives the signature (0x6f 0x72), serial EEPROM word 15 holds 0xb7 (" + eepromFine +
             "), interrupt register 0x70 holds 0x0a" + found},
        {"a slow EEPROM", "[board.eeprom]\nack_delay = 3\n",
         "found: +8 gives the signature (0x6f 0x72), serial EEPROM word 15 holds 0xb7 (device 0xa0, word 15 and device 0xa1 "
         "acknowledged after 4, 4 and 4 clocks), interrupt register 0x70 holds 0x0a; of its 2428 port accesses, 2 are signature "
         "reads, " + std::to_string(2091 + 3 * 3 * 37) + " the serial EEPROM's read and 2 the interrupt register's"},
        {"no signature", "signature = [0x6F, 0x00]\n",
         "no signature: +8 gives 0x6f 0x00 0x6f 0x00 0x6f 0x00 0x6f 0x00, where the maker's ISA PnP board gives 0x6f 0x72"},
        {"no EEPROM", "[board.eeprom]\nwiring = \"none\"\n",
         "signature 0x6f 0x72, but the serial EEPROM did not acknowledge the device address 0xa0 within 1000 clocks" + silent},
        {"a data line stuck low", "[board.eeprom]\nwiring = \"stuck low\"\n",
         "signature 0x6f 0x72, but the serial EEPROM's data line never reads high, not even while the host drives it: it is stuck "
         "low; of its 38987 port accesses, 2 are signature reads and " + std::to_string(2091 + 999 * 37 - 69) +
             " the serial EEPROM's read"},
        {"another vendor byte", "[board.eeprom]\ncontents = { 15 = 0x01 }\n",
         "serial EEPROM word 15 holds 0x01 where the maker's vendor byte 0xb7 is expected: another maker's board; of its 2093 "
         "port accesses, 2 are signature reads and 2091 the serial EEPROM's read"},
        {"an EEPROM at another address", "[board.eeprom]\ndevice_address = 0xA2\n",
         "signature 0x6f 0x72, but the serial EEPROM did not acknowledge the device address 0xa0 within 1000 clocks" + silent},
    };
    for (const Case& c : cases) {
        // 0x0A40 is no base of the ISA family, whose searches would read the signature register first.
        const std::string profile = "[[board]]\nkind = \"ISA PnP\"\nbase = 0x0A40\nirq = 10\n" + c.settings;
        EXPECT_EQ(WhyAt(RunMachine(profile, {"--explain", "--json"}), ISA_PNP, "Isa", 0, "0x0a40"), c.why) << c.what;
    }
}

// The identifier holds the vendor byte in its top 8 bits and the serial number in the lower 24.
// 0xB7020001 splits into vendor 0xb7 and serial 0x020001 and is accepted.
TEST(NcdetectExplain, Nimble16PlacesSpellTheIdentifier) {
    struct Case {
        uint32_t identifier;
        std::string why;
    };
    // The refused identifiers break one rule each: 0x12020001 changes only the vendor byte, while
    // 0xB7FFFFFF and 0xB7000000 keep the maker's byte and put the serial number at its two
    // forbidden ends, all ones and 0.
    const Case cases[] = {
        {0xB7020001, "found: identifier 0xb7020001"},
        {0x12020001, "identifier 0x12020001: its vendor byte 0x12 is not the maker's 0xb7"},
        {0xB7FFFFFF, "identifier 0xb7ffffff: serial number all ones, what an empty bus reads"},
        {0xB7000000, "identifier 0xb7000000: serial number 0"},
    };
    for (const Case& c : cases) {
        // to_string writes the identifier in decimal, 0xB7020001 as 3070361601, which the profile
        // reads as the same number. The failure message turns it back to hexadecimal for
        // comparison with the words.
        const std::string profile = "[[board]]\nkind = \"Nimble 16\"\nbase = 0x4A20\nidentifier = " + std::to_string(c.identifier) + "\n";
        EXPECT_EQ(WhyAt(RunMachine(profile, {"--explain", "--json"}), NIMBLE16, "Isa", 0, "0x4a20"), c.why) << std::hex << c.identifier;
    }
}

// Declares that the machine has the bus; what sits in its slots comes from the registry records
// that a fixture writes. The two are separate, so a test can have a bus without records, as the
// one on missing records does.
const std::string EISA_BUS_0 = "[[bus]]\ninterface = \"Eisa\"\nnumber = 0\n";

TEST(NcdetectExplain, EisaSlotsAreReadFromTheirRecords) {
    const RegistryFixture machine = [](RegistryWriter& r) {
        // The records are listed from slot 0 on. Slot 0 is the system board, here 0x1234, and the
        // search does not report it: the five records give the four places slot 1 to slot 4. Slots
        // 3 and 4 hold the same tokencard, and only the installed card below makes their stories
        // differ.
        WriteEisaBus(r, "0", 0,
                     {EisaSlotRecord(0x1234), EisaEmptySlot(), EisaSlotRecord(0x04504B46), EisaSlotRecord(EISA_TOKENCARD_ID),
                      EisaSlotRecord(EISA_TOKENCARD_ID)});
        // Here the third argument is given and the I/O location left out: an EISA card is recorded
        // by its slot number, 3 on bus 0.
        WriteInstalledCard(r, CardAt("1", "OrvTest1", 3, std::nullopt, 0));
    };
    const JsonRead search = SearchOf(RunMachine(EISA_BUS_0, {"--explain", "--json"}, machine).Doc(), EISA, "Eisa", 0);
    // For slot 2 the words use the record's identifier 0x04504B46 twice. The name takes all four
    // bytes in memory order, 46 4B 50 04: the first two pack the letters Q, R and K in five bits
    // each, the last two are the digits 5004. The number shown, 0x504b46, is the low three bytes
    // without the top one.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"slot 1", "empty slot"},
        {"slot 2", "another maker's board (QRK5004, identifier 0x504b46)"},
        {"slot 3", "passed over: the installed driver OrvTest1 owns it (network card 1: SlotNumber 3, bus 0)"},
        {"slot 4", "found: ORV0000, identifier 0x00563e"},
    };
    std::vector<std::pair<std::string, std::string>> told;
    for (const JsonRead& p : search["places"]) told.push_back({p["place"].get<std::string>(), p["why"].get<std::string>()});
    // Comparing the whole list at once also fails on a slot too many, a slot left out or a changed
    // order, and prints both lists.
    EXPECT_EQ(told, expected);
    // The tokencard in slot 3 is not counted, since its driver owns it; the count is of adapters
    // found, not of matching boards.
    EXPECT_EQ(search["found"], 1);
    // The size follows from the records: a filled one takes 332 bytes and an empty slot 12, so
    // four filled and one empty make 1328 + 12 = 1340.
    EXPECT_EQ(search["end"], "the slot records of Eisa 0 end after slot 4 (1340 bytes)");
    // rfind with position 0 tests for a beginning: the note must open with these words, and what
    // follows the parenthesis is left open.
    EXPECT_EQ(search["notes"][0].get<std::string>().rfind("the hardware description's EisaAdapter\\0 records Eisa 0 (", 0), 0u)
        << search["notes"];
}

TEST(NcdetectExplain, EisaRecordsCutShortOrMissingEndTheSearch) {
    const RegistryFixture cut = [](RegistryWriter& r) {
        // The three records take 332 + 12 + 332 = 676 bytes, but the descriptor below is made for
        // 600, so the cut falls inside the record of slot 2.
        const Bytes records = Concat({EisaSlotRecord(0x1234), EisaEmptySlot(), EisaSlotRecord(EISA_TOKENCARD_ID)});
        r.SetValue(EISA_ADAPTER_KEY + "\\0", CONFIGURATION_DATA, REG_TYPE_FULL_RESOURCE_DESCRIPTOR,
                   FullDescriptor(registry_layout::BUS_EISA, 0, {DeviceSpecificResource(records, 600)}));
    };
    const JsonRead shortened = SearchOf(RunMachine(EISA_BUS_0, {"--explain", "--json"}, cut).Doc(), EISA, "Eisa", 0);
    // Slot 1, the empty one, is the single place told. Slot 0 is not a place of the search, and
    // slot 2 holds a tokencard whose record is incomplete and so must not be reported as found.
    EXPECT_EQ(shortened["places"].size(), 1u);
    // Slots 0 and 1 end at 332 + 12 = 344, and 600 - 344 = 256 bytes are left for a record of 332.
    EXPECT_EQ(shortened["end"], "the slot records of Eisa 0 end after 344 bytes: slot 2's record needs 332 bytes where 256 are left");

    // A bus that the machine has but the registry does not describe. The library answers both
    // cases with the same error 87, so the explanation has to tell them apart: first the key
    // exists and records another bus, then the key itself is absent.
    const std::string bus1 = "[[bus]]\ninterface = \"Eisa\"\nnumber = 1\n";
    const RegistryFixture other = [](RegistryWriter& r) { WriteEisaBus(r, "0", 0, {EisaEmptySlot()}); };
    EXPECT_EQ(SearchOf(RunMachine(bus1, {"--explain", "--json"}, other).Doc(), EISA, "Eisa", 1)["end"],
              "the search answered 87 ERROR_INVALID_PARAMETER; no subkey of EisaAdapter records Eisa 1 (EisaAdapter\\0 records Eisa 0)");
    EXPECT_EQ(SearchOf(RunMachine(bus1, {"--explain", "--json"}).Doc(), EISA, "Eisa", 1)["end"],
              "the search answered 87 ERROR_INVALID_PARAMETER; the hardware description has no EisaAdapter key (2 "
              "ERROR_FILE_NOT_FOUND): it records no EISA bus 1");
}

// A board of a sibling type is not a find for this search, yet it must not read as a stranger's
// board either: the words name the type whose own search takes it.
TEST(NcdetectExplain, AnotherTypesBoardIsNamedByTheSearchThatTakesIt) {
    // Unlike the EISA records, this list starts with slot 1: the three identifiers are slots 1, 2
    // and 3.
    const RegistryFixture machine = [](RegistryWriter& r) { WriteMcaBus(r, "0", 0, {MC16_ID, MCA_EMPTY_SLOT_ID, MC32_ID}); };
    const ToolRun run = RunMachine("[[bus]]\ninterface = \"MicroChannel\"\nnumber = 0\n", {"--explain", "--json"}, machine);
    EXPECT_EQ(WhyAt(run, MC16, "MicroChannel", 0, "slot 1"), "found: adapter identifier 0x0052");
    EXPECT_EQ(WhyAt(run, MC16, "MicroChannel", 0, "slot 2"), "no adapter (identifier 0xffff)");
    EXPECT_EQ(WhyAt(run, MC16, "MicroChannel", 0, "slot 3"),
              "a board (adapter identifier 0x0067); it is the MSORVMPMC32 (Orvell 16/4 MC32 Tokencard), which its own search finds");
}

TEST(NcdetectExplain, PciSlotsNameTheBoardInThem) {
    // Two devices that the PCI type refuses for different reasons: the maker's vendor number with
    // a device number outside the type, and a different vendor altogether.
    const std::string devices =
        "[[pci]]\nslot = 1\nvendor = 0x1D5C\ndevice = 3\n[[pci]]\nslot = 2\nvendor = 0x8086\ndevice = 0x1229\n";
    const ToolRun run = RunMachine(devices, {"--explain", "--json"});
    EXPECT_EQ(WhyAt(run, PCI, "PCIBus", 0, "slot 0"), "no device (vendor 0xffff)");
    EXPECT_EQ(WhyAt(run, PCI, "PCIBus", 0, "slot 1"), "the maker's vendor number with device 0x0003, which this type does not take");
    EXPECT_EQ(WhyAt(run, PCI, "PCIBus", 0, "slot 2"), "another maker's board (vendor 0x8086, device 0x1229)");
    // All 32 slots, 0 to 31, are told, although two of them hold a device: the walk does not stop
    // at the last occupied slot.
    EXPECT_EQ(SearchOf(run.Doc(), PCI, "PCIBus", 0)["places"].size(), 32u);

    // Slot 1 holds a device, so the two runs from here on show that the words come from what the
    // library could do. Without the entry point or without the library the slot is unread, which
    // must not be told as empty.
    EXPECT_EQ(WhyAt(RunMachine(devices + "[library]\npci_entry_point = false\n", {"--explain", "--json"}), PCI, "PCIBus", 0, "slot 1"),
              "netdtect.dll has no DetectReadPciSlotInformation: the slot is not read");
    EXPECT_EQ(WhyAt(RunMachine(devices + "[library]\nloaded = false\n", {"--explain", "--json"}), PCI, "PCIBus", 0, "slot 1"),
              "the detection library netdtect.dll is not loaded: the slot is not read");
}

TEST(NcdetectExplain, PcCardPlacesCompareTheRecordedPort) {
    // Writes a PC Card record made of the given partial resources, runs a machine without any
    // board and returns the words for one place. The record in the registry is the sole source of
    // the answer; no port is described in the profile.
    const auto Why = [](const std::vector<Bytes>& partials, const std::string& place) {
        const RegistryFixture card = [=](RegistryWriter& r) { WritePcCard(r, partials); };
        return WhyAt(RunMachine("", {"--explain", "--json"}, card), PC_CARD, "Isa", 0, place);
    };
    // The interrupt told is the second argument of InterruptResource, 11, and not the 3 in front
    // of it.
    EXPECT_EQ(Why({PortResource(0xA20), InterruptResource(3, 11)}, "0x0a20"),
              "found: the PC Card support recorded port 0x0a20 and interrupt 11");
    // The place asked for is a base the search walks, while the record names another port. The
    // words give the recorded port, so a reader sees where the card is.
    EXPECT_EQ(Why({PortResource(0x360), InterruptResource(3, 11)}, "0x0300"), "the PC Card is recorded at port 0x0360, not here");
    EXPECT_EQ(Why({InterruptResource(3, 10)}, "0x0300"), "the PC Card record holds no port (interrupt 10)");
    // With no fixture there is no record at all, which is told differently from a record that
    // lacks a port.
    EXPECT_EQ(WhyAt(RunMachine("", {"--explain", "--json"}), PC_CARD, "Isa", 0, "0x0300"),
              "no PC Card is recorded: the hardware description has no PCMCIA PCCARDs key (2 ERROR_FILE_NOT_FOUND)");
}

TEST(NcdetectExplain, AVerificationSaysWhyItWasRefused) {
    // Two adapters for all the cases: an ATE at 0x1A20, which reports its interrupt and DMA
    // channel, and an AT at 0x0A20, which does not report its DMA channel. The request's place
    // decides which of them is tested.
    const std::string ate = "[[board]]\nkind = \"ATE\"\nbase = 0x1A20\nirq = 3\ndma = 6\n" + Board("AT");
    struct Case {
        const char* what;
        std::vector<std::string> request;
        std::vector<std::string> reasons;
        std::string test;
    };
    // Two kinds of judgement meet here. A value that the adapter reports is compared with it, so
    // interrupt 9 fails against 3; a value it does not report, such as the AT's DMA channel, is
    // held against the type's legal list, so 2 fails against 5 1 3 0 6. The test's words can still
    // begin with "found" in both cases, because the board is there and only the request is wrong.
    // The last two cases are refused before the library tests any place, so they have no test.
    const Case cases[] = {
        {"an interrupt the adapter does not use",
         {"--verify", "MSORVMPATE", "--bus", "Isa:0", "IOLOCATION=0x1a20", "DMACHANNEL=6", "INTERRUPTNUMBER=9"},
         {"INTERRUPTNUMBER 9: the adapter reports 3"},
         "found: identification 0x4f, board type 0x0e 0x03, vendor prefix 0x00 0x00 0xb7, configuration register 0x1e"},
        {"a value not known, outside the legal ones",
         {"--verify", "1100", "--bus", "Isa:0", "IOLOCATION=0xa20", "DMACHANNEL=2", "INTERRUPTNUMBER=3"},
         {"DMACHANNEL 2: the adapter does not report it, and 2 is none of the type's legal values 5 1 3 0 6"},
         "found: identification 0x4f, board type 0x04 0x01, vendor prefix 0x00 0x00 0xb7"},
        {"no adapter of the type at the place",
         {"--verify", "1100", "--bus", "Isa:0", "IOLOCATION=0x2a20", "DMACHANNEL=5", "INTERRUPTNUMBER=3"},
         {"no MSORVMPISA answers the library's test at 0x2a20"},
         "nothing answers at these ports (+8 reads 0xff)"},
        {"a value the library reads otherwise than ncdetect (0X3 is 0 to it)",
         {"--verify", "MSORVMPATE", "--bus", "Isa:0", "IOLOCATION=0x1a20", "DMACHANNEL=6", "INTERRUPTNUMBER=0X3"},
         {"the adapter answers, and every value given reads as its own to ncdetect: the library reads one of them otherwise"},
         "found: identification 0x4f, board type 0x0e 0x03, vendor prefix 0x00 0x00 0xb7, configuration register 0x1e"},
        {"a value missing", {"--verify", "1100", "--bus", "Isa:0", "IOLOCATION=0xa20", "DMACHANNEL=5"},
         {"INTERRUPTNUMBER is missing: the type needs INTERRUPTNUMBER"}, ""},
        {"a type of another bus", {"--verify", "1000", "--bus", "Isa:0", "SLOTNUMBER=1", "DMACHANNEL=500"},
         {"NcDetectCreateHandle refused: the type is not for the ISA bus 0"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.request;
        args.insert(args.end(), {"--explain", "--json"});
        const ToolRun run = RunMachine(ate, args);
        // Every case is a refusal, and a refusal gives the same exit status whether the adapter is
        // absent, a value is wrong or the request itself is incomplete. The reasons below are what
        // distinguishes them.
        EXPECT_EQ(run.status, EXIT_NOTHING) << c.what;
        const JsonRead story = run.Doc()["explanation"];
        // The whole array is compared, so a second reason beside the expected one fails as well.
        EXPECT_EQ(story["reasons"], Json(c.reasons)) << c.what;
        // A null test means that the library tested nothing; it is mapped to the empty string that
        // the cases use for it.
        EXPECT_EQ(story["test"].is_null() ? "" : story["test"]["why"].get<std::string>(), c.test) << c.what;
    }
}

// The place of a check is the one the library tested, as its calls name it: a value the library reads
// otherwise than a person would ("0X1A20" is 0 to it, "12abc" 12) is explained where the library looked.
TEST(NcdetectExplain, AVerificationIsExplainedWhereTheLibraryTested) {
    const std::string ate = "[[board]]\nkind = \"ATE\"\nbase = 0x1A20\nirq = 3\ndma = 6\n";
    struct Case {
        const char* typed;
        const char* place;
    };
    // The first two places hold no board: a capital X ends the number after its leading 0, and
    // "12abc" stops at 12, which is 0x000c. The third shows that a leading blank is skipped and
    // the hexadecimal number still read, so the ATE at 0x1a20 is reached.
    for (const Case& c : {Case{"0X1A20", "0x0000"}, Case{"12abc", "0x000c"}, Case{" 0x1a20", "0x1a20"}}) {
        const ToolRun run = RunMachine(ate, {"--verify", "MSORVMPATE", "--bus", "Isa:0", std::string("IOLOCATION=") + c.typed, "DMACHANNEL=6",
                                             "INTERRUPTNUMBER=3", "--explain", "--json"});
        const Json story = run.Doc()["explanation"].json();
        EXPECT_EQ(story["test"]["place"], c.place) << c.typed;
        const bool there = std::string(c.place) == "0x1a20";
        EXPECT_EQ(run.status, there ? EXIT_FOUND : EXIT_NOTHING) << c.typed;
        // An accepted configuration must carry an empty array of reasons, not a missing or null
        // one.
        EXPECT_EQ(story["reasons"], there ? Json::array() : Json::array({std::string("no MSORVMPATE answers the library's test at ") + c.place}))
            << c.typed;
        // The same request once more without --json, as the text has to name the same place as the
        // structured story.
        const ToolRun text = RunMachine(ate, {"--verify", "MSORVMPATE", "--bus", "Isa:0", std::string("IOLOCATION=") + c.typed, "DMACHANNEL=6",
                                              "INTERRUPTNUMBER=3", "--explain"});
        EXPECT_NE(text.out.find(std::string("  the library's test of ") + c.place + ": " + (there ? "found: " : "nothing answers at these ports")),
                  std::string::npos)
            << text.out;
    }
}

// Every family's check is told by the decoder of its search's places, and agrees with the library's answers.
TEST(NcdetectExplain, AVerificationsTestIsReadAsASearchsPlace) {
    const MachineProfile showcase = LoadProfile(EXAMPLE_MACHINES_DIR "/showcase.toml");
    struct Case {
        const char* what;
        VerifyRequest request;
        bool accepted;
        std::string test;  // "place: words"
    };
    // The expected text has three forms. "place: words" is a test whose place the calls name. A
    // text that begins with ": " is a test that took place without a call naming where, as for the
    // EISA slot without the adapter and the PC Card at another port. The empty text means no test
    // at all, which is the case when a value is missing or the type does not serve the bus.
    const Case cases[] = {
        {"an ISA family adapter", {"1200", {INTERFACE_ISA, 0}, {"IOLOCATION=0x1a20", "DMACHANNEL=5", "INTERRUPTNUMBER=10"}}, true,
         "0x1a20: found: identification 0x4f, board type 0x0e 0x03, vendor prefix 0x00 0x00 0xb7, configuration register 0x13"},
        {"a value the adapter reports otherwise", {"1200", {INTERFACE_ISA, 0}, {"IOLOCATION=0x1a20", "DMACHANNEL=5", "INTERRUPTNUMBER=9"}}, false,
         "0x1a20: found: identification 0x4f, board type 0x0e 0x03, vendor prefix 0x00 0x00 0xb7, configuration register 0x13"},
        {"another model's board", {"1200", {INTERFACE_ISA, 0}, {"IOLOCATION=0x2a20", "DMACHANNEL=5", "INTERRUPTNUMBER=10"}}, false,
         "0x2a20: a board of another model answers here (board type 0x04 0x05)"},
        {"a PCI slot", {"MSORVMPPCI", {INTERFACE_PCI, 0}, {"SLOTNUMBER=2", "DMACHANNEL=0"}}, true, "slot 2: found: vendor 0x1d5c, device 0x0001"},
        {"a PCI slot of the other type", {"MSORVMPPCI", {INTERFACE_PCI, 0}, {"SLOTNUMBER=5", "DMACHANNEL=0"}}, false,
         "slot 5: the maker's vendor number with device 0x0002, which this type does not take"},
        {"an EISA slot", {"1000", {INTERFACE_EISA, 0}, {"SLOTNUMBER=2", "DMACHANNEL=500"}}, true, "slot 2: found: ORV0000, identifier 0x00563e"},
        {"an EISA slot without the adapter, which the calls do not name", {"1000", {INTERFACE_EISA, 0}, {"SLOTNUMBER=3", "DMACHANNEL=500"}}, false,
         ": no adapter of this type answers here"},
        {"the PC Card", {"MSORVMPPCMCIA", {INTERFACE_ISA, 0}, {"IOLOCATION=0x300", "DMACHANNEL=0", "INTERRUPTNUMBER=10"}}, true,
         "0x0300: found: the PC Card support recorded port 0x0300 and interrupt 10"},
        {"the PC Card elsewhere", {"MSORVMPPCMCIA", {INTERFACE_ISA, 0}, {"IOLOCATION=0x320", "DMACHANNEL=0", "INTERRUPTNUMBER=10"}}, false,
         ": the PC Card is recorded at port 0x0300, not here"},
        {"a value missing", {"1200", {INTERFACE_ISA, 0}, {"IOLOCATION=0x1a20", "DMACHANNEL=5"}}, false, ""},
        {"a type of another bus", {"1000", {INTERFACE_ISA, 0}, {"SLOTNUMBER=1", "DMACHANNEL=500"}}, false, ""},
    };
    for (const Case& c : cases) {
        const CheckedRun run = CheckAndExplain(showcase, c.request);
        EXPECT_EQ(run.verification.Accepted(), c.accepted) << c.what;
        // The separator is added whenever there is a test, even if its place is empty. That keeps
        // a test without a named place apart from no test.
        EXPECT_EQ(run.story.test ? run.story.test->place + ": " + PlaceWords(*run.story.test) : "", c.test) << c.what;
        EXPECT_EQ(run.disagreement, "") << c.what;
    }
}

// The check of a configuration's story against the library's answers names each kind of contradiction.
TEST(NcdetectExplain, TheCheckNamesEveryContradictionOfAVerification) {
    const MachineProfile showcase = LoadProfile(EXAMPLE_MACHINES_DIR "/showcase.toml");
    // The three starting points differ in how far the library came: a test with acceptance, a test
    // with refusal, and a refusal before any test.
    const CheckedRun accepted = CheckAndExplain(showcase, {"1200", {INTERFACE_ISA, 0}, {"IOLOCATION=0x1a20", "DMACHANNEL=5", "INTERRUPTNUMBER=10"}});
    const CheckedRun nothing = CheckAndExplain(showcase, {"1200", {INTERFACE_ISA, 0}, {"IOLOCATION=0x2a20", "DMACHANNEL=5", "INTERRUPTNUMBER=10"}});
    const CheckedRun missing = CheckAndExplain(showcase, {"1200", {INTERFACE_ISA, 0}, {"IOLOCATION=0x1a20", "DMACHANNEL=5"}});
    for (const CheckedRun* run : {&accepted, &nothing, &missing}) ASSERT_EQ(run->disagreement, "");
    // The spoiling functions below write through s.test without asking, so the two stories they
    // are applied to must have one.
    ASSERT_TRUE(accepted.story.test && nothing.story.test);
    struct Case {
        const char* what;
        const CheckedRun* run;
        std::function<void(VerificationStory&)> spoil;
        std::string said;
    };
    // Each spoiled story breaks a single rule, and the expected sentence is the one for that rule.
    // NcDetectQueryCfg gives its place in decimal: 6688 is 0x1a20, where the accepted adapter
    // really is.
    const Case cases[] = {
        {"a reason against an acceptance", &accepted, [](VerificationStory& s) { s.reasons.push_back(VerificationReason{}); },
         "the library accepted the configuration, but the story gives a reason against it"},
        {"a refusal without a reason", &nothing, [](VerificationStory& s) { s.reasons.clear(); },
         "the library refused the configuration, but the story gives no reason"},
        {"no test where the library tested", &accepted, [](VerificationStory& s) { s.test.reset(); },
         "the library tested the place given, but the story tells no test"},
        {"a test where the library tested nothing", &missing, [&](VerificationStory& s) { s.test = accepted.story.test; },
         "the library tested nothing, but the story tells a test of 0x1a20"},
        {"an accepted place not called found", &accepted, [](VerificationStory& s) { s.test->outcome = PlaceOutcome::OTHER_BOARD; },
         "the library accepted the configuration, but the test of 0x1a20 is not called found"},
        {"a place called found with no adapter there", &nothing, [](VerificationStory& s) { s.test->outcome = PlaceOutcome::FOUND; },
         "the test of 0x2a20 is called found, but a reason says no adapter answers there"},
        {"found elsewhere than the handle's place", &accepted,
         [](VerificationStory& s) {
             // Both fields change together: location is the number that the check compares, place
             // the text that its message prints.
             s.test->location = 0x2A20;
             s.test->place = "0x2a20";
         },
         "the test of 0x2a20 is called found, but NcDetectQueryCfg gives its adapter at 6688"},
        {"found at no place", &accepted, [](VerificationStory& s) { s.placeNamed = false; }, "the test is called found, but names no place"},
    };
    for (const Case& c : cases) {
        // A copy for each case. Several cases share one run, and a detail spoiled in place would
        // carry over to the next.
        VerificationStory spoiled = c.run->story;
        c.spoil(spoiled);
        EXPECT_EQ(VerificationDisagreement(c.run->verification, spoiled), c.said) << c.what;
    }
}

// Holds the form of the trace: a library call stands at the margin with its answer, the platform
// calls it made are indented by four blanks below it. The lines are looked up singly, so their
// order is not tested here. The ports are the AT's at 0x0A20: +1 is cleared with 0x00, and +8
// gives the identification 0x4f.
TEST(NcdetectExplain, TheTraceListsEveryCallWithItsAnswer) {
    const ToolRun run = RunMachine(Board("AT"), {"--trace"});
    for (const char* line : {"NcDetectFirstNext(1100, Isa 0, first): 0 NO_ERROR, confidence 100\n",
                             "    registry open \"Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards\": 2 ERROR_FILE_NOT_FOUND\n",
                             "    check ports Isa 0 0x0a20-0x0a3f: 0 NO_ERROR\n", "    write port Isa 0 0x0a21 0x00\n",
                             "    read port Isa 0 0x0a28: 0x4f\n", "    registry enum \"Hardware\\Description\\System\\CentralProcessor\" #0: 0 NO_ERROR \"0\"\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out.substr(0, 3000);
}

// The place of a search the explanation calls found, and the configuration the report gives the adapter it
// names.
struct FoundThere {
    std::string place;
    Json slot;  // the adapter's SLOTNUMBER in the report
};

// Joins each found place with the adapter it names, so that a test can ask whether explanation and
// report speak of the same slot.
std::vector<FoundThere> FoundPlaces(const JsonRead& doc, const JsonRead& search) {
    std::vector<FoundThere> found;
    for (const JsonRead& p : search["places"]) {
        if (p["outcome"] != "found") continue;
        Json slot;
        // A place without an adapter number, or with one past the end of the report's list, keeps
        // a null slot. The caller's comparison with a real slot number then fails with a message,
        // instead of the lookup reading outside the list.
        if (p.contains("adapter") && p["adapter"].is_number() && p["adapter"].get<size_t>() < doc["adapters"].size())
            for (const JsonRead& value : doc["adapters"][p["adapter"].get<size_t>()]["configuration"])
                if (value["name"] == "SLOTNUMBER") slot = value["value"].json();
        found.push_back({p["place"].get<std::string>(), slot});
    }
    return found;
}

// POS records whose device-specific descriptor states 0xFFFFFFFF bytes: the library cuts the size at the end of
// the data, and so must the explanation, or it lists no slot while the report lists two adapters.
TEST(NcdetectExplain, MicroChannelRecordsOfAStatedSizePastTheDataAreReadToTheDataEnd) {
    const std::string profile = FileText(TEST_DATA_DIR "/mca-huge-size.toml");
    const ToolRun run = RunMachine(profile, {"--explain", "--json"});
    const JsonRead doc = run.Doc();
    // Both adapters must be in the report first; the rest of the test is about the explanation
    // finding the same two.
    ASSERT_EQ(doc["adapters"].size(), 2u) << run.out;
    struct Case {
        int type;
        std::string slot;
        uint32_t slotNumber;
        std::string why;
    };
    const Case cases[] = {
        {MC16, "slot 1", 1, "found: adapter identifier 0x0052"},
        {MC32, "slot 3", 3, "found: adapter identifier 0x0067"},
    };
    for (const Case& c : cases) {
        const JsonRead search = SearchOf(doc, c.type, "MicroChannel", 0);
        EXPECT_EQ(search["found"], 1) << c.type;
        const std::vector<FoundThere> found = FoundPlaces(doc, search);
        ASSERT_EQ(found.size(), 1u) << c.type << ": " << search.dump();
        EXPECT_EQ(found[0].place, c.slot) << c.type;
        // The slot is told twice, once by the explanation's place and once by the report's
        // SLOTNUMBER. Checking both catches an explanation that finds the right number of adapters
        // but counts the slots differently.
        EXPECT_EQ(found[0].slot, Json(c.slotNumber)) << c.type << ": the report's adapter is elsewhere";
        EXPECT_EQ(WhyAt(run, c.type, "MicroChannel", 0, c.slot), c.why) << c.type;
    }
    EXPECT_EQ(WhyAt(run, MC16, "MicroChannel", 0, "slot 2"), "no adapter (identifier 0xffff)");
    // The same file again, in this process: the JSON above compares chosen fields, while this runs
    // the full check of explanation against detection.
    EXPECT_EQ(DetectAndExplain(LoadProfile(TEST_DATA_DIR "/mca-huge-size.toml")).disagreement, "");
}

// What two runs' explanations tell differently, search by search and place by place.
std::vector<std::string> ToldDifferently(const JsonRead& a, const JsonRead& b) {
    std::vector<std::string> told;
    const JsonRead& searches = a["explanation"]["searches"];
    const JsonRead& others = b["explanation"]["searches"];
    // With unequal lists the pairs would no longer belong together, and the shorter one would be
    // read past its end, so nothing further is compared.
    if (searches.size() != others.size()) return {"another number of searches"};
    for (size_t i = 0; i < searches.size(); ++i) {
        const JsonRead& s = searches[i];
        const std::string which = std::to_string(s["type"].get<int>()) + " on " + s["bus"]["interface"].get<std::string>() + " " +
                                  std::to_string(s["bus"]["number"].get<uint32_t>());
        if (s["found"] != others[i]["found"] || s["end"] != others[i]["end"]) told.push_back(which + ": found or end");
        if (s["places"].size() != others[i]["places"].size()) {
            told.push_back(which + ": another number of places");
            // The same holds within one search: without equal lists of places the search is
            // reported once and the next one taken.
            continue;
        }
        for (size_t k = 0; k < s["places"].size(); ++k) {
            const JsonRead& p = s["places"][k];
            const JsonRead& q = others[i]["places"][k];
            if (p["place"] != q["place"] || p["outcome"] != q["outcome"] || p["why"] != q["why"])
                told.push_back(which + ", " + p["place"].get<std::string>() + ": " + p["why"].get<std::string>() + " / " +
                               q["why"].get<std::string>());
        }
    }
    return told;
}

// A fault that the detection never reaches changes nothing the explanation says: the explanation is read from
// what the library was answered, and nothing reads the machine again after it. The PCI server's detection makes
// 128 PCI reads; a fault of the 131st must not show.
TEST(NcdetectExplain, AFaultPastTheDetectionsLastCallChangesNoPlace) {
    const std::string profile = FileText(EXAMPLE_MACHINES_DIR "/pci-server.toml");
    const JsonRead clean = RunMachine(profile, {"--explain", "--json"}).Doc();
    // The fault is set three reads past the 128 of the detection, so an explanation that read the
    // machine again would meet it with its third PCI read. The newline in front keeps the new
    // table on its own line even if the file does not end in one.
    const JsonRead faulted = RunMachine(profile + "\n[[fault]]\ncall = \"read PCI\"\nnth = 131\n", {"--explain", "--json"}).Doc();
    // The run without the fault is checked first: if slot 2 had other words there, the equal
    // answer of the faulted run would prove nothing.
    EXPECT_EQ(PlaceOf(SearchOf(clean, PCI, "PCIBus", 0), "slot 2")["why"], "no device (vendor 0xffff)");
    EXPECT_EQ(PlaceOf(SearchOf(faulted, PCI, "PCIBus", 0), "slot 2")["why"], "no device (vendor 0xffff)");
    EXPECT_EQ(faulted["adapters"], clean["adapters"]);
    EXPECT_EQ(ToldDifferently(faulted, clean), std::vector<std::string>());
}

// A search whose adapter sits at its last place runs out on its next call without a platform call: the walk
// still ended past the last place, as a search that found nothing there ends.
TEST(NcdetectExplain, ASearchThatFoundItsLastPlaceStillEnds) {
    struct Case {
        std::string profile;
        int type;
        std::string interface;
        std::string end;
    };
    // One walk over I/O bases and one over slots, each with its adapter at the very last place:
    // 0x3A20 is the fourth of the type's four bases, and 31 the last PCI slot.
    const Case cases[] = {
        {"[[board]]\nkind = \"AT\"\nbase = 0x3A20\n", AT, "Isa", "no more bases: the type's 4 bases end at 0x3a20"},
        {"[[pci]]\nslot = 31\nkind = \"PCI\"\n", PCI, "PCIBus", "no more slots: slot 31 is the last PCI slot"},
    };
    for (const Case& c : cases) {
        const JsonRead search = SearchOf(RunMachine(c.profile, {"--explain", "--json"}).Doc(), c.type, c.interface, 0);
        EXPECT_EQ(search["found"], 1) << c.type;
        EXPECT_EQ(search["end"], c.end) << c.type;
    }
}

// A search that found an adapter whose handle could not be opened: the library gives no configuration, but the
// search's calls show where it stopped, and that place is the one called found.
TEST(NcdetectExplain, AnAdapterWithoutAConfigurationIsFoundWhereItsSearchStopped) {
    struct Case {
        const char* what;
        int32_t type;
        BUS_ID bus;
        RegistryFixture machine;
    };
    const Case cases[] = {
        {"EISA", EISA, {2, 0}, [](RegistryWriter& r) { WriteEisaBus(r, "0", 0, {EisaEmptySlot(), EisaSlotRecord(EISA_TOKENCARD_ID)}); }},
        {"Micro Channel", MC16, {3, 0}, [](RegistryWriter& r) { WriteMcaBus(r, "0", 0, {MCA_EMPTY_SLOT_ID, MC16_ID}); }},
    };
    for (const Case& c : cases) {
        // The simulated machine is shared by the whole process, so each case starts from a reset
        // one, and its registry is written before the detection runs. DetectAndExplainAsItStands
        // then takes the machine as prepared here instead of building one from a profile.
        sim::Reset();
        SimRegistryWriter registry;
        c.machine(registry);
        // The search's bus data takes the first block, the handle of the adapter it found the second.
        const ExplainedRun run = DetectAndExplainAsItStands({c.bus}, [] { sim::FailNthCall(CallKind::MALLOC, 2); });
        ASSERT_EQ(run.detection.adapters.size(), 1u) << c.what;
        // Proves that the failure hit the handle and not the search: the adapter is in the list,
        // but opening it gave the out-of-memory result.
        EXPECT_EQ(run.detection.adapters[0].openResult, ERROR_NOT_ENOUGH_MEMORY_RESULT) << c.what;
        // The check covers the place too: an adapter that no place is called found for would be
        // named as a disagreement.
        EXPECT_EQ(run.disagreement, "") << c.what;
    }
}

// The check of an explanation against its detection names each kind of contradiction. The explanation of a
// machine with ATs at the first and third bases is spoiled one way at a time.
TEST(NcdetectExplain, TheCheckNamesEveryContradictionOfTheDetection) {
    // The file object must outlive the loading below, which reads from its path.
    const ProfileFile file("[[board]]\nkind = \"AT\"\nbase = 0x0A20\n[[board]]\nkind = \"AT\"\nbase = 0x2A20\n");
    const ExplainedRun run = DetectAndExplain(LoadProfile(file.path));
    ASSERT_EQ(run.disagreement, "");
    size_t at = 0;
    while (at < run.explanation.searches.size() && run.explanation.searches[at].typeNumber != AT) ++at;
    ASSERT_LT(at, run.explanation.searches.size());
    // The cases reach for the places by index, so their number is settled first. 0 and 2 are the
    // found ones, 0x0a20 and 0x2a20; 1 and 3 are the empty ones, 0x1a20 and 0x3a20.
    ASSERT_EQ(run.explanation.searches[at].places.size(), 4u);
    ASSERT_EQ(run.explanation.searches[at].found, 2u);

    struct Case {
        const char* what;
        // The function gets the whole explanation as well as the AT search in it, because leaving
        // out a search cannot be done from within one.
        std::function<void(Explanation&, SearchStory&)> spoil;
        std::string said;
    };
    // The cases that change location alone leave the place text as it was, which is why the
    // messages still say 0x2a20 or 0x1a20; 10784 is 0x2a20 in decimal. Swapping places 1 and 3
    // gives the order 0x0a20, 0x3a20, 0x2a20, 0x1a20, and the first place out of order is 0x2a20.
    const Case cases[] = {
        {"a search left out", [](Explanation& e, SearchStory&) { e.searches.pop_back(); }, "searches, the detection ran"},
        {"another count", [](Explanation&, SearchStory& s) { s.found = 1; }, "1100 on Isa 0: the explanation counts 1 found, the library found 2"},
        {"a found place not called found", [](Explanation&, SearchStory& s) { s.places[0].outcome = PlaceOutcome::NOTHING_ANSWERS; },
         "1100 on Isa 0: 0x0a20 holds an adapter of the library's but is not called found"},
        {"a place called found that the library passed", [](Explanation&, SearchStory& s) { s.places[1].outcome = PlaceOutcome::FOUND; },
         "1100 on Isa 0: 0x1a20 is called found without an adapter of the library's"},
        {"another search's adapter", [](Explanation&, SearchStory& s) { *s.places[0].adapter += 2; },
         "1100 on Isa 0: 0x0a20 names an adapter this search did not find"},
        {"a found place elsewhere than the library's", [](Explanation&, SearchStory& s) { s.places[2].location = 0x3A20; },
         "1100 on Isa 0: 0x2a20 is called found, but NcDetectQueryCfg gives its adapter at 10784"},
        {"a found adapter at no place",
         [](Explanation&, SearchStory& s) {
             // Both fields are cleared. With the outcome alone changed, the place would still hold
             // its adapter, and that is the other contradiction, tested above.
             s.places[0].outcome = PlaceOutcome::NOTHING_ANSWERS;
             s.places[0].adapter.reset();
         },
         "1100 on Isa 0: the library's adapter 0 is the finding of 0 places of the explanation"},
        {"a place told twice", [](Explanation&, SearchStory& s) { s.places.insert(s.places.begin() + 1, s.places[1]); },
         "1100 on Isa 0: 0x1a20 comes after a place the walk reaches later, or again"},
        {"places out of the walk's order", [](Explanation&, SearchStory& s) { std::swap(s.places[1], s.places[3]); },
         "1100 on Isa 0: 0x2a20 comes after a place the walk reaches later, or again"},
        {"a place off the type's list", [](Explanation&, SearchStory& s) { s.places[1].location = 0x1A30; },
         "1100 on Isa 0: 0x1a20 is none of the type's I/O bases"},
        {"no end", [](Explanation&, SearchStory& s) { s.end = SearchEnd{}; }, "1100 on Isa 0: the search ran out, but the explanation gives no end"},
    };
    for (const Case& c : cases) {
        // The search is addressed by its index in the fresh copy, so the run's own explanation
        // stays whole for the next case.
        Explanation spoiled = run.explanation;
        c.spoil(spoiled, spoiled.searches[at]);
        const std::string said = ExplanationDisagreement(run.detection, spoiled);
        // A search for a part of the message, since the first case leaves out the counts that
        // depend on how many searches the machine gets.
        EXPECT_NE(said.find(c.said), std::string::npos) << c.what << ": " << said;
    }
}

// Every example machine's explanation tells the story its detection tells.
TEST(NcdetectExplain, EveryExampleMachinesExplanationAgreesWithItsDetection) {
    std::vector<std::string> machines;
    for (const auto& entry : std::filesystem::directory_iterator(EXAMPLE_MACHINES_DIR))
        if (entry.path().extension() == ".toml") machines.push_back(entry.path().string());
    // Without this, a wrong or empty folder would let the test pass with no machine examined.
    ASSERT_FALSE(machines.empty());
    for (const std::string& machine : machines) {
        const ExplainedRun run = DetectAndExplain(LoadProfile(machine));
        EXPECT_EQ(run.explanation.unseen, "") << machine;
        // A detection without searches would agree with an empty explanation, so the agreement
        // below counts only if something was searched.
        EXPECT_FALSE(run.detection.searches.empty()) << machine;
        EXPECT_EQ(run.disagreement, "") << machine;
    }
}

}  // namespace
