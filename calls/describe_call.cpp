// A platform call in one line, as the trace shows each call the library made.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "calls/platform_calls.h"
#include "text/buses.h"
#include "text/numbers.h"
#include "text/results.h"

namespace {

// Turns one PlatformCall into a single line of text, chosen by its kind. DescribeCall renders the
// result and the bus label first, then each case joins what was asked with what was answered, and
// a field that holds an answer is mostly shown only when the result is 0. The helpers above it
// format bytes, ports, quoted text and returned data. Nothing is kept between calls, so the text
// depends on the call alone.
std::string Byte(uint32_t value) { return HexDigits(value, 2); }
std::string Port(uint32_t value) { return HexDigits(value, 4); }
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A registry string with its terminator as the text; anything else as its first 16 bytes.
std::string DescribeData(const std::vector<uint8_t>& data) {
    // Must come first: back() and end() - 1 below need at least one byte.
    if (data.empty()) return "";
    // A lone zero byte counts as text, the empty string, because all_of holds over no bytes. A
    // second zero or a byte outside 0x20 to 0x7E sends the whole value to hex.
    const bool text = data.back() == 0 && std::all_of(data.begin(), data.end() - 1, [](uint8_t b) { return b >= 0x20 && b < 0x7F; });
    if (text) return Quoted(std::string(data.begin(), data.end() - 1)) + " and its terminator";
    std::string hex;
    const size_t shown = std::min<size_t>(data.size(), 16);
    for (size_t i = 0; i < shown; ++i) hex += (i ? " " : "") + Byte(data[i]);
    if (shown < data.size()) hex += " ...";
    return hex;
}

// "vendor 0x8086, device 0x1237": the first two words of the bytes a PCI read gave, where a configuration
// header keeps its vendor and device numbers.
std::optional<std::string> PciIdsGiven(const PlatformCall& read) {
    // Le16At gives 0 past the end, so without the size test a 2-byte read would show a device
    // number of 0 that was never read.
    if (read.result != 0 || read.data.size() < 4) return std::nullopt;
    return "vendor " + Port(Le16At(read.data, 0)) + ", device " + Port(Le16At(read.data, 2));
}

}  // namespace

std::string DescribeCall(const PlatformCall& c) {
    const std::string result = ShowResult(c.result);
    const std::string bus = BusLabel(BUS_ID{c.interfaceType, c.bus});
    switch (c.kind) {
        case CallKind::REG_OPEN: return "registry open " + Quoted(c.key) + ": " + result;
        case CallKind::REG_ENUM:
            return "registry enum " + Quoted(c.key) + " #" + std::to_string(c.index) + ": " + result +
                   (c.result == 0 ? " " + Quoted(c.name) : "");
        case CallKind::REG_QUERY:
            // The size is the bytes returned on success and the bytes needed when the room was too
            // small; other failures show neither.
            return "registry query " + Quoted(c.key) + " " + Quoted(c.name) + " (room " + std::to_string(c.index) + "): " + result +
                   (c.result == 0 ? ", " + Plural(c.size, "byte", "bytes") + (c.data.empty() ? "" : ": " + DescribeData(c.data))
                    : c.result == ERROR_MORE_DATA_RESULT ? ", " + std::to_string(c.size) + " needed"
                                                         : "");
        case CallKind::REG_CLOSE: return "registry close " + Quoted(c.key) + ": " + result;
        case CallKind::FIND_MODULE: return "find module " + Quoted(c.name) + ": " + (c.result == 0 ? "found" : "not found");
        case CallKind::FIND_PROC: return "find entry " + Quoted(c.name) + ": " + (c.result == 0 ? "found" : "not found");
        case CallKind::CHECK_PORTS:
            // The range is inclusive: 0x20 ports from 0x300 end at 0x31f.
            return "check ports " + bus + " " + Port(c.port) + "-" + Port(c.port + c.length - 1) + ": " + result;
        case CallKind::READ_PORT:
            // After a failure the value may be only a filler byte, so the result is shown instead.
            return "read port " + bus + " " + Port(c.port) + ": " + (c.result == 0 ? Byte(c.value) : "failed, " + result);
        case CallKind::WRITE_PORT:
            return "write port " + bus + " " + Port(c.port) + " " + Byte(c.value) + (c.result == 0 ? "" : ": failed, " + result);
        case CallKind::READ_PCI: {
            const std::optional<std::string> ids = PciIdsGiven(c);
            return "read PCI bus " + std::to_string(c.bus) + " slot " + std::to_string(c.port) + ", " + std::to_string(c.length) +
                   " bytes from " + std::to_string(c.value) + ": " +
                   (c.result != 0 ? "failed, " + result
                    : ids ? *ids
                          : result);
        }
        // Leaves the switch for the general line below, which also serves a number that names no
        // kind.
        case CallKind::MALLOC:
        case CallKind::FORMAT: break;  // the runtime's calls, which no log keeps
    }
    return std::string(CallKindName(c.kind)) + ": " + result;
}
