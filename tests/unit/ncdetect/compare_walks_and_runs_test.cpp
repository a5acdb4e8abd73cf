// What --compare counts as a difference where no place tells the two builds apart: where a search's walk ended
// (the bases it ran out of), and, where no search does either, how the run ended (where a replay left its
// recording). Each second build here answers every place exactly as the library does.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "detect/orvncdet.h"
#include "ncdetect/compare.h"
#include "platform/platform.h"
#include "testkit/ncdetect_run.h"
#include "testkit/temporary_folder.h"

namespace {

const std::string SOURCE_DIR = std::string(__FILE__).substr(0, std::string(__FILE__).rfind("/tests/"));
const std::string MACHINES = SOURCE_DIR + "/examples/machines/";

// The AT's bases, one fewer: the last is left off the list the catalogue gives, though the search still walks it.
uint32_t NCDETECT_API OneBaseFewer(int32_t type, const char16_t* name, uint32_t* values, int32_t* count) {
    const uint32_t result = NcDetectParamRange(type, name, values, count);
    if (type == 1100 && result == 0 && *count > 1 && std::u16string(name) == u"IOLOCATION") --*count;
    return result;
}

// Before its catalogue (at its first question), one read of a port no search reads: a replay answers it as absent hardware and counts
// it, so that the build leaves a recording one call later than the library, at the same call.
uint32_t NCDETECT_API ReadsAPortFirst(int32_t index, char16_t* buffer, int32_t size) {
    if (index == 0) {
        uint8_t value = 0;
        PlatformReadPortUchar(INTERFACE_ISA, 0, 0x0F80, &value);
    }
    return NcDetectIdentify(index, buffer, size);
}

class Doctored : public FixturePlatform {
public:
    bool LoadsLibrary() const override { return true; }
    std::string Load(const std::string& dll) override {
        if (dll == "fewer-bases.dll") doctor = [](NCDETECT_EXPORTS& x) { x.ParamRange = OneBaseFewer; };
        if (dll == "reads-first.dll") doctor = [](NCDETECT_EXPORTS& x) { x.Identify = ReadsAPortFirst; };
        return FixturePlatform::Load(dll);
    }
};

ToolRun Compare(const std::vector<std::string>& args) { return RunCompareWith<Doctored>(args); }

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// isa-desktop recorded, and cut short (a port's five writes recorded as one), so that a replay leaves it.
std::string CutShortRecording(const TemporaryFolder& folder) {
    const std::string recording = folder.File("isa.rec.toml");
    EXPECT_EQ(RunTool({"--machine", MACHINES + "isa-desktop.toml", "--record", recording}).status, 0);
    std::string text = Read(recording);
    const std::string writes = "calls = [\"write 0x00 *5\"]";
    EXPECT_NE(text.find(writes), std::string::npos) << text;
    if (text.find(writes) != std::string::npos) text.replace(text.find(writes), writes.size(), "calls = [\"write 0x00\"]");
    std::ofstream(recording, std::ios::binary | std::ios::trunc) << text;
    return recording;
}

TEST(CompareWalksAndRuns, ADifferenceNoPlaceShowsIsCountedWithWhatDiffers) {
    TemporaryFolder folder;
    const ProfileFile empty("# no boards\n");
    const std::string recording = CutShortRecording(folder);
    struct Case {
        const char* what;
        std::string library, machine;
        std::string where;   // the difference's place, or "" for none at a place
        std::string change;  // what changed
    };
    const Case cases[] = {
        {"the bases a search's walk ran out of", "fewer-bases.dll", empty.path, "1100 MSORVMPISA on Isa 0, the search", "the search's walk"},
        {"where a replay left its recording", "reads-first.dll", recording, "", "the run"},
    };
    for (const Case& c : cases) {
        const ToolRun run = Compare({"--compare", "OrvNcDet.dll", c.library, "--machine", c.machine, "--json"});
        EXPECT_EQ(run.status, 1) << c.what << ": the comparison finds the builds the same\n" << run.err << run.out.substr(0, 3000);
        const Json doc = run.Doc().json();
        if (!HasEntry(doc, "machines", 0)) continue;
        const Json& differences = doc["machines"][0]["differences"];
        ASSERT_EQ(differences.size(), 1u) << c.what << ": " << differences.dump(2);
        const Json& d = differences[0];
        EXPECT_TRUE(d["place"].is_null()) << c.what << ": no place differs: " << d.dump(2);
        if (!c.where.empty()) {
            EXPECT_EQ(d["where"], c.where) << c.what << ": " << d.dump(2);
        }
        ASSERT_EQ(d["changes"].size(), 1u) << c.what << ": " << d.dump(2);
        EXPECT_EQ(d["changes"][0]["what"], c.change) << c.what << ": " << d.dump(2);
        EXPECT_NE(d["changes"][0]["from"], d["changes"][0]["to"]) << c.what << ": " << d.dump(2);

        // The library against itself: nothing counts.
        const ToolRun same = Compare({"--compare", "OrvNcDet.dll", "OrvNcDet.dll", "--machine", c.machine, "--json"});
        EXPECT_EQ(same.Doc()["machines"][0]["differences"], Json::array()) << c.what << ": the library against itself\n" << same.out.substr(0, 3000);
    }
}

}  // namespace
