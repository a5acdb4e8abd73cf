/*
 * Turns a finished recording into profile text. The registry calls are first folded into a list of
 * keys with their values, which is printed as a REGEDIT4 export and then embedded in the profile
 * as one TOML string. RecordingText puts the top-level entries, the header, the buses, the library
 * look-ups, that export, the hardware and the checks one after another. It tests nothing for UTF-8
 * itself, so a caller has to ask RecordingUnwritable first.
 */
#include "machine/recording_text.h"

#include <stdio.h>

#include <algorithm>

#include "base/codes.h"
#include "machine/recording_format.h"
#include "machine/registry_layout.h"
#include "text/numbers.h"
#include "text/utf8.h"

namespace {

// ValueLine breaks a hex list after this many bytes.
constexpr size_t HEX_BYTES_PER_LINE = 20;

struct ExportedValue {
    std::string name;
    std::vector<uint8_t> data;
    // When set, `data` holds that many zeros, so its length is still the size that was told.
    bool sizeOnly = false;  // the library learnt its size and never its bytes
};

struct ExportedKey {
    std::string path;
    std::vector<ExportedValue> values;
};

// The key's entry, added at the end when new; the first spelling met is the one kept. The
// reference points into `keys` and is good only until the next key is added.
ExportedKey& KeyOf(std::vector<ExportedKey>& keys, const std::string& path) {
    for (ExportedKey& key : keys)
        if (SameNameIgnoringCase(key.path, path)) return key;
    keys.push_back(ExportedKey{path, {}});
    return keys.back();
}

// Escapes the backslash and the quote alone, the two escapes that the export's reader accepts in a
// quoted string.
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
    if (data.empty() || data.back() != 0) return false;
    const std::string text(data.begin(), data.end() - 1);
    // Three apostrophes would close the literal TOML string around the export, so such data goes
    // out as hex.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; }) &&
           text.find("'''") == std::string::npos;
}

// The form is chosen from the bytes alone, text first: 61 62 63 00 becomes "abc" although it is
// four bytes long. A size-only value skips both short forms and is written as zeros in hex.
std::string ValueLine(const ExportedValue& value) {
    std::string line = value.name.empty() ? "@=" : "\"" + Escaped(value.name) + "\"=";
    if (!value.sizeOnly && IsPlainString(value.data)) return line + "\"" + Escaped(std::string(value.data.begin(), value.data.end() - 1)) + "\"";
    const auto digits = BareHex;
    // The bytes are little-endian: 10 27 00 00 gives dword:00002710. The top byte is cast before
    // its shift, so that it is not shifted into an int's sign bit.
    if (!value.sizeOnly && value.data.size() == 4)
        return line + "dword:" +
               digits(value.data[0] | value.data[1] << 8 | value.data[2] << 16 | static_cast<uint32_t>(value.data[3]) << 24, 8);
    line += "hex:";
    for (size_t i = 0; i < value.data.size(); ++i) {
        // At i = 20 the comma is followed by a backslash, a line end and an indent, which the
        // reader joins again. Empty data leaves a bare "hex:", read back as an empty list.
        if (i != 0) line += i % HEX_BYTES_PER_LINE == 0 ? ",\\\n  " : ",";
        line += digits(value.data[i], 2);
    }
    return line;
}

// The export as a TOML string the profile reader reads back as it was: a literal string, as people write one,
// where the export allows it; else a basic one, in which the backslash, the quote and the control characters
// (a name may hold any but NUL) are escaped, so that no name or value closes the string or breaks its line.
std::string ExportString(const std::string& text) {
    const bool literal = text.find("'''") == std::string::npos &&
                         std::none_of(text.begin(), text.end(), [](char c) {
                             // Without the cast, bytes from 0x80 up could be negative and pass for
                             // control characters.
                             const unsigned char u = static_cast<unsigned char>(c);
                             return (u < 0x20 && u != '\n') || u == 0x7F;
                         });
    // TOML drops a line end that directly follows the opening quotes, so the export still begins
    // with its own first character.
    if (literal) return "'''\n" + text + "'''";
    std::string basic = "\"\"\"\n";
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            basic += '\\';
            basic += c;
        } else if ((u < 0x20 && u != '\n') || u == 0x7F) {
            basic += UnicodeEscape(u);
        } else {
            basic += c;
        }
    }
    return basic + "\"\"\"";
}

}  // namespace

