// What every reader of a profile's tables asks of the profile's reader: a problem at a line, and the text,
// whole numbers and key names as the profile holds them; with the checks of a byte, a list of bytes and a flag
// built on those, and the limits of the numbers a profile may give.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "machine/toml_text.h"
#include "sim/hardware.h"
#include "text/numbers.h"

inline constexpr int64_t HIGHEST_BUS = 255;
// A recording holds the buses, and the calls on them, whatever number the hardware description recorded.
inline constexpr int64_t HIGHEST_RECORDED_BUS = 0xFFFFFFFF;
inline constexpr int64_t HIGHEST_PCI_SLOT = 31;
inline constexpr int64_t PORT_SPACE_SIZE = 0x10000;
inline constexpr int64_t HIGHEST_PORT = PORT_SPACE_SIZE - 1;
inline constexpr int64_t HIGHEST_BASE = PORT_SPACE_SIZE - sim::BOARD_PORT_COUNT;
inline constexpr int64_t HIGHEST_BYTE = 0xFF;

// Numbers in the profile's own messages are written as profiles write them: 0x1A20.
inline std::string ProfileHex(int64_t value) { return HexCapitals(static_cast<uint64_t>(value)); }

// The row of a table of names that `name` names, or null.
template <typename Row, size_t N>
const Row* Named(const Row (&rows)[N], const std::string& name) {
    for (const Row& row : rows)
        if (name == row.name) return &row;
    return nullptr;
}

class ProfileValues {
public:
    virtual ~ProfileValues() = default;
    virtual bool Fail(int line, const std::string& what) = 0;
    virtual bool ReadText(const toml::node& node, const std::string& what, std::string* text) = 0;
    virtual bool ReadWhole(const toml::node& node, const std::string& what, int64_t lowest, int64_t highest, int64_t* value,
                           bool showHex) = 0;
    virtual std::string KeyName(const toml::key& key) const = 0;

    static int LineOf(const toml::node& node) { return static_cast<int>(node.source().begin.line); }
    bool Fail(const toml::node& node, const std::string& what) { return Fail(LineOf(node), what); }

    bool ReadByte(const toml::node& node, const std::string& what, uint8_t* byte) {
        int64_t value;
        if (!ReadWhole(node, what, 0, HIGHEST_BYTE, &value, true)) return false;
        *byte = static_cast<uint8_t>(value);
        return true;
    }

    bool ReadBytes(const toml::node& node, const std::string& what, size_t fewest, size_t most, uint8_t* bytes,
                   size_t* count = nullptr) {
        const toml::array* list = node.as_array();
        const std::string size = fewest == most ? std::to_string(most) : std::to_string(fewest) + " to " + std::to_string(most);
        if (list == nullptr || list->size() < fewest || list->size() > most)
            return Fail(node, what + " must be a list of " + size + " bytes");
        for (size_t i = 0; i < list->size(); ++i)
            if (!ReadByte(*list->get(i), "a byte of " + what, &bytes[i])) return false;
        if (count != nullptr) *count = list->size();
        return true;
    }

    bool ReadFlag(const toml::node& node, const std::string& what, bool* flag) {
        if (!node.is_boolean()) return Fail(node, what + " must be true or false");
        *flag = node.as_boolean()->get();
        return true;
    }
};
