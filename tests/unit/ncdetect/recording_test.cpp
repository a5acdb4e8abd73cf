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
#include "machine/recording_format.h"
#include "machine/profile.h"
#include "ncdetect/compare.h"
#include "testkit/ncdetect_run.h"

namespace {

std::vector<std::string> ExampleMachines() {
    std::vector<std::string> machines;
    if (DIR* dir = opendir(EXAMPLE_MACHINES_DIR)) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 5 && name.ends_with(".toml")) machines.push_back(std::string(EXAMPLE_MACHINES_DIR) + "/" + name);
        }
        closedir(dir);
    }
    std::sort(machines.begin(), machines.end());
    return machines;
}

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
    const ProfileFile recording("");
    std::vector<std::string> args{"--machine", machine, "--record", recording.path};
    args.insert(args.end(), options.begin(), options.end());
    const ToolRun run = RunTool(args);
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
    EXPECT_NE(recording.find("\"ServiceName\"=\"OrvRIdur1\""), std::string::npos) << recording;
    EXPECT_NE(recording.find("\"IoLocation\"=dword:00002a20"), std::string::npos) << recording;
    for (const char* never : {"hunter2", "Owner", "LicenceKey", "ABCD", "Private", "not for the lab", "[[board]]"})
        EXPECT_EQ(recording.find(never), std::string::npos) << never << " in\n" << recording;
}

// The machine's folders stay on it: the profile is named by its file name alone, not by the folder it is in.
TEST(RecordReplay, TheRecordingNamesTheProfileByItsFileNameAlone) {
    const ProfileFile machine("description = \"a desktop\"\n[[board]]\nkind = \"ATE\"\nbase = 0x1A20\nirq = 10\ndma = 5\n");
    const std::string name = machine.path.substr(machine.path.rfind('/') + 1);
    const std::string recording = Recording(machine.path);
    EXPECT_NE(recording.find("\nfrom = \"" + name + "\"\n"), std::string::npos) << recording;
    EXPECT_EQ(recording.find(machine.path.substr(0, machine.path.rfind('/'))), std::string::npos) << recording;
}

