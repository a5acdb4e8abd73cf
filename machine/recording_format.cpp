/*
 * Turns recorded hardware calls, buses, checks and a recording's header into the TOML text of a
 * machine profile, and reads the recorded parts of such a profile back. On the way out, a place's
 * call log goes through RunLength, which folds repeats into entries such as "(CALL, CALL) *N", and
 * the table writers frame those entries. On the way in, ReadCalls hands each entry to ParseRun,
 * which unfolds it into a call log through the parser of one port or PCI call. The step writers
 * and step parsers share one grammar, so a change to one side needs the same change on the other.
 * Step parsers explain a refusal in `why`; the table readers add the line and pass it on through
 * ProfileValues::Fail.
 */
#include "machine/recording_format.h"

#include <ctype.h>
#include <stdlib.h>

#include <algorithm>

#include "sim/hardware.h"
#include "text/numbers.h"
#include "text/utf8.h"

namespace {

// Groups of up to this many calls are found repeating; an EEPROM's clocking repeats within four.
constexpr size_t LONGEST_GROUP = 8;
// A run written as "*N" takes a count up to this, and a place holds no more calls than this: a hundred times
// the most a search makes at one port (an EEPROM that never answers, read again and again), and few enough
// that a place's calls stay well below a gigabyte.
constexpr uint64_t MOST_REPEATS = 4000000;
// An interface type given by number: the hardware description's bus record holds it in 32 bits, and the
// recording holds whatever the record held.
constexpr int64_t HIGHEST_INTERFACE_TYPE = 0xFFFFFFFF;

// ---- The step grammar ----

std::string Failure(uint32_t result) { return result == 0 ? "" : " failed " + Hex(result); }

// The value is the number of ports for a check and the byte for a read or write. A result of 0
// adds nothing, so a plain entry means success; ParseOnePortStep reads these same forms.
std::string PortStepText(const PlatformCall& step) {
    switch (step.kind) {
        case CallKind::CHECK_PORTS:
            return "check " + std::to_string(step.value) + (step.result == sim::HW_PORTS_IN_USE ? " in use" : Failure(step.result));
        case CallKind::WRITE_PORT: return "write " + HexDigits(step.value & 0xFF, 2) + Failure(step.result);
        default: return "read " + HexDigits(step.value & 0xFF, 2) + Failure(step.result);
    }
}

std::string PciStepText(const PlatformCall& step) {
    // A failed read shows no bytes, so its length has to be spelled out: "0x2c, 4 bytes: failed
    // 0xc0000001". A read that worked leaves the length to be counted from its bytes: "0x2c: 86
    // 80" is two bytes long.
    if (step.result != 0) return Hex(step.value) + ", " + std::to_string(step.length) + " bytes:" + Failure(step.result);
    std::string text = Hex(step.value) + ":";
    for (uint8_t b : step.data) text += " " + BareHex(b, 2);
    return text;
}

// Run-length: at each call, the group of 1 to LONGEST_GROUP calls whose repeats cover the most calls. One
// place's calls are held one by one while they are written.
std::vector<std::string> RunLength(const CallLog& held, std::string (*text)(const PlatformCall&)) {
    // The calls are copied out of the log because the search below compares stretches at arbitrary
    // positions, which needs random access.
    std::vector<PlatformCall> steps;
    steps.reserve(held.Size());
    held.ForEach(0, held.Size(), [&](const PlatformCall& step) { steps.push_back(step); });
    std::vector<std::string> written;
    const auto begin = steps.begin();
    for (size_t at = 0; at < steps.size();) {
        size_t bestGroup = 1, bestRepeats = 1;
        // A group is tried only while it fits at least twice in what is left, so near the end of
        // the log the longer groups drop out.
        for (size_t group = 1; group <= LONGEST_GROUP && at + 2 * group <= steps.size(); ++group) {
            size_t repeats = 1;
            // Each further stretch is compared with the first one. For A B A B A and a group of 2,
            // the second stretch matches and the third would need 6 calls where 5 are left, so
            // repeats ends at 2 and covers 4 calls.
            while (at + (repeats + 1) * group <= steps.size() &&
                   std::equal(begin + static_cast<ptrdiff_t>(at), begin + static_cast<ptrdiff_t>(at + group),
                              begin + static_cast<ptrdiff_t>(at + repeats * group)))
                ++repeats;
            // Needing two repeats keeps a group that merely stands there once from winning by its
            // length. The strict comparison leaves a tie with the shorter group: eight equal reads
            // are covered by 1 * 8 and by 2 * 4 alike, and are written as a single call with "*8".
            if (repeats >= 2 && group * repeats > bestGroup * bestRepeats) {
                bestGroup = group;
                bestRepeats = repeats;
            }
        }
        std::string entry;
        // Only a real group gets parentheses. ParseRun splits at commas only inside them, so a
        // lone failed PCI read keeps the comma after its offset.
        if (bestGroup == 1) {
            entry = text(steps[at]);
        } else {
            entry = "(";
            for (size_t i = 0; i < bestGroup; ++i) entry += (i ? ", " : "") + text(steps[at + i]);
            entry += ")";
        }
        if (bestRepeats > 1) entry += " *" + std::to_string(bestRepeats);
        written.push_back(entry);
        // Moves on by at least one call, since both factors start at 1, so the loop ends. The
        // choice is made afresh at each position and never taken back for a better fold later on.
        at += bestGroup * bestRepeats;
    }
    return written;
}

// Splits at spaces alone: several in a row count as one, and a blank text gives no words.
// Punctuation stays on its word, which the PCI parser relies on to see the comma after an offset.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = text.find_first_not_of(' ', at);
        if (start == std::string::npos) break;
        const size_t end = text.find(' ', start);
        words.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        at = end == std::string::npos ? text.size() : end;
    }
    return words;
}

