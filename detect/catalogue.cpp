/*
 * Answers questions about a module's adapter types from constant tables, without touching
 * hardware. CatalogueRow finds a row by the type code it holds, while CatalogueParamRange turns
 * the same code into an index into the value lists; rows and lists therefore have to stand in the
 * same order, one type number step apart. Room is checked before anything is copied, so a call
 * refused for lack of room leaves the caller's buffer as it was.
 */
#include "detect/catalogue.h"

#include "common/param_strings.h"
#include "platform/platform.h"

const char16_t PARAM_INTERRUPTNUMBER[] = u"INTERRUPTNUMBER";
const char16_t PARAM_IOLOCATION[] = u"IOLOCATION";
const char16_t PARAM_DMACHANNEL[] = u"DMACHANNEL";
const char16_t PARAM_ADAPTERTYPE[] = u"ADAPTERTYPE";
const char16_t PARAM_SLOTNUMBER[] = u"SLOTNUMBER";
const char16_t PARAM_MULTIPROCESSOR[] = u"MULTIPROCESSOR";

const char16_t MANUFACTURER_NAME[] = u"Orvell Networks";

// Each parameter is three strings: its name, "000", then "00100" or "000". The setup reads them; the
// library only hands them out. The literal's own terminator is the list's closing empty string.
const char16_t SLOT_PARAMETER_LIST[] =
    u"SLOTNUMBER\0" u"000\0" u"00100\0"
    u"DMACHANNEL\0" u"000\0" u"00100\0"
    u"MULTIPROCESSOR\0" u"000\0" u"00100\0";
// The three port lists name the same parameters in the same order and differ in the third strings:
// "000" stands there for INTERRUPTNUMBER in A, for none in B, and for both DMACHANNEL and
// INTERRUPTNUMBER in C.
const char16_t PORT_PARAMETER_LIST_A[] =
    u"IOLOCATION\0" u"000\0" u"00100\0"
    u"DMACHANNEL\0" u"000\0" u"00100\0"
    u"INTERRUPTNUMBER\0" u"000\0" u"000\0"
    u"MULTIPROCESSOR\0" u"000\0" u"00100\0";
const char16_t PORT_PARAMETER_LIST_B[] =
    u"IOLOCATION\0" u"000\0" u"00100\0"
    u"DMACHANNEL\0" u"000\0" u"00100\0"
    u"INTERRUPTNUMBER\0" u"000\0" u"00100\0"
    u"MULTIPROCESSOR\0" u"000\0" u"00100\0";
const char16_t PORT_PARAMETER_LIST_C[] =
    u"IOLOCATION\0" u"000\0" u"00100\0"
    u"DMACHANNEL\0" u"000\0" u"000\0"
    u"INTERRUPTNUMBER\0" u"000\0" u"000\0"
    u"MULTIPROCESSOR\0" u"000\0" u"00100\0";

namespace {

// Identify's sub-indices: which text about a type is asked for.
enum IDENTIFY_TEXT : int32_t {
    TEXT_OPTION_NAME = 0,
    TEXT_DESCRIPTION = 1,
    TEXT_MANUFACTURER = 2,
    TEXT_SEARCH_ORDER = 3,
};

// Room the search order's decimal text is given, terminator included.
constexpr int32_t SEARCH_ORDER_ROOM = 5;

constexpr char16_t DECIMAL_FORMAT[] = u"%d";

// A multi-string's length in wide characters: every string's terminator and the closing empty string.
int32_t MultiStringLength(const char16_t* list) {
    // For the strings "AB" and "C" the loop adds 3 and 2, and the closing empty string makes it 6.
    int32_t length = 0;
    while (list[length] != 0) length += WideStrLen(list + length) + 1;
    return length + 1;
}

uint32_t CopyText(const char16_t* text, char16_t* buffer, int32_t size) {
    const int32_t units = WideStrLen(text) + 1;
    if (size < units) return ERROR_INSUFFICIENT_BUFFER_RESULT;
    for (int32_t i = 0; i < units; ++i) buffer[i] = text[i];
    return NO_ERROR_RESULT;
}

// Answers a value list's members; 122 and the count untouched when the room is short.
uint32_t CopyValues(const uint32_t* source, int32_t n, uint32_t* values, int32_t* count) {
    if (*count < n) return ERROR_INSUFFICIENT_BUFFER_RESULT;
    for (int32_t i = 0; i < n; ++i) values[i] = source[i];
    *count = n;
    return NO_ERROR_RESULT;
}

// LIST_END isn't counted, so CopyValueList hands out the members without it and the caller has to
// go by the count.
int32_t ValueListLength(VALUE_LIST list) {
    int32_t n = 0;
    while (list[n] != LIST_END) ++n;
    return n;
}

uint32_t CopyValueList(VALUE_LIST list, uint32_t* values, int32_t* count) {
    return CopyValues(list, ValueListLength(list), values, count);
}

constexpr uint32_t MULTIPROCESSOR_VALUES[] = {0, 1};

}  // namespace

