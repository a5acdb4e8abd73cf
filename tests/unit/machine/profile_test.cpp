// Machine profiles: what a good one gives, and the file and line a bad one is refused at.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "common/hardware_description.h"
#include "common/installed_check.h"
#include "common/memory.h"
#include "common/param_strings.h"
#include "sim/hardware.h"
#include "sim/sim.h"
#include "testkit/full_detection.h"
#include "testkit/temporary_folder.h"
#include "machine/profile.h"
#include "machine/described_hardware.h"
#include "machine/registry_layout.h"
#include "machine/sim_hardware_writer.h"
#include "machine/sim_registry_writer.h"
#include "text/eisa_id.h"

namespace {

// Gives a test a real folder on disk, needed because LoadMachineProfile takes a path and looks for
// side files beside the profile. Tests that have the profile's text in hand call
// ParseMachineProfile instead and do without this fixture.
class ProfileTest : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running. Without the check an empty path would
    // make Write build names such as "/m.toml" in the root directory.
    void SetUp() override {
        ASSERT_FALSE(folder.path.empty());
        directory = folder.path;
    }
    // The files go first because rmdir removes a directory only when it is empty. Results are
    // ignored: a path written twice stands twice in the list, and its second unlink just fails. A
    // folder a test makes below this one must be gone before this runs.
    void TearDown() override {
        for (const std::string& f : written) unlink(f.c_str());
        rmdir(directory.c_str());
    }

    // The stream is a temporary, so it is flushed and closed at the end of that statement and the
    // file is complete before the path is returned. Writing a name again replaces the earlier
    // contents. The text goes out by its length, so NUL bytes inside it reach the file. A name may
    // hold folders, which must already exist.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = directory + "/" + name;
        std::ofstream(path) << text;
        written.push_back(path);
        return path;
    }

    TemporaryFolder folder;
    std::string directory;
    // Full paths in the order they were written, one entry for each call of Write, duplicates
    // included. TearDown deletes what stands here, so a test that removes a file itself also takes
    // its entry out.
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
    // Listed buses keep the order of the text and are not sorted by interface or number: the Micro
    // Channel bus, interface type 3, stays ahead of the Isa bus although its type and number are
    // both higher.
    EXPECT_EQ(profile.buses[0].interfaceType, 3u);
    EXPECT_EQ(profile.buses[0].number, 1u);
    // The export gives one operation for its key line and one for the value line under it. The
    // root name is left out of the stored key, so the paths begin below HKEY_LOCAL_MACHINE.
    ASSERT_EQ(profile.registry.size(), 2u);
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
    // The interface type and the bus number come from the first two little-endian 32-bit values of
    // "Configuration Data", not from the key's name: 02,00,00,00,01,00,00,00 is interface 2, bus
    // 1, although the key ends in 0. The second record says interface 3 although its key ends in
    // 4. The Isa bus, type 1, comes first without any record in the export.
    const std::vector<BUS_ID> buses = BusesOfProfile(profile);
    ASSERT_EQ(buses.size(), 3u);
    EXPECT_EQ(buses[0].interfaceType, 1u);
    EXPECT_EQ(buses[1].interfaceType, 2u);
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
    EXPECT_EQ(problem.line, 5);
    // The key and the "Name" value were readable before the bad line, yet none of it may be left
    // in the profile. A caller never sees half an export.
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
             Case{"description = \"unterminated\n", 1, "while parsing string"},
             Case{"description = \"x\"\n# caf\xe9\n", 2, "byte 0xE9 is not UTF-8: save the machine profile as UTF-8 text"},
         }) {
        const std::string path = Write("bad.toml", c.text);
        MachineProfile profile;
        RegFileProblem problem;
        EXPECT_FALSE(LoadMachineProfile(path, &profile, &problem)) << c.text;
        EXPECT_EQ(problem.file, path) << c.text;
        EXPECT_EQ(problem.line, c.line) << c.text << problem.Describe();
        // The expected text is only a part of the message, so wording around it can change without
        // breaking the cases, while file and line are compared exactly.
        EXPECT_NE(problem.what.find(c.what), std::string::npos) << problem.Describe();
    }
}

TEST_F(ProfileTest, AMissingProfileIsAProblemToo) {
    MachineProfile profile;
    RegFileProblem problem;
    EXPECT_FALSE(LoadMachineProfile(directory + "/absent.toml", &profile, &problem));
    // No line is compared, because a file that could not be opened has none to point at. What
    // matters is that the description names the path that was asked for.
    EXPECT_NE(problem.Describe().find("absent.toml"), std::string::npos);
}

// The processors of a float are refused, not converted: a float past the integers' range made the
// conversion undefined.
TEST(ProfileNumbers, AFloatIsNoWholeNumber) {
    struct Case {
        const char* text;
        int line;
        const char* what;
    };
    // Both kinds of float are refused: 2.0, which has an exact whole value, as well as
    // 22222222222e22, which fits no 64-bit integer. The largest unsigned 64-bit number is
    // 18446744073709551615, so the twenty nines lie beyond it, and 0x1_0000_0000_0000_0000 is 2 to
    // the power 64, the first value past it.
    for (const Case& c : {
             Case{"processors = 22222222222e22\n", 1, "processors must be a whole number from 1 to 64"},
             Case{"processors = 2.0\n", 1, "processors must be a whole number from 1 to 64"},
             Case{"[[bus]]\ninterface = \"Isa\"\nnumber = 1e3\n", 3, "bus number must be a whole number from 0 to 255"},
             Case{"[[board]]\nkind = \"AT\"\nbase = 2592.0\n", 3, "base must be a whole number from 0x0 to 0xFFE0"},
             // A setting that takes listed values names them, not what was typed.
             Case{"[[board]]\nkind = \"ATE\"\nbase = 0x1A20\nirq = \"10\"\ndma = 5\n", 4,
                  "irq must be a whole number, without quotes or a decimal point: the ATE's configuration register takes "
                  "2, 3, 5, 7, 10, 11, 12 or 15"},
             Case{"[[board]]\nkind = \"ATE\"\nbase = 0x1A20\nirq = 10.0\ndma = 5\n", 4,
                  "irq must be a whole number, without quotes or a decimal point: the ATE's configuration register takes "
                  "2, 3, 5, 7, 10, 11, 12 or 15"},
             Case{"[[board]]\nkind = \"ATE\"\nbase = 0x1A20\nirq = 10\ndma = 5.0\n", 5,
                  "dma must be a whole number, without quotes or a decimal point: the ATE's configuration register takes "
                  "0, 3, 5 or 6"},
             // Beyond 64 bits, the key's own range, and the number as written.
             Case{"processors = 99999999999999999999\n", 1,
                  "processors must be a whole number from 1 to 64 (99999999999999999999 is beyond 64 bits)"},
             Case{"[[board]]\nkind = \"AT\"\nbase = 0x1_0000_0000_0000_0000 # far\n", 3,
                  "base must be a whole number from 0x0 to 0xFFE0 (0x1_0000_0000_0000_0000 is beyond 64 bits)"},
             Case{"[[bus]]\ninterface = \"Isa\"\nnumber = -99999999999999999999\n", 3,
                  "bus number must be a whole number from 0 to 255 (-99999999999999999999 is beyond 64 bits)"},
             Case{"description = \"\u00e9\"\n[[board]]\nkind = \"ATE\"\nbase = 0x1A20\nirq = [1, 99999999999999999999]\n", 5,
                  "irq must be a whole number, without quotes or a decimal point: the ATE's configuration register takes "
                  "2, 3, 5, 7, 10, 11, 12 or 15 (99999999999999999999 is beyond 64 bits)"},
         }) {
        MachineProfile profile;
        RegFileProblem problem;
        EXPECT_FALSE(ParseMachineProfile(c.text, "m.toml", &profile, &problem)) << c.text;
        EXPECT_EQ(problem.line, c.line) << c.text << problem.Describe();
        // Whole messages are compared here, not parts, because the number in brackets must appear
        // just as typed: with its underscores, with its minus sign and without the "# far" comment
        // behind it. In the irq list case the number is found behind a description with a two-byte
        // character and behind another list element.
        EXPECT_EQ(problem.what, c.what) << c.text;
    }
}

// What a profile's board turns into; the fields the board's kind does not use are not compared.
void ExpectSameBoard(const sim::BOARD& got, const sim::BOARD& want, const std::string& text) {
    // Puts the profile's text into the output of all the checks below. The helper serves many
    // cases, so its own line numbers would not tell which of them failed.
    SCOPED_TRACE(text);
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.base, want.base);
    // Fatal, so that the loop below never runs when the two sets differ in length. ASSERT leaves
    // this helper only; the calling test carries on with its next case.
    ASSERT_EQ(got.buses.count, want.buses.count);
    for (uint32_t i = 0; i < want.buses.count; ++i) {
        EXPECT_EQ(got.buses.buses[i].interfaceType, want.buses.buses[i].interfaceType) << "bus " << i;
        EXPECT_EQ(got.buses.buses[i].busNumber, want.buses.buses[i].busNumber) << "bus " << i;
    }
    // Copies a raw array into a vector. EXPECT_EQ on two array pointers would compare addresses;
    // vectors compare by length and contents, and a failure prints the bytes.
    const auto bytes = [](const uint8_t* data, size_t size) { return std::vector<uint8_t>(data, data + size); };
    // The wanted board picks the fields to compare. A differing kind has already been reported
    // above, but does not stop the comparison, so one wrong kind can bring several failures with
    // it.
    switch (want.kind) {
    case sim::BOARD_ISA_FAMILY:
        EXPECT_EQ(got.isa.identification, want.isa.identification);
        EXPECT_EQ(bytes(got.isa.boardType, 2), bytes(want.isa.boardType, 2));
        EXPECT_EQ(bytes(got.isa.vendor, 3), bytes(want.isa.vendor, 3));
        EXPECT_EQ(got.isa.configuration, want.isa.configuration);
        break;
    case sim::BOARD_NIMBLE16:
        EXPECT_EQ(got.nimble16.identifier, want.nimble16.identifier);
        EXPECT_EQ(got.nimble16.upperBits, want.nimble16.upperBits);
        break;
    case sim::BOARD_ISA_PNP: {
        const sim::ISA_PNP_BOARD& g = got.isaPnp;
        const sim::ISA_PNP_BOARD& w = want.isaPnp;
        // Each signature is cut to its own length, so a differing length shows up as vectors of
        // different size. Bytes behind the length are not compared, while the registers and the
        // EEPROM store below are compared in full.
        EXPECT_EQ(bytes(g.signature, g.signatureLength), bytes(w.signature, w.signatureLength));
        EXPECT_EQ(bytes(g.registers, sizeof g.registers), bytes(w.registers, sizeof w.registers));
        EXPECT_EQ(g.controlKeptBits, w.controlKeptBits);
        EXPECT_EQ(g.eeprom.wiring, w.eeprom.wiring);
        EXPECT_EQ(g.eeprom.ackDelay, w.eeprom.ackDelay);
        EXPECT_EQ(g.eeprom.deviceAddress, w.eeprom.deviceAddress);
        EXPECT_EQ(bytes(g.eeprom.store, sizeof g.eeprom.store), bytes(w.eeprom.store, sizeof w.eeprom.store));
        break;
    }
    default:
        ADD_FAILURE() << "unknown board kind " << want.kind;
    }
}

