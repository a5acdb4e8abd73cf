// Configuration lists: parsing, finding, appending with the room rule, value lists, allocation, equality.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/memory.h"
#include "common/param_strings.h"
#include "detect/orvncdet.h"
#include "sim/sim.h"
#include "testkit/conformance.h"

namespace {


struct ParseCase {
    std::u16string text;
    uint32_t value;
    uint8_t recognised;
};

class ParseParamValueTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseParamValueTest, ReadsTheNumberAtTheStart) {
    const ParseCase& c = GetParam();
    uint32_t value = 0xDEAD;
    uint8_t recognised = 7;
    ParseParamValue(c.text.c_str(), &value, &recognised);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(recognised, c.recognised);
}

INSTANTIATE_TEST_SUITE_P(Texts, ParseParamValueTest,
                         testing::Values(ParseCase{u"0x1F", 31, 1}, ParseCase{u"0x1f", 31, 1},
                                         ParseCase{u" 0xa20", 2592, 1}, ParseCase{u"0x", 0, 1},
                                         ParseCase{u"0xg", 0, 1}, ParseCase{u"0X1F", 0, 1},
                                         ParseCase{u"25", 25, 1}, ParseCase{u"  25", 25, 1},
                                         ParseCase{u"25h", 25, 1}, ParseCase{u"010", 10, 1},
                                         ParseCase{u"-1", 0, 0}, ParseCase{u"+5", 0, 0}, ParseCase{u"x1", 0, 0},
                                         ParseCase{u"\t25", 0, 0}, ParseCase{u"", 0, 0}, ParseCase{u"   ", 0, 0},
                                         ParseCase{u"yes", 0, 0}, ParseCase{u"0x123456789", 0x23456789, 1},
                                         ParseCase{u"4294967296", 0, 1}, ParseCase{u"4294967295", 0xFFFFFFFF, 1},
                                         ParseCase{u"0xFFFFFFFF", 0xFFFFFFFF, 1}, ParseCase{u"0x1f4 trailing", 500, 1}));

TEST(FindParamName, MatchesWholeStringsOnly) {
    const std::u16string list = ConfigList({u"IOLOCATION", u"0xa20", u"DMACHANNEL", u"0x0"});
    EXPECT_EQ(FindParamName(list.c_str(), u"IOLOC"), nullptr);
    EXPECT_EQ(FindParamName(list.c_str(), u"IOLOCATIONS"), nullptr);
    EXPECT_EQ(FindParamName(list.c_str(), u"iolocation"), nullptr);
    EXPECT_EQ(FindParamName(list.c_str(), u"IOLOCATION"), list.c_str());
    const char16_t* dma = FindParamName(list.c_str(), u"DMACHANNEL");
    ASSERT_NE(dma, nullptr);
    EXPECT_EQ(std::u16string(dma + WideStrLen(u"DMACHANNEL") + 1), u"0x0");
}

TEST(FindParamName, ComparesValuesTooAndTakesTheFirstMatch) {
    // Every string is compared, values included: a value that spells a name is found as that name.
    const std::u16string list = ConfigList({u"SLOTNUMBER", u"IOLOCATION", u"IOLOCATION", u"0x3"});
    EXPECT_EQ(FindParamName(list.c_str(), u"IOLOCATION"), list.c_str() + 11);
    const std::u16string twice = ConfigList({u"IOLOCATION", u"0xa20", u"IOLOCATION", u"0x1a20"});
    EXPECT_EQ(FindParamName(twice.c_str(), u"IOLOCATION"), twice.c_str());
}

TEST(FindParamName, AnEmptyStringEndsTheList) {
    const std::u16string hidden = ConfigList({u"DMACHANNEL", u"", u"SLOTNUMBER", u"0x3"});
    EXPECT_EQ(FindParamName(hidden.c_str(), u"SLOTNUMBER"), nullptr);
    const std::u16string empty = ConfigList({});
    EXPECT_EQ(FindParamName(empty.c_str(), u"SLOTNUMBER"), nullptr);
}

class AppendParamTest : public testing::Test {
protected:
    void SetUp() override {
        sim::Reset();
        for (char16_t& c : buffer) c = FILL;
        position = buffer;
    }
    static constexpr char16_t FILL = 0x7777;
    char16_t buffer[40];
    char16_t* position = buffer;

    int32_t Used() const { return static_cast<int32_t>(position - buffer); }
};

TEST_F(AppendParamTest, RoomForTheNameIsTestedFirst) {
    int32_t room = 10;
    EXPECT_EQ(AppendParam(&position, &room, u"SLOTNUMBER", 3), ERROR_INSUFFICIENT_BUFFER_RESULT);
    EXPECT_EQ(room, 10);
    EXPECT_EQ(Used(), 0);
    EXPECT_EQ(buffer[0], FILL);
}

