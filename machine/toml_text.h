// What the TOML library needs around a profile's text beyond ASCII: where such a character stands outside a
// string or a comment (TOML allows it nowhere else), and the placeholders that stand in for the characters
// the library's own check cannot take.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#define TOML_EXCEPTIONS 0
#define TOML_HEADER_ONLY 1
#include <toml++/toml.h>

// The line of the first character beyond ASCII that stands outside a string or a comment, or 0. TOML allows
// them nowhere else; this says so, and how to mend it, before the TOML library says it in its own words.
inline int FirstLineBeyondAsciiOutsideStrings(std::string_view text) {
    int line = 1;
    size_t at = 0;
    const auto startsHere = [&](const char* mark) { return text.substr(at).starts_with(mark); };
    // Moves past a string whose opening mark is at `at`.
    const auto skipString = [&](char quote) {
        const std::string triple(3, quote);
        const bool multiLine = startsHere(triple.c_str());
        at += multiLine ? 3 : 1;
        while (at < text.size()) {
            const char c = text[at];
            if (quote == '"' && c == '\\') {
                if (at + 1 < text.size() && text[at + 1] == '\n') ++line;
                at += 2;
                continue;
            }
            if (c == '\n') {
                if (!multiLine) return;  // not closed: the TOML library says so
                ++line;
            }
            if (multiLine && startsHere(triple.c_str())) {
                at += 3;
                // A closing mark may follow up to two quotes of the string itself.
                for (int extra = 0; extra < 2 && at < text.size() && text[at] == quote; ++extra) ++at;
                return;
            }
            ++at;
            if (!multiLine && c == quote) return;
        }
    };
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"' || c == '\'') {
            skipString(c);
        } else if (c == '#') {
            while (at < text.size() && text[at] != '\n') ++at;
        } else {
            if (static_cast<uint8_t>(c) >= 0x80) return line;
            if (c == '\n') ++line;
            ++at;
        }
    }
    return 0;
}


// The TOML library's check of some characters beyond ASCII (U+00A1 to U+0499 among them) runs into code it
// assumes unreachable. It is handed the profile with each such character replaced by one placeholder, which it
// takes for any other character; the strings read back get their own characters again. One character for one
// keeps the library's lines and columns those of the profile.
inline const std::string PLACEHOLDER = "\xEE\x80\x80";  // U+E000, the first private-use character

struct Placeholders {
    std::string text;                                  // what the TOML library reads
    std::vector<std::string> originals;                // the characters replaced, in order
    std::vector<std::pair<uint32_t, uint32_t>> places;  // their line and column (in characters, from 1)

    // `utf8` is well-formed.
    explicit Placeholders(std::string_view utf8) {
        uint32_t line = 1, column = 1;
        for (size_t at = 0; at < utf8.size();) {
            const uint8_t lead = static_cast<uint8_t>(utf8[at]);
            const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            if (length == 1) {
                text += utf8[at];
            } else {
                text += PLACEHOLDER;
                originals.emplace_back(utf8.substr(at, length));
                places.emplace_back(line, column);
            }
            if (utf8[at] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
            at += length;
        }
    }

    size_t PlacesBefore(const toml::source_position& position) const {
        return static_cast<size_t>(std::lower_bound(places.begin(), places.end(), std::make_pair(position.line, position.column)) -
                                   places.begin());
    }

    // The text the library read from the region that starts at `begin` and ends before `end`, with its own
    // characters. False when it holds more placeholders than the region: an escape that spells U+E000.
    bool Restore(std::string_view read, const toml::source_region& region, std::string* restored) const {
        size_t next = PlacesBefore(region.begin);
        const size_t last = PlacesBefore(region.end);
        restored->clear();
        for (size_t at = 0; at < read.size();) {
            if (!read.substr(at).starts_with(PLACEHOLDER)) {
                *restored += read[at++];
                continue;
            }
            if (next == last) return false;
            *restored += originals[next++];
            at += PLACEHOLDER.size();
        }
        return true;
    }

    // A key or a message: with the characters of the place it stands at, as far as they go.
    std::string Restored(std::string_view read, const toml::source_position& begin) const {
        std::string restored;
        toml::source_region region;
        region.begin = begin;
        region.end = {UINT32_MAX, UINT32_MAX};
        Restore(read, region, &restored);
        return restored;
    }
};