// Takes the board by value and returns the changed copy, so it can wrap a builder call inside a
// table. The list replaces the board's buses and does not add to them. It must fit the set's fixed
// array; the longest list used here has four.
sim::BOARD OnBuses(sim::BOARD board, std::initializer_list<sim::BUS_REF> buses) {
    board.buses = sim::BUS_SET{};
    // The count is both the next free index and the length, so the buses keep the order they are
    // given in. ExpectSameBoard compares them by index and depends on that.
    for (const sim::BUS_REF& bus : buses) board.buses.buses[board.buses.count++] = bus;
    return board;
}

TEST(ProfileBoards, EachKindTurnsIntoTheBoardsBytes) {
    // The wanted boards start from the simulation's own builders, and just the fields a profile
    // sets differently are overwritten. A field left alone must therefore match what the profile
    // gives when the setting is not written.
    sim::BOARD rawIsa = sim::IsaFamilyBoard(0x2A20, 0x04, 0x0A, 0x1F);
    rawIsa.isa.identification = 0x4E;
    rawIsa.isa.vendor[0] = 0x01;
    rawIsa.isa.vendor[1] = 0x02;
    rawIsa.isa.vendor[2] = 0xB6;
    sim::BOARD atWrongVendor = sim::IsaFamilyBoard(0x0A20, 0x04, 0x01);
    atWrongVendor.isa.vendor[2] = 0xB6;
    sim::BOARD quietNimble = sim::Nimble16Board(0x6E20, 0xB7FFFFFF);
    quietNimble.nimble16.upperBits = 0;
    sim::BOARD slowPnp = sim::IsaPnpBoard(0x0B80, 9);
    slowPnp.isaPnp.signatureLength = 3;
    slowPnp.isaPnp.signature[0] = 0x00;
    slowPnp.isaPnp.signature[1] = 0x6F;
    slowPnp.isaPnp.signature[2] = 0x72;
    slowPnp.isaPnp.controlKeptBits = 0xA8;
    slowPnp.isaPnp.eeprom.ackDelay = 3;
    slowPnp.isaPnp.eeprom.deviceAddress = 0xA2;
    // Words the profile's contents table does not list are expected to be 0xFF. The table names
    // its words in no order and in mixed notation: 0xF is word 15 and 0x0e is word 14, so both
    // must end up in the right place beside the decimal 0 and 255.
    std::fill(std::begin(slowPnp.isaPnp.eeprom.store), std::end(slowPnp.isaPnp.eeprom.store), 0xFF);
    slowPnp.isaPnp.eeprom.store[0] = 0x01;
    slowPnp.isaPnp.eeprom.store[14] = 0x2C;
    slowPnp.isaPnp.eeprom.store[15] = 0xB7;
    slowPnp.isaPnp.eeprom.store[255] = 0x5A;
    sim::BOARD pnpWithoutEeprom = sim::IsaPnpBoard(0x0920, 10);
    pnpWithoutEeprom.isaPnp.eeprom.wiring = sim::EEPROM_NONE;
    sim::BOARD pnpStuckLow = sim::IsaPnpBoard(0x0940, 3);
    pnpStuckLow.isaPnp.eeprom.wiring = sim::EEPROM_DATA_STUCK_LOW;

    struct Case {
        std::string text;
        sim::BOARD board;
    };
    // Worked example: irq 10 with dma 5 gives 0x13, binary 10 011, so the interrupt's code is 3
    // and the channel's is 2. The codes are not in numeric order: irq 15 is code 0 and irq 2 is
    // code 7. So 0x1F is irq 2 with dma 6, and 0x0E, binary 01 110, is irq 3 with dma 3. The ISA
    // Desk Plus sets no channel bits: irq 12 is plain 0x01.
    const Case cases[] = {
        // The configuration register: the interrupt's code in bits 0-2, the DMA channel's in bits 3-4.
        {"kind = \"ATE\"\nbase = 0x1A20\nirq = 10\ndma = 5\n", sim::IsaFamilyBoard(0x1A20, 0x0E, 0x03, 0x13)},
        {"kind = \"ATE\"\nbase = 0x1A20\nirq = 15\ndma = 0\n", sim::IsaFamilyBoard(0x1A20, 0x0E, 0x03, 0x00)},
        {"kind = \"ATE\"\nbase = 0x1A20\nirq = 2\ndma = 6\n", sim::IsaFamilyBoard(0x1A20, 0x0E, 0x03, 0x1F)},
        {"kind = \"ATE\"\nbase = 0x1A20\nirq = 3\ndma = 3\n", sim::IsaFamilyBoard(0x1A20, 0x0E, 0x03, 0x0E)},
        {"kind = \"ISA Desk Plus\"\nbase = 0x3A20\nirq = 12\n", sim::IsaFamilyBoard(0x3A20, 0x0E, 0x05, 0x01)},
        {"kind = \"ISA Desk Plus\"\nbase = 0x3A20\nirq = 7\n", sim::IsaFamilyBoard(0x3A20, 0x0E, 0x05, 0x04)},
        {"kind = \"AT\"\nbase = 0x0A20\n", sim::IsaFamilyBoard(0x0A20, 0x04, 0x01)},
        {"kind = \"ISA Desk\"\nbase = 0x2A20\n", sim::IsaFamilyBoard(0x2A20, 0x04, 0x05)},
        {"kind = \"PC\"\nbase = 0x3A20\n", sim::IsaFamilyBoard(0x3A20, 0x0B, 0x00)},
        {"kind = \"AT\"\nbase = 0x0A20\nvendor = [0x00, 0x00, 0xB6]\n", atWrongVendor},
        {"kind = \"ISA family\"\nbase = 0x2A20\nidentification = 0x4E\nboard_type = [0x04, 0x0A]\n"
         "vendor = [1, 2, 0xB6]\nconfiguration = 0x1F\n",
         rawIsa},
        {"kind = \"Nimble 16\"\nbase = 0x4A20\nidentifier = 0xB7000001\n", sim::Nimble16Board(0x4A20, 0xB7000001)},
        {"kind = \"Nimble 16\"\nbase = 0x6E20\nidentifier = 0xB7FFFFFF\nupper_bits = 0\n", quietNimble},
        {"kind = \"ISA PnP\"\nbase = 0x1A20\nirq = 10\n", sim::IsaPnpBoard(0x1A20, 10)},
        {"kind = \"ISA PnP\"\nbase = 0x0B80\nirq = 9\nsignature = [0x00, 0x6F, 0x72]\ncontrol_kept_bits = 0xA8\n"
         "[board.eeprom]\nack_delay = 3\ndevice_address = 0xA2\ncontents = { 0 = 0x01, 0xF = 0xB7, 0x0e = 0x2C, 255 = 0x5A }\n",
         slowPnp},
        {"kind = \"ISA PnP\"\nbase = 0x0920\nirq = 10\neeprom = { wiring = \"none\" }\n", pnpWithoutEeprom},
        {"kind = \"ISA PnP\"\nbase = 0x0940\nirq = 3\n[board.eeprom]\nwiring = \"stuck low\"\n", pnpStuckLow},
        // Buses: none named is the empty set (Isa 0 and Eisa 0); an interface alone is its bus 0.
        {"kind = \"PC\"\nbase = 0x0A20\ninterface = \"Eisa\"\n", OnBuses(sim::IsaFamilyBoard(0x0A20, 0x0B, 0), {{2, 0}})},
        {"kind = \"PC\"\nbase = 0x0A20\ninterface = [\"Isa\", \"Eisa\"]\nnumbers = [1, 2]\n",
         OnBuses(sim::IsaFamilyBoard(0x0A20, 0x0B, 0), {{1, 1}, {1, 2}, {2, 1}, {2, 2}})},
    };
    // The [[board]] line is put in front of each text, which is why the entry's line is 1
    // throughout. The assertions in the loop are fatal: a case that does not parse ends the test,
    // since there would be no board to compare.
    for (const Case& c : cases) {
        MachineProfile profile;
        RegFileProblem problem;
        ASSERT_TRUE(ParseMachineProfile("[[board]]\n" + c.text, "m.toml", &profile, &problem)) << c.text << problem.Describe();
        ASSERT_EQ(profile.hardware.boards.size(), 1u) << c.text;
        EXPECT_EQ(profile.hardware.boards[0].line, 1) << c.text;
        // For a board with lists of interfaces and numbers this also fixes the order of the pairs.
        // The interface is the outer loop: Isa and Eisa with numbers 1 and 2 give Isa 1, Isa 2,
        // Eisa 1, Eisa 2.
        ExpectSameBoard(profile.hardware.boards[0].board, c.board, c.text);
    }
}