TEST(RecordReplay, AnEepromThatNeverAnswersStaysAFewLines) {
    const std::string recording = Recording(std::string(EXAMPLE_MACHINES_DIR) + "/isapnp-desktop.toml");
    MachineProfile profile;
    RegFileProblem problem;
    ASSERT_TRUE(ParseMachineProfile(recording, "isapnp.rec.toml", &profile, &problem)) << problem.Describe();
    // The port with the most calls is the silent EEPROM's control register.
    const auto most = std::max_element(profile.hardware.recorded.ports.begin(), profile.hardware.recorded.ports.end(),
                                       [](const RecordedPort& a, const RecordedPort& b) { return a.steps.Size() < b.steps.Size(); });
    ASSERT_NE(most, profile.hardware.recorded.ports.end());
    EXPECT_GT(most->steps.Size(), 30000u);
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
        {"isa-desktop", "port = 0x0A20\ncalls = [\"check 32 *6\"]", "port = 0x0A20\ncalls = [\"read 0x00 *6\"]",
         "it checked 32 ports from port 0x0a20 on Isa 0", "where the recorded run read it (answered 0x00) (its call 1 there)"},
        {"pci-server", "0x0: 5c 1d 01 00", "0x4: 5c 1d 01 00", "it read 64 bytes at 0x0 of PCI slot 4 on PCIBus 0",
         "where the recorded run read 64 bytes at 0x4 (its read 1 there)"},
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

TEST(RecordedCalls, BadEntriesNameFileLineAndProblem) {
    const std::string port = "[[recorded_port]]\ninterface = \"Isa\"\nport = 0x0A28\n";
    struct Case {
        std::string text;
        int line;
        const char* what;
    };
    const Case cases[] = {
        {port + "calls = [\"read 0x100\"]\n", 4, "read needs its byte: read 0x4f"},
        {port + "calls = [\"jump 3\"]\n", 4, "a port call is check, read or write, not 'jump'"},
        {port + "calls = [\"read 0xff *0\"]\n", 4, "'*' is followed by the number of times"},
        {port + "calls = [\"read 0xff *4000001\"]\n", 4, "'*' is followed by the number of times, 1 to 4,000,000"},
        {port + "calls = [\"(read 0xff, write 0x01) *2000000\", \"read 0xff\"]\n", 4, "more than 4,000,000 calls at one place"},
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
        const ToolRun run = RunMachine(c.text, {});
        EXPECT_EQ(run.status, EXIT_USAGE);
    }
}

// A port or slot cut out of a recording is absent hardware for it alone: the replay answers the others from
// the recording, and the report, its JSON and the explanation name the places so answered.
TEST(RecordReplay, APlaceCutOutIsAbsentHardwareForItAlone) {
    const std::string showcase = std::string(EXAMPLE_MACHINES_DIR) + "/showcase.toml";
    const Json whole = RunTool({"--machine", showcase, "--json"}).Doc().json();
    const std::string text = Recording(showcase);
    // The ATE at 0x1a20: every recorded port from 0x1A20 to 0x1A3F cut out.
    std::string cut;
    size_t removed = 0;
    for (size_t at = 0; at < text.size();) {
        size_t next = text.find("\n[[recorded_", at + 1);
        if (next == std::string::npos) next = text.size();
        const std::string entry = text.substr(at, next - at);
        const size_t port = entry.find("\nport = 0x");
        const uint32_t number = port == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(entry.substr(port + 8, 6), nullptr, 16));
        const bool ate = entry.starts_with("\n[[recorded_port]]\ninterface = \"Isa\"\nport = ") && number >= 0x1A20 && number <= 0x1A3F;
        if (ate) ++removed;
        else cut += entry;
        at = next;
    }
    ASSERT_EQ(removed, 8u);
    const ToolRun run = RunMachine(cut, {"--json", "--explain"});
    ASSERT_EQ(run.status, EXIT_FOUND) << run.err << run.out;
    const Json doc = run.Doc().json();
    EXPECT_FALSE(doc.contains("leftRecording"));
    EXPECT_EQ(doc["adapters"].size(), 13u);
    EXPECT_EQ(doc["cards"], 12);
    EXPECT_EQ(whole["adapters"].size(), 14u);
    for (const Json& a : doc["adapters"]) EXPECT_NE(a["option"], "MSORVMPATE") << a.dump();
    // The others are answered as recorded: every adapter but the ATE as the whole machine gives it.
    size_t kept = 0;
    for (const Json& a : whole["adapters"])
        if (a["option"] != "MSORVMPATE" && kept < doc["adapters"].size()) {
            EXPECT_EQ(doc["adapters"][kept++]["configuration"], a["configuration"]) << a.dump();
        }
    ASSERT_TRUE(doc.contains("unrecorded")) << run.out;
    ASSERT_FALSE(doc["unrecorded"].empty());
    for (const Json& u : doc["unrecorded"]) {
        EXPECT_GE(u["port"].get<uint32_t>(), 0x1A20u) << u.dump();
        EXPECT_LE(u["port"].get<uint32_t>(), 0x1A3Fu) << u.dump();
        EXPECT_TRUE(u["slot"].is_null());
        EXPECT_GT(u["call"].get<uint64_t>(), 0u);
        EXPECT_GT(u["calls"].get<uint64_t>(), 0u);
    }
    EXPECT_EQ(doc["unrecorded"][0]["where"], "port 0x1a20 on Isa 0");
    // The explanation marks the places answered so, and only those.
    size_t marked = 0;
    for (const Json& s : doc["explanation"]["searches"])
        for (const Json& p : s["places"])
            if (p["why"].get<std::string>().find("the recording holds nothing here") != std::string::npos) {
                ++marked;
                EXPECT_EQ(p["place"], "0x1a20") << p.dump();
            }
    EXPECT_GT(marked, 0u);
    const ToolRun textRun = RunMachine(cut, {});
    EXPECT_NE(textRun.out.find("\nNot in the recording\n  port 0x1a20 on Isa 0: the recording holds nothing for it; "), std::string::npos)
        << textRun.out;
    EXPECT_EQ(textRun.out.find("Left the recording"), std::string::npos);

    // A slot cut out is the same: the replay goes on past it.
    std::string pci = Recording(std::string(EXAMPLE_MACHINES_DIR) + "/pci-server.toml");
    const std::string slot = "bus = 0\nslot = 4\n";
    ASSERT_NE(pci.find(slot), std::string::npos);
    pci.replace(pci.find(slot), slot.size(), "bus = 7\nslot = 4\n");
    const Json cutSlot = RunMachine(pci, {"--json"}).Doc().json();
    EXPECT_FALSE(cutSlot.contains("leftRecording")) << cutSlot.dump();
    ASSERT_TRUE(cutSlot.contains("unrecorded"));
    EXPECT_EQ(cutSlot["unrecorded"][0]["where"], "PCI slot 4 on PCIBus 0");
    EXPECT_EQ(cutSlot["unrecorded"][0]["slot"], 4);
}

