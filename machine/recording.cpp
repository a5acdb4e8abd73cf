/*
 * Writes a recorded detection out as the text of a machine profile. RecordingText lays out the
 * sections in order and takes the registry part from RegistryExportOf, which folds the list of
 * registry reads into keys and values and prints them as an export. Two syntaxes nest here: the
 * export stands inside a TOML literal string, where nothing can be escaped, while other free text
 * goes through Quoted. That is why value data holding three single quotes is written as hex bytes
 * instead of a string.
 */
#include "machine/recording.h"

#include <stdio.h>

#include <algorithm>

#include "machine/registry_layout.h"

namespace {

constexpr uint32_t REG_SUCCESS_RESULT = 0;
// A query with this result has told the library the value's size but not its bytes.
constexpr uint32_t REG_MORE_DATA_RESULT = 234;
constexpr size_t HEX_BYTES_PER_LINE = 20;

struct ExportedValue {
    std::string name;
    std::vector<uint8_t> data;
    // When set, data holds that many zeros in place of the bytes.
    bool sizeOnly = false;  // the library learnt its size and never its bytes
};

struct ExportedKey {
    std::string path;
    std::vector<ExportedValue> values;
};

// Finds the key or adds it at the end, which keeps the order of first meeting and the first
// spelling. The reference holds only until the next key is added.
ExportedKey& KeyOf(std::vector<ExportedKey>& keys, const std::string& path) {
    for (ExportedKey& key : keys)
        if (SameNameIgnoringCase(key.path, path)) return key;
    keys.push_back(ExportedKey{path, {}});
    return keys.back();
}

// Escapes the two characters an export string must escape, the same two that the export parser's
// QuotedString accepts after a backslash.
std::string Escaped(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (c == '\\' || c == '"') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Text the export can carry as a string, and a profile inline: printable ASCII ended by one terminator.
bool IsPlainString(const std::vector<uint8_t>& data) {
    // Empty data has no terminator and is refused, while a single zero byte passes as the empty
    // string. A zero further in falls below 0x20 and fails the test.
    if (data.empty() || data.back() != 0) return false;
    const std::string text(data.begin(), data.end() - 1);
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; }) &&
           text.find("'''") == std::string::npos;
}

std::string ValueLine(const ExportedValue& value) {
    std::string line = value.name.empty() ? "@=" : "\"" + Escaped(value.name) + "\"=";
    char text[16];
    // A read carries no value type, so the form is chosen from the bytes, strings first: 41 42 43
    // 00 becomes "ABC" although it is four bytes long. Zeros standing for a size go out as hex,
    // since a single one would otherwise look like an empty string.
    if (!value.sizeOnly && IsPlainString(value.data)) return line + "\"" + Escaped(std::string(value.data.begin(), value.data.end() - 1)) + "\"";
    if (!value.sizeOnly && value.data.size() == 4) {
        // The first byte is the lowest: 78 56 34 12 is written as dword:12345678.
        snprintf(text, sizeof text, "dword:%08x",
                 value.data[0] | value.data[1] << 8 | value.data[2] << 16 | static_cast<uint32_t>(value.data[3]) << 24);
        return line + text;
    }
    line += "hex:";
    for (size_t i = 0; i < value.data.size(); ++i) {
        // The comma has to stand before the backslash that continues the line; byte 20 is the
        // first on the second line.
        if (i != 0) line += i % HEX_BYTES_PER_LINE == 0 ? ",\\\n  " : ",";
        snprintf(text, sizeof text, "%02x", value.data[i]);
        line += text;
    }
    return line;
}

// A TOML basic string.
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    // Unsigned, so that bytes from 0x80 up are copied as they are and not taken for negative
    // control characters.
    for (unsigned char c : text) {
        char escape[8];
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            snprintf(escape, sizeof escape, "\\u%04x", c);
            quoted += escape;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

std::string HexPort(uint32_t port) {
    char text[16];
    snprintf(text, sizeof text, "0x%04X", port);
    return text;
}

void WriteList(std::string& out, const std::string& name, const std::vector<std::string>& items) {
    out += name + " = [";
    // A single item stays on the line of its name. Longer lists put a comma after the last item
    // too, which TOML allows.
    if (items.size() == 1) {
        out += Quoted(items[0]) + "]\n";
        return;
    }
    out += "\n";
    for (const std::string& item : items) out += "    " + Quoted(item) + ",\n";
    out += "]\n";
}

}  // namespace