TEST(ProfileHardware, PciClaimsFaultsAndLibrary) {
    MachineProfile profile;
    RegFileProblem problem;
    ASSERT_TRUE(ParseMachineProfile(R"([[pci]]
slot = 2
kind = "PCI"
[[pci]]
bus = 1
slot = 31
kind = "PCI BM"
[[pci]]
slot = 7
vendor = 0x8086
device = 0x1229
[[claimed]]
start = 0x2A20
length = 32
interface = "Eisa"
numbers = [3]
[[fault]]
call = "read port"
nth = 5
count = 3
[[fault]]
call = "read PCI"
every = true
[[fault]]
port = 0x0A28
[library]
loaded = false
)",
                                    "m.toml", &profile, &problem))
        << problem.Describe();
    const MachineHardware& h = profile.hardware;
    ASSERT_EQ(h.pciDevices.size(), 3u);
    // Flattens an entry to bus, slot, vendor and device, so one comparison checks all four. A kind
    // stands for a pair of identifiers: "PCI" gives 0x1D5C with device 1, "PCI BM" the same vendor
    // with device 2. A device without a bus goes on bus 0.
    const auto pci = [](const PciEntry& e) { return std::vector<uint32_t>{e.bus, e.slot, e.vendorId, e.deviceId}; };
    EXPECT_EQ(pci(h.pciDevices[0]), (std::vector<uint32_t>{0, 2, 0x1D5C, 1}));
    EXPECT_EQ(pci(h.pciDevices[1]), (std::vector<uint32_t>{1, 31, 0x1D5C, 2}));
    EXPECT_EQ(pci(h.pciDevices[2]), (std::vector<uint32_t>{0, 7, 0x8086, 0x1229}));
    EXPECT_EQ(h.pciDevices[2].line, 8);

    ASSERT_EQ(h.claimed.size(), 1u);
    EXPECT_EQ(h.claimed[0].start, 0x2A20u);
    EXPECT_EQ(h.claimed[0].length, 32u);
    // One interface times one number makes one bus: Eisa, type 2, with number 3. The set would
    // hold bus 0 if the numbers were not written.
    ASSERT_EQ(h.claimed[0].buses.count, 1u);
    EXPECT_EQ(h.claimed[0].buses.buses[0].interfaceType, 2u);
    EXPECT_EQ(h.claimed[0].buses.buses[0].busNumber, 3u);

    // The three ways to write a fault give three kinds: a call with nth fails at that call and the
    // count says for how many, every = true fails all calls of that kind, and a port alone fails
    // the calls to that port whatever they are.
    ASSERT_EQ(h.faults.size(), 3u);
    EXPECT_EQ(h.faults[0].kind, FaultEntry::NTH_CALL);
    EXPECT_EQ(h.faults[0].call, CallKind::READ_PORT);
    EXPECT_EQ(h.faults[0].nth, 5);
    EXPECT_EQ(h.faults[0].count, 3);
    EXPECT_EQ(h.faults[1].count, 1);
    EXPECT_EQ(h.faults[1].kind, FaultEntry::EVERY_CALL);
    EXPECT_EQ(h.faults[1].call, CallKind::READ_PCI);
    EXPECT_EQ(h.faults[2].kind, FaultEntry::EVERY_CALL_TO_PORT);
    EXPECT_EQ(h.faults[2].port, 0x0A28u);

    // A library that is not loaded has no PCI entry point either.
    EXPECT_FALSE(h.library.loaded);
    EXPECT_FALSE(h.library.pciEntryPoint);
    EXPECT_EQ(h.library.line, 26);
}

TEST(ProfileHardware, BadEntriesNameFileLineAndProblem) {
    struct Case {
        const char* text;
        int line;
        const char* what;
    };
    for (const Case& c : {
             Case{"[[board]]\nkind = \"ATE\"\nbase = 0x1A20\nirq = 9\ndma = 5\n", 4,
                  "irq 9 has no code on the ATE's configuration register: it takes 2, 3, 5, 7, 10, 11, 12 or 15"},
             Case{"[[board]]\nkind = \"ATE\"\nbase = 0x1A20\nirq = 10\ndma = 1\n", 5,
                  "dma 1 has no code on the ATE's configuration register: it takes 0, 3, 5 or 6"},
             Case{"[[board]]\nkind = \"ISA Desk Plus\"\nbase = 0x3A20\nirq = 4\n", 4, "irq 4 has no code on the ISA Desk Plus's"},
             Case{"[[board]]\nkind = \"ISA Desk Plus\"\nbase = 0x3A20\nirq = 5\ndma = 5\n", 5,
                  "an ISA Desk Plus board reports no DMA channel: dma does not apply"},
             Case{"[[board]]\nkind = \"AT\"\nbase = 0x0A20\nirq = 5\n", 4, "an AT board reports no interrupt: irq does not apply"},
             Case{"[[board]]\nkind = \"ATE\"\nbase = 0x1A20\ndma = 5\n", 1, "an ATE board needs its irq"},
             Case{"[[board]]\nkind = \"ATE\"\nbase = 0x1A20\nirq = 5\n", 1, "an ATE board needs its dma"},
             Case{"[[board]]\nkind = \"PC\"\n", 1, "a PC board needs its base"},
             Case{"[[board]]\nkind = \"ISA family\"\nbase = 0x0A20\n", 1, "an ISA family board needs its board_type"},
             Case{"[[board]]\nkind = \"Nimble 16\"\nbase = 0x4A20\n", 1, "a Nimble 16 board needs its identifier"},
             Case{"[[board]]\nkind = \"ISA PnP\"\nbase = 0x1A20\n", 1, "an ISA PnP board needs its irq"},
             Case{"[[board]]\nbase = 0x0A20\n", 1, "a board needs its kind: AT, ATE, ISA Desk"},
             Case{"[[board]]\nkind = \"EISA\"\nbase = 0x0A20\n", 2, "board kind must be AT, ATE"},
             Case{"[[board]]\nkind = \"Token Ring\"\nbase = 0x0A20\n", 2,
                  "board kind must be AT, ATE, ISA Desk, ISA Desk Plus, PC, ISA family, Nimble 16 or ISA PnP, not 'Token Ring'"},
             Case{"[[board]]\nkind = 3\nbase = 0x0A20\n", 2, "board kind must be a string"},
             Case{"[[board]]\nkind = \"AT\"\nbase = \"0x0A20\"\n", 3, "base must be a whole number from 0x0 to 0xFFE0"},
             Case{"[[board]]\nkind = \"AT\"\nbase = 0xFFF0\n", 3, "base must be a whole number from 0x0 to 0xFFE0"},
             Case{"[[board]]\nkind = \"AT\"\nbase = -32\n", 3, "base must be a whole number from 0x0 to 0xFFE0"},
             Case{"[[board]]\nkind = \"AT\"\nbase = 0x0A20\ncolour = 1\n", 4, "unknown setting 'colour' for an AT board"},
             Case{"[[board]]\nkind = \"AT\"\nbase = 0x0A20\nboard_type = [4, 1]\n", 4, "unknown setting 'board_type' for an AT board"},
             Case{"[[board]]\nkind = \"Nimble 16\"\nbase = 0x4A20\nidentifier = 1\nvendor = [0, 0, 0xB7]\n", 5,
                  "unknown setting 'vendor' for a Nimble 16 board"},
             Case{"[[board]]\nkind = \"ISA family\"\nbase = 0x0A20\nboard_type = [4]\n", 4, "board_type must be a list of 2 bytes"},
             Case{"[[board]]\nkind = \"AT\"\nbase = 0x0A20\nvendor = [0, 0,\n  256]\n", 5,
                  "a byte of vendor must be a whole number from 0x0 to 0xFF"},
             Case{"[[board]]\nkind = \"Nimble 16\"\nbase = 0x4A20\nidentifier = 0x100000000\n", 4,
                  "identifier must be a whole number from 0x0 to 0xFFFFFFFF"},
             Case{"[[board]]\nkind = \"AT\"\nbase = 0x0A20\ninterface = \"PCIBus\"\n", 4,
                  "a board's interface must be Isa or Eisa, or a list of them"},
             Case{"[[board]]\nkind = \"AT\"\nbase = 0x0A20\nnumbers = [1]\n", 4, "a board's numbers need the interface they number"},
             Case{"[[board]]\nkind = \"AT\"\nbase = 0x0A20\ninterface = [\"Isa\", \"Eisa\"]\nnumbers = [0, 1, 2]\n", 4,
                  "a board's interfaces times numbers must make 1 to 4 buses"},
             Case{"[[board]]\nkind = \"AT\"\nbase = 0x0A20\ninterface = \"Isa\"\nnumbers = [256]\n", 5,
                  "a board's bus number must be a whole number from 0 to 255"},
             Case{"[[board]]\nkind = \"ISA PnP\"\nbase = 0x1A20\nirq = 10\ncontrol_kept_bits = 0x0F\n", 5,
                  "control_kept_bits are bits 3 to 7"},
             Case{"[[board]]\nkind = \"ISA PnP\"\nbase = 0x1A20\nirq = 10\nsignature = []\n", 5,
                  "signature must be a list of 1 to 16 bytes"},
             Case{"[[board]]\nkind = \"ISA PnP\"\nbase = 0x1A20\nirq = 256\n", 4, "irq must be a whole number from 0x0 to 0xFF"},
             Case{"[[board]]\nkind = \"ISA PnP\"\nbase = 0x1A20\nirq = 10\n[board.eeprom]\nwiring = \"broken\"\n", 6,
                  "eeprom wiring must be fitted, none or stuck low"},
             Case{"[[board]]\nkind = \"ISA PnP\"\nbase = 0x1A20\nirq = 10\n[board.eeprom]\ncontents = { 256 = 1 }\n", 6,
                  "eeprom word address '256' must be a number from 0 to 255"},
             Case{"[[board]]\nkind = \"ISA PnP\"\nbase = 0x1A20\nirq = 10\n[board.eeprom]\ncontents = { word = 1 }\n", 6,
                  "eeprom word address 'word'"},
             Case{"[[board]]\nkind = \"ISA PnP\"\nbase = 0x1A20\nirq = 10\n[board.eeprom]\nsize = 256\n", 6,
                  "unknown eeprom setting 'size'"},
             Case{"board = 3\n", 1, "board must be written as [[board]] tables"},
             Case{"[[pci]]\nslot = 32\nkind = \"PCI\"\n", 2, "PCI slot must be a whole number from 0 to 31"},
             Case{"[[pci]]\nkind = \"PCI\"\n", 1, "a PCI device needs its slot"},
             Case{"[[pci]]\nslot = 1\nkind = \"PCI\"\nvendor = 0x1D5C\n", 1, "a PCI device needs either its kind"},
             Case{"[[pci]]\nslot = 1\nvendor = 0x1D5C\n", 1, "a PCI device needs either its kind"},
             Case{"[[pci]]\nslot = 1\nkind = \"MC32\"\n", 3, "PCI kind must be PCI or PCI BM"},
             Case{"[[pci]]\nslot = 1\nvendor = 0x10000\ndevice = 1\n", 3, "PCI vendor must be a whole number from 0x0 to 0xFFFF"},
             Case{"[[pci]]\nbus = 256\nslot = 1\nkind = \"PCI\"\n", 2, "PCI bus must be a whole number from 0 to 255"},
             Case{"[[pci]]\nslot = 1\nkind = \"PCI\"\nfunction = 0\n", 4, "unknown PCI setting 'function'"},
             Case{"[[claimed]]\nstart = 0xFFF0\nlength = 32\n", 1, "the claimed range runs past port 0xFFFF"},
             Case{"[[claimed]]\nstart = 0x2A20\n", 1, "a claimed range needs its start and length"},
             Case{"[[claimed]]\nstart = 0x2A20\nlength = 0\n", 3, "claimed length must be a whole number from 0x1 to 0x10000"},
             Case{"[[fault]]\ncall = \"read port\"\n", 1, "a fault is a call with nth or every = true, or a port"},
             Case{"[[fault]]\nport = 0x0A28\nnth = 2\n", 1, "a fault is a call with nth or every = true, or a port"},
             Case{"[[fault]]\ncall = \"read port\"\nnth = 1\nevery = true\n", 1, "a fault is a call"},
             Case{"[[fault]]\ncall = \"read disk\"\nnth = 1\n", 2, "fault call must be check ports, read port, write port or read PCI"},
             Case{"[[fault]]\ncall = \"read port\"\nnth = 0\n", 3, "fault nth must be a whole number from 1"},
             Case{"[[fault]]\ncall = \"read port\"\nevery = false\n", 3, "fault every can only be true"},
             Case{"[[fault]]\ncall = \"read port\"\nevery = true\ncount = 2\n", 1, "a fault's count goes with nth"},
             Case{"[[fault]]\ncall = \"read port\"\nnth = 2\ncount = 0\n", 4, "fault count must be a whole number from 1"},
             Case{"[[fault]]\ncall = \"write port\"\nnth = 4\n[[fault]]\ncall = \"write port\"\nnth = 9\n", 4,
                  "a second nth fault for write port"},
             Case{"[library]\nloaded = false\npci_entry_point = true\n", 3, "a library that is not loaded has no PCI entry point"},
             Case{"[library]\nloaded = \"no\"\n", 2, "library loaded must be true or false"},
             Case{"[library]\nversion = 2\n", 2, "unknown library setting 'version'"},
         }) {
        MachineProfile profile;
        RegFileProblem problem;
        EXPECT_FALSE(ParseMachineProfile(c.text, "bad.toml", &profile, &problem)) << c.text;
        EXPECT_EQ(problem.file, "bad.toml") << c.text;
        EXPECT_EQ(problem.line, c.line) << c.text << problem.Describe();
        EXPECT_NE(problem.what.find(c.what), std::string::npos) << c.text << problem.Describe();
        // A refused profile leaves no hardware behind, including entries that were good. The
        // second nth fault for write port, for instance, is found after the first was read without
        // trouble.
        EXPECT_TRUE(profile.hardware.boards.empty() && profile.hardware.pciDevices.empty()) << c.text;
    }
}

