/*
 * Questions the detection library through its export table and prints the answers as text or JSON.
 * ReadCatalogue initialises the library, then walks the type numbers, and for each type fetches
 * its texts, its parameter list and the values of each parameter. The helpers turn the library's
 * UTF-16 buffers into plain strings and back. Broken answers are gathered as problem strings
 * instead of ending the program, and the catalogue counts as complete only if there are none. Both
 * printers work from the finished catalogue and make no library calls.
 */
#include "tools/ncdetect/report.h"

#include <iomanip>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

constexpr int32_t TEXT_ROOM = 256;
constexpr int32_t VALUE_ROOM = 64;
// The process-attach reason, as the loader passes it.
constexpr uint32_t PROCESS_ATTACH = 1;
// Identify stops at the first number that is past the last type; this is far beyond any catalogue.
constexpr int32_t LAST_TYPE_NUMBER = 1000 + 100 * 655;

// Yields exactly one char per UTF-16 unit, with '?' for anything outside ASCII; ParameterNames
// relies on the equal length to step through its list.
std::string Narrow(const char16_t* text) {
    std::string narrow;
    for (; *text != 0; ++text) narrow += *text < 0x80 ? static_cast<char>(*text) : '?';
    return narrow;
}

// Widens char by char, which is enough for the ASCII names that Narrow produced.
std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// On a refusal the text keeps its former value and the result holds the library's answer.
bool AskText(const NCDETECT_EXPORTS& x, int32_t number, std::string* text, uint32_t* result) {
    char16_t buffer[TEXT_ROOM] = {};
    *result = x.Identify(number, buffer, TEXT_ROOM);
    if (*result == NO_ERROR_RESULT) *text = Narrow(buffer);
    return *result == NO_ERROR_RESULT;
}

// The names of a parameter list: every parameter takes three strings, its name first.
std::vector<std::string> ParameterNames(const char16_t* list) {
    std::vector<std::string> names;
    // An empty string ends the list. Indexes 0, 3, 6 and so on are names; the two strings after
    // each are skipped.
    for (int index = 0; *list != 0; ++index) {
        const std::string s = Narrow(list);
        if (index % 3 == 0) names.push_back(s);
        // The extra 1 steps over the terminator: after "IOLOCATION", 10 characters, the list moves
        // on by 11.
        list += s.size() + 1;
    }
    return names;
}

std::string Hex(uint32_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << value;
    return out.str();
}

bool IsLocation(const std::string& name) { return name == "IOLOCATION"; }

// For IOLOCATION the values 768 and 800 show as "0x300 0x320"; for other parameters 3 and 5 show
// as "3 5". A refused query shows its result number instead.
std::string ShowValues(const ParameterRange& p) {
    if (p.result != NO_ERROR_RESULT) return "(answered " + std::to_string(p.result) + ")";
    std::string shown;
    for (size_t i = 0; i < p.values.size(); ++i) {
        if (i) shown += ' ';
        shown += IsLocation(p.name) ? Hex(p.values[i]) : std::to_string(p.values[i]);
    }
    return shown;
}

}  // namespace

Catalogue ReadCatalogue(const NCDETECT_EXPORTS& x) {
    Catalogue c;
    c.initialised = x.InitialInit(nullptr, PROCESS_ATTACH, nullptr) != 0;
    if (!c.initialised) c.problems.push_back("NcDetectInitialInit answered false");

    uint32_t result;
    if (!AskText(x, 0, &c.interfaceVersion, &result))
        c.problems.push_back("NcDetectIdentify(0) answered " + std::to_string(result));
    if (!AskText(x, 1, &c.libraryId, &result))
        c.problems.push_back("NcDetectIdentify(1) answered " + std::to_string(result));

    // Types lie 100 apart: 1000, 1100, 1200. The first refused number ends the walk, and it is a
    // problem unless the answer is that there are no more items.
    for (int32_t number = 1000; number <= LAST_TYPE_NUMBER; number += 100) {
        CatalogueType type;
        type.typeNumber = number;
        if (!AskText(x, number, &type.optionName, &result)) {
            if (result != ERROR_NO_MORE_ITEMS_RESULT)
                c.problems.push_back("NcDetectIdentify(" + std::to_string(number) + ") answered " + std::to_string(result));
            break;
        }
        // The type's further texts sit just above its number, for type 1100 at 1101, 1102 and
        // 1103.
        AskText(x, number + 1, &type.description, &result);
        AskText(x, number + 2, &type.manufacturer, &result);
        AskText(x, number + 3, &type.searchOrder, &result);

        // Zeroed, so if a refused query leaves it untouched the parameter list reads as empty and
        // the type is still listed.
        char16_t mask[TEXT_ROOM] = {};
        result = x.QueryMask(number, mask, TEXT_ROOM);
        if (result != NO_ERROR_RESULT)
            c.problems.push_back("NcDetectQueryMask(" + std::to_string(number) + ") answered " + std::to_string(result));
        for (const std::string& name : ParameterNames(mask)) {
            ParameterRange p;
            p.name = name;
            uint32_t values[VALUE_ROOM];
            // Goes in as the room in values and comes back as the number filled, so it must be set
            // afresh for each parameter.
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

void PrintCatalogueText(std::ostream& out, const Catalogue& c) {
    out << "OrvNcDet detection library " << c.libraryId << ", interface " << c.interfaceVersion << ": " << c.types.size()
        << " adapter types\n";
    for (const CatalogueType& t : c.types) {
        // std::left stays set on the stream, and the parameter lines below depend on it; setw
        // covers only the next item.
        out << '\n'
            << t.typeNumber << "  " << std::left << std::setw(14) << t.optionName << " " << t.description << "\n"
            << "      " << t.manufacturer << ", search order " << t.searchOrder << "\n";
        for (const ParameterRange& p : t.parameters)
            out << "      " << std::setw(16) << p.name << ShowValues(p) << "\n";
    }
    for (const std::string& problem : c.problems) out << "problem: " << problem << "\n";
}

void PrintCatalogueJson(std::ostream& out, const Catalogue& c) {
    nlohmann::ordered_json types = nlohmann::ordered_json::array();
    for (const CatalogueType& t : c.types) {
        // Keyed by name, in the order of the list. An answered parameter holds an array of values,
        // a refused one the bare result number.
        nlohmann::ordered_json parameters = nlohmann::ordered_json::object();
        for (const ParameterRange& p : t.parameters)
            parameters[p.name] = p.result == NO_ERROR_RESULT ? nlohmann::ordered_json(p.values) : nlohmann::ordered_json(p.result);
        types.push_back({{"type", t.typeNumber},
                         {"option", t.optionName},
                         {"description", t.description},
                         {"manufacturer", t.manufacturer},
                         {"searchOrder", t.searchOrder},
                         {"parameters", parameters}});
    }
    nlohmann::ordered_json doc = {{"libraryId", c.libraryId},
                                  {"interfaceVersion", c.interfaceVersion},
                                  {"types", types},
                                  {"problems", c.problems}};
    out << doc.dump(2) << "\n";
}
