// EISA identifiers as a board's documentation writes them, "QRK5004", and as the slot records hold them: the
// compressed identifier, four bytes read as a little-endian number. Its first two bytes hold the three letters,
// five bits each with A as 1 (the first byte's top bit clear, then the first letter, then the second letter's
// top two bits; the second byte the second letter's low three bits and the third letter); its last two bytes
// the four hex digits of product and revision, in the order they stand ("QRK5004": 0x46 0x4B 0x50 0x04).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <string>
#include <string_view>

constexpr size_t EISA_ID_LETTERS = 3;
constexpr size_t EISA_ID_DIGITS = 4;
constexpr size_t EISA_ID_LENGTH = EISA_ID_LETTERS + EISA_ID_DIGITS;

// The compressed identifier "QRK5004" stands for (0x04504B46); nothing for text that is not three capital
// letters and four hex digits in capitals.
constexpr std::optional<uint32_t> EisaIdFromText(std::string_view text) {
    if (text.size() != EISA_ID_LENGTH) return std::nullopt;
    uint32_t letters[EISA_ID_LETTERS] = {};
    for (size_t i = 0; i < EISA_ID_LETTERS; ++i) {
        if (text[i] < 'A' || text[i] > 'Z') return std::nullopt;
        letters[i] = static_cast<uint32_t>(text[i] - 'A' + 1);
    }
    uint32_t digits = 0;
    for (size_t i = EISA_ID_LETTERS; i < EISA_ID_LENGTH; ++i) {
        const char c = text[i];
        uint32_t digit = 0;
        if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
        else return std::nullopt;
        digits = digits << 4 | digit;
    }
    const uint32_t first = letters[0] << 2 | letters[1] >> 3;
    const uint32_t second = (letters[1] & 0x07) << 5 | letters[2];
    return first | second << 8 | (digits >> 8) << 16 | (digits & 0xFF) << 24;
}

// "QRK5004" for the compressed identifier 0x04504B46; nothing where its first two bytes spell no three letters
// (a five-bit value of 0 or above 26, or the first byte's top bit set).
inline std::optional<std::string> EisaIdText(uint32_t compressed) {
    const uint32_t first = compressed & 0xFF, second = compressed >> 8 & 0xFF;
    if (first & 0x80) return std::nullopt;
    const uint32_t letters[EISA_ID_LETTERS] = {first >> 2 & 0x1F, (first & 0x03) << 3 | second >> 5, second & 0x1F};
    std::string text;
    for (uint32_t letter : letters) {
        if (letter < 1 || letter > 26) return std::nullopt;
        text += static_cast<char>('A' + letter - 1);
    }
    const char* const HEX = "0123456789ABCDEF";
    for (uint32_t shift : {20u, 16u, 28u, 24u}) text += HEX[compressed >> shift & 0xF];
    return text;
}