// Records what a profile asks of the hardware.
class RecordingHardware : public HardwareWriter {
public:
    void Reset() override { calls.push_back("reset"); }
    // An empty string means the board was placed, anything else is the reason it was refused. The
    // call is recorded before that is decided, so a refused board still appears in the list.
    std::string PlaceBoard(const sim::BOARD& board) override {
        calls.push_back("board " + std::to_string(board.base));
        return board.base == refusedBase ? "refused" : "";
    }
    std::string ClaimPorts(const sim::BUS_SET&, uint32_t start, uint32_t length) override {
        calls.push_back("claim " + std::to_string(start) + "+" + std::to_string(length));
        return "";
    }
    // All four numbers are recorded in decimal, so vendor 0x1D5C shows up as 7516 in the expected
    // calls.
    std::string PlacePciDevice(uint32_t bus, uint32_t slot, uint16_t vendor, uint16_t device) override {
        calls.push_back("pci " + std::to_string(bus) + "/" + std::to_string(slot) + " " + std::to_string(vendor) + ":" +
                        std::to_string(device));
        return "";
    }
    bool CanRemoveDetectionLibrary() const override { return canRemove; }
    void SetDetectionLibrary(bool loaded, bool withPci) override {
        calls.push_back(std::string("library ") + (loaded ? "loaded" : "absent") + (withPci ? " with PCI" : ""));
    }
    void FailNthCall(CallKind call, int n) override { calls.push_back(std::string("fail ") + CallKindName(call) + " #" + std::to_string(n)); }
    void FailFromNthCall(CallKind call, int n) override {
        calls.push_back(std::string("fail ") + CallKindName(call) + " from #" + std::to_string(n));
    }
    // A fault with nth arrives here even when the profile gives no count, with a length of 1. The
    // expected entry therefore reads "#3 x1" and not just "#3".
    void FailCallBurst(CallKind call, int n, int length) override {
        calls.push_back(std::string("fail ") + CallKindName(call) + " #" + std::to_string(n) + " x" + std::to_string(length));
    }
    // Nothing is ever called through this recorder, so the counters stay at zero and the log is
    // empty. They are here because the interface requires them; the tests look at the list of
    // calls instead.
    int FaultsFired(CallKind) override { return 0; }
    void FailEveryCall(CallKind call) override { calls.push_back(std::string("fail every ") + CallKindName(call)); }
    void FailPort(uint32_t port) override { calls.push_back("fail port " + std::to_string(port)); }
    int CallCount(CallKind) override { return 0; }
    int PortCallCount(CallKind, uint32_t) override { return 0; }
    std::vector<PlatformCall> Log() override { return {}; }
    void SetLogging(bool) override {}

    std::vector<std::string> calls;
    // When false, this stands for a platform where the detection library cannot be taken out of
    // the process, which makes ApplyMachineHardware give a refusal of its own.
    bool canRemove = true;
    // The default is above 0xFFE0, the highest base a profile can give, so no board is refused
    // until a test sets this to a base in its profile.
    uint32_t refusedBase = 0xFFFFFFFF;
};

constexpr const char* HARDWARE_IN_EVERY_SECTION = R"([[fault]]
call = "read port"
nth = 3
[[board]]
kind = "AT"
base = 2592
[[pci]]
slot = 4
kind = "PCI BM"
[[claimed]]
start = 768
length = 16
[library]
pci_entry_point = false
)";

TEST(ProfileHardware, AppliedInPlaceOfWhatWasThereFaultsLast) {
    MachineProfile profile;
    RegFileProblem problem;
    ASSERT_TRUE(ParseMachineProfile(HARDWARE_IN_EVERY_SECTION, "m.toml", &profile, &problem)) << problem.Describe();
    RecordingHardware hardware;
    // An empty result means all entries were accepted. Calls must come grouped by what they do,
    // not in the order of the text: reset, library, claimed ports, boards, PCI devices, faults.
    // "library loaded" has no "with PCI" behind it because the profile switches that entry point
    // off.
    EXPECT_EQ(ApplyMachineHardware(profile, hardware), "");
    EXPECT_EQ(hardware.calls, (std::vector<std::string>{"reset", "library loaded", "claim 768+16", "board 2592",
                                                        "pci 0/4 7516:2", "fail read port #3 x1"}));
}

