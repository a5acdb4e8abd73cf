// The fuzz inputs that stand for a machine are records: a kind byte, a 16-bit little-endian length, and that
// many bytes. A seed writes a machine that way; longer data takes more records of its kind.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

constexpr size_t MOST_RECORD = 0xFFFF;

inline void AppendRecord(std::vector<uint8_t>& input, uint8_t kind, const std::vector<uint8_t>& bytes) {
    size_t at = 0;
    do {
        const size_t length = std::min(bytes.size() - at, MOST_RECORD);
        input.push_back(kind);
        input.push_back(static_cast<uint8_t>(length));
        input.push_back(static_cast<uint8_t>(length >> 8));
        input.insert(input.end(), bytes.begin() + static_cast<ptrdiff_t>(at), bytes.begin() + static_cast<ptrdiff_t>(at + length));
        at += length;
    } while (at < bytes.size());
}
