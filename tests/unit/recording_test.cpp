// ncdetect --record and the replay of a recording: the same library on its recording gives the same report and
// explanation, the recording holds only what the library read, and a replay that leaves its recording says
// where.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "detect/orvncdet.h"
#include "machine/hardware_recording.h"
#include "machine/profile.h"
#include "ncdetect/compare.h"
#include "tests/unit/ncdetect_run.h"

namespace {

// Gives an empty list when the directory can't be opened, so a caller that loops over it has to
// check the size first or it would pass without testing anything. The list is sorted because
// readdir promises no order, and a fixed order keeps the traces of failed runs comparable.
std::vector<std::string> ExampleMachines() {
    std::vector<std::string> machines;
    if (DIR* dir = opendir(EXAMPLE_MACHINES_DIR)) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // The size test drops a file named just ".toml", which is five characters long and
            // would otherwise pass ends_with.
            if (name.size() > 5 && name.ends_with(".toml")) machines.push_back(std::string(EXAMPLE_MACHINES_DIR) + "/" + name);
        }
        closedir(dir);
    }
    std::sort(machines.begin(), machines.end());
    return machines;
}

// A file that can't be opened reads as an empty string, with no error raised here. Binary mode
// keeps line endings as they were written, so two recordings compare byte for byte.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The report without its first line, which names the machine's file.
std::string AfterFirstLine(const std::string& text) { return text.substr(std::min(text.size(), text.find('\n') + 1)); }

// A recording of `machine` made with `options`, as text.
std::string Recording(const std::string& machine, const std::vector<std::string>& options = {}) {
    // Starts out empty because only its path matters: the tool is told to write there, and
    // ReadFile takes the text back from the same path.
    const ProfileFile recording("");
    std::vector<std::string> args{"--machine", machine, "--record", recording.path};
    args.insert(args.end(), options.begin(), options.end());
    const ToolRun run = RunTool(args);
    // Statuses 0 and 1 both count as a completed run here. This is EXPECT rather than ASSERT
    // because a fatal gtest assertion can't be used in a function that returns a value; a failed
    // run is reported and the caller still gets whatever text the file holds.
    EXPECT_LE(run.status, 1) << run.err;
    return ReadFile(recording.path);
}

TEST(RecordReplay, EveryExampleMachineGivesTheSameReportAndExplanationReplayed) {
    const std::vector<std::string> machines = ExampleMachines();
    ASSERT_GE(machines.size(), 8u);
    for (const std::string& machine : machines) {
        SCOPED_TRACE(machine);
        const ProfileFile recording("");
        const ToolRun recorded = RunTool({"--machine", machine, "--explain", "--record", recording.path});
        const ToolRun replayed = RunTool({"--machine", recording.path, "--explain"});
        EXPECT_EQ(replayed.status, recorded.status) << replayed.err;
        EXPECT_EQ(AfterFirstLine(replayed.out), AfterFirstLine(recorded.out));

        // The JSON explanation too, the machine's file aside; and a recording of the replay is the recording.
        const ProfileFile again("");
        const JsonRead first = RunTool({"--machine", machine, "--explain", "--json"}).Doc();
        const JsonRead second = RunTool({"--machine", recording.path, "--explain", "--json", "--record", again.path}).Doc();
        ASSERT_TRUE(first["machine"].is_object() && second["machine"].is_object());
        const auto withoutFile = [](const JsonRead& doc) {
            Json copy = doc.json();
            copy["machine"].erase("file");
            return copy;
        };
        EXPECT_EQ(withoutFile(second), withoutFile(first));
        const auto body = [](const std::string& text) { return text.substr(text.find("hardware_calls")); };
        EXPECT_EQ(body(ReadFile(again.path)), body(ReadFile(recording.path)));
    }
}