TEST(ProfileHardware, WhatTheHardwareRefusesNamesTheEntry) {
    MachineProfile profile;
    RegFileProblem problem;
    ASSERT_TRUE(ParseMachineProfile(HARDWARE_IN_EVERY_SECTION, "m.toml", &profile, &problem)) << problem.Describe();
    RecordingHardware refusing;
    refusing.refusedBase = 2592;
    // The result is built from the profile's file name, the line of the entry's table and the
    // reason the writer gave.
    EXPECT_EQ(ApplyMachineHardware(profile, refusing), "m.toml:4: refused");

    // Under Wine OrvNcDet.dll's own imports keep the library loaded.
    RecordingHardware keepsTheLibrary;
    // The profile leaves the library loaded and takes away just its PCI entry point. That counts
    // as changing the library too, so it is refused where the library cannot be removed.
    keepsTheLibrary.canRemove = false;
    EXPECT_EQ(ApplyMachineHardware(profile, keepsTheLibrary),
              "m.toml:13: the detection library cannot be taken away here: OrvNcDet.dll's own imports keep it loaded");

    // The simulated hardware's own checks, with the line of the board they refuse.
    ASSERT_TRUE(ParseMachineProfile("[[board]]\nkind = \"AT\"\nbase = 0x0A20\n\n[[board]]\nkind = \"ISA PnP\"\n"
                                    "base = 0x0A30\nirq = 10\n[board.eeprom]\nack_delay = 200000\n"
                                    "[[board]]\nkind = \"PC\"\nbase = 0x0A30\ninterface = \"Isa\"\n",
                                    "m.toml", &profile, &problem))
        << problem.Describe();
    SimHardwareWriter sim;
    // Parsing accepted all three boards: whether ports collide is decided when they are placed.
    // The first two name no bus and so sit on Isa 0 and Eisa 0; 0xA30-0xA4F meets 0xA20-0xA3F in
    // ports 0xA30 to 0xA3F. The message names the first bus they share. The third board is not
    // reached, as the first refusal ends the work.
    const std::string refused = ApplyMachineHardware(profile, sim);
    EXPECT_EQ(refused, "m.toml:5: the board's ports overlap another board's on a bus they share: ports 0xA30-0xA4F and "
                       "the board on line 1 at 0xA20-0xA3F, both on Isa 0");
    // With the AT board gone the overlap is gone too, and the same second board now fails on its
    // EEPROM: 200000 clocks against a limit of 100000. The line is still 5, since it was stored
    // when the text was parsed and does not follow the entry's place in the list.
    profile.hardware.boards.erase(profile.hardware.boards.begin());
    EXPECT_EQ(ApplyMachineHardware(profile, sim), "m.toml:5: the EEPROM's acknowledge delay is beyond 100000 clocks");
    // The boards were placed in the simulation that the other tests share, not in the writer
    // object, so they would still be there for the next test.
    sim::ResetHardware();
}


// Plain entries for what the platform records, written into the simulated registry and read back by the
// detection's own readers: the layouts must be the ones the detection reads.
class RecordedHardwareTest : public testing::Test {
protected:
    // The simulated registry is shared by the whole program. Clearing it before the test drops
    // what others left, and clearing it afterwards keeps these records from tests that do not use
    // this fixture.
    void SetUp() override { sim::Reset(); }
    void TearDown() override { sim::Reset(); }

    // The profile and the writer are gone when this returns; what stays is the content of the
    // simulated registry, which the readers then look at. A failed assertion leaves just this
    // helper, so the test goes on with an empty registry and its own checks fail as well.
    void Apply(const std::string& text) {
        MachineProfile profile;
        RegFileProblem problem;
        ASSERT_TRUE(ParseMachineProfile(text, "m.toml", &profile, &problem)) << problem.Describe();
        SimRegistryWriter registry;
        ApplyMachineProfile(profile, registry);
    }

    // Slot number = identifier, for every slot the bus's records hold, as the detection reads them.
    static std::map<uint32_t, uint32_t> SlotIds(bool eisa, uint32_t bus) {
        std::map<uint32_t, uint32_t> ids;
        BUS_DATA data{};
        // A bus without records gives an empty map. That differs from a bus whose slots are all
        // empty, which gives an entry for each recorded slot.
        if (!(eisa ? GetEisaBusData(bus, &data) : GetMcaBusData(bus, &data))) return ids;
        // Goes past slot 15, the highest a profile can name, so that a record too many would show
        // up in the map. A slot gets an entry when the reader finds a record for it, even if the
        // identifier is 0.
        for (uint32_t slot = 0; slot < 20; ++slot) {
            uint32_t id = 0;
            if (eisa ? GetEisaSlotId(data, slot, &id) : GetMcaSlotId(data, slot, &id)) ids[slot] = id;
        }
        // The bus data is a block that has to be given back once the identifiers are out of it.
        // The map holds copies of the numbers and none of the block's memory.
        FreeMem(data.block);
        return ids;
    }
};

TEST_F(RecordedHardwareTest, SlotBoardsBecomeTheSlotRecordsOfTheirBus) {
    // An identifier in letters is packed as EISA does it: A, B and C are 1, 2 and 3 in five bits
    // each, giving 0x0443, followed by the digits 0x1234. In memory that is 04 43 12 34, which
    // reads as the number 0x34124304 on a little-endian machine. The entries also cover a numeric
    // identifier, a second bus and gaps between the slots.
    Apply(R"([[eisa]]
slot = 0
identifier = "ABC1234"
[[eisa]]
slot = 2
kind = "EISA"
functions = 3
[[eisa]]
slot = 4
identifier = 0x04504B46
functions = 0
[[eisa]]
bus = 1
slot = 1
kind = "EISA"
[[mca]]
slot = 2
kind = "MC16"
[[mca]]
slot = 4
kind = "MC32"
[[mca]]
slot = 5
identifier = 0x8EFE
[[mca]]
bus = 3
slot = 1
kind = "empty"
)");
    // Unnamed slots below the last board are empty records; the identifier is masked to 24 bits.
    EXPECT_EQ(SlotIds(true, 0), (std::map<uint32_t, uint32_t>{{0, 0x34124304 & 0xFFFFFF}, {1, 0}, {2, EISA_TOKENCARD_ID},
                                                               {3, 0}, {4, 0x04504B46 & 0xFFFFFF}}));
    // Naming slot 1 alone also creates slot 0 before it, since the records of a bus are read one
    // after the other from the first.
    EXPECT_EQ(SlotIds(true, 1), (std::map<uint32_t, uint32_t>{{0, 0}, {1, EISA_TOKENCARD_ID}}));
    // On Micro Channel an empty slot reads as 0xFFFF and not as 0, and the slots begin at 1, so
    // slot 0 must be missing from the map.
    EXPECT_EQ(SlotIds(false, 0), (std::map<uint32_t, uint32_t>{{1, 0xFFFF}, {2, MC16_ID}, {3, 0xFFFF}, {4, MC32_ID},
                                                                {5, 0x8EFE}}));
    // An entry of kind "empty" is enough to make a bus: bus 3 has records although no adapter sits
    // in it.
    EXPECT_EQ(SlotIds(false, 3), (std::map<uint32_t, uint32_t>{{1, 0xFFFF}}));
    // Bus 2 lies between two buses that were named for Micro Channel and Eisa but was itself never
    // named, so nothing may be recorded for it.
    EXPECT_TRUE(SlotIds(true, 2).empty());
    // Counts the keys still open after the writer and all the readers above have run. Anything but
    // 0 means one of them left a key open.
    EXPECT_EQ(sim::OpenKeyCount(), 0);
}

TEST_F(RecordedHardwareTest, PcCardResourcesAsRecorded) {
    struct Case {
        const char* text;
        uint32_t port, interrupt;
    };
    // A resource that is not written reads back as 0xFFFF. An empty [pccard] table still counts as
    // a card: the reader succeeds and both of its resources are 0xFFFF.
    for (const Case& c : {Case{"[pccard]\nport = 0x300\nirq = 10\n", 0x300, 10}, Case{"[pccard]\nport = 0xA20\n", 0xA20, 0xFFFF},
                          Case{"[pccard]\nirq = 11\n", 0xFFFF, 11}, Case{"[pccard]\n", 0xFFFF, 0xFFFF}}) {
        // The fixture clears the registry once for the whole test, so it has to be done again for
        // each case. Otherwise a port or irq from the case before could stand in for the one this
        // case leaves out.
        sim::Reset();
        Apply(c.text);
        // Both start at 0, a value no case expects, so a result the reader did not fill in is
        // noticed.
        uint32_t port = 0, interrupt = 0;
        EXPECT_TRUE(GetPcmciaResources(&port, &interrupt)) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
        EXPECT_EQ(interrupt, c.interrupt) << c.text;
    }
}

TEST_F(RecordedHardwareTest, InstalledCardsCountWhereTheirDriverSays) {
    Apply(R"([[installed]]
service = "OrvRIdur1"
slot = 5
[[installed]]
service = "OrvRIdur2"
io_location = 0x2A20
bus = 1
[[installed]]
service = "OtherNic"
manufacturer = "Orvell Networks"
io_location = 0x0A20
)");
    struct Case {
        bool bySlot;
        uint32_t bus, location;
        bool installed;
    };
    // A card matches when the way of placing it, the bus and the location all agree: slot 5 is not
    // found as an I/O location, and 0x2A20 is found on bus 1 but not on bus 0. An entry that names
    // no bus is on bus 0. The third card, with a service and manufacturer of its own, is recorded
    // but does not count as installed.
    for (const Case& c : {Case{true, 0, 5, true}, Case{true, 1, 5, false}, Case{false, 0, 5, false}, Case{false, 1, 0x2A20, true},
                          Case{false, 0, 0x2A20, false}, Case{false, 0, 0x0A20, false}}) {
        EXPECT_EQ(IsAdapterInstalled(c.bySlot ? BY_SLOT_NUMBER : BY_IO_LOCATION, c.bus, c.location) != 0, c.installed)
            << (c.bySlot ? "slot " : "base ") << c.location << " on bus " << c.bus;
    }
    // Card numbers follow on from each other.
    for (const char* card : {"1", "2", "3"}) EXPECT_TRUE(sim::KeyExists(NETWORK_CARDS_KEY + "\\" + card)) << card;
}

TEST_F(RecordedHardwareTest, EntriesGoBesideAnExportAndAfterIt) {
    MachineProfile profile;
    RegFileProblem problem;
    ASSERT_TRUE(ParseMachineProfile(R"([[installed]]
service = "OrvRIdur2"
slot = 3
[[eisa]]
bus = 1
slot = 3
kind = "EISA"
[registry]
export = '''
REGEDIT4
[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\NetworkCards\7]
"Manufacturer"="Orvell"
[-HKEY_LOCAL_MACHINE\Hardware\Description\System\EisaAdapter\1]
'''
)",
                                    "m.toml", &profile, &problem))
        << problem.Describe();
    SimRegistryWriter registry;
    // The export stands last in the text and deletes the records of EISA bus 1. If it were applied
    // after the entries, the board in slot 3 would be lost. The lookup below uses at, which throws
    // for a missing slot, so a lost record fails the test instead of reading as 0.
    ApplyMachineProfile(profile, registry);
    // After the export's deletion, and numbered after its card.
    EXPECT_EQ(SlotIds(true, 1).at(3), EISA_TOKENCARD_ID);
    // The installed entry gives no card number, and the export already uses 7, so it gets the next
    // one.
    EXPECT_TRUE(sim::KeyExists(NETWORK_CARDS_KEY + "\\8"));
    // Each edit names the entry it records.
    const RegOperation& last = profile.registry.back();
    EXPECT_EQ(last.key, SERVICES_KEY + "\\OrvRIdur2\\Parameters");
    EXPECT_EQ(last.line, 1);
    const std::vector<BUS_ID> buses = BusesOfProfile(profile);
    // The bus was never listed under [[bus]]. It is found because the [[eisa]] entry is by now a
    // registry operation like those of an export, which BusesOfProfile reads.
    EXPECT_TRUE(std::any_of(buses.begin(), buses.end(), [](const BUS_ID& b) { return b.interfaceType == 2 && b.number == 1; }));
}