bool Number(const std::string& word, uint64_t highest, uint32_t* value) {
    // On a refusal `value` keeps what it held, so callers must not use it unless this returned
    // true.
    const std::optional<uint32_t> number = ParseNumber(word);
    if (!number || *number > highest) return false;
    *value = *number;
    return true;
}

// "failed 0xCODE" from word `at` on, or nothing there: the call's result.
bool ResultFrom(const std::vector<std::string>& words, size_t at, uint32_t* result, std::string* why) {
    *result = 0;
    if (at == words.size()) return true;
    // A code of 0 is refused because success is written by leaving the words out. Callers have
    // checked that the words before `at` are there, so once the test above has failed, words[at]
    // exists for the message.
    if (words.size() == at + 2 && words[at] == "failed" && Number(words[at + 1], UINT32_MAX, result) && *result != 0) return true;
    *why = "expected nothing or failed 0xCODE after the call, found '" + words[at] + "'";
    return false;
}

bool ParseOnePortStep(const std::string& text, PlatformCall* step, std::string* why) {
    const std::vector<std::string> words = Words(text);
    if (words.empty()) {
        *why = "an empty call";
        return false;
    }
    const std::string& verb = words[0];
    if (verb == "check") {
        step->kind = CallKind::CHECK_PORTS;
        // The count may be as high as 0x10000, the whole port space, one more than the highest
        // port number.
        if (words.size() < 2 || !Number(words[1], 0x10000, &step->value)) {
            *why = "check needs the ports' length: check 32";
            return false;
        }
        // A check keeps its port count in both fields: PortStepText writes it from the value.
        step->length = step->value;
        // "in use" is the written form of one particular result, so it is tried before the general
        // "failed 0xCODE". A cut-off "check 32 in" falls through to ResultFrom, which refuses it.
        if (words.size() == 4 && words[2] == "in" && words[3] == "use") {
            step->result = sim::HW_PORTS_IN_USE;
            return true;
        }
        return ResultFrom(words, 2, &step->result, why);
    }
    if (verb == "read" || verb == "write") {
        step->kind = verb == "read" ? CallKind::READ_PORT : CallKind::WRITE_PORT;
        // A port read or write moves one byte, so the length is fixed here and does not appear in
        // the text.
        step->length = 1;
        if (words.size() < 2 || !Number(words[1], 0xFF, &step->value)) {
            *why = verb + " needs its byte: " + verb + " 0x4f";
            return false;
        }
        // The byte is required even when the call failed, as PortStepText writes it before the
        // failure.
        return ResultFrom(words, 2, &step->result, why);
    }
    *why = "a port call is check, read or write, not '" + verb + "'";
    return false;
}