// A replay answers what its recording lacks as absent hardware and says so; recorded again, those answers are
// no hardware's: the second recording lacks the same places, and its replay names them as the first did.
TEST(RecordReplay, APlaceTheRecordingLacksStaysLackingRecordedAgain) {
    const std::string lacking =
        "description = \"one port recorded\"\nprocessors = 1\n\n"
        "[recording]\nmade = \"now\"\nhardware_calls = 6\n\n"
        "[[bus]]\ninterface = \"Isa\"\nnumber = 0\n\n"
        "[[recorded_port]]\ninterface = \"Isa\"\nport = 0x0A20\ncalls = [\"check 32 *6\"]\n";
    const ProfileFile first(lacking), second("");
    const ToolRun replayed = RunTool({"--machine", first.path, "--json", "--explain", "--record", second.path});
    ASSERT_LE(replayed.status, 1) << replayed.err;
    const Json doc = replayed.Doc().json();
    ASSERT_TRUE(doc.contains("unrecorded")) << replayed.out;
    ASSERT_GT(doc["unrecorded"].size(), 1u);
    const std::string text = ReadFile(second.path);
    // The one port the first recording held, and nothing the replay made up.
    const size_t port = text.find("\n[[recorded_port]]\ninterface = \"Isa\"\nport = 0x0A20\ncalls = [\"check 32 *6\"]\n");
    EXPECT_NE(port, std::string::npos) << text;
    EXPECT_EQ(text.find("[[recorded_port]]", port + 2), std::string::npos) << text;
    EXPECT_EQ(text.find("[[recorded_pci]]"), std::string::npos) << text;
    EXPECT_NE(text.find("hardware_calls = 6\n"), std::string::npos) << text;
    const ToolRun again = RunTool({"--machine", second.path, "--json", "--explain"});
    EXPECT_EQ(again.status, replayed.status) << again.err;
    Json againDoc = again.Doc().json(), firstDoc = doc;
    againDoc["machine"].erase("file");
    firstDoc["machine"].erase("file");
    EXPECT_EQ(againDoc["unrecorded"], firstDoc["unrecorded"]);
    EXPECT_EQ(againDoc, firstDoc);
}

// A machine whose hardware description records a bus of an interface type the platform has no name for is
// recorded with the type's number, whatever the record's 32 bits hold, and the recording reads back, replays
// as the machine ran and records again the same.
TEST(RecordReplay, ABusOfAnInterfaceTypeWithoutANameIsRecordedByItsNumber) {
    struct Case {
        const char* bytes;  // the bus record's interface type, as the export writes it
        const char* written;
    };
    const Case cases[] = {
        {"03,01,00,00", "259"},
        {"03,01,00,04", "67109123"},  // 0x04000103, above 16 bits
        {"ff,ff,ff,ff", "4294967295"},
        {"00,00,00,00", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const std::string profile =
            "description = \"a bus of an interface type without a name\"\n"
            "[registry]\nexport = '''\nREGEDIT4\n\n"
            "[HKEY_LOCAL_MACHINE\\HARDWARE\\Description\\System\\MultifunctionAdapter\\0]\n"
            "\"Identifier\"=\"MCA\"\n"
            "\"Configuration Data\"=hex(9):" + std::string(c.bytes) + ",05,00,00,00,01,00,01,00,00,00,00,00\n'''\n";
        const ProfileFile machine(profile);
        const ProfileFile recording(""), again("");
        const ToolRun recorded = RunTool({"--machine", machine.path, "--explain", "--record", recording.path});
        const std::string text = ReadFile(recording.path);
        EXPECT_NE(text.find("[[bus]]\ninterface = " + std::string(c.written) + "\nnumber = 5\n"), std::string::npos) << text;
        const ToolRun replayed = RunTool({"--machine", recording.path, "--explain", "--record", again.path});
        EXPECT_EQ(replayed.status, recorded.status) << replayed.err;
        EXPECT_EQ(AfterFirstLine(replayed.out), AfterFirstLine(recorded.out));
        const std::string textAgain = ReadFile(again.path);
        EXPECT_EQ(textAgain.substr(textAgain.find("\n[[bus]]")), text.substr(text.find("\n[[bus]]")));
    }
}

}  // namespace

namespace {

// The host's ncdetect has its library built in: two builds to compare are ncdetect.exe's to load.
TEST(CompareLibraries, TheHostToolRefusesWithAUsageError) {
    const ToolRun run = RunTool({"--compare", "A.dll", "B.dll", "--machine", EXAMPLE_MACHINES_DIR, "--json"});
    EXPECT_EQ(run.status, EXIT_USAGE);
    EXPECT_NE(run.err.find("--compare loads two library files"), std::string::npos) << run.err;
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

ToolRun Compare(const std::vector<std::string>& args) { return RunCompareWith<TwoBuilds>(args); }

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