TEST(RecordedEntries, BadEntriesNameLineAndFix) {
    // One character more than the 214 a service name may have, so the case sits right on the
    // limit. The text of a case is a std::string here because this name is joined into it.
    const std::string longService(215, 's');
    struct Case {
        std::string text;
        int line;
        const char* what;
    };
    // When two entries clash, the later one is reported and the message gives the line of the
    // earlier. When an entry clashes with the export, the entry's own line is reported and the
    // message points to the export's line. Service names clash without regard to case: orvridur1
    // is OrvRIdur1. An export that merely deletes the PC Card's value counts as describing it.
    const Case cases[] = {
        {"[[eisa]]\nkind = \"EISA\"\n", 1, "an EISA board needs its slot: 0 (the system board) to 15"},
        {"[[eisa]]\nslot = 16\nkind = \"EISA\"\n", 2, "EISA slot must be a whole number from 0 to 15"},
        {"[[eisa]]\nslot = 1\n", 1, "an EISA board needs either its kind (EISA, the maker's adapter, or empty) or its identifier"},
        {"[[eisa]]\nslot = 1\nkind = \"EISA\"\nidentifier = 1\n", 1, "needs either its kind"},
        {"[[eisa]]\nslot = 1\nkind = \"Eisa Tokencard\"\n", 3, "EISA kind must be EISA or empty"},
        {"[[eisa]]\nslot = 1\nidentifier = \"orv0000\"\n", 3, "three capital letters and four hex digits, like \"ORV0000\""},
        {"[[eisa]]\nslot = 1\nidentifier = 0x100000000\n", 3, "EISA identifier must be a whole number from 0x0 to 0xFFFFFFFF"},
        {"[[eisa]]\nslot = 1\nkind = \"empty\"\nfunctions = 1\n", 4, "an empty EISA slot has no functions"},
        {"[[eisa]]\nslot = 1\nkind = \"EISA\"\nfunctions = 51\n", 4, "EISA functions must be a whole number from 0 to 50"},
        {"[[eisa]]\nbus = 99\nslot = 1\nkind = \"EISA\"\n", 2, "EISA bus must be a whole number from 0 to 98"},
        {"[[eisa]]\nslot = 1\nkind = \"EISA\"\nport = 1\n", 4, "unknown EISA board setting 'port'"},
        {"[[eisa]]\nslot = 3\nkind = \"EISA\"\n[[eisa]]\nslot = 3\nkind = \"empty\"\n", 4,
         "EISA slot 3 of bus 0 already holds the board on line 1"},
        {"[[mca]]\nslot = 0\nkind = \"MC16\"\n", 2, "Micro Channel slot must be a whole number from 1 to 15"},
        {"[[mca]]\nslot = 1\nkind = \"MC64\"\n", 3, "Micro Channel kind must be MC16, MC32 or empty"},
        {"[[mca]]\nslot = 1\nidentifier = 0x10000\n", 3, "Micro Channel identifier must be a whole number from 0x0 to 0xFFFF"},
        {"[[mca]]\nslot = 2\nkind = \"MC16\"\n[[mca]]\nbus = 0\nslot = 2\nkind = \"MC32\"\n", 4,
         "Micro Channel slot 2 of bus 0 already holds the board on line 1"},
        {"[[pccard]]\nport = 0x300\n", 1, "pccard must be one table ([pccard])"},
        {"[pccard]\nport = 0x10000\n", 2, "PC Card port must be a whole number from 0x0 to 0xFFFF"},
        {"[pccard]\nirq = 256\n", 2, "PC Card irq must be a whole number from 0 to 255"},
        {"[pccard]\ninterrupt = 10\n", 2, "unknown PC Card setting 'interrupt'"},
        {"[[installed]]\nslot = 5\n", 1, "an installed card needs its driver's service name"},
        {"[[installed]]\nservice = \"OrvRIdur1\"\n", 1, "an installed card needs its place: slot"},
        {"[[installed]]\nservice = \"\"\nslot = 5\n", 2, "the service name is empty"},
        {"[[installed]]\nservice = \"Orv\\\\Parameters\"\nslot = 5\n", 2, "the service name holds a '\\'"},
        {"[[installed]]\nservice = \"" + longService + "\"\nslot = 5\n", 2, "the service name is longer than 214 characters"},
        {"[[installed]]\nservice = \"OrvRIdur1\"\nio_location = 0x10000\n", 3, "io_location must be a whole number from 0x0 to 0xFFFF"},
        {"[[installed]]\nservice = \"OrvRIdur1\"\nslot = 5\nmanufacturer = 1\n", 4, "manufacturer must be a string"},
        {"[[installed]]\nservice = \"OrvRIdur1\"\nslot = 5\nname = \"x\"\n", 4, "unknown installed card setting 'name'"},
        {"[[installed]]\nservice = \"A\"\nslot = 5\n[[installed]]\ncard = 1\nservice = \"B\"\nslot = 6\n", 4,
         "card 1 is already the card on line 1: give this one another card number"},
        {"[[installed]]\nservice = \"OrvRIdur1\"\nslot = 5\n[[installed]]\nservice = \"orvridur1\"\nslot = 6\n", 4,
         "service orvridur1 already belongs to the card on line 1"},
        // What the export already describes.
        {"[[eisa]]\nslot = 1\nkind = \"EISA\"\n[registry]\nexport = '''\nREGEDIT4\n"
         "[HKEY_LOCAL_MACHINE\\Hardware\\Description\\System\\EisaAdapter\\Main]\n"
         "\"Configuration Data\"=hex(9):02,00,00,00,00,00,00,00\n'''\n",
         1, "EISA bus 0 is also described by the registry export (m.toml:8): describe the bus in one of them"},
        {"[[mca]]\nslot = 1\nkind = \"MC16\"\n[registry]\nexport = '''\nREGEDIT4\n"
         "[HKEY_LOCAL_MACHINE\\Hardware\\Description\\System\\MultifunctionAdapter\\0]\n'''\n",
         1, "Micro Channel bus 0 is also described by the registry export (m.toml:7)"},
        {"[pccard]\nport = 0x300\n[registry]\nexport = '''\nREGEDIT4\n"
         "[HKEY_LOCAL_MACHINE\\Hardware\\Description\\System\\PCMCIA PCCARDs]\n\"DIDOZODE\"=-\n'''\n",
         1, "the PC Card's resources are also in the registry export (m.toml:7)"},
        {"[[installed]]\ncard = 2\nservice = \"OrvRIdur2\"\nslot = 5\n[registry]\nexport = '''\nREGEDIT4\n"
         "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards\\2]\n'''\n",
         1, "card 2 is also in the registry export (m.toml:8)"},
        {"[[installed]]\nservice = \"OrvRIdur2\"\nslot = 5\n[registry]\nexport = '''\nREGEDIT4\n"
         "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\OrvRIdur2\\Parameters]\n'''\n",
         1, "service OrvRIdur2 is also in the registry export (m.toml:7): give this card a service of its own"},
        // A slot adapter written as a port board.
        {"[[board]]\nkind = \"MC32\"\nbase = 0x0A20\n", 2, "the MC32 adapter is no port board: write it as [[mca]]"},
    };
    for (const Case& c : cases) {
        MachineProfile profile;
        RegFileProblem problem;
        EXPECT_FALSE(ParseMachineProfile(c.text, "m.toml", &profile, &problem)) << c.text;
        EXPECT_EQ(problem.line, c.line) << c.text << problem.Describe();
        EXPECT_NE(problem.what.find(c.what), std::string::npos) << c.text << problem.Describe();
        // Several of these texts hold an export that is correct in itself. Even so, none of its
        // operations may be left behind when an entry beside it is refused.
        EXPECT_TRUE(profile.registry.empty()) << c.text;
    }
}

TEST(RecordedEntries, ABusTooLargeToReadIsRefused) {
    std::string text;
    // It takes two boards to pass the limit. A function's record is 320 bytes, so 50 of them with
    // the slot's 12-byte header make 16012, and the bus adds 32 bytes in front. One board makes
    // 16044 and fits in 16384; two make 32 + 2 * 16012 = 32056.
    for (int slot = 0; slot <= 1; ++slot)
        text += "[[eisa]]\nslot = " + std::to_string(slot) + "\nkind = \"EISA\"\nfunctions = 50\n";
    MachineProfile profile;
    RegFileProblem problem;
    EXPECT_FALSE(ParseMachineProfile(text, "m.toml", &profile, &problem));
    // The size belongs to the bus as a whole, so it is reported on the line of the bus's first
    // board.
    EXPECT_EQ(problem.Describe(), "m.toml:1: the slot records of EISA bus 0 take 32056 bytes, more than the 16384 the "
                                  "detection reads: give the boards fewer functions");
}

