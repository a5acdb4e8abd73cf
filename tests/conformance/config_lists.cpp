// Wide text and configuration lists, as the cases build and read them.
#include <sstream>

#include "testkit/conformance.h"

std::string Describe(const std::vector<uint32_t>& values) {
    std::ostringstream out;
    for (size_t i = 0; i < values.size(); ++i) out << (i ? "," : "") << values[i];
    return out.str();
}

// Ends at the first empty string or at `room`, so a list without its closing terminator is still
// read within bounds.
std::vector<std::u16string> SplitMultiString(const char16_t* list, int32_t room) {
    std::vector<std::u16string> strings;
    int32_t at = 0;
    while (at < room && list[at] != 0) {
        std::u16string s;
        while (at < room && list[at] != 0) s += list[at++];
        strings.push_back(s);
        ++at;
    }
    return strings;
}

// {"A", "B"} becomes A, 0, B, 0, 0; no strings at all become a single 0. An empty string among
// them would end the list early for a reader.
std::u16string ConfigList(const std::vector<std::u16string>& strings) {
    std::u16string list;
    for (const std::u16string& s : strings) {
        list += s;
        list += char16_t(0);
    }
    list += char16_t(0);
    return list;
}
