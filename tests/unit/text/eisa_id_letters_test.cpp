// An EISA identifier's three letters are five bits each, 1 for A to 26 for Z: a slot record whose bits spell
// 0 or 27 to 31 at any of the three is shown by its number, never as a letter that is none ("@", "[", "_").
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "text/eisa_id.h"

namespace {

// The compressed identifier of the three five-bit letters given, with product and revision "5004".
uint32_t Compressed(uint32_t first, uint32_t second, uint32_t third) {
    const uint32_t high = first << 2 | second >> 3, low = (second & 0x07) << 5 | third;
    return high | low << 8 | 0x50u << 16 | 0x04u << 24;
}

TEST(EisaIdLetters, EachLetterIsAToZOrTheIdentifierHasNoText) {
    struct Case {
        const char* what;
        uint32_t compressed;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"A, the lowest letter, at each place", Compressed(1, 1, 1), "AAA5004"},
        {"Z, the highest letter, at each place", Compressed(26, 26, 26), "ZZZ5004"},
        {"the documentation's example", Compressed(17, 18, 11), "QRK5004"},
        {"0 for the first letter", Compressed(0, 18, 11), std::nullopt},
        {"0 for the third letter", Compressed(17, 18, 0), std::nullopt},
        {"27 for the first letter", Compressed(27, 18, 11), std::nullopt},
        {"27 for the second letter", Compressed(17, 27, 11), std::nullopt},
        {"27 for the third letter", Compressed(17, 18, 27), std::nullopt},
        {"31 for the second letter", Compressed(17, 31, 11), std::nullopt},
        {"the first byte's top bit set", Compressed(17, 18, 11) | 0x80, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EisaIdText(c.compressed), c.text) << c.what << " (0x" << std::hex << c.compressed << ")";
        if (c.text) {
            EXPECT_EQ(EisaIdFromText(*c.text), std::optional<uint32_t>(c.compressed)) << c.what << ": read back";
        }
    }
}

}  // namespace