// The line of a mistake inside an inline export, however the export opens.
TEST(ProfileInlineExport, MistakesAreReportedOnTheirOwnLine) {
    struct Case {
        const char* name;
        std::string text;
        int line;
    };
    const std::string bad = "\"Bad\"=dword:x\n";
    const Case cases[] = {
        {"line end after the marks", "[registry]\nexport = '''\nREGEDIT4\n[HKLM\\K]\n" + bad + "'''\n", 5},
        {"blanks after the marks", "[registry]\nexport = '''   \nREGEDIT4\n[HKLM\\K]\n" + bad + "'''\n", 5},
        {"a tab after the marks", "[registry]\nexport = '''\t\nREGEDIT4\n[HKLM\\K]\n" + bad + "'''\n", 5},
        {"text after the marks", "[registry]\nexport = '''REGEDIT4\n[HKLM\\K]\n" + bad + "'''\n", 4},
        {"CRLF line ends", "[registry]\r\nexport = '''\r\nREGEDIT4\r\n[HKLM\\K]\r\n\"Bad\"=dword:x\r\n'''\r\n", 5},
        {"blanks and CRLF", "[registry]\r\nexport = '''  \r\nREGEDIT4\r\n[HKLM\\K]\r\n\"Bad\"=dword:x\r\n'''\r\n", 5},
        {"an inline table", "registry = { export = '''\nREGEDIT4\n[HKLM\\K]\n" + bad + "''' }\n", 4},
        {"beyond ASCII before it", "description = \"caf\xC3\xA9\"\n[registry]\nexport = '''\nREGEDIT4\n[HKLM\\K]\n" + bad + "'''\n", 6},
    };
    for (const Case& c : cases) {
        MachineProfile profile;
        RegFileProblem problem;
        EXPECT_FALSE(ParseMachineProfile(c.text, "m.toml", &profile, &problem)) << c.name;
        EXPECT_EQ(problem.line, c.line) << c.name << ": " << problem.Describe();
        EXPECT_NE(problem.what.find("'x' is not a hex digit"), std::string::npos) << c.name << ": " << problem.Describe();
    }
    // A basic string would turn the export's \\ into \ (and refuse \H): the export must be a literal string.
    MachineProfile profile;
    RegFileProblem problem;
    // Three ways of quoting that are refused: a basic string on several lines, a literal string on
    // one line and a basic string on one line. The second keeps backslashes as well, but the rule
    // asks for the ''' form.
    for (const char* text : {"[registry]\nexport = \"\"\"\nREGEDIT4\n\"\"\"\n", "[registry]\nexport = 'REGEDIT4'\n",
                             "[registry]\nexport = \"REGEDIT4\"\n"}) {
        EXPECT_FALSE(ParseMachineProfile(text, "m.toml", &profile, &problem)) << text;
        EXPECT_EQ(problem.Describe(), "m.toml:2: registry export must be a literal string between ''' marks, which "
                                      "keeps the export's backslashes as they are")
            << text;
    }
}

// What a person may hand the tool as a profile, and what it is told when that is no profile.
TEST_F(ProfileTest, WhatIsNoProfileNamesTheFix) {
    MachineProfile profile;
    RegFileProblem problem;
    EXPECT_FALSE(LoadMachineProfile("", &profile, &problem));
    EXPECT_EQ(problem.Describe(), "the machine profile's path is empty: name a profile's .toml file");

    // Written in reverse order, so the expected list "a.toml, b.toml" shows that the names are
    // sorted and not given as the directory returns them.
    Write("b.toml", "");
    Write("a.toml", "");
    EXPECT_FALSE(LoadMachineProfile(directory, &profile, &problem));
    EXPECT_EQ(problem.Describe(), directory + ": is a directory, not a machine profile: name one of its .toml files "
                                              "(it holds a.toml, b.toml)");

    // A folder of folders: the profiles one level down.
    const std::string outer = directory + "/outer";
    // Both levels must exist before Write is called, since opening a file for writing creates no
    // folders.
    ASSERT_EQ(mkdir(outer.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((outer + "/machines").c_str(), 0700), 0);
    const std::string nested = Write("outer/machines/c.toml", "");
    EXPECT_FALSE(LoadMachineProfile(outer, &profile, &problem));
    EXPECT_EQ(problem.what, "is a directory, not a machine profile: name one of its .toml files (it holds machines/c.toml)");
    // TearDown deletes files and then the one top folder, so this nested tree has to go here, from
    // the inside out. The file was the last one written, which is why pop_back removes the right
    // entry from the list.
    unlink(nested.c_str());
    written.pop_back();
    rmdir((outer + "/machines").c_str());
    rmdir(outer.c_str());

    const std::string file = Write("plain.toml", "processors = 1\n");
    // Uses a regular file as if it were a folder in the path. The system reports that differently
    // from a missing file, and the message must pass on the system's own reason in both cases.
    EXPECT_FALSE(LoadMachineProfile(file + "/x.toml", &profile, &problem));
    EXPECT_EQ(problem.Describe(), file + "/x.toml: cannot read the machine profile: Not a directory");
    EXPECT_FALSE(LoadMachineProfile(directory + "/absent.toml", &profile, &problem));
    EXPECT_EQ(problem.Describe(), directory + "/absent.toml: cannot read the machine profile: No such file or directory");

    // The same for a registry side file.
    const std::string withDirectory = Write("d.toml", "[registry]\nfile = \".\"\n");
    // The side file's name is joined to the profile's folder, so "." becomes that folder with "/."
    // behind it. Opening a directory for reading can succeed, so it needs a message of its own.
    // The problem is placed in the profile, on the line that names the file.
    EXPECT_FALSE(LoadMachineProfile(withDirectory, &profile, &problem));
    EXPECT_EQ(problem.Describe(), withDirectory + ":2: cannot read the registry file " + directory + "/.: it is a directory");
    // An empty name joined to the folder would give the folder itself, so it has to be caught
    // before that with its own advice.
    const std::string withNothing = Write("e.toml", "[registry]\nfile = \"\"\n");
    EXPECT_FALSE(LoadMachineProfile(withNothing, &profile, &problem));
    EXPECT_EQ(problem.Describe(), withNothing + ":2: registry file is empty: name the .reg file, beside the profile or by "
                                                "its full path");
}

TEST_F(ProfileTest, TextEncodingsOfProfilesAndSideFiles) {
    // In the literals below some strings are split right after a hex escape. C++ takes all hex
    // digits that follow \x into the escape, so "\xBF" and "description" in one piece would
    // swallow the d and the e. The same goes for "\x7F" before "ELF".
    MachineProfile profile;
    RegFileProblem problem;
    // A byte-order mark, and UTF-8 beyond ASCII in the profile and in its export's strings.
    const std::string utf8 = Write("u.toml", "\xEF\xBB\xBF" "description = \"R\xC3\xA9seau \xE2\x82\xAC \xF0\x9F\x96\xA7\"\n"
                                             "[registry]\nexport = '''\nREGEDIT4\n[HKLM\\K]\n\"Title\"=\"\xC3\xA9\"\n'''\n");
    ASSERT_TRUE(LoadMachineProfile(utf8, &profile, &problem)) << problem.Describe();
    EXPECT_EQ(profile.description, "R\xC3\xA9seau \xE2\x82\xAC \xF0\x9F\x96\xA7");
    EXPECT_EQ(profile.registry.back().data, (Bytes{0xC3, 0xA9, 0}));
    EXPECT_EQ(profile.registry.back().line, 6);

    // Characters the TOML library's own check mishandles (U+00A1 to U+0499, U+2D6E to U+3167, U+FB06 to
    // U+FEFE), where it looks at them: after a line-ending backslash, in an error, in a quoted key.
    ASSERT_TRUE(ParseMachineProfile("description = \"\"\"\\\n  \xC3\xA9\xE3\x80\x81\xEF\xB9\x90 \\\n\xC3\xA9\"\"\"\n", "m.toml",
                                    &profile, &problem))
        << problem.Describe();
    // The three characters U+00E9, U+3001 and U+FE50 are one from each of the ranges named above.
    // A backslash at a line's end removes the line end and the blanks that follow it, while the
    // blank before the second backslash stays, which gives the single space in the result.
    EXPECT_EQ(profile.description, "\xC3\xA9\xE3\x80\x81\xEF\xB9\x90 \xC3\xA9");
    EXPECT_FALSE(ParseMachineProfile("\"caf\xC3\xA9\" = 1\n", "m.toml", &profile, &problem));
    EXPECT_EQ(problem.Describe(), "m.toml:1: unknown setting 'caf\xC3\xA9'");
    EXPECT_FALSE(ParseMachineProfile("description = \"\\\xC3\xA9\"\n", "m.toml", &profile, &problem));
    // The character after the backslash must appear in the message whole, with both its bytes and
    // not as a lone first byte.
    EXPECT_NE(problem.what.find("\xC3\xA9"), std::string::npos) << problem.Describe();
    // Here the text itself is plain ASCII: the character is written as an escape and comes into
    // being when the string is parsed. A check of the file's bytes cannot find it, so the refusal
    // names the setting that holds it.
    EXPECT_FALSE(ParseMachineProfile("description = \"\\uE000\"\n", "m.toml", &profile, &problem));
    EXPECT_EQ(problem.Describe(), "m.toml:1: description holds the escape of U+E000, which a machine profile cannot take");

    // Malformed UTF-8, refused on its line before the TOML library sees it.
    struct Case {
        const char* name;
        std::string text;
        int line;
        const char* what;
    };
    // The malformed forms are each reported by their first byte: C0 AF spells a slash in two
    // bytes, ED A0 80 is the surrogate U+D800 and F4 90 80 80 is U+110000, the first value past
    // the limit. Correct UTF-8 is refused too when it stands outside strings and comments. In the
    // four-quote case the first quote belongs to the string and the next three close it. The
    // UTF-16 text gives its length because it contains NULs.
    for (const Case& c : {
             Case{"a lone continuation byte", "# ok\n# \x80\n", 2, "byte 0x80 is not UTF-8"},
             Case{"an overlong form", "# ok\n\n# \xC0\xAF\n", 3, "byte 0xC0 is not UTF-8"},
             Case{"a surrogate", "description = \"\xED\xA0\x80\"\n", 1, "byte 0xED is not UTF-8"},
             Case{"beyond U+10FFFF", "# \xF4\x90\x80\x80\n", 1, "byte 0xF4 is not UTF-8"},
             Case{"cut short at the end", "# \xE2\x82", 1, "byte 0xE2 is not UTF-8"},
             Case{"beyond ASCII in a bare key", "# caf\xC3\xA9\ndescription = 'caf\xC3\xA9'\ncaf\xC3\xA9 = 1\n", 3,
                  "text beyond ASCII can stand only in strings and comments (a key beyond ASCII goes in quotes)"},
             Case{"beyond ASCII after an unclosed string", "description = \"x\n\xC3\xA9 = 1\n", 2,
                  "text beyond ASCII can stand only in strings"},
             Case{"beyond ASCII after a string's closing marks", "description = \"\"\"\nx\\\n\"\"\"\"\xC3\xA9\n", 3,
                  "text beyond ASCII can stand only in strings"},
             Case{"UTF-16", std::string("\xFF\xFE#\0\n\0", 6), 1, "the machine profile is UTF-16 text: save it as UTF-8"},
             Case{"a control character", "# \x1B[1m\n", 1, "no control characters (found byte 0x1B)"},
         }) {
        EXPECT_FALSE(ParseMachineProfile(c.text, "m.toml", &profile, &problem)) << c.name;
        EXPECT_EQ(problem.line, c.line) << c.name << ": " << problem.Describe();
        EXPECT_NE(problem.what.find(c.what), std::string::npos) << c.name << ": " << problem.Describe();
    }

    // The registry editor's own export: UTF-16 little-endian with its byte-order mark, CRLF line ends.
    const auto utf16 = [](const std::string& text) {
        std::string units = "\xFF\xFE";
        for (char c : text) {
            // The input uses the byte 0x01 as a placeholder, because the character itself would be
            // two bytes in UTF-8 and come out as two units. A zero high byte is added throughout,
            // so this works for characters below U+0100.
            units += c == '\x01' ? '\xE9' : c;  // U+00E9 in one unit
            units += '\0';
        }
        return units;
    };
    const std::string v5Text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Orv]\r\n"
                               "\"Title\"=\"R\x01seau\"\r\n";
    Write("v5.reg", utf16(v5Text));
    const std::string v5 = Write("v5.toml", "[registry]\nfile = \"v5.reg\"\n");
    ASSERT_TRUE(LoadMachineProfile(v5, &profile, &problem)) << problem.Describe();
    ASSERT_EQ(profile.registry.size(), 2u);
    // The data read from UTF-16 is stored as UTF-8: the unit 00E9 has become C3 A9, and the
    // closing NUL is one byte. The same string in a UTF-8 export would give the same bytes.
    EXPECT_EQ(profile.registry[1].data, (Bytes{'R', 0xC3, 0xA9, 's', 'e', 'a', 'u', 0}));
    Write("v5.reg", utf16(v5Text + "\"Bad\"=dword:q\r\n"));
    EXPECT_FALSE(LoadMachineProfile(v5, &profile, &problem));
    EXPECT_EQ(problem.Describe(), directory + "/v5.reg:5: 'q' is not a hex digit in 'dword:q'");

    // A binary file named as the export: its bytes are shown escaped, never raw.
    Write("binary.reg", std::string("\x7F" "ELF\x01\x01\x01\0\0\0\0\0\0\0\0\0\x02\0\x03\0\n", 22));
    // The NULs of the file just written are kept by the length given to the string, as a plain
    // literal would end at its first NUL. They are what the reader reports, ahead of any complaint
    // about a missing header.
    const std::string binary = Write("b.toml", "[registry]\nfile = \"binary.reg\"\n");
    EXPECT_FALSE(LoadMachineProfile(binary, &profile, &problem));
    EXPECT_EQ(problem.Describe(), directory + "/binary.reg:1: the export holds NUL bytes: it is UTF-16 without its "
                                              "byte-order mark, or no text at all; save it as UTF-8, or as UTF-16 with "
                                              "its byte-order mark");
    // Without NULs the file gets as far as the header check, which quotes what it found. Printable
    // letters such as ELF stay readable, and the other bytes appear as \x escapes, so the message
    // remains one line of plain ASCII.
    Write("binary.reg", std::string("\x7F" "ELF\x01\x01\x01\xFF\xC3\n", 10));
    EXPECT_FALSE(LoadMachineProfile(binary, &profile, &problem));
    EXPECT_EQ(problem.what, "expected the header REGEDIT4 or Windows Registry Editor Version 5.00, found "
                            "'\\x7FELF\\x01\\x01\\x01\\xFF\\xC3'");
}

