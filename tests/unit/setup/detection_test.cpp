// The setup's walk over the exports, held to what it does with a library that answers oddly: the library's
// own catalogue, with searches that never stop finding, that answer a confidence neither found nor none, or
// an error; each walk ends and says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/codes.h"
#include "detect/linked_exports.h"
#include "setup/detection.h"
#include "sim/sim.h"

namespace {

// The search of every type on every bus answers the same, whatever the machine: each case's own.
uint32_t answerResult = 0;
uint32_t answerConfidence = 0;

uint32_t NCDETECT_API OddFirstNext(int32_t, uint32_t, uint32_t, uint32_t, uint32_t* token, uint32_t* confidence) {
    *token = 0x1234;
    *confidence = answerConfidence;
    return answerResult;
}

// Every handle refused: the walk must not depend on a handle to end.
uint32_t NCDETECT_API NoHandle(uint32_t, void** handle) {
    *handle = nullptr;
    return ERROR_INVALID_PARAMETER_RESULT;
}

TEST(SetupWalk, EverySearchEndsAndSaysWhy) {
    struct Case {
        const char* what;
        uint32_t result, confidence;
        size_t steps;        // FirstNext calls of each search
        size_t adapters;     // adapters listed from each search
        std::string stopped;
        bool oddConfidence;  // the walk names the confidence as breaking the interface's rules
    };
    const Case cases[] = {
        {"a search that never stops finding", NO_ERROR_RESULT, CONFIDENCE_FOUND, 41, 40,
         "the search was still finding adapters after 40; stopped", false},
        {"a confidence neither found nor none", NO_ERROR_RESULT, 50, 1, 0, "", true},
        {"nothing found", NO_ERROR_RESULT, CONFIDENCE_NONE, 1, 0, "", false},
        {"an error", ERROR_INVALID_PARAMETER_RESULT, CONFIDENCE_NONE, 1, 0, "the search answered 87 ERROR_INVALID_PARAMETER",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Reset();
        answerResult = c.result;
        answerConfidence = c.confidence;
        NCDETECT_EXPORTS exports = LinkedExports();
        exports.FirstNext = OddFirstNext;
        exports.OpenHandle = NoHandle;
        MachineView machine;
        machine.buses = {{INTERFACE_ISA, 0}};
        const Detection d = RunDetection(exports, machine, nullptr);
        ASSERT_FALSE(d.searches.empty());
        EXPECT_EQ(d.searches.size(), d.catalogue.types.size());
        for (const Search& search : d.searches) {
            EXPECT_EQ(search.steps.size(), c.steps) << search.typeNumber;
            EXPECT_EQ(search.stopped, c.stopped) << search.typeNumber;
        }
        EXPECT_EQ(d.adapters.size(), c.adapters * d.searches.size());
        const bool named = std::any_of(d.problems.begin(), d.problems.end(), [](const std::string& p) {
            return p.find("answered confidence 50, neither 0 nor 100") != std::string::npos;
        });
        EXPECT_EQ(named, c.oddConfidence);
    }
    sim::Reset();
}

// The values an adapter does not report (0xffff) are not known: the type's legal values are offered and the
// first is chosen, as the setup's default; a value it reports is taken as the library wrote it.
TEST(SetupWalk, ValuesNotReportedTakeTheFirstLegalValue) {
    CatalogueType type;
    type.optionName = "MSORVMPISA";
    type.parameters = {{"IOLOCATION", {0x0A20, 0x1A20}, 0}, {"INTERRUPTNUMBER", {3, 2, 5}, 0}, {"DMACHANNEL", {5, 1}, 0}};
    const std::u16string list = std::u16string(u"IOLOCATION\0" u"0x1a20\0" u"INTERRUPTNUMBER\0" u"0xffff\0" u"DMACHANNEL\0"
                                               u"0x1\0",
                                               56) +
                                u'\0';
    const std::vector<ConfigValue> values = SplitConfiguration(list.c_str(), &type);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].name, "IOLOCATION");
    EXPECT_EQ(values[0].value, 0x1A20u);
    EXPECT_TRUE(values[0].known);
    EXPECT_EQ(values[1].name, "INTERRUPTNUMBER");
    EXPECT_FALSE(values[1].known);
    EXPECT_EQ(values[1].legalValues, (std::vector<uint32_t>{3, 2, 5}));
    EXPECT_EQ(values[1].chosen, 3u);
    EXPECT_EQ(values[2].text, "0x1");
    EXPECT_TRUE(values[2].known);
}

}  // namespace