TEST(RecordReplay, TheRecordingHoldsOnlyWhatTheLibraryRead) {
    // A card whose driver is installed, with values the installed check never reads, and keys no search opens.
    const std::string profile =
        "description = \"a desktop\"\n"
        "[[board]]\nkind = \"ATE\"\nbase = 0x1A20\nirq = 10\ndma = 5\n"
        "[registry]\nexport = '''\nREGEDIT4\n\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards\\1]\n"
        "\"Manufacturer\"=\"Orvell\"\n\"ServiceName\"=\"OrvRIdur1\"\n\"Owner\"=\"J. Doe, password hunter2\"\n\n"
        "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\OrvRIdur1\\Parameters]\n"
        "\"IoLocation\"=dword:00002a20\n\"BusNumber\"=dword:00000000\n\"LicenceKey\"=\"ABCD-EFGH\"\n\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Private]\n\"Note\"=\"not for the lab\"\n'''\n";
    const ProfileFile machine(profile);
    const std::string recording = Recording(machine.path);
    // These two values must be there before the absences below mean anything: an empty recording
    // would satisfy each of those checks.
    EXPECT_NE(recording.find("\"ServiceName\"=\"OrvRIdur1\""), std::string::npos) << recording;
    EXPECT_NE(recording.find("\"IoLocation\"=dword:00002a20"), std::string::npos) << recording;
    // Covers unread values by name and by data, a key that is never opened, and the board table,
    // whose hardware appears in a recording as calls instead.
    for (const char* never : {"hunter2", "Owner", "LicenceKey", "ABCD", "Private", "not for the lab", "[[board]]"})
        EXPECT_EQ(recording.find(never), std::string::npos) << never << " in\n" << recording;
}

// The machine's folders stay on it: the profile is named by its file name alone (ProfileFile's are under /tmp).
TEST(RecordReplay, TheRecordingNamesTheProfileByItsFileNameAlone) {
    const ProfileFile machine("description = \"a desktop\"\n[[board]]\nkind = \"ATE\"\nbase = 0x1A20\nirq = 10\ndma = 5\n");
    const std::string name = machine.path.substr(machine.path.rfind('/') + 1);
    const std::string recording = Recording(machine.path);
    EXPECT_NE(recording.find("\nfrom = \"" + name + "\"\n"), std::string::npos) << recording;
    EXPECT_EQ(recording.find("/tmp"), std::string::npos) << recording;
}

TEST(RecordReplay, AnEepromThatNeverAnswersStaysAFewLines) {
    const std::string recording = Recording(std::string(EXAMPLE_MACHINES_DIR) + "/isapnp-desktop.toml");
    MachineProfile profile;
    RegFileProblem problem;
    // Parsing the text back expands the run-length entries, so the steps counted below are single
    // calls and not lines of the file.
    ASSERT_TRUE(ParseMachineProfile(recording, "isapnp.rec.toml", &profile, &problem)) << problem.Describe();
    // The port with the most calls is the silent EEPROM's control register.
    const auto most = std::max_element(profile.hardware.recorded.ports.begin(), profile.hardware.recorded.ports.end(),
                                       [](const RecordedPort& a, const RecordedPort& b) { return a.steps.size() < b.steps.size(); });
    // max_element returns end() for an empty list, so this has to hold before `most` is
    // dereferenced.
    ASSERT_NE(most, profile.hardware.recorded.ports.end());
    // Shows there really is a long poll to shorten; without it the small sizes checked next could
    // come from a port that was hardly used.
    EXPECT_GT(most->steps.size(), 30000u);
    EXPECT_LT(PortStepsText(most->steps).size(), 40u);
    EXPECT_LT(std::count(recording.begin(), recording.end(), '\n'), 1000);
}

