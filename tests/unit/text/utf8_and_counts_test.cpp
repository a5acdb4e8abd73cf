// Reading UTF-8 at the edges of its forms, and the counts and numbers every output writes: where a sequence is
// well formed and where it is not (overlong forms, surrogates, past U+10FFFF), which characters a page shows as
// controls, and how counts, thousands and typed numbers read.
#include <gtest/gtest.h>

#include <optional>
#include <source_location>
#include <string>

#include "text/numbers.h"
#include "text/utf8.h"

namespace {

// The first and last lead and continuation bytes of each form, one row a boundary: a reader that moves a boundary
// by one takes an overlong form, a surrogate or a character past U+10FFFF for text, or refuses a real character.
TEST(Utf8Reading, EachFormIsWellFormedUpToItsEdgesAndNoFurther) {
    struct Case {
        const char* what;
        std::string bytes;
        size_t length;  // of the sequence at the start, 0 where it is no UTF-8
    };
    const Case cases[] = {
        {"ASCII", "A", 1},
        {"the last ASCII", "\x7F", 1},
        {"a lone continuation byte", "\x80", 0},
        {"an overlong two-byte NUL", std::string("\xC0\x80", 2), 0},
        {"an overlong two-byte form of 0x7F", "\xC1\xBF", 0},
        {"the first two-byte character, U+0080", "\xC2\x80", 2},
        {"the last two-byte character, U+07FF", "\xDF\xBF", 2},
        {"a two-byte lead without its continuation", "\xC3z", 0},
        {"an overlong three-byte form", "\xE0\x9F\xBF", 0},
        {"the first three-byte character, U+0800", "\xE0\xA0\x80", 3},
        {"the last character before the surrogates, U+D7FF", "\xED\x9F\xBF", 3},
        {"the first surrogate, U+D800", "\xED\xA0\x80", 0},
        {"the last surrogate, U+DFFF", "\xED\xBF\xBF", 0},
        {"the first character after the surrogates, U+E000", "\xEE\x80\x80", 3},
        {"U+FFFF", "\xEF\xBF\xBF", 3},
        {"a three-byte sequence cut short", "\xE2\x82", 0},
        {"an overlong four-byte form", "\xF0\x8F\xBF\xBF", 0},
        {"the first four-byte character, U+10000", "\xF0\x90\x80\x80", 4},
        {"the last character, U+10FFFF", "\xF4\x8F\xBF\xBF", 4},
        {"past the last character, U+110000", "\xF4\x90\x80\x80", 0},
        {"a lead byte above 0xF4", "\xF5\x80\x80\x80", 0},
        {"a four-byte sequence whose last byte is no continuation", "\xF0\x9F\x98z", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8SequenceLength(c.bytes, 0), c.length) << c.what;
        EXPECT_EQ(IsUtf8(c.bytes), c.length == c.bytes.size()) << c.what;
        std::string mended = MendedUtf8(c.bytes);
        EXPECT_TRUE(IsUtf8(mended)) << c.what << ": its mending is no UTF-8";
        if (c.length == c.bytes.size()) EXPECT_EQ(mended, c.bytes) << c.what << ": well-formed text is changed by its mending";
        else EXPECT_NE(mended, c.bytes) << c.what << ": text that is no UTF-8 passes unmended";
    }
}

// Each character written as UTF-8 and read back: the form changes at U+0080, U+0800 and U+10000.
TEST(Utf8Reading, CharactersAtTheEdgesOfEachFormAreWrittenInTheirShortestForm) {
    struct Case {
        uint32_t character;
        std::string bytes;
    };
    const Case cases[] = {{0x7F, "\x7F"},          {0x80, "\xC2\x80"},         {0x7FF, "\xDF\xBF"},          {0x800, "\xE0\xA0\x80"},
                          {0xFFFF, "\xEF\xBF\xBF"}, {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"}, {0x20AC, "\xE2\x82\xAC"}};
    for (const Case& c : cases) {
        std::string written;
        AppendUtf8(c.character, &written);
        EXPECT_EQ(written, c.bytes) << "U+" << std::hex << c.character;
        EXPECT_EQ(Utf8SequenceLength(written, 0), written.size()) << "U+" << std::hex << c.character << " written is not read back";
    }
}

// Which characters a person's text shows as an escape: the C0 controls but the tab and the line end, DEL and the
// C1 controls; the no-break space after them and everything printable stays as it is.
TEST(Utf8Reading, ReadableTextShowsTheControlsAndNothingElseAsEscapes) {
    struct Case {
        const char* what;
        std::string raw, readable;
    };
    const Case cases[] = {
        {"NUL", std::string("a\0b", 3), "a\\u0000b"},
        {"the unit separator, the last C0 control", "a\x1F" "b", "a\\u001Fb"},
        {"a space", "a b", "a b"},
        {"a carriage return", "a\rb", "a\\u000Db"},
        {"the tab and the line end", "a\tb\n", "a\tb\n"},
        {"DEL", "a\x7F" "b", "a\\u007Fb"},
        {"the first C1 control as UTF-8", "a\xC2\x80" "b", "a\\u0080b"},
        {"the last C1 control as UTF-8", "a\xC2\x9F" "b", "a\\u009Fb"},
        {"the no-break space after the C1 controls", "a\xC2\xA0" "b", "a\xC2\xA0" "b"},
        {"the sign after it", "\xC2\xA9", "\xC2\xA9"},
        {"a Windows-1252 byte the code page leaves undefined", "a\x9D" "b", "a\\u009Db"},
        {"a Windows-1252 no-break space", "a\xA0" "b", "a\xC2\xA0" "b"},
        {"a Windows-1252 euro sign", "\x80", "\xE2\x82\xAC"},
        {"a Windows-1252 y with diaeresis, the code page's last mapped byte of 0x80-0x9F", "\x9F", "\xC5\xB8"},
    };
    for (const Case& c : cases) EXPECT_EQ(ReadableText(c.raw), c.readable) << c.what;
}

TEST(Counts, ReadAsAPersonWritesThem) {
    struct Case {
        uint64_t n;
        const char* thousands;
        const char* adapters;
    };
    const Case cases[] = {{0, "0", "0 adapters"},         {1, "1", "1 adapter"},           {2, "2", "2 adapters"},
                          {999, "999", "999 adapters"},   {1000, "1,000", "1000 adapters"}, {123456, "123,456", "123456 adapters"},
                          {1234567, "1,234,567", "1234567 adapters"}};
    for (const Case& c : cases) {
        EXPECT_EQ(WithThousands(c.n), c.thousands) << c.n;
        EXPECT_EQ(Plural(c.n, "adapter", "adapters"), c.adapters) << c.n;
        EXPECT_EQ(Noun(c.n, "card", "cards"), c.n == 1 ? "card" : "cards") << c.n;
    }
}

TEST(Numbers, HexadecimalDigitsOnlyAfterTheirPrefix) {
    struct Case {
        const char* text;
        std::optional<uint32_t> value;
        std::source_location line = std::source_location::current();
    };
    const Case cases[] = {
        {"0xAF", 0xAF}, {"0XaF", 0xAF}, {"12A", std::nullopt}, {"A", std::nullopt}, {"F0", std::nullopt},
        {"0x0", 0}, {"00x1", std::nullopt}, {"x10", std::nullopt}, {"0x1x", std::nullopt}, {"09", 9},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseNumber(c.text), c.value) << '"' << c.text << "\" (line " << c.line.line() << ")";
}

TEST(Numbers, WrittenAsEachColumnWritesThem) {
    EXPECT_EQ(Hex(0), "0x0");
    EXPECT_EQ(Hex(0x1A20), "0x1a20");
    EXPECT_EQ(HexDigits(0xA20, 4), "0x0a20");
    EXPECT_EQ(HexDigits(0x12345, 4), "0x12345");
    EXPECT_EQ(HexCapitals(0xB7), "0xB7");
    EXPECT_EQ(HexCapitals(0xA20, 4), "0x0A20");
}

}  // namespace
