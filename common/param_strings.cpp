/*
 * Writes and reads configuration lists, with the string and value-list helpers this needs.
 * AppendParam adds one name and value pair at a moving position, FindParamName finds a name again,
 * and ParseParamValue turns a value text back into a number. Lengths and room count 16-bit units,
 * not bytes.
 */
#include "common/param_strings.h"

#include "base/codes.h"
#include "platform/platform.h"

namespace {

// Room AppendParam keeps for a value's text and terminator before it formats the value.
constexpr int32_t VALUE_TEXT_ROOM = 8;
// Longest "0x%x" text of a 32-bit value, with its terminator: 0xffffffff.
constexpr int32_t LONGEST_VALUE_TEXT = 11;

constexpr char16_t VALUE_FORMAT[] = u"0x%x";

int32_t HexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

bool IsDecimalDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

int32_t WideStrLen(const char16_t* text) {
    int32_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}

uint8_t WideStrEqual(const char16_t* a, const char16_t* b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b ? 1 : 0;
}

// Compares the terminator too, so a name that is a mere prefix doesn't match. The walk goes string
// by string, value texts included, and the result points into `list`.
const char16_t* FindParamName(const char16_t* list, const char16_t* name) {
    const int32_t compared = WideStrLen(name) + 1;
    const char16_t* current = list;
    while (*current != 0) {
        int32_t i = 0;
        while (i < compared && current[i] == name[i]) ++i;
        if (i == compared) return current;
        current += WideStrLen(current) + 1;
    }
    return nullptr;
}

// Parsing stops at the first character that is no digit: "0x1F" gives 1 * 16 + 15 = 31. Text that
// starts with no number gives 0 with `*recognised` 0, which tells it from a real 0.
void ParseParamValue(const char16_t* text, uint32_t* value, uint8_t* recognised) {
    *value = 0;
    *recognised = 0;
    while (*text == u' ') ++text;

    if (text[0] == u'0' && text[1] == u'x') {
        *recognised = 1;
        text += 2;
        for (int32_t digit; (digit = HexDigitValue(*text)) >= 0; ++text)
            *value = *value * 16u + static_cast<uint32_t>(digit);
    } else if (IsDecimalDigit(*text)) {
        *recognised = 1;
        for (; IsDecimalDigit(*text); ++text) *value = *value * 10u + static_cast<uint32_t>(*text - u'0');
    }
}

// Moves `*position` and `*room` past what it wrote, so calls can be chained. A failure after the
// name leaves the name written and both moved.
uint32_t AppendParam(char16_t** position, int32_t* room, const char16_t* name, uint32_t value) {
    const int32_t nameUnits = WideStrLen(name) + 1;
    if (*room < nameUnits) return ERROR_INSUFFICIENT_BUFFER_RESULT;
    for (int32_t i = 0; i < nameUnits; ++i) (*position)[i] = name[i];
    *position += nameUnits;
    *room -= nameUnits;

    if (*room < VALUE_TEXT_ROOM) return ERROR_INSUFFICIENT_BUFFER_RESULT;

    // The value is formatted aside first: texts longer than the reserved room (values of 0x100000 and
    // more) must still never run past the caller's buffer.
    char16_t text[LONGEST_VALUE_TEXT + 1];
    const int32_t written = PlatformFormatWide(text, VALUE_FORMAT, value);
    // 0x100000 formats to eight characters and needs nine units with its terminator, one more than
    // the room checked above.
    if (written < 0 || written + 1 > *room) return ERROR_INSUFFICIENT_BUFFER_RESULT;
    for (int32_t i = 0; i <= written; ++i) (*position)[i] = text[i];
    *position += written + 1;
    *room -= written + 1;
    return NO_ERROR_RESULT;
}

uint8_t IsInValueList(uint32_t value, VALUE_LIST list) {
    for (; *list != LIST_END; ++list)
        if (*list == value) return 1;
    return 0;
}
