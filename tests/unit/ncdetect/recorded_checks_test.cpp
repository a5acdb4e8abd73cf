// Checks of typed-in configurations carried by a recording: `--verify ... --record` keeps the order as typed and
// what the library answered, the replay makes the check again with the machine and gives the same answers, an
// answer that differs from the recorded one is a departure, a run of a detection and several checks replays
// in the order it ran, and --compare tells two builds apart by their checks' answers.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "detect/orvncdet.h"
#include "explain/agreement.h"
#include "machine/profile.h"
#include "machine/recording_text.h"
#include "ncdetect/compare.h"
#include "ncdetect/run_recording.h"
#include "ncdetect/run.h"
#include "testkit/ncdetect_run.h"
#include "testkit/temporary_folder.h"

namespace {

const std::string ISA_DESKTOP = std::string(EXAMPLE_MACHINES_DIR) + "/isa-desktop.toml";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The verification a JSON document holds of one check, without what names the machine's file.
Json VerifyPart(const Json& check) {
    Json part = check;
    for (const char* other : {"schemaVersion", "machine", "library", "order", "recorded", "departures", "leftRecording", "unrecorded",
                              "refused", "queryResult", "adapterConfiguration", "explanation"})
        part.erase(other);
    return part;
}

// A check recorded with `--verify ... --record` and replayed: the recording holds the order as typed, and the
// replay answers as the recorded run did, without departing from it.
TEST(RecordedChecks, ACheckRecordedReplaysWithTheSameAnswers) {
    struct Case {
        const char* what;
        std::vector<std::string> order;  // --verify TYPE --bus BUS NAME=VALUE...
        const char* table;               // what the recording's [[check]] holds, in part
        int status;
    };
    const Case cases[] = {
        {"the ATE's jumpers, names in small letters", {"MSORVMPATE", "--bus", "isa:0", "iolocation=0x1A20", "DMACHANNEL=06", "INTERRUPTNUMBER=3"},
         "type = \"MSORVMPATE\"\ninterface = \"Isa\"\nvalues = [\"iolocation=0x1A20\", \"DMACHANNEL=06\", \"INTERRUPTNUMBER=3\"]\n"
         "create_result = 0x0\nverify_result = 0x0\nquery_result = 0x0\n",
         0},
        // 0X is no hexadecimal prefix: the library reads 0 and refuses the place.
        {"a capital X", {"MSORVMPATE", "--bus", "Isa:0", "IOLOCATION=0X1A20", "DMACHANNEL=6", "INTERRUPTNUMBER=3"},
         "values = [\"IOLOCATION=0X1A20\", \"DMACHANNEL=6\", \"INTERRUPTNUMBER=3\"]\ncreate_result = 0x0\nverify_result = 0xd\n", 1},
        {"a value that is no number", {"1200", "--bus", "Isa:0", "IOLOCATION=0x1a20", "DMACHANNEL=6", "INTERRUPTNUMBER=12abc"},
         "type = \"1200\"\ninterface = \"Isa\"\nvalues = [\"IOLOCATION=0x1a20\", \"DMACHANNEL=6\", \"INTERRUPTNUMBER=12abc\"]\n"
         "create_result = 0x0\nverify_result = 0xd\n",
         1},
        {"a port no board answers at", {"MSORVMPISA", "--bus", "Isa:0", "IOLOCATION=0x3a20", "INTERRUPTNUMBER=5", "MULTIPROCESSOR=1"},
         "values = [\"IOLOCATION=0x3a20\", \"INTERRUPTNUMBER=5\", \"MULTIPROCESSOR=1\"]\ncreate_result = 0x0\nverify_result = 0x", 1},
        {"a bus the machine lacks", {"MSORVMPATE", "--bus", "Eisa:7", "IOLOCATION=0x1a20", "DMACHANNEL=6", "INTERRUPTNUMBER=3"},
         "interface = \"Eisa\"\nbus = 7\n", -1},
        {"a type of another family on the bus", {"MSORVMPPCI", "--bus", "Isa:0", "SLOTNUMBER=3"}, "type = \"MSORVMPPCI\"\ninterface = \"Isa\"\n", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProfileFile recording("");
        std::vector<std::string> args{"--machine", ISA_DESKTOP, "--json", "--record", recording.path, "--verify"};
        args.insert(args.end(), c.order.begin(), c.order.end());
        const ToolRun live = RunTool(args);
        if (c.status >= 0) {
            EXPECT_EQ(live.status, c.status) << live.err << live.out.substr(0, 400);
        }
        ASSERT_LE(live.status, 1) << live.err;
        const std::string text = ReadFile(recording.path);
        EXPECT_NE(text.find("\n[[check]]\n"), std::string::npos) << text;
        EXPECT_NE(text.find(c.table), std::string::npos) << text.substr(text.find("[[check]]"));
        EXPECT_NE(text.find("\ndetection = false\n"), std::string::npos);

        const ToolRun replayed = RunTool({"--machine", recording.path, "--json", "--explain"});
        EXPECT_EQ(replayed.status, live.status) << replayed.err;
        const JsonRead doc = replayed.Doc();
        ASSERT_TRUE(HasEntry(doc, "checks", 0));
        EXPECT_EQ(doc["checks"].json().size(), 1u);
        const Json check = doc["checks"][0].json();
        EXPECT_EQ(check["departures"], Json::array()) << check.dump(1);
        EXPECT_TRUE(check["leftRecording"].is_null()) << check["leftRecording"].dump();
        EXPECT_EQ(check["unrecorded"], Json::array()) << check["unrecorded"].dump();
        EXPECT_EQ(VerifyPart(check), VerifyPart(live.Doc().json())) << check.dump(1);
        EXPECT_EQ(check["order"]["values"].get<std::vector<std::string>>(),
                  std::vector<std::string>(c.order.begin() + 3, c.order.end()));
        EXPECT_TRUE(check["explanation"].is_object());
        // Its text report gives the check as --verify gives it.
        const ToolRun words = RunTool({"--machine", recording.path});
        const std::string verdict = live.status == 0 ? "  accepted: " : "  refused: ";
        EXPECT_NE(words.out.find(verdict), std::string::npos) << words.out;
        EXPECT_EQ(words.out.find("Answered otherwise than recorded"), std::string::npos) << words.out;
    }
}

// A recording whose check answers were changed by hand, as a build that answers otherwise would give them: the
// replay names each answer that differs, and ends with the status of a replay that left its recording.
TEST(RecordedChecks, AnAnswerOtherThanRecordedIsADeparture) {
    const ProfileFile recording("");
    ASSERT_EQ(RunTool({"--machine", ISA_DESKTOP, "--record", recording.path, "--verify", "MSORVMPATE", "--bus", "Isa:0",
                       "IOLOCATION=0x1a20", "DMACHANNEL=6", "INTERRUPTNUMBER=3"})
                  .status,
              0);
    const std::string text = ReadFile(recording.path);
    struct Case {
        const char* from;
        const char* to;
        const char* departure;
    };
    const Case cases[] = {
        {"verify_result = 0x0\n", "verify_result = 0xd\n",
         "NcDetectVerifyCfg answered 0 NO_ERROR, where the recorded run was answered 13 ERROR_INVALID_DATA"},
        {"create_result = 0x0\nverify_result = 0x0\nquery_result = 0x0\n"
         "configuration = \"IOLOCATION 0x1a20 DMACHANNEL 0x6 INTERRUPTNUMBER 0x3 MULTIPROCESSOR 0x0\"\n",
         "create_result = 0x2\n",
         "NcDetectCreateHandle answered 0 NO_ERROR, where the recorded run was answered 2 "},
        {"INTERRUPTNUMBER 0x3", "INTERRUPTNUMBER 0x4", "NcDetectQueryCfg gave IOLOCATION 0x1a20 DMACHANNEL 0x6 INTERRUPTNUMBER 0x3"},
        {"type = \"MSORVMPATE\"", "type = \"MSORVMPXYZ\"", "the check could not be made: --verify MSORVMPXYZ: no such adapter type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        std::string changed = text;
        const size_t at = changed.find(c.from, changed.find("[[check]]"));
        ASSERT_NE(at, std::string::npos) << changed.substr(changed.find("[[check]]"));
        changed.replace(at, std::string(c.from).size(), c.to);
        const ProfileFile edited(changed);
        const ToolRun replayed = RunTool({"--machine", edited.path, "--json"});
        EXPECT_EQ(replayed.status, EXIT_LEFT_RECORDING) << replayed.err;
        const JsonRead doc = replayed.Doc();
        ASSERT_TRUE(HasEntry(doc, "checks", 0));
        const std::string departures = doc["checks"][0]["departures"].dump();
        EXPECT_NE(departures.find(c.departure), std::string::npos) << departures;
        const ToolRun words = RunTool({"--machine", edited.path});
        EXPECT_NE(words.out.find("\nAnswered otherwise than recorded\n  " + std::string(c.departure).substr(0, 20)), std::string::npos)
            << words.out;
    }
}

// One run of the whole detection and then several checks, one of them refused, recorded and replayed: the replay
// makes the detection and the checks in the order they ran, answered from the one recording, and a recording of
// the replay is the recording.
TEST(RecordedChecks, ADetectionAndSeveralChecksReplayInTheOrderTheyRan) {
    MachineProfile profile;
    RegFileProblem problem;
    ASSERT_TRUE(LoadMachineProfile(ISA_DESKTOP, &profile, &problem)) << problem.Describe();
    RunOrder order;
    order.profile = &profile;
    order.label = ISA_DESKTOP;
    order.watch = order.fillRecordingHeader = order.readVersion = true;
    order.checks = {VerifyRequest{"MSORVMPATE", BUS_ID{1, 0}, {"IOLOCATION=0x1A20", "DMACHANNEL=06", "INTERRUPTNUMBER=3"}},
                    VerifyRequest{"MSORVMPATE", BUS_ID{1, 0}, {"IOLOCATION=0x1a20", "DMACHANNEL=6", "INTERRUPTNUMBER=9"}},
                    VerifyRequest{"1300", BUS_ID{1, 0}, {"IOLOCATION=0x2A20", "INTERRUPTNUMBER=0x0b"}}};
    std::string text;
    int status = -1;
    {
        HostPlatform platform;
        ASSERT_EQ(platform.Load(""), "");
        const SetupRun run = RunSetup(platform, order);
        ASSERT_FALSE(run.refused) << run.refused->message;
        ASSERT_TRUE(run.detection);
        ASSERT_EQ(run.checks.size(), 3u);
        EXPECT_TRUE(run.checks[0].verification.Accepted());
        EXPECT_FALSE(run.checks[1].verification.Accepted());
        status = run.Status();
        text = RecordingText(RecordingOfRun(run, nullptr));
    }
    EXPECT_EQ(text.find("detection = false"), std::string::npos);
    size_t tables = 0;
    for (size_t at = text.find("\n[[check]]\n"); at != std::string::npos; at = text.find("\n[[check]]\n", at + 1)) ++tables;
    EXPECT_EQ(tables, 3u);
    const ProfileFile recording(text);
    const ToolRun replayed = RunTool({"--machine", recording.path, "--json"});
    EXPECT_EQ(replayed.status, status) << replayed.err;
    const JsonRead doc = replayed.Doc();
    EXPECT_TRUE(HasEntry(doc, "adapters", 0));
    ASSERT_TRUE(HasEntry(doc, "checks", 2));
    const bool accepted[] = {true, false};
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(doc["checks"][k]["departures"].json(), Json::array());
        if (k < 2) {
            EXPECT_EQ(doc["checks"][k]["verify"]["accepted"].json(), accepted[k]);
        }
    }
    EXPECT_FALSE(doc.json().contains("leftRecording"));
    // The same with the text report: the detection, then each check.
    const ToolRun words = RunTool({"--machine", recording.path});
    EXPECT_NE(words.out.find("\nRecorded check 3 of 3: --verify 1300 --bus Isa:0 IOLOCATION=0x2A20 INTERRUPTNUMBER=0x0b\n"), std::string::npos)
        << words.out;
    // Each replayed check's story tells what the library answered to it, read from that check's own calls.
    {
        MachineProfile recorded;
        ASSERT_TRUE(LoadMachineProfile(recording.path, &recorded, &problem)) << problem.Describe();
        RunOrder replay;
        replay.profile = &recorded;
        replay.label = recording.path;
        replay.watch = replay.explain = true;
        HostPlatform platform;
        ASSERT_EQ(platform.Load(""), "");
        const SetupRun run = RunSetup(platform, replay);
        ASSERT_EQ(run.checks.size(), 3u);
        for (const CheckRun& check : run.checks)
            EXPECT_EQ(VerificationDisagreement(check.verification, check.story), "") << check.request.values.front();
        // The ATE's two checks tested its place; the third is refused for the DMACHANNEL it lacks, untested.
        for (size_t k = 0; k < 2; ++k) {
            ASSERT_TRUE(run.checks[k].story.test) << k;
            EXPECT_EQ(run.checks[k].story.test->place, "0x1a20");
        }
        EXPECT_FALSE(run.checks[2].story.test);
        EXPECT_NE(run.checks[2].story.reasons.size(), 0u);
    }
    const ProfileFile again("");
    RunTool({"--machine", recording.path, "--record", again.path});
    const auto body = [](const std::string& t) { return t.substr(t.find("hardware_calls")); };
    EXPECT_EQ(body(ReadFile(again.path)), body(text));
}

// A [[check]] written wrong by hand is named with its file, line and problem.
TEST(RecordedChecks, BadChecksNameFileLineAndProblem) {
    const std::string head = "[recording]\nmade = \"now\"\n";
    const std::string good = "type = \"MSORVMPATE\"\ninterface = \"Isa\"\nvalues = [\"IOLOCATION=0x1a20\"]\n";
    struct Case {
        std::string text;
        int line;
        const char* what;
    };
    const Case cases[] = {
        {head + "[[check]]\n" + good, 3, "needs its type, interface, values and create_result"},
        {head + "[[check]]\n" + good + "create_result = 0x0\n", 3, "needs its verify_result"},
        {head + "[[check]]\n" + good + "create_result = 0x2\nverify_result = 0x0\n", 8, "has no verify_result"},
        {head + "[[check]]\ntype = \"MSORVMPATE\"\ninterface = \"Isa\"\nvalues = [\"0x1a20\"]\ncreate_result = 0x2\n", 6,
         "'0x1a20' is not NAME=VALUE"},
        {head + "[[check]]\n" + good + "create_result = 0x2\nsaid = 1\n", 8, "unknown check setting 'said'"},
        {head + "[[check]]\ntype = \"MSORVMPATE\"\ninterface = 259\nvalues = []\ncreate_result = 0x2\n", 5,
         "Isa, Eisa, MicroChannel or PCIBus"},
        {head + "[[check]]\n" + good + "create_result = -1\n", 7, "check create_result must be a whole number"},
        {head + "[[check]]\n" + good + "create_result = 0x0\nverify_result = 0x0\nconfiguration = \"IOLOCATION 0x1a20\"\n", 9,
         "needs query_result = 0x0"},
        {"[[check]]\n" + good + "create_result = 0x2\n", 1, "stands only in a recording"},
        {"[recording]\ndetection = false\n", 1, "it has no [[check]]"},
        {"[recording]\ndetection = 0\n", 2, "recording detection must be true or false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MachineProfile profile;
        RegFileProblem problem;
        ASSERT_FALSE(ParseMachineProfile(c.text, "checks.rec.toml", &profile, &problem));
        EXPECT_EQ(problem.file, "checks.rec.toml");
        EXPECT_EQ(problem.line, c.line) << problem.what;
        EXPECT_NE(problem.what.find(c.what), std::string::npos) << problem.what;
    }
}

// The page pictures a detection: a recording of checks alone is refused with --html before the page is opened.
TEST(RecordedChecks, APageOfChecksAloneIsRefusedBeforeAnythingIsWritten) {
    const ProfileFile recording("");
    RunTool({"--machine", ISA_DESKTOP, "--record", recording.path, "--verify", "MSORVMPATE", "--bus", "Isa:0", "IOLOCATION=0x1a20"});
    const TemporaryFolder folder;
    const std::string page = folder.File("checks.html");
    const ToolRun run = RunTool({"--machine", recording.path, "--html", page});
    EXPECT_EQ(run.status, EXIT_USAGE);
    EXPECT_NE(run.err.find("the recording holds checks alone, and --html pictures a detection"), std::string::npos) << run.err;
    EXPECT_NE(access(page.c_str(), F_OK), 0) << "the page was opened";
}

// A check typed with bytes that are not UTF-8 cannot stand in a recording: --record says so and writes nothing
// that reads back otherwise.
TEST(RecordedChecks, ACheckTypedInBytesNotUtf8IsNotRecorded) {
    const ProfileFile recording("");
    const ToolRun run = RunTool({"--machine", ISA_DESKTOP, "--record", recording.path, "--verify", "MSORVMPATE", "--bus", "Isa:0",
                                 "IOLOCATION=0x1a20\xFF"});
    EXPECT_EQ(run.status, EXIT_USAGE);
    EXPECT_NE(run.err.find("is not UTF-8"), std::string::npos) << run.err;
}

// "Library files" for --compare: variant.dll refuses every configuration the library accepts.
uint32_t NCDETECT_API RefusesEveryConfiguration(void* handle, const char16_t* configuration) {
    const uint32_t result = NcDetectVerifyCfg(handle, configuration);
    return result == NO_ERROR_RESULT ? 13 : result;
}

class CheckingBuilds : public FixturePlatform {
public:
    bool LoadsLibrary() const override { return true; }
    std::string Load(const std::string& dll) override {
        if (dll.find("variant") != std::string::npos) doctor = [](NCDETECT_EXPORTS& x) { x.VerifyCfg = RefusesEveryConfiguration; };
        return FixturePlatform::Load(dll);
    }
};

// Two builds on recordings of checks, with and without the detection: the same build gives the same, and a
// build that answers a check otherwise differs there, named by the check as it was typed.
TEST(RecordedChecks, CompareTellsBuildsApartByTheirChecksAnswers) {
    const ProfileFile checksAlone("");
    ASSERT_EQ(RunTool({"--machine", ISA_DESKTOP, "--record", checksAlone.path, "--verify", "MSORVMPATE", "--bus", "Isa:0",
                       "IOLOCATION=0x1a20", "DMACHANNEL=6", "INTERRUPTNUMBER=3"})
                  .status,
              0);
    const auto compare = [&](const std::string& b) {
        std::ostringstream out, err;
        const int status = RunCompare({"--compare", "OrvNcDet.dll", b, "--machine", checksAlone.path, "--json"},
                                      [] { return std::unique_ptr<ToolPlatform>(new CheckingBuilds); }, out, err);
        EXPECT_EQ(err.str(), "");
        return std::make_pair(status, JsonRead(Json::parse(out.str(), nullptr, false)));
    };
    const auto [same, sameDoc] = compare("OrvNcDet.dll");
    EXPECT_EQ(same, 0) << sameDoc.dump().substr(0, 2000);
    const auto [differs, doc] = compare("variant.dll");
    EXPECT_EQ(differs, 1) << doc.dump().substr(0, 2000);
    ASSERT_TRUE(HasEntry(doc["machines"][0], "differences", 0));
    const JsonRead difference = doc["machines"][0]["differences"][0];
    EXPECT_EQ(difference["where"].get<std::string>(),
              "1200 MSORVMPATE on Isa 0 at the check of IOLOCATION=0x1a20 DMACHANNEL=6 INTERRUPTNUMBER=3");
    EXPECT_NE(difference["answered"][0].get<std::string>().find("NcDetectVerifyCfg 0 NO_ERROR (accepted)"), std::string::npos)
        << difference.dump();
    EXPECT_NE(difference["answered"][1].get<std::string>().find("NcDetectVerifyCfg 13 ERROR_INVALID_DATA (refused)"), std::string::npos)
        << difference.dump();
}

}  // namespace
