// What --compare names as changed at a place where both builds found the adapter: with the same values, the
// configuration as each build gave it (a handle refused with another code), or the verification.
#include <gtest/gtest.h>

#include <sstream>

#include "detect/orvncdet.h"
#include "ncdetect/compare.h"
#include "testkit/ncdetect_run.h"

namespace {

constexpr uint32_t NOT_ENOUGH_MEMORY = 8, INVALID_PARAMETER = 87;

// This and the next function both leave the handle null and differ only in the code returned, 8
// here and 87 there, so that code is all a comparison of the two can go by.
uint32_t NCDETECT_API OpenRefusedForMemory(uint32_t, void** handle) {
    *handle = nullptr;
    return NOT_ENOUGH_MEMORY;
}

uint32_t NCDETECT_API OpenRefusedAsInvalid(uint32_t, void** handle) {
    *handle = nullptr;
    return INVALID_PARAMETER;
}

// The library's own verification still runs with the same arguments; its result is dropped and 87
// returned in its place, so only the answer changes.
uint32_t NCDETECT_API VerifyRefused(void* handle, const char16_t* configuration) {
    NcDetectVerifyCfg(handle, configuration);
    return INVALID_PARAMETER;
}

class Doctored : public FixturePlatform {
public:
    bool LoadsLibrary() const override { return true; }
    std::string Load(const std::string& dll) override {
        // Cleared first, so that a name matching none of the three, such as OrvNcDet.dll, doesn't
        // keep the change an earlier load on this object set.
        doctor = {};
        if (dll == "open-memory.dll") doctor = [](NCDETECT_EXPORTS& x) { x.OpenHandle = OpenRefusedForMemory; };
        if (dll == "open-invalid.dll") doctor = [](NCDETECT_EXPORTS& x) { x.OpenHandle = OpenRefusedAsInvalid; };
        if (dll == "verify-refused.dll") doctor = [](NCDETECT_EXPORTS& x) { x.VerifyCfg = VerifyRefused; };
        return FixturePlatform::Load(dll);
    }
};

ToolRun Compare(const std::vector<std::string>& args) { return RunCompareWith<Doctored>(args); }

TEST(CompareChanges, AFoundAdapterAnsweredOtherwiseNamesWhatChanged) {
    const ProfileFile at("[[board]]\nkind = \"AT\"\nbase = 0x0A20\n");
    struct Case {
        const char* what;
        std::string a, b;
        std::string change;  // what changed, as the difference names it
    };
    const Case cases[] = {
        {"a handle refused with another code", "open-memory.dll", "open-invalid.dll", "the configuration"},
        {"a verification refused", "OrvNcDet.dll", "verify-refused.dll", "the verification"},
    };
    for (const Case& c : cases) {
        const ToolRun run = Compare({"--compare", c.a, c.b, "--machine", at.path, "--json"});
        EXPECT_EQ(run.status, 1) << c.what << "\n" << run.err << run.out.substr(0, 3000);
        const Json doc = run.Doc().json();
        // Without a first machine there is nothing to index below; the loop goes on to the next
        // case.
        if (!HasEntry(doc, "machines", 0)) continue;
        const Json& differences = doc["machines"][0]["differences"];
        // ASSERT, as differences[0] is read next; a failure here ends the whole test, later cases
        // included.
        ASSERT_EQ(differences.size(), 1u) << c.what << ": " << differences.dump(2);
        const Json& d = differences[0];
        EXPECT_EQ(d["where"], "1100 MSORVMPISA on Isa 0 at 0x0a20") << c.what << ": " << d.dump(2);
        // Exactly one change: a refused verification must not be listed as a changed configuration
        // too, nor the other way round.
        ASSERT_EQ(d["changes"].size(), 1u) << c.what << ": " << d.dump(2);
        EXPECT_EQ(d["changes"][0]["what"], c.change) << c.what << ": " << d.dump(2);
    }
}

}  // namespace
