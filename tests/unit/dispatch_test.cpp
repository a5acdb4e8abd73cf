// The global numbering: counting at the entry point and mapping type numbers to modules.
#include <gtest/gtest.h>

#include <string>

#include "detect/orvncdet.h"
#include "sim/sim.h"

namespace {

const int32_t EXPECTED_COUNTS[DETECT_MODULE_COUNT] = {1, 5, 1, 1, 2, 2, 1};

class DispatchTest : public testing::Test {
protected:
    void SetUp() override {
        sim::Reset();
        ForgetCounts();
    }
    void TearDown() override { NcDetectInitialInit(nullptr, 1, nullptr); }

    static void ForgetCounts() {
        for (DETECT_MODULE& module : DetectModules) module.count = 0;
    }
    static void ExpectCounts(const int32_t (&counts)[DETECT_MODULE_COUNT]) {
        for (int m = 0; m < DETECT_MODULE_COUNT; ++m) EXPECT_EQ(DetectModules[m].count, counts[m]) << "module " << m;
    }

    std::u16string Identify(int32_t number) {
        char16_t buffer[64] = {};
        last = NcDetectIdentify(number, buffer, 64);
        return buffer;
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

TEST_F(DispatchTest, EveryNonZeroReasonCountsAgainAndDetachChangesNothing) {
    for (uint32_t reason : {1u, 1u, 2u, 3u, 0x7FFFFFFFu}) {
        EXPECT_EQ(NcDetectInitialInit(nullptr, reason, nullptr), 1u) << reason;
        ExpectCounts(EXPECTED_COUNTS);
    }
    DetectModules[2].count = 4;
    EXPECT_EQ(NcDetectInitialInit(nullptr, 0, nullptr), 1u);
    EXPECT_EQ(DetectModules[2].count, 4);
    EXPECT_EQ(NcDetectInitialInit(nullptr, 2, nullptr), 1u);
    ExpectCounts(EXPECTED_COUNTS);
}

TEST_F(DispatchTest, ProcessDetachAloneLeavesTheCountsAtZero) {
    EXPECT_EQ(NcDetectInitialInit(nullptr, 0, nullptr), 1u);
    ExpectCounts({0, 0, 0, 0, 0, 0, 0});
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

TEST_F(DispatchTest, ClosingANullHandleIsHarmless) {
    EXPECT_EQ(NcDetectCloseHandle(nullptr), NO_ERROR_RESULT);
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
        sim::FailNthCall(sim::CALL_MALLOC, c.failingAllocation);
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
