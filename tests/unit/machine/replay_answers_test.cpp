// A replay answers the library as the recorded machine did: a failed read gives the library what the machine's
// failed read gave it (a build that uses the bytes of a failed read anyway sees the same under both), and a
// call that asks otherwise than the recorded one (another length checked, another byte written) leaves the
// recording there.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "detect/orvncdet.h"
#include "platform/platform.h"
#include "setup/detection.h"
#include "testkit/ncdetect_run.h"
#include "testkit/temporary_folder.h"

namespace {

const std::string SOURCE_DIR = std::string(__FILE__).substr(0, std::string(__FILE__).rfind("/tests/"));

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the build below read first, and how the read ended.
struct FirstRead {
    bool made = false;
    uint32_t result = 0;
    std::vector<uint8_t> bytes;
};
FirstRead firstRead;
bool readsPci = false;

// A build that reads once more before its first search, and keeps what it was given.
uint32_t NCDETECT_API ReadsFirst(int32_t type, uint32_t interfaceType, uint32_t busNumber, uint32_t first, uint32_t* token,
                                 uint32_t* confidence) {
    if (!firstRead.made) {
        firstRead.made = true;
        if (readsPci) {
            firstRead.bytes.assign(8, 0);
            const PCI_SLOT_READER read = reinterpret_cast<PCI_SLOT_READER>(
                PlatformGetProcAddress(PlatformGetModuleHandle("NETDTECT"), "DetectReadPciSlotInformation"));
            firstRead.result = read != nullptr ? read(0, 4, 0, 8, firstRead.bytes.data()) : 0xFFFFFFFF;
        } else {
            firstRead.bytes.assign(1, 0);
            firstRead.result = PlatformReadPortUchar(INTERFACE_ISA, 0, 0x0A20, firstRead.bytes.data());
        }
    }
    return NcDetectFirstNext(type, interfaceType, busNumber, first, token, confidence);
}

TEST(ReplayAnswers, AFailedReadGivesTheLibraryWhatTheMachineGaveIt) {
    struct Case {
        const char* what;
        bool pci;
        std::string machine;
    };
    const Case cases[] = {
        {"a failed PCI read", true, "[[pci]]\nbus = 0\nslot = 4\nkind = \"PCI\"\n[[fault]]\ncall = \"read PCI\"\nnth = 1\n"},
        {"a failed port read", false, "[[board]]\nkind = \"AT\"\nbase = 0x0A20\n[[fault]]\ncall = \"read port\"\nnth = 1\n"},
    };
    const auto doctor = [](NCDETECT_EXPORTS& x) { x.FirstNext = ReadsFirst; };
    for (const Case& c : cases) {
        readsPci = c.pci;
        TemporaryFolder folder;
        const ProfileFile machine(c.machine);
        const std::string recording = folder.File("machine.rec.toml");
        firstRead = {};
        const ToolRun live = RunTool({"--machine", machine.path, "--record", recording}, {}, doctor);
        ASSERT_LE(live.status, 1) << c.what << "\n" << live.err << live.out;
        const FirstRead onTheMachine = firstRead;
        ASSERT_TRUE(onTheMachine.made) << c.what;
        ASSERT_NE(onTheMachine.result, 0u) << c.what << ": the machine's read does not fail";

        firstRead = {};
        const ToolRun replay = RunTool({"--machine", recording}, {}, doctor);
        EXPECT_EQ(replay.status, live.status) << c.what << "\n" << replay.err << replay.out;
        EXPECT_EQ(firstRead.result, onTheMachine.result) << c.what << ": the replay's result";
        EXPECT_EQ(firstRead.bytes, onTheMachine.bytes) << c.what << ": the replay gives the library other bytes than the machine did";
    }
}

TEST(ReplayAnswers, ACallThatAsksOtherwiseThanRecordedLeavesTheRecording) {
    TemporaryFolder folder;
    const std::string recording = folder.File("isa.rec.toml");
    ASSERT_EQ(RunTool({"--machine", SOURCE_DIR + "/examples/machines/isa-desktop.toml", "--record", recording}).status, 0);
    const std::string whole = Read(recording);
    struct Case {
        const char* what;
        std::string from, to;  // the recording's calls at a port, as recorded and as edited
        std::string recorded;  // what the replay says the recorded run did where it left
    };
    const Case cases[] = {
        {"a port check of another length", "port = 0x0A20\ncalls = [\"check 32 *6\"]", "port = 0x0A20\ncalls = [\"check 16 *6\"]",
         "where the recorded run checked 16 ports from there (its call 1 there)"},
        {"a write of another byte", "port = 0x0A21\ncalls = [\"write 0x00 *5\"]", "port = 0x0A21\ncalls = [\"write 0x01 *5\"]",
         "where the recorded run wrote 0x01 there (its call 1 there)"},
    };
    for (const Case& c : cases) {
        std::string text = whole;
        const size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.what << "\n" << text;
        text.replace(at, c.from.size(), c.to);
        const ToolRun run = RunMachine(text, {"--json"});
        EXPECT_EQ(run.status, EXIT_LEFT_RECORDING) << c.what << ": the replay keeps to the recording\n" << run.err;
        const Json doc = run.Doc().json();
        EXPECT_EQ(doc.value("leftRecording", Json::object()).value("recorded", ""), c.recorded) << c.what << ": " << doc.value("leftRecording", Json()).dump();
    }
}

}  // namespace
