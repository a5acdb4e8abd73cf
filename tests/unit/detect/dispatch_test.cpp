// The global numbering: counting at the entry point and mapping type numbers to modules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detect/module_table.h"
#include "detect/orvncdet.h"
#include "sim/sim.h"

namespace {

// The catalogue as Identify names it, type after type: what the module table's counts map the numbers to.
const std::vector<std::u16string> OPTION_NAMES = {
    u"VIRIZEREDUV", u"MSORVMPISA",  u"MSORVMPATE", u"MSORVMPISAD", u"MSORVMPISADP", u"MSORVMPPC",     u"MSORVMPNB16",
    u"MSORVMPPNP",  u"MSORVMPMCA",  u"MSORVMPMC32", u"MSORVMPPCI", u"MSORVMPPCIBM", u"MSORVMPPCMCIA",
};

class DispatchTest : public testing::Test {
protected:
    void SetUp() override {
        sim::Reset();
        AsJustLoaded();
    }
    // As the DLL is when the loader has just mapped it: no module counted yet. (A test program cannot load
    // the library again, so it clears the counts the loader would find zero.)
    static void AsJustLoaded() {
        for (DETECT_MODULE& module : DetectModules) module.count = 0;
    }
    void TearDown() override { NcDetectInitialInit(nullptr, 1, nullptr); }

    std::u16string Identify(int32_t number) {
        char16_t buffer[64] = {};
        last = NcDetectIdentify(number, buffer, 64);
        return buffer;
    }

    // The option names Identify gives from the first type number on, until it answers "no more items".
    std::vector<std::u16string> Catalogue() {
        std::vector<std::u16string> names;
        for (int32_t number = FIRST_TYPE_NUMBER; names.size() <= OPTION_NAMES.size(); number += TYPE_NUMBER_STEP) {
            const std::u16string name = Identify(number);
            if (last != NO_ERROR_RESULT) break;
            names.push_back(name);
        }
        return names;
    }
    uint32_t last = 0;
};

TEST_F(DispatchTest, BeforeCountingNoNumberNamesAType) {
    EXPECT_EQ(Identify(1000), u"");
    EXPECT_EQ(last, ERROR_NO_MORE_ITEMS_RESULT);
    uint32_t token = 7, confidence = 9;
    EXPECT_EQ(NcDetectFirstNext(1000, INTERFACE_EISA, 0, 1, &token, &confidence), ERROR_INVALID_PARAMETER_RESULT);
    EXPECT_EQ(token, 7u);
    char16_t mask[128];
    EXPECT_EQ(NcDetectQueryMask(1000, mask, 128), ERROR_INVALID_PARAMETER_RESULT);
    // The fixed answers need no counts.
    EXPECT_EQ(Identify(1), u"0x10920301");
}

// Every reason but process detach counts the modules' types, each from a library that has counted nothing;
// counting again gives the same catalogue, and a detach after it takes nothing away.
TEST_F(DispatchTest, EveryNonZeroReasonCountsAgainAndDetachChangesNothing) {
    for (uint32_t reason : {1u, 2u, 3u, 0x7FFFFFFFu}) {
        AsJustLoaded();
        EXPECT_EQ(NcDetectInitialInit(nullptr, reason, nullptr), 1u) << reason;
        EXPECT_EQ(Catalogue(), OPTION_NAMES) << reason;
        EXPECT_EQ(NcDetectInitialInit(nullptr, reason, nullptr), 1u) << reason;
        EXPECT_EQ(Catalogue(), OPTION_NAMES) << reason << ", counted twice";
        EXPECT_EQ(NcDetectInitialInit(nullptr, 0, nullptr), 1u) << reason;
        EXPECT_EQ(Catalogue(), OPTION_NAMES) << reason << ", then detached";
    }
}

TEST_F(DispatchTest, ProcessDetachAloneCountsNothing) {
    EXPECT_EQ(NcDetectInitialInit(nullptr, 0, nullptr), 1u);
    EXPECT_EQ(Catalogue(), std::vector<std::u16string>{});
    EXPECT_EQ(last, ERROR_NO_MORE_ITEMS_RESULT);
}

TEST_F(DispatchTest, SubIndicesReachTheOwningModule) {
    NcDetectInitialInit(nullptr, 1, nullptr);
    struct Case {
        int32_t number;
        std::u16string text;
        uint32_t result;
    };
    for (const Case& c : {Case{1000, u"VIRIZEREDUV", 0}, Case{1099, u"", 87}, Case{1101, u"Orvell 16/4 AT Tokencard/Bridgecard", 0},
                          Case{1501, u"Orvell 16/4 PC Tokencard", 0}, Case{1602, u"Orvell Networks", 0},
                          Case{1703, u"903", 0}, Case{1900, u"MSORVMPMC32", 0}, Case{2003, u"900", 0},
                          Case{2203, u"903", 0}, Case{2300, u"", 259}, Case{999, u"", 87}, Case{5, u"", 87},
                          Case{-1, u"", 87}, Case{-100000, u"", 87}, Case{INT32_MIN, u"", 87},
                          Case{INT32_MAX, u"", 259}}) {
        EXPECT_EQ(Identify(c.number), c.text) << c.number;
        EXPECT_EQ(last, c.result) << c.number;
    }
}

TEST_F(DispatchTest, OtherExportsRefuseSubIndicesAndNumbersPastTheLast) {
    NcDetectInitialInit(nullptr, 1, nullptr);
    char16_t mask[128];
    for (int32_t number : {1001, 1650, 2300, 999, -1000, INT32_MAX}) {
        EXPECT_EQ(NcDetectQueryMask(number, mask, 128), ERROR_INVALID_PARAMETER_RESULT) << number;
        uint32_t values[8];
        int32_t count = 8;
        EXPECT_EQ(NcDetectParamRange(number, u"MULTIPROCESSOR", values, &count), ERROR_INVALID_PARAMETER_RESULT);
        void* handle = nullptr;
        EXPECT_EQ(NcDetectCreateHandle(number, INTERFACE_ISA, 0, &handle), ERROR_INVALID_PARAMETER_RESULT);
    }
    EXPECT_EQ(NcDetectQueryMask(2200, mask, 128), NO_ERROR_RESULT);
}

TEST_F(DispatchTest, NegativeSizesAreSmallNotHuge) {
    NcDetectInitialInit(nullptr, 1, nullptr);
    char16_t buffer[8] = {};
    EXPECT_EQ(NcDetectIdentify(0, buffer, -1), ERROR_NOT_ENOUGH_MEMORY_RESULT);
    EXPECT_EQ(NcDetectIdentify(1000, buffer, INT32_MIN), ERROR_INSUFFICIENT_BUFFER_RESULT);
    EXPECT_EQ(NcDetectQueryMask(1000, buffer, -68), ERROR_NOT_ENOUGH_MEMORY_RESULT);
    uint32_t values[2];
    int32_t count = -1;
    EXPECT_EQ(NcDetectParamRange(1000, u"MULTIPROCESSOR", values, &count), ERROR_INSUFFICIENT_BUFFER_RESULT);
    EXPECT_EQ(count, -1);
}

}  // namespace

