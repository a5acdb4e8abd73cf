// How the tools show numbers and counts, read the numbers people type, and carry the library's wide strings.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// "0x1a20": lower case, no leading zeros, as the library writes its values.
inline std::string Hex(uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// "0a20": at least `digits` hexadecimal digits and no 0x, as the registry editor and a recording write bytes.
inline std::string BareHex(uint32_t value, int digits) {
    char text[16];
    snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

// "0x0a20": at least `digits` hexadecimal digits, as port and base columns line up.
inline std::string HexDigits(uint32_t value, int digits) { return "0x" + BareHex(value, digits); }

// "0x0A20": as machine profiles and the registry editor write numbers, capitals and at least `digits` digits.
inline std::string HexCapitals(uint64_t value, int digits = 1) {
    char text[24];
    snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

// "0a2f": each byte as two lower-case hexadecimal digits, as hashes and raw data are written.
inline std::string HexOfBytes(const uint8_t* bytes, size_t size) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        text += DIGITS[bytes[i] >> 4];
        text += DIGITS[bytes[i] & 15];
    }
    return text;
}
inline std::string HexOfBytes(const std::vector<uint8_t>& bytes) { return HexOfBytes(bytes.data(), bytes.size()); }

// The bytes HexOfBytes wrote: pairs of lower-case hexadecimal digits, or none when the text holds anything else.
inline std::optional<std::vector<uint8_t>> BytesOfHex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    const auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return bytes;
}

// "1,234".
inline std::string WithThousands(uint64_t n) {
    std::string digits = std::to_string(n);
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

// "adapter" for 1, "adapters" for any other count: the word alone, for a count written elsewhere.
inline std::string Noun(uint64_t n, std::string_view one, std::string_view many) { return std::string(n == 1 ? one : many); }

// "1 adapter", "3 adapters".
inline std::string Plural(uint64_t n, std::string_view one, std::string_view many) { return std::to_string(n) + " " + Noun(n, one, many); }

// A number as a person writes it: 0x1a20 or 6714 (no sign, no spaces, at most 32 bits).
inline std::optional<uint32_t> ParseNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const size_t start = hex ? 2 : 0;
    uint64_t value = 0;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

// The library's strings are ASCII; anything beyond shows as '?'.
inline std::string Narrow(std::u16string_view text) {
    std::string narrow;
    for (char16_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
    return narrow;
}

inline std::u16string Widen(std::string_view text) {
    std::u16string wide;
    for (unsigned char c : text) wide += static_cast<char16_t>(c);
    return wide;
}