// A recording cut or changed by hand: the replay names the first call off it, answers the rest as absent
// hardware and ends with its own status.
TEST(RecordReplay, LeavingTheRecordingNamesTheFirstCallOffIt) {
    struct Case {
        const char* machine;
        const char* from;  // in the recording's text
        const char* to;
        const char* did;
        const char* recorded;
    };
    const Case cases[] = {
        {"isa-desktop", "port = 0x0A21\ncalls = [\"write 0x00 *5\"]", "port = 0x0A21\ncalls = [\"write 0x00 *2\"]",
         "it wrote 0x00 to port 0x0a21 on Isa 0", "where the recorded run made no more than its 2 calls there"},
        {"isa-desktop", "port = 0x0A21\ncalls = [\"write 0x00 *5\"]", "port = 0x0A21\ncalls = [\"write 0x01 *5\"]",
         "it wrote 0x00 to port 0x0a21 on Isa 0", "where the recorded run wrote 0x01 there (its call 1 there)"},
        {"isa-desktop", "port = 0x0A21\n", "port = 0x0B21\n", "it wrote 0x00 to port 0x0a21 on Isa 0",
         "a port the recorded run never reached"},
        {"isa-desktop", "port = 0x0A20\ncalls = [\"check 32 *6\"]", "port = 0x0A20\ncalls = [\"read 0x00 *6\"]",
         "it checked 32 ports from port 0x0a20 on Isa 0", "where the recorded run read it (answered 0x00) (its call 1 there)"},
        {"pci-server", "bus = 0\nslot = 4\n", "bus = 7\nslot = 4\n", "of PCI slot 4 on PCIBus 0",
         "a slot the recorded run never read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.machine) + ": " + c.to);
        std::string text = Recording(std::string(EXAMPLE_MACHINES_DIR) + "/" + c.machine + ".toml");
        const size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, strlen(c.from), c.to);
        const ToolRun run = RunMachine(text, {"--json"});
        ASSERT_EQ(run.status, EXIT_LEFT_RECORDING) << run.err << run.out;
        const JsonRead left = run.Doc()["leftRecording"];
        EXPECT_EQ(left["did"].get<std::string>().find(c.did) != std::string::npos, true) << left.dump();
        EXPECT_EQ(left["recorded"], c.recorded) << left.dump();
        EXPECT_GT(left["call"].get<uint64_t>(), 0u);
        EXPECT_EQ(run.Doc()["status"], EXIT_LEFT_RECORDING);
        const ToolRun text_run = RunMachine(text, {});
        EXPECT_NE(text_run.out.find("\nLeft the recording\n  the library left the recording at call " + std::to_string(left["call"].get<uint64_t>()) + ", in "),
                  std::string::npos) << text_run.out;
    }
}

// The call the replay leaves at is the one the trace shows there, counted from the detection's first call.
TEST(RecordReplay, TheCallNamedIsTheOneTheLibraryMadeThere) {
    std::string text = Recording(std::string(EXAMPLE_MACHINES_DIR) + "/isa-desktop.toml");
    const std::string from = "port = 0x0A28\ncalls = [\"read 0x4f *9\"]";
    ASSERT_NE(text.find(from), std::string::npos);
    text.replace(text.find(from), from.size(), "port = 0x0A28\ncalls = [\"read 0x4f *3\"]");
    const JsonRead doc = RunMachine(text, {"--json", "--trace"}).Doc();
    const uint64_t call = doc["leftRecording"]["call"].get<uint64_t>();
    uint64_t seen = 0, reads = 0;
    for (const JsonRead& e : doc["trace"])
        for (const JsonRead& c : e["platformCalls"]) {
            ++seen;
            if (c.get<std::string>().starts_with("read port Isa 0 0x0a28:") && ++reads == 4) {
                EXPECT_EQ(seen, call) << c.dump();
                EXPECT_EQ(e["call"], doc["leftRecording"]["export"]);
                EXPECT_EQ(c, "read port Isa 0 0x0a28: 0xff");
            }
        }
    EXPECT_EQ(reads, 4u + 5u);  // the reads at 0x0a28 the library still made, answered 0xff
}