namespace {

// The setup's handle is allocated after the module's; when it cannot be, the module's is given back.
TEST_F(DispatchTest, NoMemoryForTheSetupsHandleLosesNothing) {
    NcDetectInitialInit(nullptr, 1, nullptr);
    struct Case {
        int failingAllocation;
        uint32_t result;
    };
    for (const Case& c : {Case{1, ERROR_NOT_ENOUGH_MEMORY_RESULT}, Case{2, ERROR_NOT_ENOUGH_MEMORY_RESULT}, Case{3, 0}}) {
        sim::Reset();
        sim::FailNthCall(CallKind::MALLOC, c.failingAllocation);
        void* handle = &handle;
        EXPECT_EQ(NcDetectCreateHandle(2200, INTERFACE_ISA, 0, &handle), c.result) << c.failingAllocation;
        EXPECT_EQ(handle == nullptr, c.result != 0);
        if (c.result == 0) {
            EXPECT_EQ(NcDetectCloseHandle(handle), 0u);
        }
        EXPECT_EQ(sim::LiveBlockCount(), 0) << c.failingAllocation;
    }
}

TEST_F(DispatchTest, SearchTokensCarryTheModuleIndex) {
    NcDetectInitialInit(nullptr, 1, nullptr);
    // No PC Card is recorded: the search runs out, and still writes its token.
    uint32_t token = 0xFFFFFFFF, confidence = 55;
    EXPECT_EQ(NcDetectFirstNext(2200, INTERFACE_EISA, 3, 1, &token, &confidence), 0u);
    EXPECT_EQ(confidence, 0u);
    EXPECT_EQ(token, 6u << 16 | 3u << 8 | 1u);
    // A bus the module does not serve leaves the module's token alone; the index is ORed in regardless.
    token = 0x8001;
    EXPECT_EQ(NcDetectFirstNext(2200, INTERFACE_PCI, 3, 1, &token, &confidence), 0u);
    EXPECT_EQ(token, 6u << 16 | 0x8001u);
}

}  // namespace