// Matches the code exactly, which is why CatalogueIdentify strips the text sub-index first.
const ADAPTER_INFO* CatalogueRow(const BUS_MODULE& module, int32_t typeCode) {
    for (int32_t i = 0; i < module.typeCount; ++i)
        if (module.catalogue[i].typeCode == typeCode) return &module.catalogue[i];
    return nullptr;
}

// `localType` carries two things: its remainder by TYPE_NUMBER_STEP says which text is wanted, and
// what is left is the type code.
uint32_t CatalogueIdentify(const BUS_MODULE& module, int32_t localType, char16_t* buffer, int32_t size) {
    const int32_t text = localType % TYPE_NUMBER_STEP;
    const int32_t typeCode = localType - text;
    // Codes past the last type get an answer of their own, so a caller counting upwards can tell
    // the end from a bad code. A code below the first type passes this test and fails the row
    // lookup instead.
    if ((typeCode - FIRST_TYPE_NUMBER) / TYPE_NUMBER_STEP >= module.typeCount) return ERROR_NO_MORE_ITEMS_RESULT;

    const ADAPTER_INFO* row = CatalogueRow(module, typeCode);
    if (row == nullptr) return ERROR_INVALID_PARAMETER_RESULT;

    switch (text) {
        case TEXT_OPTION_NAME: return CopyText(row->optionName, buffer, size);
        case TEXT_DESCRIPTION: return CopyText(row->description, buffer, size);
        case TEXT_MANUFACTURER: return CopyText(row->manufacturer, buffer, size);
        case TEXT_SEARCH_ORDER:
            // The formatter isn't told the room, so this check stands in for it: five units hold
            // at most four characters, which limits `searchOrder` to 9999.
            if (size < SEARCH_ORDER_ROOM) return ERROR_INSUFFICIENT_BUFFER_RESULT;
            PlatformFormatWide(buffer, DECIMAL_FORMAT, row->searchOrder);
            return NO_ERROR_RESULT;
        default: return ERROR_INVALID_PARAMETER_RESULT;
    }
}

uint32_t CatalogueQueryMask(const BUS_MODULE& module, int32_t localType, char16_t* buffer, int32_t size) {
    const ADAPTER_INFO* row = CatalogueRow(module, localType);
    if (row == nullptr) return ERROR_INVALID_PARAMETER_RESULT;

    const int32_t length = MultiStringLength(row->parameterList);
    // A short buffer answers "not enough memory" here, unlike the other catalogue operations.
    if (size < length) return ERROR_NOT_ENOUGH_MEMORY_RESULT;
    for (int32_t i = 0; i < length; ++i) buffer[i] = row->parameterList[i];
    return NO_ERROR_RESULT;
}

// `*count` carries the room in and the number of values out.
uint32_t CatalogueParamRange(const BUS_MODULE& module, int32_t localType, const char16_t* name, uint32_t* values,
                             int32_t* count) {
    const int32_t typeIndex = (localType - FIRST_TYPE_NUMBER) / TYPE_NUMBER_STEP;
    // The remainder test catches what the division hides: a code between two types would get the
    // lower one's lists, and a code just below the first type divides to 0 as well.
    if (typeIndex < 0 || typeIndex >= module.typeCount || localType % TYPE_NUMBER_STEP != 0)
        return ERROR_INVALID_PARAMETER_RESULT;
    const TYPE_VALUE_LISTS& lists = module.valueLists[typeIndex];

    // Each kind of module answers its own parameters, in its own order; everything else is invalid data.
    if (module.placeKind == PLACE_SLOT) {
        if (WideStrEqual(name, PARAM_SLOTNUMBER)) return CopyValueList(lists.slots, values, count);
        if (WideStrEqual(name, PARAM_DMACHANNEL)) return CopyValueList(lists.dmaChannels, values, count);
    } else {
        // The port places carry their own count instead of a LIST_END, hence CopyValues.
        if (WideStrEqual(name, PARAM_IOLOCATION)) return CopyValues(module.places, module.placeCount, values, count);
        if (WideStrEqual(name, PARAM_INTERRUPTNUMBER)) return CopyValueList(lists.interrupts, values, count);
        if (WideStrEqual(name, PARAM_DMACHANNEL)) return CopyValueList(lists.dmaChannels, values, count);
    }
    // Both kinds of module get here; the 2 is the length of MULTIPROCESSOR_VALUES, which has no
    // LIST_END either.
    if (WideStrEqual(name, PARAM_MULTIPROCESSOR)) return CopyValues(MULTIPROCESSOR_VALUES, 2, values, count);
    return ERROR_INVALID_DATA_RESULT;
}