std::string RegistryExportOf(const std::vector<PlatformCall>& calls) {
    std::vector<ExportedKey> keys;
    const auto kept = [](const std::string& path) { return !RegistryKeyAtOrBelow(path, PROCESSORS_KEY); };
    for (const PlatformCall& read : calls) {
        if (read.kind != CallKind::REG_OPEN && read.kind != CallKind::REG_ENUM && read.kind != CallKind::REG_QUERY) continue;
        // ERROR_MORE_DATA is the one failure that teaches something: the value exists and has this
        // size.
        if (read.result != NO_ERROR_RESULT && !(read.kind == CallKind::REG_QUERY && read.result == ERROR_MORE_DATA_RESULT))
            continue;
        // An enumeration names a child of the key it was asked on, so the child is what gets
        // recorded.
        const std::string path = read.kind == CallKind::REG_ENUM ? read.key + "\\" + read.name : read.key;
        if (path.empty() || !kept(path)) continue;
        // The key is entered before any value is looked at, so one that was only opened or
        // enumerated still gets its [key] line.
        ExportedKey& key = KeyOf(keys, path);
        if (read.kind != CallKind::REG_QUERY) continue;
        auto value = std::find_if(key.values.begin(), key.values.end(),
                                  [&](const ExportedValue& v) { return SameNameIgnoringCase(v.name, read.name); });
        const bool sizeOnly = read.result == ERROR_MORE_DATA_RESULT;
        // A full answer replaces a size-only one; nothing replaces a full answer. A query told "6
        // bytes" and then given them ends as those six bytes, in the place the value first took.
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

std::string RecordingUnwritable(const MachineRecording& r) {
    // Only names can fail this test, since data outside printable ASCII is exported as hex.
    const std::string exported = RegistryExportOf(r.registry);
    uint8_t badByte = 0;
    if (const int line = FirstLineNotUtf8(exported, 1, &badByte))
        return "a name the library read in the registry holds byte " + HexCapitals(badByte, 2) + ", which is not UTF-8 (line " +
               std::to_string(line) + " of the registry's export), and a recording is UTF-8 text: it cannot hold that name as the "
               "library read it";
    for (const RecordedCheck& check : r.checks) {
        std::string typed = check.type;
        // The line end between the parts keeps a sequence cut short in one value from being
        // completed by the next.
        for (const std::string& value : check.values) typed += "\n" + value;
        if (FirstLineNotUtf8(typed, 1, &badByte))
            return "the check of " + QuotedForMessage(check.type) + " was typed with byte " + HexCapitals(badByte, 2) +
                   ", which is not UTF-8, and a recording is UTF-8 text: it cannot hold the check as typed";
    }
    return "";
}

std::string RecordingText(const MachineRecording& r) {
    std::string out =
        "# A machine as ncdetect recorded it: what OrvNcDet was told there, call by call, and nothing else.\n"
        "# `ncdetect --machine FILE` replays it (docs/recordings.md says what each entry holds).\n";
    // These two stand before the first [table] line; after one, TOML would count them as that
    // table's entries.
    out += "description = " + TomlQuoted(r.description) + "\n";
    out += "processors = " + std::to_string(r.processors) + "\n\n";

    out += RecordingHeaderText(r.header, r.hardware.Calls(), r.detection);
    out += BusTablesText(r.buses);

    if (r.libraryLoaded || r.pciEntryPoint) {
        out += "\n[library]\n";
        if (r.libraryLoaded) out += std::string("loaded = ") + (*r.libraryLoaded ? "true" : "false") + "\n";
        // The entry point is left out when the library is known to be missing. If only the entry
        // point's look-up is known, value_or(true) lets it be written.
        if (r.pciEntryPoint && r.libraryLoaded.value_or(true))
            out += std::string("pci_entry_point = ") + (*r.pciEntryPoint ? "true" : "false") + "\n";
    }

    out += "\n[registry]\nexport = " + ExportString(RegistryExportOf(r.registry)) + "\n";

    out += RecordedHardwareText(r.hardware);
    out += CheckTablesText(r.checks);
    return out;
}
