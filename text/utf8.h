// Text from the machine as every output shows it. A registry's names and strings are bytes: a REGEDIT4
// export is single-byte text, and the library reads what the registry holds, whatever it is. Every output is
// UTF-8, so the bytes are mended once, here, the same way for the JSON, the page and the text report:
//
// - well-formed UTF-8 passes unchanged (every example is ASCII, and ncdetect's own words hold "µs");
// - each byte of a sequence that is not UTF-8 is read as the character a single-byte export of a Western
//   machine means by it, Windows-1252: 0xE9 is "é", 0x80 "€", 0x93 "“"; the five bytes that code page leaves
//   undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) are the control characters of those numbers, as Windows reads them.
//
// The JSON escapes control characters itself. The page and the text report show them (every one but the
// tab and the line end) as a visible \u0007, JSON's escape, instead of writing them raw.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string.h>

#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

// The length of the well-formed UTF-8 sequence that starts at text[at], or 0: no overlong forms, no
// surrogates, nothing above U+10FFFF.
inline size_t Utf8SequenceLength(std::string_view text, size_t at) {
    const auto octet = [&](size_t i) -> uint8_t { return at + i < text.size() ? static_cast<uint8_t>(text[at + i]) : 0; };
    const uint8_t lead = octet(0);
    const auto continues = [&](size_t i, uint8_t low = 0x80, uint8_t high = 0xBF) { return octet(i) >= low && octet(i) <= high; };
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return continues(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const uint8_t low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        return continues(1, low, high) && continues(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const uint8_t low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        return continues(1, low, high) && continues(2) && continues(3) ? 4 : 0;
    }
    return 0;
}

inline void AppendUtf8(uint32_t codePoint, std::string* out) {
    if (codePoint < 0x80) {
        *out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        *out += static_cast<char>(0xC0 | codePoint >> 6);
        *out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        *out += static_cast<char>(0xE0 | codePoint >> 12);
        *out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        *out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | codePoint >> 18);
        *out += static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
        *out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        *out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// The character Windows-1252 means by a byte.
inline uint32_t Windows1252Character(uint8_t code) {
    static const uint16_t ROW_80[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    return code >= 0x80 && code < 0xA0 ? ROW_80[code - 0x80] : code;
}

inline bool IsUtf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const size_t length = Utf8SequenceLength(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// `text` as UTF-8: well-formed sequences as they are, every other byte as its Windows-1252 character.
inline std::string MendedUtf8(std::string_view text) {
    if (IsUtf8(text)) return std::string(text);
    std::string mended;
    mended.reserve(text.size() + text.size() / 2);
    for (size_t at = 0; at < text.size();) {
        const size_t length = Utf8SequenceLength(text, at);
        if (length > 0) {
            mended.append(text.substr(at, length));
            at += length;
        } else {
            AppendUtf8(Windows1252Character(static_cast<uint8_t>(text[at])), &mended);
            ++at;
        }
    }
    return mended;
}

// "\u0007": a control character as JSON and TOML strings both escape it.
inline std::string UnicodeEscape(uint8_t c) {
    static const char DIGITS[] = "0123456789ABCDEF";
    return {'\\', 'u', '0', '0', DIGITS[c >> 4], DIGITS[c & 0xF]};
}

// MendedUtf8, and every control character but the tab and the line end (C0, DEL, C1) shown as \u0007, for
// text a person reads: a terminal, a page. The form is JSON's own escape, so that a document passed through it
// still parses to the same characters.
inline std::string ReadableText(std::string_view text) {
    const std::string mended = MendedUtf8(text);
    const auto control = [&](size_t at) -> int {
        const uint8_t c = static_cast<uint8_t>(mended[at]);
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) return c;
        if (c == 0xC2 && at + 1 < mended.size() && static_cast<uint8_t>(mended[at + 1]) < 0xA0) return static_cast<uint8_t>(mended[at + 1]);
        return -1;
    };
    size_t at = 0;
    while (at < mended.size() && control(at) < 0) ++at;
    if (at == mended.size()) return mended;
    std::string shown(mended, 0, at);
    for (; at < mended.size(); ++at) {
        const int c = control(at);
        if (c < 0) {
            shown += mended[at];
            continue;
        }
        shown += UnicodeEscape(static_cast<uint8_t>(c));
        if (c >= 0x80) ++at;  // the second byte of its UTF-8
    }
    return shown;
}

// A stream buffer that writes its text to `to` as ReadableText, a line at a time as the lines are finished (a
// line end never stands inside a UTF-8 sequence, so a line is mended as the whole text would be), the rest when
// it is flushed: the report leaves while it is written, as it would without the mending.
class ReadableLines : public std::streambuf {
public:
    explicit ReadableLines(std::ostream& to) : out(to) {}
    ~ReadableLines() override { sync(); }
    ReadableLines(const ReadableLines&) = delete;
    ReadableLines& operator=(const ReadableLines&) = delete;

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        pending += traits_type::to_char_type(c);
        if (c == '\n') WriteLines();
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        pending.append(text, static_cast<size_t>(count));
        if (memchr(text, '\n', static_cast<size_t>(count)) != nullptr) WriteLines();
        return count;
    }
    int sync() override {
        out << ReadableText(pending);
        pending.clear();
        out.flush();
        return out ? 0 : -1;
    }

private:
    void WriteLines() {
        const size_t end = pending.rfind('\n');
        if (end == std::string::npos) return;
        out << ReadableText(std::string_view(pending).substr(0, end + 1));
        pending.erase(0, end + 1);
    }

    std::ostream& out;
    std::string pending;
};