TEST_F(AppendParamTest, TheValueNeedsRoomEightWhateverItsLength) {
    int32_t room = 18;
    EXPECT_EQ(AppendParam(&position, &room, u"SLOTNUMBER", 3), ERROR_INSUFFICIENT_BUFFER_RESULT);
    EXPECT_EQ(room, 7);
    EXPECT_EQ(Used(), 11);
    EXPECT_EQ(std::u16string(buffer), u"SLOTNUMBER");
    EXPECT_EQ(buffer[11], FILL);
}

TEST_F(AppendParamTest, WritesNameAndHexValue) {
    int32_t room = 19;
    EXPECT_EQ(AppendParam(&position, &room, u"SLOTNUMBER", 3), NO_ERROR_RESULT);
    EXPECT_EQ(room, 4);
    EXPECT_EQ(Used(), 15);
    EXPECT_EQ(std::u16string(buffer + 11), u"0x3");
    EXPECT_EQ(buffer[15], FILL);
}

TEST_F(AppendParamTest, ALongValueNeverRunsPastTheRoom) {
    // 0xffffffff takes 11 characters with its terminator, more than the 8 the room test keeps.
    struct Case {
        uint32_t value;
        int32_t room;
        uint32_t result;
    };
    for (const Case& c : {Case{0xFFFFFFFF, 4 + 8, 122}, Case{0xFFFFFFFF, 4 + 10, 122}, Case{0xFFFFFFFF, 4 + 11, 0},
                          Case{0x100000, 4 + 8, 122}, Case{0x100000, 4 + 9, 0}, Case{0xFFFFF, 4 + 8, 0}}) {
        SetUp();
        int32_t room = c.room;
        EXPECT_EQ(AppendParam(&position, &room, u"DMA", c.value), c.result) << c.value << " room " << c.room;
        EXPECT_GE(room, 0);
        EXPECT_LE(Used(), c.room);
        EXPECT_EQ(buffer[c.room], FILL) << "wrote past the room for " << c.value;
    }
}

TEST_F(AppendParamTest, NegativeRoomIsTooSmall) {
    int32_t room = -1;
    EXPECT_EQ(AppendParam(&position, &room, u"IRQ", 3), ERROR_INSUFFICIENT_BUFFER_RESULT);
    EXPECT_EQ(room, -1);
    EXPECT_EQ(buffer[0], FILL);
}

TEST_F(AppendParamTest, AFailingFormatterIsASmallBuffer) {
    sim::FailNthCall(CallKind::FORMAT, 1);
    int32_t room = 30;
    EXPECT_EQ(AppendParam(&position, &room, u"IRQ", 3), ERROR_INSUFFICIENT_BUFFER_RESULT);
}

TEST(IsInValueList, MembersAreTheValuesBeforeTheEnd) {
    const uint32_t irqs[] = {3, 2, 7, LIST_END, 9};
    const uint32_t empty[] = {LIST_END};
    EXPECT_EQ(IsInValueList(7, irqs), 1);
    EXPECT_EQ(IsInValueList(3, irqs), 1);
    EXPECT_EQ(IsInValueList(9, irqs), 0);
    EXPECT_EQ(IsInValueList(LIST_END, irqs), 0);
    EXPECT_EQ(IsInValueList(0, empty), 0);
    EXPECT_EQ(IsInValueList(LIST_END, empty), 0);
}

TEST(AllocZeroed, GivesZeroedBlocksOrNull) {
    sim::Reset();
    EXPECT_EQ(AllocZeroed(0), nullptr);
    EXPECT_EQ(AllocZeroed(-24), nullptr);
    EXPECT_EQ(sim::CallCount(CallKind::MALLOC), 0);

    uint8_t* block = static_cast<uint8_t*>(AllocZeroed(24));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(block[i], 0) << i;
    FreeMem(block);
    EXPECT_EQ(sim::LiveBlockCount(), 0);

    sim::FailNthCall(CallKind::MALLOC, 1);
    EXPECT_EQ(AllocZeroed(24), nullptr);
    FreeMem(nullptr);
}

TEST(WideStrings, EqualityCountsCaseAndLength) {
    EXPECT_EQ(WideStrEqual(u"DMACHANNEL", u"dmachannel"), 0);
    EXPECT_EQ(WideStrEqual(u"DMA", u"DMACHANNEL"), 0);
    EXPECT_EQ(WideStrEqual(u"DMACHANNEL", u"DMA"), 0);
    EXPECT_EQ(WideStrEqual(u"", u""), 1);
    EXPECT_EQ(WideStrEqual(u"SLOTNUMBER", u"SLOTNUMBER"), 1);
    EXPECT_EQ(WideStrLen(u""), 0);
    EXPECT_EQ(WideStrLen(u"MULTIPROCESSOR"), 14);
}

}  // namespace
