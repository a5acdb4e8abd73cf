/*
 * Fills a Catalogue by walking the library's numbered answers, one CatalogueType for each type
 * number from 1000 in steps of 100. ReadCatalogue calls InitialInit before anything else, then
 * fetches texts through AskText, cuts each type's mask into parameter names and asks for the
 * values of each name. Refused answers that matter to the walk go to problems, and complete is
 * true only when that list stays empty. The lookups return pointers into the catalogue's own
 * vectors, so those pointers last only while that catalogue lives unchanged.
 */
#include "setup/catalogue.h"

#include "calls/hardware_calls.h"
#include "text/names.h"

namespace {

constexpr int32_t TEXT_ROOM = 256;
constexpr int32_t VALUE_ROOM = 64;
// The process-attach reason, as the loader passes it.
constexpr uint32_t PROCESS_ATTACH = 1;
// Identify stops at the first number that is past the last type; this is far beyond any catalogue.
constexpr int32_t LAST_TYPE_NUMBER = 1000 + 100 * 655;

// On failure the text keeps what it held before, so a caller that ignores the return value still
// has its empty string.
bool AskText(const NCDETECT_EXPORTS& x, int32_t number, std::string* text, uint32_t* result) {
    char16_t buffer[TEXT_ROOM] = {};
    *result = x.Identify(number, buffer, TEXT_ROOM);
    if (*result == NO_ERROR_RESULT) *text = Narrow(buffer);
    return *result == NO_ERROR_RESULT;
}

// The names of a parameter list: every parameter takes three strings, its name first.
std::vector<std::string> ParameterNames(const char16_t* list) {
    std::vector<std::string> names;
    // The list ends at an empty string. Indexes 0, 3, 6 are names and the two strings after each
    // are skipped; the step relies on Narrow giving one char for each UTF-16 unit.
    for (int index = 0; *list != 0; ++index) {
        const std::string s = Narrow(list);
        if (index % 3 == 0) names.push_back(s);
        list += s.size() + 1;
    }
    return names;
}


}  // namespace

const ParameterRange* CatalogueType::Parameter(const std::string& name) const {
    for (const ParameterRange& p : parameters)
        if (p.name == name) return &p;
    return nullptr;
}

const CatalogueType* Catalogue::Type(int32_t typeNumber) const {
    for (const CatalogueType& t : types)
        if (t.typeNumber == typeNumber) return &t;
    return nullptr;
}

// Text that parses as a number is looked up by number alone, even when no type has it. The bound
// keeps the cast to int32_t from overflowing.
const CatalogueType* Catalogue::Find(const std::string& typeOrOption) const {
    if (const std::optional<uint32_t> number = ParseNumber(typeOrOption); number && *number <= 0x7FFFFFFF)
        return Type(static_cast<int32_t>(*number));
    for (const CatalogueType& t : types)
        if (SameNameIgnoringCase(t.optionName, typeOrOption)) return &t;
    return nullptr;
}

Catalogue ReadCatalogue(const NCDETECT_EXPORTS& x) {
    Catalogue c;
    c.initialised = x.InitialInit(nullptr, PROCESS_ATTACH, nullptr) != 0;
    if (!c.initialised) c.problems.push_back("NcDetectInitialInit answered false");

    uint32_t result;
    if (!AskText(x, 0, &c.interfaceVersion, &result))
        c.problems.push_back("NcDetectIdentify(0) answered " + ShowResult(result));
    if (!AskText(x, 1, &c.libraryId, &result))
        c.problems.push_back("NcDetectIdentify(1) answered " + ShowResult(result));

    for (int32_t number = 1000; number <= LAST_TYPE_NUMBER; number += 100) {
        CatalogueType type;
        type.typeNumber = number;
        if (!AskText(x, number, &type.optionName, &result)) {
            // Running out of items is the normal end of the walk; another failure ends it too, but
            // is recorded.
            if (result != ERROR_NO_MORE_ITEMS_RESULT)
                c.problems.push_back("NcDetectIdentify(" + std::to_string(number) + ") answered " + ShowResult(result));
            break;
        }
        AskText(x, number + 1, &type.description, &result);
        AskText(x, number + 2, &type.manufacturer, &result);
        AskText(x, number + 3, &type.searchOrder, &result);

        char16_t mask[TEXT_ROOM] = {};
        result = x.QueryMask(number, mask, TEXT_ROOM);
        if (result != NO_ERROR_RESULT)
            c.problems.push_back("NcDetectQueryMask(" + std::to_string(number) + ") answered " + ShowResult(result));
        for (const std::string& name : ParameterNames(mask)) {
            ParameterRange p;
            p.name = name;
            uint32_t values[VALUE_ROOM];
            // Set anew for each parameter, because the call takes the room in count and leaves the
            // number of values there. The array is read only after success.
            int32_t count = VALUE_ROOM;
            p.result = x.ParamRange(number, Widen(name).c_str(), values, &count);
            if (p.result == NO_ERROR_RESULT) p.values.assign(values, values + count);
            type.parameters.push_back(p);
        }
        c.types.push_back(type);
    }
    c.complete = c.problems.empty();
    return c;
}

std::string ShowListValue(const std::string& parameter, uint32_t value) {
    return parameter == "IOLOCATION" ? Hex(value) : std::to_string(value);
}

std::string ShowValues(const std::string& parameter, const std::vector<uint32_t>& values) {
    std::string shown;
    for (size_t i = 0; i < values.size(); ++i) shown += (i ? " " : "") + ShowListValue(parameter, values[i]);
    return shown;
}
