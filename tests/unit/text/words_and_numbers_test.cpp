// The tools' words and numbers: numbers as people type them, EISA identifiers as boards' documentation
// writes them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/codes.h"
#include "text/eisa_id.h"
#include "text/numbers.h"

namespace {

TEST(Numbers, ReadAsPeopleTypeThem) {
    struct Case {
        const char* text;
        std::optional<uint32_t> value;
    };
    for (const Case& c : {Case{"0", 0}, Case{"6714", 6714}, Case{"0x1a20", 0x1A20}, Case{"0X1A20", 0x1A20}, Case{"0xF", 15},
                          Case{"0x0F", 15}, Case{"0xffffffff", 0xFFFFFFFF}, Case{"4294967295", 0xFFFFFFFF},
                          Case{"4294967296", std::nullopt}, Case{"0x100000000", std::nullopt}, Case{"", std::nullopt},
                          Case{"0x", std::nullopt}, Case{"12abc", std::nullopt}, Case{"-1", std::nullopt},
                          Case{" 1", std::nullopt}, Case{"1 ", std::nullopt}, Case{"0xg", std::nullopt}, Case{"1e3", std::nullopt}}) {
        EXPECT_EQ(ParseNumber(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(EisaIdentifiers, ReadAndWrittenAsBoardsDocumentationWritesThem) {
    struct Case {
        const char* text;
        std::optional<uint32_t> id;
    };
    // Five bits a letter (A is 1), then the four digits in their written order, high byte first; the text read
    // back from the number is the text written.
    for (const Case& c : {Case{"ORV0000", 0x0000563E}, Case{"ABC1234", 0x34124304}, Case{"QRK5004", 0x04504B46},
                          Case{"AAA0000", 0x00002104}, Case{"ZZZFFFF", 0xFFFF5A6B}, Case{"orv0000", std::nullopt},
                          Case{"ORV000", std::nullopt}, Case{"ORV000G", std::nullopt}, Case{"ORV00000", std::nullopt},
                          Case{"@RV0000", std::nullopt}, Case{"[RV0000", std::nullopt}, Case{"ORV00ab", std::nullopt}}) {
        EXPECT_EQ(EisaIdFromText(c.text), c.id) << c.text;
        if (c.id) {
            EXPECT_EQ(EisaIdText(*c.id), std::optional<std::string>(c.text)) << c.text;
        }
    }
    // Numbers whose first two bytes spell no three letters: a letter of 0 or of 27 to 31, the reserved top bit.
    for (const uint32_t id : {0x00000000u, 0x00002100u, 0x00002004u, 0x00003F04u, 0x00007D04u, 0x0000217Cu, 0x000021FCu, 0x00002184u}) {
        EXPECT_EQ(EisaIdText(id), std::nullopt) << std::hex << id;
    }
}

}  // namespace