std::string RegistryExportOf(const std::vector<RegistryRead>& reads) {
    std::vector<ExportedKey> keys;
    const auto kept = [](const std::string& path) { return !RegistryKeyAtOrBelow(path, PROCESSORS_KEY); };
    for (const RegistryRead& read : reads) {
        // Failed calls leave nothing behind, except a query that was told a size.
        if (read.result != REG_SUCCESS_RESULT && !(read.kind == RegistryRead::QUERY && read.result == REG_MORE_DATA_RESULT))
            continue;
        // An enumerated subkey becomes a key of its own even if it was never opened, so that a
        // replay can list it again.
        const std::string path = read.kind == RegistryRead::ENUM ? read.key + "\\" + read.name : read.key;
        if (path.empty() || !kept(path)) continue;
        // Comes before the test for queries, so a key that was only opened still gets its section,
        // without values.
        ExportedKey& key = KeyOf(keys, path);
        if (read.kind != RegistryRead::QUERY) continue;
        auto value = std::find_if(key.values.begin(), key.values.end(),
                                  [&](const ExportedValue& v) { return SameNameIgnoringCase(v.name, read.name); });
        const bool sizeOnly = read.result == REG_MORE_DATA_RESULT;
        // Real bytes replace a bare size, and otherwise the first answer stays: a size followed by
        // the bytes ends as the bytes, and bytes followed by a size remain.
        if (value != key.values.end() && (sizeOnly || !value->sizeOnly)) continue;
        ExportedValue seen{read.name, sizeOnly ? std::vector<uint8_t>(read.size) : read.data, sizeOnly};
        if (value == key.values.end()) key.values.push_back(seen);
        else *value = seen;
    }
    std::string text = "REGEDIT4\n";
    for (const ExportedKey& key : keys) {
        text += "\n[HKEY_LOCAL_MACHINE\\" + key.path + "]\n";
        for (const ExportedValue& value : key.values) {
            if (value.sizeOnly)
                text += "; only its size was read (" + std::to_string(value.data.size()) + " bytes): the bytes are zeros\n";
            text += ValueLine(value) + "\n";
        }
    }
    return text;
}

std::string RecordingText(const MachineRecording& r) {
    std::string out =
        "# A machine as ncdetect recorded it: what OrvNcDet was told there, call by call, and nothing else.\n"
        "# `ncdetect --machine FILE` replays it (docs/recordings.md says what each entry holds).\n";
    out += "description = " + Quoted(r.description) + "\n";
    out += "processors = " + std::to_string(r.processors) + "\n\n";

    const RecordingHeader& h = r.header;
    out += "[recording]\n";
    const std::pair<const char*, const std::string*> fields[] = {
        {"made", &h.made}, {"tool", &h.tool}, {"on", &h.on}, {"from", &h.from}, {"library", &h.library},
        {"library_version", &h.libraryVersion}, {"library_product_version", &h.libraryProductVersion},
        {"library_sha256", &h.librarySha256}};
    // A header field nobody filled in is left out, not written as an empty string.
    for (const auto& [name, value] : fields)
        if (!value->empty()) out += std::string(name) + " = " + Quoted(*value) + "\n";
    out += "hardware_calls = " + std::to_string(r.hardware.Calls()) + "\n";

    for (const BUS_ID& bus : r.buses)
        out += "\n[[bus]]\ninterface = \"" + std::string(InterfaceTypeName(bus.interfaceType)) + "\"\nnumber = " +
               std::to_string(bus.number) + "\n";

    if (r.libraryLoaded || r.pciEntryPoint) {
        out += "\n[library]\n";
        if (r.libraryLoaded) out += std::string("loaded = ") + (*r.libraryLoaded ? "true" : "false") + "\n";
        // The entry point is left out when the library is known to be absent. When nothing is
        // known about the library, it is still written.
        if (r.pciEntryPoint && r.libraryLoaded.value_or(true))
            out += std::string("pci_entry_point = ") + (*r.pciEntryPoint ? "true" : "false") + "\n";
    }

    // TOML drops the line break right after the opening quotes, so the export begins with its
    // REGEDIT4 header.
    out += "\n[registry]\nexport = '''\n" + RegistryExportOf(r.registry) + "'''\n";

    for (const RecordedPort& port : r.hardware.ports) {
        out += "\n[[recorded_port]]\ninterface = \"" + std::string(InterfaceTypeName(port.interfaceType)) + "\"\n";
        // Bus 0 goes unmentioned for a port, while a PCI slot below states its bus in each case.
        if (port.bus != 0) out += "bus = " + std::to_string(port.bus) + "\n";
        out += "port = " + HexPort(port.port) + "\n";
        WriteList(out, "calls", PortStepsText(port.steps));
    }
    for (const RecordedPciSlot& slot : r.hardware.pciSlots) {
        out += "\n[[recorded_pci]]\nbus = " + std::to_string(slot.bus) + "\nslot = " + std::to_string(slot.slot) + "\n";
        WriteList(out, "reads", PciStepsText(slot.steps));
    }
    return out;
}