bool ParseOnePciStep(const std::string& text, PlatformCall* step, std::string* why) {
    step->kind = CallKind::READ_PCI;
    // The first colon parts the offset, with a length if there is one, from the bytes or the
    // failure. "0x2c, 4 bytes: failed 0xc0000001" gives the head "0x2c," "4" "bytes" and the tail
    // "failed" "0xc0000001".
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        *why = "a PCI read is OFFSET: BYTES or OFFSET, N bytes: failed 0xCODE";
        return false;
    }
    const std::vector<std::string> head = Words(text.substr(0, colon));
    const std::vector<std::string> tail = Words(text.substr(colon + 1));
    std::string offset = head.empty() ? "" : head[0];
    // The comma that ends the first word is what tells a failed read from one that worked. It must
    // touch the offset: in "0x2c , 4 bytes" it is a word of its own, and the head is then refused
    // for having more than one word.
    const bool withLength = !offset.empty() && offset.back() == ',';
    if (withLength) offset.pop_back();
    if (!Number(offset, 0xFF, &step->value)) {
        *why = "a PCI read starts with its offset, 0x00 to 0xff";
        return false;
    }
    if (withLength) {
        if (head.size() != 3 || !Number(head[1], 0x100, &step->length) || head[2] != "bytes") {
            *why = "a failed PCI read names its length: 0x2c, 4 bytes: failed 0xc0000001";
            return false;
        }
        // The form with a length is kept for failures, so bytes here, or a code of 0, are refused.
        if (tail.size() != 2 || tail[0] != "failed" || !Number(tail[1], UINT32_MAX, &step->result) || step->result == 0) {
            *why = "after the length comes failed 0xCODE";
            return false;
        }
        return true;
    }
    if (head.size() != 1) {
        *why = "after the offset comes ':' and the bytes read";
        return false;
    }
    for (const std::string& word : tail) {
        uint32_t byte;
        // The bytes are written bare, so the prefix is put on to have them read as hex: "86"
        // becomes 0x86. The size test refuses bytes run together, such as "8680".
        if (word.size() != 2 || !Number("0x" + word, 0xFF, &byte)) {
            *why = "the bytes of a PCI read are two hex digits each, not '" + word + "'";
            return false;
        }
        step->data.push_back(static_cast<uint8_t>(byte));
    }
    // The length follows from the bytes listed; an offset with nothing after its colon is a read
    // of 0 bytes.
    step->length = static_cast<uint32_t>(step->data.size());
    return true;
}

// A piece of a group after a comma that goes on the call before it: a failed PCI read's "N bytes: ...".
bool GoesOnPciCall(const std::string& piece) {
    const std::vector<std::string> words = Words(piece);
    // In " 4 bytes: failed 0xc0000001" the first word is all decimal digits and the second is
    // "bytes:", colon included, hence the test of its start only. In " 0x30: 00" the first word
    // holds an 'x' and a colon, so that piece starts a new call.
    return words.size() >= 2 && !words[0].empty() &&
           std::all_of(words[0].begin(), words[0].end(), [](char c) { return isdigit(static_cast<unsigned char>(c)); }) &&
           words[1].starts_with("bytes");
}

// The port calls' answer to `goesOn`: their text holds no comma, so each comma in a group parts
// two calls.
bool GoesOnNothing(const std::string&) { return false; }