TEST(RecordedCalls, WrittenRunLengthAndReadBack) {
    // A step is the call, its value and its status. The value is the number of ports for a check
    // and the byte for a read or write, so 32 here is a count.
    const PortStep check{sim::HW_CHECK_PORTS, 32, 0}, inUse{sim::HW_CHECK_PORTS, 32, sim::HW_PORTS_IN_USE};
    const PortStep w3{sim::HW_WRITE_PORT, 3, 0}, w2{sim::HW_WRITE_PORT, 2, 0}, r3{sim::HW_READ_PORT, 3, 0};
    const PortStep ff{sim::HW_READ_PORT, 0xff, 0}, failed{sim::HW_READ_PORT, 0x5a, sim::HW_CALL_FAILED};
    struct Case {
        std::vector<PortStep> steps;
        std::vector<std::string> text;
    };
    // The fourth case folds a repeated sequence: write 3, read 3, read 3, write 2 occurs twice,
    // giving one group with *2, and the odd read stays outside it. Within the group the two equal
    // reads are written out singly.
    const Case cases[] = {
        {{check}, {"check 32"}},
        {{inUse, check, check}, {"check 32 in use", "check 32 *2"}},
        {std::vector<PortStep>(1000, ff), {"read 0xff *1000"}},
        {{w3, r3, r3, w2, w3, r3, r3, w2, ff}, {"(write 0x03, read 0x03, read 0x03, write 0x02) *2", "read 0xff"}},
        {{failed, w3}, {"read 0x5a failed 0xc0000001", "write 0x03"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PortStepsText(c.steps), c.text);
        // Filled by each entry in turn: the parser must append to it, or only the last entry's
        // steps would be left to compare.
        std::vector<PortStep> back;
        for (const std::string& entry : c.text) {
            std::string why;
            EXPECT_TRUE(ParsePortSteps(entry, &back, &why)) << entry << ": " << why;
        }
        EXPECT_EQ(back, c.steps);
    }
    // A step is offset, length, status and bytes. The failed read has no bytes to show its length,
    // so its text has to say "4 bytes"; for the other, the length follows from the four bytes
    // listed.
    const std::vector<PciStep> reads{{0, 4, 0, {0x5c, 0x1d, 0x01, 0x00}}, {0x2c, 4, sim::HW_CALL_FAILED, {}}};
    const std::vector<std::string> pciText{"0x0: 5c 1d 01 00", "0x2c, 4 bytes: failed 0xc0000001"};
    EXPECT_EQ(PciStepsText(reads), pciText);
    std::vector<PciStep> back;
    std::string why;
    for (const std::string& entry : pciText) EXPECT_TRUE(ParsePciSteps(entry, &back, &why)) << why;
    EXPECT_EQ(back, reads);
}

TEST(RecordedCalls, BadEntriesNameFileLineAndProblem) {
    const std::string port = "[[recorded_port]]\ninterface = \"Isa\"\nport = 0x0A28\n";
    struct Case {
        std::string text;
        int line;
        const char* what;
    };
    // The line expected is that of the faulty entry, not of its table: in the list spread over
    // several lines, `calls` is on 4 and "read 0x1ff" on 6. A duplicate port is reported at its
    // second table and points back to the first.
    const Case cases[] = {
        {port + "calls = [\"read 0x100\"]\n", 4, "read needs its byte: read 0x4f"},
        {port + "calls = [\"jump 3\"]\n", 4, "a port call is check, read or write, not 'jump'"},
        {port + "calls = [\"read 0xff *0\"]\n", 4, "'*' is followed by the number of times"},
        {port + "calls = [\"(read 0xff, write 0x01 *3\"]\n", 4, "a group opened with '(' closes with ')'"},
        {port + "calls = [\"check 32 in trouble\"]\n", 4, "expected nothing or failed 0xCODE after the call"},
        {port + "calls = [\n  \"read 0xff\",\n  \"read 0x1ff\",\n]\n", 6, "read needs its byte"},
        {port + "calls = [\"read 0xff\"]\n" + port + "calls = [\"read 0xff\"]\n", 5, "is recorded already on line 1"},
        {"[[recorded_port]]\nport = 0x0A28\n", 1, "a recorded port needs its port and its calls"},
        {"[[recorded_pci]]\nslot = 4\nreads = [\"0x00: 5c 1d 1\"]\n", 3, "the bytes of a PCI read are two hex digits each, not '1'"},
        {"[[recorded_pci]]\nslot = 40\nreads = []\n", 2, "recorded PCI slot must be a whole number from 0 to 31"},
        {"[recording]\nmade = 2026\n", 2, "recording made must be a string"},
        {"[recording]\nby = \"me\"\n", 2, "unknown recording setting 'by'"},
        {port + "calls = [\"read 0xff\"]\n[[board]]\nkind = \"AT\"\nbase = 0x0A20\n", 5,
         "a recording answers from its recorded calls: [[board]] describes hardware besides them"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MachineProfile profile;
        RegFileProblem problem;
        ASSERT_FALSE(ParseMachineProfile(c.text, "cut.rec.toml", &profile, &problem));
        EXPECT_EQ(problem.file, "cut.rec.toml");
        EXPECT_EQ(problem.line, c.line) << problem.Describe();
        EXPECT_NE(problem.what.find(c.what), std::string::npos) << problem.Describe();
        // The same text given to the tool must end as a usage error, which keeps a malformed
        // recording distinct from a replay that left a well-formed one.
        const ToolRun run = RunMachine(c.text, {});
        EXPECT_EQ(run.status, EXIT_USAGE);
    }
}

}  // namespace

namespace {

// The host's ncdetect has its library built in: two builds to compare are ncdetect.exe's to load.
TEST(CompareLibraries, TheHostToolRefusesWithAUsageError) {
    // The two library names are placeholders that the test never creates: the refusal expected is
    // about loading libraries at all, not about a file that wasn't found.
    const ToolRun run = RunTool({"--compare", "A.dll", "B.dll", "--machine", EXAMPLE_MACHINES_DIR, "--json"});
    EXPECT_EQ(run.status, EXIT_USAGE);
    EXPECT_NE(run.err.find("--compare loads two library files"), std::string::npos) << run.err;
    // With --json the refusal has to appear in the document as well as on the error stream, so a
    // caller reading only the JSON still learns of it.
    EXPECT_EQ(run.Doc()["error"]["kind"], "usage");
}

// A second build that never finds the AT: its search answers "nothing" without a platform call.
uint32_t NCDETECT_API AtNeverFound(int32_t type, uint32_t interfaceType, uint32_t busNumber, uint32_t first, uint32_t* token,
                                   uint32_t* confidence) {
    if (type == 1100) {
        *token = 0;
        *confidence = 0;
        return NO_ERROR_RESULT;
    }
    return NcDetectFirstNext(type, interfaceType, busNumber, first, token, confidence);
}

// The host's library played as two files to load: "B.dll" is the build above, any other the library itself.
class TwoBuilds : public FixturePlatform {
public:
    bool LoadsLibrary() const override { return true; }
    std::string Load(const std::string& dll) override {
        if (dll == "B.dll") doctor = [](NCDETECT_EXPORTS& x) { x.FirstNext = AtNeverFound; };
        return FixturePlatform::Load(dll);
    }
};

ToolRun Compare(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    ToolRun run;
    run.status = RunCompare(args, [] { return std::unique_ptr<ToolPlatform>(new TwoBuilds); }, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// A place counts where the two builds' findings or answers differ. B's search for the AT examines none of its
// four bases, so each differs; that B does not find the AT at 0x0a20 changes the words of every other ISA
// search's place there too (the board is no longer "the MSORVMPISA, which its own search finds"), but what those
// places read is the same: none of them counts.
TEST(CompareLibraries, ComparesFindingsAndAnswersNotWords) {
    const ProfileFile at("[[board]]\nkind = \"AT\"\nbase = 0x0A20\n");
    const ToolRun same = Compare({"--compare", "A.dll", "A.dll", "--machine", at.path});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_NE(same.out.find("same     " + at.path + ": 1 adapter found, exit status 0\n"), std::string::npos) << same.out;

    const ToolRun differs = Compare({"--compare", "A.dll", "B.dll", "--machine", at.path, "--json"});
    ASSERT_EQ(differs.status, 1) << differs.err;
    const Json doc = differs.Doc().json();
    ASSERT_TRUE(HasEntry(doc, "machines", 0));
    const Json& differences = doc["machines"][0]["differences"];
    ASSERT_EQ(differences.size(), 4u) << differences.dump(2);
    for (const Json& d : differences) EXPECT_EQ(d["type"], 1100) << d.dump();
    EXPECT_EQ(differences[0]["place"], "0x0a20");
    EXPECT_EQ(differences[0]["findings"][0]["finding"]["reason"], "found");
    EXPECT_TRUE(differences[0]["findings"][1].is_null()) << "B's search examined no place";
    // Each library named by its versions, as --version names them.
    const LibraryVersion version = HostPlatform().Version();
    for (const Json& v : doc["versions"]) {
        EXPECT_EQ(v["version"], version.file);
        EXPECT_EQ(v["forDriver"], version.product);
        EXPECT_EQ(v["text"].get<std::string>().rfind("OrvNcDet " + version.file + " (for OrvRIdur " + version.product + "), library id 0x", 0), 0u) << v;
    }
    const ToolRun text = Compare({"--compare", "A.dll", "B.dll", "--machine", at.path});
    EXPECT_NE(text.out.find("\nB: B.dll: OrvNcDet " + version.file + " (for OrvRIdur "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(": 4 differences (A 1 adapter found, exit status 0; B 0 adapters found, exit status 1)\n"), std::string::npos)
        << text.out;
}

}  // namespace
