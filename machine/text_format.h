// How the tools and tests show numbers and the library's wide strings.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <string_view>

// "0x1a20": lower case, no leading zeros, as the library writes its values.
inline std::string Hex(uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "0x%x", value);
    return text;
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