TEST_F(ProfileTest, AnAbsoluteSideFileIsUsedAsItIs) {
    const std::string side = Write("side.reg", "REGEDIT4\n[HKLM\\Software\\Orv]\n");
    // The profile goes into a different folder than the side file. If the absolute path were
    // joined to the profile's folder or cut to its last part, the file would not be found. Write
    // is not used for the profile, as it puts files in the fixture's own folder.
    const TemporaryFolder other;
    ASSERT_FALSE(other.path.empty());
    const std::string profilePath = other.File("m.toml");
    std::ofstream(profilePath) << "[registry]\nfile = \"" << side << "\"\n";
    MachineProfile profile;
    RegFileProblem problem;
    EXPECT_TRUE(LoadMachineProfile(profilePath, &profile, &problem)) << problem.Describe();
    ASSERT_EQ(profile.registry.size(), 1u);
    EXPECT_EQ(profile.registry[0].key, "Software\\Orv");
}

}  // namespace

// What a program that writes a real registry saves first: every write ApplyMachineProfile makes must lie in
// what RegistryChangesOf names, or the write goes unsaved and the registry loses what it replaced.
class WriteLog : public RegistryWriter {
public:
    // One write to the registry. The name is that of the value, and stays empty for writes that
    // concern a key as a whole. The data is not kept, because what has to be saved beforehand
    // depends on the place and not on the new content.
    struct Write {
        std::string what, key, name;
    };
    std::vector<Write> writes;
    void CreateKey(const std::string& key) override { writes.push_back({"create", key, ""}); }
    void SetValue(const std::string& key, const std::string& name, uint32_t, const Bytes&) override {
        writes.push_back({"set", key, name});
    }
    void DeleteValue(const std::string& key, const std::string& name) override { writes.push_back({"delete value", key, name}); }
    void DeleteTree(const std::string& key) override { writes.push_back({"delete tree", key, ""}); }
    // The number of processors is recorded as a write to one key below PROCESSORS_KEY. Covers
    // accepts such a write for a TREE change alone, so a change that saves a single value or key
    // there would not pass.
    void SetProcessorCount(int) override { writes.push_back({"processors", PROCESSORS_KEY + "\\0", ""}); }
};

// Tells whether saving this change beforehand would preserve what the write replaces. A tree
// covers any write at or below its key. The deletion of a tree can be covered by nothing less,
// since it may take values and keys with it that no other change names. Names are compared without
// regard to case, as the registry does.
bool Covers(const RegistryChange& change, const WriteLog::Write& write) {
    switch (change.kind) {
    case RegistryChange::TREE:
        return RegistryKeyAtOrBelow(write.key, change.key);
    case RegistryChange::VALUE:
        return (write.what == "set" || write.what == "delete value") && SameNameIgnoringCase(write.key, change.key) &&
               SameNameIgnoringCase(write.name, change.name);
    case RegistryChange::KEY:
        // A KEY change covers the creation of that one key. A value set in the new key needs a
        // change of its own.
        return write.what == "create" && SameNameIgnoringCase(write.key, change.key);
    }
    return false;
}

TEST(ProfileRegistry, EveryWriteOfAProfileIsAmongTheChangesSavedFirst) {
    // The examples are found from this source file's own path: all before the last "/tests/" is
    // taken as the root, so /src/tests/unit/machine/profile_test.cpp leads to
    // /src/examples/machines/. Searching from the end keeps this right when the sources lie below
    // another folder called tests. The path the compiler was given must still be valid where the
    // test runs.
    const std::string examples = std::string(__FILE__).substr(0, std::string(__FILE__).rfind("/tests/")) + "/examples/machines/";
    for (const char* name : {"showcase", "isa-desktop", "eisa-server", "eisa-tower", "isapnp-desktop",
                             "microchannel-workstation", "pccard-notebook", "pci-server"}) {
        MachineProfile profile;
        RegFileProblem problem;
        ASSERT_TRUE(LoadMachineProfile(examples + name + ".toml", &profile, &problem)) << problem.Describe();
        // An export that deletes a value and a key of its own, and creates one.
        profile.registry.push_back({RegOperation::DELETE_VALUE, "Software\\Orvell\\Kept", "Old", 0, {}, 0});
        // Deleting a whole key is the operation that can lose the most, and must be met by a TREE
        // change at this key or above it.
        profile.registry.push_back({RegOperation::DELETE_KEY, "Software\\Orvell\\Gone", "", 0, {}, 0});
        profile.registry.push_back({RegOperation::CREATE_KEY, "Software\\Orvell\\New\\Deeper", "", 0, {}, 0});
        WriteLog log;
        ApplyMachineProfile(profile, log);
        // Must be taken from the same profile as the writes, with the added operations already in
        // it. A change list made before they were pushed would lack them.
        const std::vector<RegistryChange> changes = RegistryChangesOf(profile);
        // Three operations were added by hand, so more than three writes show that the example
        // itself contributed some. With an empty log the loop below would pass without checking
        // anything.
        ASSERT_GT(log.writes.size(), 3u) << name;
        // The check goes one way: each write needs a change that covers it, but a change no write
        // needs is not reported. Saving too much loses nothing.
        for (const WriteLog::Write& write : log.writes)
            EXPECT_TRUE(std::any_of(changes.begin(), changes.end(), [&](const RegistryChange& c) { return Covers(c, write); }))
                << name << ": " << write.what << " " << write.key << " " << write.name << " is saved by no change";
    }
}