// "CALL", "CALL *N" or "(CALL, CALL) *N", each call read by `one`; a group's calls are split at its commas,
// but for a piece that `goesOn` the call before it.
bool ParseRun(const std::string& whole, CallLog* steps, std::string* why,
              bool (*one)(const std::string&, PlatformCall*, std::string*), bool (*goesOn)(const std::string&)) {
    std::string text = whole;
    uint32_t repeats = 1;
    // No call's own text holds a '*', so the last one can only introduce the count; without one,
    // the entry stands for a single run.
    const size_t star = text.rfind('*');
    if (star != std::string::npos) {
        const std::string count = text.substr(star + 1);
        if (!Number(count, MOST_REPEATS, &repeats) || repeats == 0) {
            *why = "'*' is followed by the number of times, 1 to " + WithThousands(MOST_REPEATS);
            return false;
        }
        text = text.substr(0, star);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    std::vector<std::string> calls;
    if (!text.empty() && text.front() == '(') {
        // A lone "(" is refused here too, as its last character is not ')'. What gets past is
        // therefore at least "()", and the size less 2 below cannot wrap around.
        if (text.back() != ')') {
            *why = "a group opened with '(' closes with ')' before its '*N'";
            return false;
        }
        const std::string inside = text.substr(1, text.size() - 2);
        // The bound includes the end of the text so that an empty piece is still seen: "(read
        // 0x4f,)" yields a second, empty call, which the call parser refuses. When no comma is
        // left, the piece runs to the end and `at` steps past it, which ends the loop.
        for (size_t at = 0; at <= inside.size();) {
            const size_t comma = std::min(inside.find(',', at), inside.size());
            const std::string piece = inside.substr(at, comma - at);
            // The comma is put back because ParseOnePciStep looks for it. "(0x2c, 4 bytes: failed
            // 0xc0000001, 0x30: 00)" splits into three pieces but gives two calls.
            if (!calls.empty() && goesOn(piece)) calls.back() += "," + piece;
            else calls.push_back(piece);
            at = comma + 1;
        }
    } else {
        calls.push_back(text);
    }
    std::vector<PlatformCall> group;
    // The whole group is parsed before anything is added, so an entry with a bad call leaves the
    // log as it was.
    for (const std::string& call : calls) {
        PlatformCall step;
        if (!one(call, &step, why)) return false;
        group.push_back(step);
    }
    // The bound is on the place's whole log, including earlier entries, and not just on this
    // count: a group of 2 with "*3000000" passes the count's test but makes 6,000,000 calls and is
    // refused. The cast keeps the product from overflowing where size_t has 32 bits.
    if (steps->Size() + static_cast<uint64_t>(group.size()) * repeats > MOST_REPEATS) {
        *why = "more than " + WithThousands(MOST_REPEATS) + " calls at one place";
        return false;
    }
    // A single call goes to the log together with its count; a longer group has to be added call
    // by call so that its order is kept.
    if (group.size() == 1) {
        steps->Add(group.front(), repeats);
        return true;
    }
    for (uint32_t i = 0; i < repeats; ++i)
        for (const PlatformCall& step : group) steps->Add(step);
    return true;
}

// ---- The TOML framing ----

void WriteList(std::string& out, const std::string& name, const std::vector<std::string>& items) {
    out += name + " = [";
    // One entry stays on the line of its name. Otherwise each gets its own line with a comma after
    // it, the last included, which TOML allows in arrays.
    if (items.size() == 1) {
        out += TomlQuoted(items[0]) + "]\n";
        return;
    }
    out += "\n";
    for (const std::string& item : items) out += "    " + TomlQuoted(item) + ",\n";
    out += "]\n";
}

// "0x0A24", as a profile writes a port.
std::string PortValue(uint32_t port) { return HexCapitals(port, 4); }

// The bus of a recorded place: its interface (by name or number) and its bus number.
bool ReadRecordedBus(const toml::table& table, ProfileValues& values, const std::string& owner, uint32_t* interfaceType,
                     uint32_t* bus) {
    // A missing setting leaves the caller's variable untouched, so its starting value stands.
    // Whether the interface was a number or a name does not matter here, since a recorded place
    // may have either.
    if (const toml::node* node = table.get("interface")) {
        bool numbered = false;
        if (!ReadInterface(*node, values, owner, interfaceType, &numbered)) return false;
    }
    if (const toml::node* node = table.get("bus")) {
        int64_t number;
        if (!values.ReadWhole(*node, owner + " bus", 0, HIGHEST_RECORDED_BUS, &number, false)) return false;
        *bus = static_cast<uint32_t>(number);
    }
    return true;
}

// A list of written calls, each read by `parse` and appended.
bool ReadCalls(const toml::node& node, ProfileValues& values, const std::string& what, CallLog* steps,
               bool (*parse)(const std::string&, CallLog*, std::string*)) {
    const toml::array* list = node.as_array();
    const int line = static_cast<int>(node.source().begin.line);
    if (list == nullptr) return values.Fail(line, what + " must be a list of strings");
    // Entries add to one log in order, so calls read before a bad entry stay in it. The callers
    // drop the whole entry on false, and the partial log goes with it.
    for (const toml::node& item : *list) {
        std::string text, why;
        if (!values.ReadText(item, "an entry of " + what, &text)) return false;
        if (!parse(text, steps, &why))
            return values.Fail(static_cast<int>(item.source().begin.line), what + " entry \"" + QuotedForMessage(text) + "\": " + why);
    }
    return true;
}

// The settings of a table that the reader does not know.
bool OnlyKnown(const toml::table& table, ProfileValues& values, std::initializer_list<const char*> known, const std::string& owner) {
    for (const auto& [key, value] : table) {
        const std::string_view name = key.str();
        // Stops at the first setting not in the list, so a misspelt optional name is reported
        // instead of being passed over.
        if (std::none_of(known.begin(), known.end(), [&](const char* k) { return name == k; }))
            return values.Fail(static_cast<int>(value.source().begin.line), "unknown " + owner + " setting '" + values.KeyName(key) + "'");
    }
    return true;
}

int LineOf(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

}  // namespace

std::vector<std::string> PortStepsText(const CallLog& steps) { return RunLength(steps, PortStepText); }
std::vector<std::string> PciStepsText(const CallLog& steps) { return RunLength(steps, PciStepText); }

bool ParsePortSteps(const std::string& text, CallLog* steps, std::string* why) {
    return ParseRun(text, steps, why, ParseOnePortStep, GoesOnNothing);
}

bool ParsePciSteps(const std::string& text, CallLog* steps, std::string* why) {
    return ParseRun(text, steps, why, ParseOnePciStep, GoesOnPciCall);
}

std::string TomlQuoted(const std::string& text) {
    std::string quoted = "\"";
    // The characters are taken as unsigned so that bytes from 0x80 up, as in UTF-8 text, are not
    // negative and mistaken for control characters; they pass through unchanged. Tabs and line
    // breaks are escaped, which keeps the string on one line.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            quoted += UnicodeEscape(c);
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

std::string InterfaceValue(uint32_t interfaceType) {
    // A type without a name is written as a bare number, without quotes; ReadInterface tells the
    // two apart by the TOML type.
    const InterfaceName* named = InterfaceNamed(interfaceType);
    return named != nullptr ? TomlQuoted(named->name) : std::to_string(interfaceType);
}

std::string RecordingHeaderText(const RecordingHeader& h, uint64_t hardwareCalls, bool detection) {
    std::string out = "[recording]\n";
    const std::pair<const char*, const std::string*> fields[] = {
        {"made", &h.made}, {"tool", &h.tool}, {"on", &h.on}, {"from", &h.from}, {"library", &h.library},
        {"library_version", &h.libraryVersion}, {"library_product_version", &h.libraryProductVersion},
        {"library_sha256", &h.librarySha256}};
    // Empty fields are left out, so a reader cannot tell an unknown one from an empty one. The
    // names must match those ReadRecordingHeader compares, or it refuses the header as having an
    // unknown setting.
    for (const auto& [name, value] : fields)
        if (!value->empty()) out += std::string(name) + " = " + TomlQuoted(*value) + "\n";
    out += "hardware_calls = " + std::to_string(hardwareCalls) + "\n";
    // Written only when false; a header without the setting leaves the profile's own default in
    // place.
    if (!detection) out += "detection = false\n";
    return out;
}

std::string BusTablesText(const std::vector<BUS_ID>& buses) {
    std::string out;
    for (const BUS_ID& bus : buses)
        out += "\n[[bus]]\ninterface = " + InterfaceValue(bus.interfaceType) + "\nnumber = " + std::to_string(bus.number) + "\n";
    return out;
}

std::string RecordedHardwareText(const HardwareRecording& hardware) {
    std::string out;
    for (const RecordedPort& port : hardware.ports) {
        out += "\n[[recorded_port]]\ninterface = " + InterfaceValue(port.interfaceType) + "\n";
        // Bus 0 is left out, and ReadRecordedBus then keeps the number the entry started with. PCI
        // slots below write their bus in each case.
        if (port.bus != 0) out += "bus = " + std::to_string(port.bus) + "\n";
        out += "port = " + PortValue(port.port) + "\n";
        WriteList(out, "calls", PortStepsText(port.steps));
    }
    for (const RecordedPciSlot& slot : hardware.pciSlots) {
        // No interface is written for a slot, and ReadRecordedPci would refuse one.
        out += "\n[[recorded_pci]]\nbus = " + std::to_string(slot.bus) + "\nslot = " + std::to_string(slot.slot) + "\n";
        WriteList(out, "reads", PciStepsText(slot.steps));
    }
    return out;
}

std::string CheckTablesText(const std::vector<RecordedCheck>& checks) {
    std::string out;
    for (const RecordedCheck& check : checks) {
        out += "\n[[check]]\ntype = " + TomlQuoted(check.type) + "\ninterface = " + InterfaceValue(check.bus.interfaceType) + "\n";
        if (check.bus.number != 0) out += "bus = " + std::to_string(check.bus.number) + "\n";
        out += "values = [";
        for (size_t i = 0; i < check.values.size(); ++i) out += (i == 0 ? "" : ", ") + TomlQuoted(check.values[i]);
        out += "]\ncreate_result = " + Hex(check.createResult) + "\n";
        if (check.verifyResult) out += "verify_result = " + Hex(*check.verifyResult) + "\n";
        if (check.queryResult) out += "query_result = " + Hex(*check.queryResult) + "\n";
        // The comparison holds only when there is a query result and it is 0; a check that was
        // never queried gets no configuration. This matches the condition under which
        // ReadRecordedCheck accepts one.
        if (check.queryResult == 0u) out += "configuration = " + TomlQuoted(check.configuration) + "\n";
    }
    return out;
}

bool ReadInterface(const toml::node& node, ProfileValues& values, const std::string& owner, uint32_t* interfaceType,
                   bool* numbered) {
    const std::string names = owner + " interface must be Isa, Eisa, MicroChannel or PCIBus";
    // An integer is taken as a number even if it equals a named type, and `numbered` says so. The
    // range is that of 32 bits, so the cast below loses nothing.
    if (node.is_integer()) {
        int64_t number;
        if (!values.ReadWhole(node, owner + " interface type", 0, HIGHEST_INTERFACE_TYPE, &number, false))
            return false;
        *interfaceType = static_cast<uint32_t>(number);
        *numbered = true;
        return true;
    }
    // A node that is not a string gives the empty name and ends in the same refusal as an unknown
    // one. Names are compared exactly, capitals included.
    const std::string name = node.value_or(std::string());
    for (const InterfaceName& known : INTERFACE_NAMES) {
        if (name == known.name) {
            *interfaceType = known.type;
            *numbered = false;
            return true;
        }
    }
    return values.Fail(LineOf(node), names);
}

std::string NumberedInterfaceOutsideRecording(const std::string& owner) {
    // Only the message is made here. ReadInterface accepts a number wherever it is called, so a
    // caller that wants names alone has to look at `numbered` and refuse with this text.
    return owner + " interface must be Isa, Eisa, MicroChannel or PCIBus: an interface type by its number stands only "
                   "in a recording, which answers from its recorded calls";
}

bool ReadRecordingHeader(const toml::node& node, ProfileValues& values, MachineProfile* profile) {
    const toml::table* table = node.as_table();
    if (table == nullptr) return values.Fail(LineOf(node), "recording must be a table ([recording])");
    RecordingHeader header;
    header.line = LineOf(node);
    for (const auto& [key, value] : *table) {
        const std::string name = values.KeyName(key);
        // The text settings differ only in where they are stored, so one lookup picks the field
        // and a null leaves the name to the branches for the other types.
        std::string* field = name == "made"                      ? &header.made
                             : name == "tool"                    ? &header.tool
                             : name == "on"                      ? &header.on
                             : name == "from"                    ? &header.from
                             : name == "library"                 ? &header.library
                             : name == "library_version"         ? &header.libraryVersion
                             : name == "library_product_version" ? &header.libraryProductVersion
                             : name == "library_sha256"          ? &header.librarySha256
                                                                 : nullptr;
        if (field != nullptr) {
            if (!values.ReadText(value, "recording " + name, field)) return false;
        } else if (name == "detection") {
            if (!value.is_boolean()) return values.Fail(LineOf(value), "recording detection must be true or false");
            // This goes straight into the profile, not the header, and so is set even if a later
            // setting is refused.
            profile->detectionRecorded = value.as_boolean()->get();
        } else if (name == "hardware_calls") {
            int64_t count;
            if (!values.ReadWhole(value, "recording hardware_calls", 0, INT64_MAX, &count, false)) return false;
            header.hardwareCalls = static_cast<uint64_t>(count);
        } else {
            return values.Fail(LineOf(value), "unknown recording setting '" + name + "'");
        }
    }
    // The header is stored only once all its settings have been read, so a refused one leaves the
    // profile's recording as it was.
    profile->recording = header;
    return true;
}

bool ReadRecordedPort(const toml::table& table, ProfileValues& values, MachineProfile* profile) {
    RecordedPort entry;
    entry.line = LineOf(table);
    if (!OnlyKnown(table, values, {"interface", "bus", "port", "calls"}, "recorded_port")) return false;
    const toml::node* port = table.get("port");
    const toml::node* calls = table.get("calls");
    if (port == nullptr || calls == nullptr) return values.Fail(entry.line, "a recorded port needs its port and its calls");
    if (!ReadRecordedBus(table, values, "a recorded port's", &entry.interfaceType, &entry.bus)) return false;
    int64_t number;
    if (!values.ReadWhole(*port, "recorded port", 0, HIGHEST_PORT, &number, true)) return false;
    entry.port = static_cast<uint32_t>(number);
    // A place is the interface, bus and port together: the same port number on another bus is a
    // separate entry. This runs before the calls are parsed, so a repeated place is reported
    // without reading its list.
    for (const RecordedPort& earlier : profile->hardware.recorded.ports)
        if (earlier.interfaceType == entry.interfaceType && earlier.bus == entry.bus && earlier.port == entry.port)
            return values.Fail(entry.line, "port " + HexCapitals(entry.port) + " of " + BusLabel(BUS_ID{entry.interfaceType, entry.bus}) +
                                               " is recorded already on line " + std::to_string(earlier.line) +
                                               ": a port's calls stand in one list");
    if (!ReadCalls(*calls, values, "calls", &entry.steps, &ParsePortSteps)) return false;
    // The entry joins the profile last, so a table refused above adds nothing to it, and later
    // tables are compared only with complete entries.
    profile->hardware.recorded.ports.push_back(std::move(entry));
    return true;
}

bool ReadRecordedPci(const toml::table& table, ProfileValues& values, MachineProfile* profile) {
    RecordedPciSlot entry;
    entry.line = LineOf(table);
    if (!OnlyKnown(table, values, {"bus", "slot", "reads"}, "recorded_pci")) return false;
    const toml::node* slot = table.get("slot");
    const toml::node* reads = table.get("reads");
    if (slot == nullptr || reads == nullptr) return values.Fail(entry.line, "a recorded PCI slot needs its slot and its reads");
    // Only there to satisfy ReadRecordedBus: "interface" is not among the known settings above, so
    // it is never filled in or used.
    uint32_t interfaceType = 0;
    if (!ReadRecordedBus(table, values, "a recorded PCI slot's", &interfaceType, &entry.bus)) return false;
    int64_t number;
    if (!values.ReadWhole(*slot, "recorded PCI slot", 0, HIGHEST_PCI_SLOT, &number, false)) return false;
    entry.slot = static_cast<uint32_t>(number);
    // Slots are told apart by bus and slot number, so slot 3 may be recorded once on bus 0 and
    // once on bus 1.
    for (const RecordedPciSlot& earlier : profile->hardware.recorded.pciSlots)
        if (earlier.bus == entry.bus && earlier.slot == entry.slot)
            return values.Fail(entry.line, "PCI slot " + std::to_string(entry.slot) + " of bus " + std::to_string(entry.bus) +
                                               " is recorded already on line " + std::to_string(earlier.line) +
                                               ": a slot's reads stand in one list");
    if (!ReadCalls(*reads, values, "reads", &entry.steps, &ParsePciSteps)) return false;
    profile->hardware.recorded.pciSlots.push_back(std::move(entry));
    return true;
}

bool ReadRecordedCheck(const toml::table& table, ProfileValues& values, MachineProfile* profile) {
    RecordedCheck check;
    check.line = LineOf(table);
    if (!OnlyKnown(table, values,
                   {"type", "interface", "bus", "values", "create_result", "verify_result", "query_result", "configuration"}, "check"))
        return false;
    const toml::node* type = table.get("type");
    const toml::node* interface = table.get("interface");
    const toml::node* given = table.get("values");
    const toml::node* created = table.get("create_result");
    if (type == nullptr || interface == nullptr || given == nullptr || created == nullptr)
        return values.Fail(check.line, "a recorded check needs its type, interface, values and create_result");
    if (!values.ReadText(*type, "check type", &check.type)) return false;
    if (check.type.empty()) return values.Fail(LineOf(*type), "check type is the type's number or option name, as typed");
    if (!ReadRecordedBus(table, values, "a check's", &check.bus.interfaceType, &check.bus.number)) return false;
    // ReadRecordedBus lets any 32-bit number through, but a check needs a type that has a name. A
    // number is still accepted when it is the number of a named type.
    if (!InterfaceNamed(check.bus.interfaceType))
        return values.Fail(LineOf(*interface), "a check's interface must be Isa, Eisa, MicroChannel or PCIBus, as --bus names it");
    const toml::array* list = given->as_array();
    if (list == nullptr) return values.Fail(LineOf(*given), "check values must be a list of NAME=VALUE strings");
    for (const toml::node& item : *list) {
        std::string text;
        if (!values.ReadText(item, "an entry of check values", &text)) return false;
        const size_t equals = text.find('=');
        // The name may not be empty but the value may: "=5" is refused and "NAME=" is kept. The
        // entry is stored whole, not split.
        if (equals == std::string::npos || equals == 0)
            return values.Fail(LineOf(item), "check values entry " + QuotedForMessage(text) + " is not NAME=VALUE");
        check.values.push_back(text);
    }
    const auto result = [&](const toml::node& node, const std::string& what, uint32_t* code) {
        int64_t number;
        if (!values.ReadWhole(node, "check " + what, 0, UINT32_MAX, &number, true)) return false;
        *code = static_cast<uint32_t>(number);
        return true;
    };
    // Read first because the rules below hang on it: a refused handle allows neither verify_result
    // nor query_result, while a handle that was made requires the first and may have the second.
    if (!result(*created, "create_result", &check.createResult)) return false;
    if (const toml::node* node = table.get("verify_result")) {
        if (check.createResult != 0)
            return values.Fail(LineOf(*node), "a check whose handle was refused (create_result is not 0) has no verify_result");
        // The optional must hold a value before its address is taken for the reader to fill; the
        // same goes for the query's result below.
        check.verifyResult = 0;
        if (!result(*node, "verify_result", &*check.verifyResult)) return false;
    } else if (check.createResult == 0) {
        return values.Fail(check.line, "a check whose handle was made (create_result = 0x0) needs its verify_result");
    }
    if (const toml::node* node = table.get("query_result")) {
        if (check.createResult != 0) return values.Fail(LineOf(*node), "a check whose handle was refused has no query_result");
        check.queryResult = 0;
        if (!result(*node, "query_result", &*check.queryResult)) return false;
    }
    if (const toml::node* node = table.get("configuration")) {
        // An absent query result also differs from 0, so this refuses a configuration both without
        // a query and after one that failed. A query that succeeded may still come without a
        // configuration.
        if (check.queryResult != 0u)
            return values.Fail(LineOf(*node), "a check's configuration is what its query answered: it needs query_result = 0x0");
        if (!values.ReadText(*node, "check configuration", &check.configuration)) return false;
    }
    profile->checks.push_back(std::move(check));
    return true;
}
