// What --compare counts as a difference: a place where the two builds' findings differ counts though both
// answered alike. The second build here answers exactly as the library does, but after its first answer for the
// AT it reads one more port of the place, a port whose reads fail: what the place read tells the two apart.
#include <gtest/gtest.h>

#include <sstream>

#include "detect/orvncdet.h"
#include "ncdetect/compare.h"
#include "platform/platform.h"
#include "testkit/ncdetect_run.h"

namespace {

uint32_t NCDETECT_API ReadsOneMorePort(int32_t type, uint32_t interfaceType, uint32_t busNumber, uint32_t first, uint32_t* token,
                                       uint32_t* confidence) {
    const uint32_t result = NcDetectFirstNext(type, interfaceType, busNumber, first, token, confidence);
    if (type == 1100 && first != 0) {
        uint8_t value = 0;
        PlatformReadPortUchar(interfaceType, busNumber, 0x0A3F, &value);
    }
    return result;
}

class ReadsMore : public FixturePlatform {
public:
    bool LoadsLibrary() const override { return true; }
    std::string Load(const std::string& dll) override {
        if (dll == "reads-more.dll") doctor = [](NCDETECT_EXPORTS& x) { x.FirstNext = ReadsOneMorePort; };
        return FixturePlatform::Load(dll);
    }
};

ToolRun Compare(const std::vector<std::string>& args) { return RunCompareWith<ReadsMore>(args); }

TEST(CompareDifferences, APlaceThatReadOtherwiseDiffersThoughItAnsweredAlike) {
    const ProfileFile at("[[board]]\nkind = \"AT\"\nbase = 0x0A20\n[[fault]]\nport = 0x0A3F\n");
    const ToolRun run = Compare({"--compare", "OrvNcDet.dll", "reads-more.dll", "--machine", at.path, "--json"});
    ASSERT_EQ(run.status, 1) << run.err << run.out;
    const Json doc = run.Doc().json();
    ASSERT_TRUE(HasEntry(doc, "machines", 0));
    const Json& differences = doc["machines"][0]["differences"];
    ASSERT_EQ(differences.size(), 1u) << "one place read otherwise: " << differences.dump(2);
    const Json& d = differences[0];
    EXPECT_EQ(d["where"], "1100 MSORVMPISA on Isa 0 at 0x0a20") << d.dump(2);
    EXPECT_EQ(d["answered"][0], d["answered"][1]) << "both builds answer alike: " << d.dump(2);
    EXPECT_EQ(d["findings"][0]["finding"]["reason"], "found") << d.dump(2);
    EXPECT_EQ(d["findings"][1]["finding"]["reason"], "callFailed") << d.dump(2);

    // The same build twice reads every place alike: nothing counts.
    const ToolRun same = Compare({"--compare", "OrvNcDet.dll", "OrvNcDet.dll", "--machine", at.path, "--json"});
    EXPECT_EQ(same.status, 0) << same.out;
    EXPECT_EQ(same.Doc()["machines"][0]["differences"], Json::array()) << same.out;
}

}  // namespace
