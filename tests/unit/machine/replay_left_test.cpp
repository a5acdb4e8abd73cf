// What a replay tells once it has left its recording: the first call off the recording is the one named, and
// from there on every call is answered as absent hardware, so no later place is taken for one the recording
// holds nothing for and no later call is named instead.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "setup/detection.h"
#include "testkit/ncdetect_run.h"

namespace {

const std::string SOURCE_DIR = std::string(__FILE__).substr(0, std::string(__FILE__).rfind("/tests/"));

std::string Recording(const std::string& machine) {
    const ProfileFile recording("");
    const ToolRun run = RunTool({"--machine", machine, "--record", recording.path});
    EXPECT_LE(run.status, 1) << run.err;
    std::ifstream in(recording.path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Replace(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at == std::string::npos) return false;
    text.replace(at, from.size(), to);
    return true;
}

TEST(ReplayLeft, AfterTheFirstCallOffTheRecordingNothingElseIsNamed) {
    const std::string whole = Recording(SOURCE_DIR + "/examples/machines/isa-desktop.toml");
    // The first ISA search leaves the recording at its third write to 0x0a21.
    const std::string early = "port = 0x0A21\ncalls = [\"write 0x00 *5\"]";
    const std::string left = "port = 0x0A21\ncalls = [\"write 0x00 *2\"]";
    struct Case {
        const char* what;
        std::string from, to;  // a second change, at a place the library reaches later
    };
    const Case cases[] = {
        {"a later place cut out of the recording", "[[recorded_port]]\ninterface = \"Isa\"\nport = 0x4A20\n",
         "[[recorded_port]]\ninterface = \"Isa\"\nport = 0x7A20\n"},
        {"a later place whose calls differ too", "port = 0x4E28\ncalls = [\n    \"write 0x00\",", "port = 0x4E28\ncalls = [\n    \"write 0x02\","},
    };
    for (const Case& c : cases) {
        std::string text = whole;
        ASSERT_TRUE(Replace(text, early, left)) << text;
        ASSERT_TRUE(Replace(text, c.from, c.to)) << c.what << "\n" << text;
        const ToolRun run = RunMachine(text, {"--json"});
        ASSERT_EQ(run.status, EXIT_LEFT_RECORDING) << c.what << "\n" << run.err << run.out;
        const Json doc = run.Doc().json();
        ASSERT_TRUE(doc.contains("leftRecording")) << c.what;
        EXPECT_NE(doc["leftRecording"]["did"].get<std::string>().find("port 0x0a21 on Isa 0"), std::string::npos)
            << c.what << ": the first call off the recording is not the one named: " << doc["leftRecording"].dump();
        EXPECT_EQ(doc["leftRecording"]["recorded"], "where the recorded run made no more than its 2 calls there") << c.what;
        EXPECT_TRUE(!doc.contains("unrecorded") || doc["unrecorded"].empty())
            << c.what << ": a place reached after the replay left its recording is marked as one it holds nothing for: "
            << doc["unrecorded"].dump();
        const ToolRun textRun = RunMachine(text, {});
        EXPECT_EQ(textRun.out.find("Not in the recording"), std::string::npos) << c.what << "\n" << textRun.out;
    }
}

}  // namespace
