// Registry exports: what each line of an export gives, the problems reported on the line they stand on,
// and an export written into the simulated registry.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "sim/sim.h"
#include "testkit/registry_fixtures.h"
#include "machine/reg_file.h"
#include "machine/sim_registry_writer.h"

namespace {

// One operation on one line, so that a mismatch shows exactly what differs.
std::string Show(const RegOperation& operation) {
    // The operation's kind is the index here, so the strings must stand in the order of the
    // enumerators, and a new kind needs its own entry or the read runs past the array.
    static const char* const KINDS[] = {"create", "delete-key", "set", "delete-value"};
    std::string shown = std::to_string(operation.line) + " " + KINDS[operation.kind] + " [" + operation.key + "]";
    // Only the value operations carry a name. The quotes keep a key's default value visible, since
    // its name is empty and shows as "".
    if (operation.kind == RegOperation::SET_VALUE || operation.kind == RegOperation::DELETE_VALUE)
        shown += " \"" + operation.name + "\"";
    if (operation.kind == RegOperation::SET_VALUE) {
        // The type is shown in decimal, so hex(b) in an export shows as type 11. A value without
        // data ends at the colon.
        shown += " type " + std::to_string(operation.type) + ":";
        for (uint8_t byte : operation.data) {
            // A space, two hex digits and the closing NUL fill the four characters exactly; a byte
            // never needs more than two digits.
            char hex[4];
            snprintf(hex, sizeof hex, " %02x", byte);
            shown += hex;
        }
    }
    return shown;
}

// One string per operation in the same order, so comparing two lists checks the order of the
// operations as well as their content.
std::vector<std::string> Show(const std::vector<RegOperation>& operations) {
    std::vector<std::string> shown;
    for (const RegOperation& operation : operations) shown.push_back(Show(operation));
    return shown;
}

// The key is written without its root, as the parser gives it: [HKLM\K] becomes "K". Fields that a
// kind does not use stay empty or 0; Show leaves them out, so they take no part in the comparison.
RegOperation Create(int line, const std::string& key) { return {RegOperation::CREATE_KEY, key, "", 0, {}, line}; }
RegOperation DeleteKey(int line, const std::string& key) { return {RegOperation::DELETE_KEY, key, "", 0, {}, line}; }
// The data holds the bytes as they are stored, not as the export spells them: a string ends with
// its 0 byte, and a dword has its lowest byte first.
RegOperation Set(int line, const std::string& key, const std::string& name, uint32_t type, const Bytes& data) {
    return {RegOperation::SET_VALUE, key, name, type, data, line};
}
RegOperation DeleteValue(int line, const std::string& key, const std::string& name) {
    return {RegOperation::DELETE_VALUE, key, name, 0, {}, line};
}

// Text as the registry editor saves it by default: UTF-16 with its byte-order mark.
std::string Utf16(const std::u16string& text, bool bigEndian = false) {
    // The mark is the character U+FEFF in the byte order of the text, which is how a reader tells
    // the two orders apart.
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // Code units are written one by one without checking pairs. U+1F5A7 goes out as D83D and DDA7,
    // in little-endian bytes 3D D8 A7 DD, and half a pair passes through unchanged, which the lone
    // surrogate case needs.
    for (char16_t unit : text) {
        const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

std::u16string WithLoneSurrogate() {
    std::u16string text = u"REGEDIT4\r\n[HKLM\\K]\r\n\"s\"=\"";
    text += static_cast<char16_t>(0xD800);
    return text + u"\"\r\n";
}

// An export and the operations it must give, in order. The name becomes part of the test's name,
// so it must be unique in its suite and made of letters and digits only.
struct GoodCase {
    const char* name;
    std::string text;
    std::vector<RegOperation> operations;
};

// GoogleTest finds this by the argument's type and prints the case's name with a failure;
// otherwise it would dump the struct's raw bytes.
void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.name; }

class RegFileGoodTest : public testing::TestWithParam<GoodCase> {};

TEST_P(RegFileGoodTest, GivesItsOperations) {
    const GoodCase& c = GetParam();
    std::vector<RegOperation> operations;
    RegFileProblem problem;
    // The 1 is the number given to the first line of the text. A refused export ends the test
    // here, with the parser's own reason.
    ASSERT_TRUE(ParseRegFile(c.text, "good.reg", 1, &operations, &problem)) << problem.Describe();
    EXPECT_EQ(Show(operations), Show(c.operations));
}

INSTANTIATE_TEST_SUITE_P(
    RegFile, RegFileGoodTest,
    testing::Values(
        GoodCase{"EveryKindOfLine",
                 "Windows Registry Editor Version 5.00\n"
                 "\n"
                 "[HKEY_LOCAL_MACHINE\\Software\\Orv\\Cards]\n"
                 "\"Title\"=\"Orv Card\"\n"
                 "\"Slot\"=dword:0000000a\n"
                 "\"Id\"=hex:01,02,ff\n"
                 "@=\"default\"\n"
                 "\"Old\"=-\n"
                 "[-HKEY_LOCAL_MACHINE\\Software\\Orv\\Stale]\n",
                 {Create(3, "Software\\Orv\\Cards"),
                  Set(4, "Software\\Orv\\Cards", "Title", 1, {'O', 'r', 'v', ' ', 'C', 'a', 'r', 'd', 0}),
                  Set(5, "Software\\Orv\\Cards", "Slot", 4, {0x0a, 0, 0, 0}),
                  Set(6, "Software\\Orv\\Cards", "Id", 3, {0x01, 0x02, 0xff}),
                  Set(7, "Software\\Orv\\Cards", "", 1, {'d', 'e', 'f', 'a', 'u', 'l', 't', 0}),
                  DeleteValue(8, "Software\\Orv\\Cards", "Old"), DeleteKey(9, "Software\\Orv\\Stale")}},
        // The registry editor's export of the whole of HKEY_LOCAL_MACHINE opens with the root's own line: a key
        // that is there already, not written.
        GoodCase{"TheRootsOwnLineWritesNothing",
                 "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE]\r\n\r\n[HKEY_LOCAL_MACHINE\\HARDWARE]\r\n"
                 "\r\n[HKLM]\r\n[HKLM\\SOFTWARE\\Orv]\r\n\"a\"=dword:1\r\n",
                 {Create(5, "HARDWARE"), Create(8, "SOFTWARE\\Orv"), Set(9, "SOFTWARE\\Orv", "a", 4, {1, 0, 0, 0})}},
        GoodCase{"DwordsAreLittleEndianAndMayBeShort",
                 "REGEDIT4\n[HKLM\\K]\n\"a\"=dword:12345678\n\"b\"=dword:a\n\"c\"=dword:FFFFffff\n",
                 {Create(2, "K"), Set(3, "K", "a", 4, {0x78, 0x56, 0x34, 0x12}), Set(4, "K", "b", 4, {0x0a, 0, 0, 0}),
                  Set(5, "K", "c", 4, {0xff, 0xff, 0xff, 0xff})}},
        GoodCase{"HexTypesAreHexNumbers",
                 "REGEDIT4\n[HKLM\\K]\n\"none\"=hex(0):\n\"expand\"=hex(2):41,00\n\"multi\"=hex(7):61,00,00\n"
                 "\"full\"=hex(9):AB,cd\n\"qword\"=hex(b):01,00,00,00,00,00,00,00\n\"big\"=hex(10):\n"
                 "\"empty\"=hex:\n",
                 {Create(2, "K"), Set(3, "K", "none", 0, {}), Set(4, "K", "expand", 2, {0x41, 0}),
                  Set(5, "K", "multi", 7, {0x61, 0, 0}), Set(6, "K", "full", 9, {0xab, 0xcd}),
                  Set(7, "K", "qword", 11, {1, 0, 0, 0, 0, 0, 0, 0}), Set(8, "K", "big", 16, {}),
                  Set(9, "K", "empty", 3, {})}},
        GoodCase{"ContinuedHexListsKeepTheLineTheyStartOn",
                 "REGEDIT4\n"
                 "[HKLM\\K]\n"
                 "\"Configuration Data\"=hex(9):01,02,\\\n"
                 "  03,04,\\\n"
                 "\t05\n"
                 "\"After\"=dword:1\n",
                 {Create(2, "K"), Set(3, "K", "Configuration Data", 9, {1, 2, 3, 4, 5}),
                  Set(6, "K", "After", 4, {1, 0, 0, 0})}},
        GoodCase{"EscapesInNamesAndStrings",
                 "REGEDIT4\n[HKLM\\K]\n\"a\\\\b \\\"q\\\"\"=\"C:\\\\Orv\\\\\\\"x\\\"\"\n\"semi;colon=\"=\"a;b\"\n"
                 "\"\"=\"\"\n",
                 {Create(2, "K"), Set(3, "K", "a\\b \"q\"", 1, {'C', ':', '\\', 'O', 'r', 'v', '\\', '"', 'x', '"', 0}),
                  Set(4, "K", "semi;colon=", 1, {'a', ';', 'b', 0}), Set(5, "K", "", 1, {0})}},
        GoodCase{"CrlfLineEndsEvenInContinuations",
                 "REGEDIT4\r\n\r\n[HKLM\\K]\r\n\"s\"=\"x\"\r\n\"h\"=hex:01,\\\r\n  02\r\n\"d\"=dword:2\r\n",
                 {Create(3, "K"), Set(4, "K", "s", 1, {'x', 0}), Set(5, "K", "h", 3, {1, 2}),
                  Set(7, "K", "d", 4, {2, 0, 0, 0})}},
        // Beyond ASCII, the characters become UTF-8; a surrogate pair is one character.
        GoodCase{"Utf16LittleEndianWithCrlf",
                 Utf16(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n"
                       u"\"s\"=\"\u00e9\U0001F5A7\"\r\n\"d\"=dword:00000010\r\n"),
                 {Create(3, "K"), Set(4, "K", "s", 1, {0xC3, 0xA9, 0xF0, 0x9F, 0x96, 0xA7, 0}), Set(5, "K", "d", 4, {0x10, 0, 0, 0})}},
        GoodCase{"Utf16BigEndian", Utf16(u"REGEDIT4\n[HKLM\\K]\n\"s\"=\"\u20ac\"\n", true),
                 {Create(2, "K"), Set(3, "K", "s", 1, {0xE2, 0x82, 0xAC, 0})}},
        GoodCase{"ByteOrderMarkBeforeTheHeader", "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n[HKLM\\K]\r\n",
                 {Create(2, "K")}},
        GoodCase{"CommentsBlanksAndSpacedKeyNames",
                 "\n\nREGEDIT4  \n; a comment\n   ;indented comment\n\n"
                 "  [HKEY_LOCAL_MACHINE\\Hardware\\PCMCIA PCCARDs]  \n"
                 "\"v\" = dword:1 \t\n",
                 {Create(7, "Hardware\\PCMCIA PCCARDs"), Set(8, "Hardware\\PCMCIA PCCARDs", "v", 4, {1, 0, 0, 0})}}),
    [](const testing::TestParamInfo<GoodCase>& c) { return std::string(c.param.name); });

// An export that must be refused, with the line its problem stands on. The message is searched for
// the given part only, so the wording around it may change without touching the case.
struct BadCase {
    const char* name;
    std::string text;
    int line;
    std::string what;  // a part of the message
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class RegFileBadTest : public testing::TestWithParam<BadCase> {};

TEST_P(RegFileBadTest, ReportsTheFirstProblemOnItsLine) {
    const BadCase& c = GetParam();
    // The list starts with an operation in it, so that the last check shows a failed parse empties
    // it rather than leaving old or half-read operations to be applied.
    std::vector<RegOperation> operations{Create(1, "left over")};
    RegFileProblem problem;
    ASSERT_FALSE(ParseRegFile(c.text, "bad.reg", 1, &operations, &problem));
    EXPECT_EQ(problem.file, "bad.reg");
    // The line is checked apart from the message, and the message is printed with it, because a
    // wrong line often means that another problem was reported.
    EXPECT_EQ(problem.line, c.line) << problem.what;
    EXPECT_NE(problem.what.find(c.what), std::string::npos) << problem.what;
    EXPECT_TRUE(operations.empty());
}

// Every case after the header cases starts with a good header and key, so that only its own line is wrong.
const std::string HEAD = "REGEDIT4\n[HKLM\\K]\n";

INSTANTIATE_TEST_SUITE_P(
    RegFile, RegFileBadTest,
    testing::Values(
        BadCase{"EmptyText", "", 1, "empty"}, BadCase{"OnlyBlankLines", "\n  \n\n", 1, "empty"},
        BadCase{"WrongHeader", "\n\nREGEDIT5\n[HKLM\\K]\n", 3, "expected the header REGEDIT4"},
        BadCase{"CommentBeforeTheHeader", "; export\nREGEDIT4\n", 1, "found '; export'"},
        BadCase{"Utf16CutShort", Utf16(u"REGEDIT4\r\n[HKLM\\K]\r\n") + "A", 3, "ends in half a character"},
        BadCase{"Utf16LoneSurrogate", Utf16(WithLoneSurrogate()), 3, "half of a surrogate pair"},
        BadCase{"Utf16WithoutItsMark", std::string("R\0E\0G\0", 6), 1, "NUL bytes: it is UTF-16 without its byte-order mark"},
        // Never raw on a terminal: control bytes and bytes that are no UTF-8 are escaped, long text is cut.
        BadCase{"BinaryIsEscaped", "\x7F" "ELF\x02\x01\x1B[2J\n", 1, "found '\\x7FELF\\x02\\x01\\x1B[2J'"},
        BadCase{"ForeignBytesAreEscaped", HEAD + "\"a\"=caf\xE9\n", 3, "found 'caf\\xE9'"},
        BadCase{"Utf8IsShownAsItIs", HEAD + "\"a\"=caf\xC3\xA9\n", 3, "found 'caf\xC3\xA9'"},
        BadCase{"LongTextIsCut", HEAD + std::string(200, 'x') + "\n", 3, "found '" + std::string(60, 'x') + "...'"},
        BadCase{"ValueBeforeAnyKey", "REGEDIT4\n\n\"v\"=dword:1\n", 3, "before any [key]"},
        BadCase{"OtherRoot", "REGEDIT4\n[HKEY_CURRENT_USER\\Software]\n", 2,
                "registry root HKEY_CURRENT_USER cannot be simulated; only HKEY_LOCAL_MACHINE"},
        BadCase{"OtherRootAbbreviated", "REGEDIT4\n[HKCU\\Software]\n", 2, "registry root HKCU cannot be simulated"},
        BadCase{"OtherRootDeleted", "REGEDIT4\n[-HKEY_USERS\\.DEFAULT]\n", 2, "registry root HKEY_USERS cannot"},
        BadCase{"NoRoot", "REGEDIT4\n[Software\\Orv]\n", 2, "found 'Software'"},
        BadCase{"ANulInAKeyName", std::string("REGEDIT4\n[HKLM\\K]\n[HKLM\\Caf") + '\0' + "e]\n", 3, "holds a NUL character"},
        BadCase{"ANulInAValueName", std::string("REGEDIT4\n\n[HKLM\\K]\n\"a") + '\0' + "b\"=dword:1\n", 4, "the value name 'a\\x00b' holds a NUL"},
        BadCase{"TheRootDeleted", "REGEDIT4\n[-HKEY_LOCAL_MACHINE]\n", 2, "root HKEY_LOCAL_MACHINE itself cannot be deleted"},
        BadCase{"AValueOfTheRoot", "REGEDIT4\n[HKLM\\K]\n[HKEY_LOCAL_MACHINE]\n\"v\"=\"x\"\n", 4, "HKEY_LOCAL_MACHINE, which holds no values"},
        BadCase{"TheRootWithASeparator", "REGEDIT4\n[HKLM\\]\n", 2, "empty part"},
        BadCase{"EmptyPathPart", "REGEDIT4\n[HKLM\\Software\\\\Orv]\n", 2, "empty part"},
        BadCase{"TrailingSeparator", "REGEDIT4\n[HKLM\\Software\\]\n", 2, "empty part"},
        BadCase{"NoClosingBracket", "REGEDIT4\n[HKLM\\Software\n", 2, "closing ']'"},
        BadCase{"TextAfterTheBracket", "REGEDIT4\n[HKLM\\Software] x\n", 2, "closing ']'"},
        BadCase{"NoKeyNamed", "REGEDIT4\n[-]\n", 2, "names no key"},
        BadCase{"NeitherKeyNorValue", HEAD + "Title=\"x\"\n", 3, "found 'Title=\"x\"'"},
        BadCase{"UnknownEscapeInName", HEAD + "\"a\\nb\"=\"x\"\n", 3, "'\\n' in the value name is not an escape"},
        BadCase{"UnknownEscapeInString", HEAD + "\"a\"=\"C:\\Orv\"\n", 3, "'\\O' in the string is not an escape"},
        BadCase{"UnclosedName", HEAD + "\"abc=1\n", 3, "the value name has no closing"},
        BadCase{"UnclosedString", HEAD + "\"a\"=\"x\\\"\n", 3, "the string has no closing"},
        BadCase{"MissingEquals", HEAD + "\"a\" \"x\"\n", 3, "expected '='"},
        BadCase{"UnknownData", HEAD + "\"a\"=word:1\n", 3, "found 'word:1'"},
        BadCase{"NothingAfterEquals", HEAD + "\"a\"=\n", 3, "after '='"},
        BadCase{"TextAfterString", HEAD + "\"a\"=\"x\" y\n", 3, "after the value's data: 'y'"},
        BadCase{"TextAfterDword", HEAD + "\"a\"=dword:1 2\n", 3, "after the value's data: '2'"},
        BadCase{"TextAfterDelete", HEAD + "\"a\"=-1\n", 3, "after the value's data: '1'"},
        BadCase{"DwordTooLong", HEAD + "\"a\"=dword:000000001\n", 3, "at most 8"},
        BadCase{"DwordNotHex", HEAD + "\"a\"=dword:0000000g\n", 3, "'g' is not a hex digit"},
        BadCase{"DwordEmpty", HEAD + "\"a\"=dword:\n", 3, "1 to 8 hex digits"},
        BadCase{"ByteNotHex", HEAD + "\"a\"=hex:01,g1\n", 3, "expected two hex digits, found 'g1'"},
        BadCase{"ByteTooShort", HEAD + "\"a\"=hex:01,2,03\n", 3, "found '2'"},
        BadCase{"BytesWithoutComma", HEAD + "\"a\"=hex:0102\n", 3, "found '0102'"},
        BadCase{"EmptyByte", HEAD + "\"a\"=hex:01,,02\n", 3, "found nothing"},
        BadCase{"DanglingComma", HEAD + "\"a\"=hex:01,02,\n", 3, "dangling ','"},
        BadCase{"DanglingCommaOnAContinuation", HEAD + "\"a\"=hex:01,\\\n  02,\n\"b\"=dword:1\n", 4, "dangling ','"},
        BadCase{"BadByteOnAContinuation", HEAD + "\"a\"=hex:01,\\\n  02,\\\n  0x\n", 5, "found '0x'"},
        BadCase{"ContinuedPastTheEnd", HEAD + "\"a\"=hex:01\\\n", 3, "past the end"},
        BadCase{"ContinuedPastTheEndWithoutALineEnd", HEAD + "\"a\"=hex:01,\\", 3, "past the end"},
        BadCase{"HexTypeNotHex", HEAD + "\"a\"=hex(z):00\n", 3, "hex(z)"},
        BadCase{"HexTypeEmpty", HEAD + "\"a\"=hex():00\n", 3, "hex()"},
        BadCase{"HexTypeUnclosed", HEAD + "\"a\"=hex(2:00\n", 3, "closing ')'"},
        BadCase{"HexTypeWithoutColon", HEAD + "\"a\"=hex(2)00\n", 3, "expected ':'"},
        BadCase{"ValueUnderADeletedKey", "REGEDIT4\n[-HKLM\\K]\n\"a\"=dword:1\n", 3, "deleted key"},
        BadCase{"OnlyTheFirstProblem", HEAD + "\"a\"=dword:1\n\"b\"=hex:zz\n\"c\"=dword:q\n", 4, "found 'zz'"}),
    [](const testing::TestParamInfo<BadCase>& c) { return std::string(c.param.name); });

// An export may lie inside another file, so the first line of its text takes the number passed in.
// With 40 for the header, the key is on 41, "a" on 42 with its continuation on 43, and "b" on 44.
TEST(RegFileInline, LinesCountFromWhereTheExportStartsInItsFile) {
    const std::string text = "REGEDIT4\n[HKLM\\K]\n\"a\"=hex:01,\\\n 02\n\"b\"=dword:1\n";
    std::vector<RegOperation> operations;
    RegFileProblem problem;
    ASSERT_TRUE(ParseRegFile(text, "lab.profile", 40, &operations, &problem)) << problem.Describe();
    EXPECT_EQ(Show(operations),
              Show({Create(41, "K"), Set(42, "K", "a", 3, {1, 2}), Set(44, "K", "b", 4, {1, 0, 0, 0})}));

    ASSERT_FALSE(ParseRegFile(text + "\"c\"=hex:1\n", "lab.profile", 40, &operations, &problem));
    // The whole description is compared here, which fixes its form: file, line, then the message.
    EXPECT_EQ(problem.Describe(), "lab.profile:45: expected two hex digits, found '1'");
}

class RegFileApplyTest : public testing::Test {
protected:
    // The simulated registry outlives a single test, so it is reset before each one; otherwise
    // keys left by an earlier test could make a check pass or fail.
    void SetUp() override { sim::Reset(); }

    // The value's bytes as the system reads them, or "missing".
    static std::string Read(const std::string& key, const std::string& name) {
        REG_KEY handle = 0;
        // A missing key gets its own answer, so that a test expecting "missing" for a deleted
        // value fails if the key went with it.
        if (PlatformRegOpenKey(REG_LOCAL_MACHINE, key.c_str(), &handle) != REG_SUCCESS) return "missing key";
        uint8_t data[64];
        // Goes in as the room in the buffer and comes back as the length of the value, which is
        // what the returned string is built from.
        uint32_t size = sizeof data;
        const uint32_t result = PlatformRegQueryValue(handle, name.c_str(), data, &size);
        // Closed before the result is looked at, so that a missing value leaves no handle open
        // either; the test counts the open handles at its end.
        PlatformRegCloseKey(handle);
        if (result != REG_SUCCESS) return "missing";
        // Built with the length, because a value's data may hold NUL bytes and a string's closing
        // NUL is part of what is compared.
        return std::string(reinterpret_cast<const char*>(data), size);
    }
};

TEST_F(RegFileApplyTest, WritesTheExportIntoTheRegistryInOrder) {
    SimRegistryWriter registry;
    // Two values are there before the export. "Kept" lies under a key the export never names and
    // must survive; "Gone" is deleted by the export, so it has to exist first for that to show.
    sim::SetDword("Software\\Orv\\Old", "Kept", 1);
    sim::SetDword("Software\\Orv\\Cards", "Gone", 1);
    const std::string text =
        "Windows Registry Editor Version 5.00\n"
        "[HKLM\\Software\\Orv\\Empty]\n"
        "[HKLM\\Software\\Orv\\Cards]\n"
        "\"Title\"=\"Orv\"\n"
        "\"Slot\"=dword:00000103\n"
        "\"Id\"=hex:de,ad,\\\n"
        "  be,ef\n"
        "@=\"default\"\n"
        "\"Gone\"=-\n"
        // Created and then deleted again, with what lies below it: only the order leaves it gone.
        "[HKLM\\Software\\Orv\\Temporary\\Below]\n"
        "[-HKLM\\Software\\Orv\\Temporary]\n";
    std::vector<RegOperation> operations;
    RegFileProblem problem;
    ASSERT_TRUE(ParseRegFile(text, "apply.reg", 1, &operations, &problem)) << problem.Describe();
    // Parsing only fills the list; the registry changes here, through the writer.
    ApplyRegOperations(operations, registry);

    // A key line without values below it still creates its key.
    EXPECT_TRUE(sim::KeyExists("Software\\Orv\\Empty"));
    // The export names this key only as the parent of Below and in the line that deletes it, so
    // the deletion has to take the key below with it.
    EXPECT_FALSE(sim::KeyExists("Software\\Orv\\Temporary"));
    // The length 4 counts the closing NUL, which a plain literal would drop from the comparison.
    EXPECT_EQ(Read("Software\\Orv\\Cards", "Title"), std::string("Orv\0", 4));
    // dword:00000103 is stored lowest byte first: 03 01 00 00.
    EXPECT_EQ(Read("Software\\Orv\\Cards", "Slot"), std::string("\x03\x01\0\0", 4));
    // No byte here is NUL, so a plain literal will do. The last two bytes come from the
    // continuation line.
    EXPECT_EQ(Read("Software\\Orv\\Cards", "Id"), "\xde\xad\xbe\xef");
    // The empty name reads the key's default value, written as @ in the export.
    EXPECT_EQ(Read("Software\\Orv\\Cards", ""), std::string("default\0", 8));
    EXPECT_EQ(Read("Software\\Orv\\Cards", "Gone"), "missing");
    EXPECT_EQ(Read("Software\\Orv\\Old", "Kept"), std::string("\x01\0\0\0", 4));
    // Checked last, so that it covers the handles opened while applying the export as well as
    // those opened by Read.
    EXPECT_EQ(sim::OpenKeyCount(), 0);
}

}  // namespace
