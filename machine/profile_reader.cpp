// The reader of a machine profile: one TOML document, read table by table ([[bus]], [[eisa]], [[mca]],
// [pccard], [[installed]], [registry] and its export, [[board]], [[pci]], [[claimed]], [[fault]], [library],
// and a recording's tables through machine/recording_format.h), each entry checked where it stands so that every
// problem names its file, line and what is wrong.
//
// The reader's state (the document, the placeholders that stand in for characters the TOML library cannot take,
// the first problem found) is reached by the readers of the other files' tables through ProfileValues
// (machine/profile_values.h): the hardware's (machine/profile_hardware.cpp) and a recording's
// (machine/recording_format.cpp).
#include "machine/profile.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "base/codes.h"
#include "common/hardware_description.h"
#include "machine/described_hardware.h"
#include "machine/profile_hardware.h"
#include "machine/recording_format.h"
#include "machine/registry_layout.h"

#include "machine/files.h"
#include "machine/toml_text.h"
#include "text/eisa_id.h"
#include "text/numbers.h"

namespace {

constexpr int MOST_PROCESSORS = 64;



// The slot adapters of the maker, by the names profiles give them, and what else a slot may hold.
const std::string EMPTY_SLOT = "empty";
// Both words are compared exactly as written, capitals included: "eisa" or "Empty" is refused by
// the board readers.
const std::string EISA_KIND = "EISA";
struct McaKind {
    const char* name;
    uint16_t adapterId;
};
// ReadMcaBoard looks a board's kind up here by name. Its error message spells these names out by
// hand, so a kind added here must be added to that text too.
constexpr McaKind MCA_KINDS[] = {{"MC16", MC16_ID}, {"MC32", MC32_ID}};

// These limits are inclusive, as ReadWhole takes the highest value itself: a card number of 9999
// passes and 10000 is refused.
constexpr int64_t HIGHEST_CARD_NUMBER = 9999;
constexpr int64_t HIGHEST_INSTALLED_SLOT = 255;
constexpr int64_t HIGHEST_INTERRUPT = 255;

const char UTF8_BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";




// One reader serves one document: `recorded`, `beyond64Bits` and the remembered lines start empty
// and are never cleared, so a second Read on the same object would mix two profiles. Every reading
// method follows one convention: false means that `problem` is already filled in, and the caller
// only passes the false on. The first problem therefore ends the reading.
class ProfileReader : public ProfileValues {
public:
    // Both are held by reference and written while reading, so they must outlive the reader. After
    // a failed Read the profile is left half filled; ParseMachineProfile clears it.
    ProfileReader(MachineProfile& p, RegFileProblem& r) : profile(p), problem(r) {}

    // The order of the steps matters: the raw bytes are checked first, then placeholders are put
    // in, then the text is parsed, each table is read, and last come the checks that need several
    // tables at once. `text` is a view into `wholeText` and keeps the profile as its writer saved
    // it, which ReadRegistry needs to find the export's opening marks.
    bool Read(const std::string& wholeText) {
        std::string_view text = wholeText;
        // The array's size counts its closing zero, so 4 - 1 = 3 bytes are dropped. The mark holds
        // no line end, so line numbers stay as they are.
        if (text.starts_with(UTF8_BYTE_ORDER_MARK)) text.remove_prefix(sizeof UTF8_BYTE_ORDER_MARK - 1);
        // Asked before the UTF-8 check, which would stop at the same bytes (FF and FE occur
        // nowhere in UTF-8) but could only name a bad byte instead of the real cause.
        if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF"))
            return Fail(1, "the machine profile is UTF-16 text: save it as UTF-8");
        // Checked here, so that the TOML library sees well-formed text only.
        uint8_t badByte = 0;
        // Line numbers start at 1, so 0 is free to mean that nothing was found; the next check
        // relies on the same rule.
        if (const int line = FirstLineNotUtf8(text, 1, &badByte))
            return Fail(line, "byte " + ProfileHex(badByte) + " is not UTF-8: save the machine profile as UTF-8 text");
        if (const int outside = FirstLineBeyondAsciiOutsideStrings(text))
            return Fail(outside, "text beyond ASCII can stand only in strings and comments (a key beyond ASCII goes "
                                 "in quotes)");
        int line = 1;
        // The bytes are taken as unsigned: as a signed char, a byte of 0x80 or more would be
        // negative, pass for less than 0x20, and get every accented letter refused as a control
        // character.
        for (unsigned char c : text) {
            if (c == '\n') ++line;
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
                return Fail(line, "a machine profile holds no control characters (found byte " + ProfileHex(c) + ")");
        }
        // Made before any table is read, since KeyName and ReadText go through it to give the
        // writer's own characters back.
        placeholders = std::make_unique<Placeholders>(text);
        toml::parse_result parsed = toml::parse(placeholders->text, std::string_view(profile.file));
        // A number beyond 64 bits is read again as a fraction, which no whole-number setting takes: its key's
        // own check then names the numbers the key takes, as for any other number out of its range.
        for (int again = 0; !parsed && again < MOST_NUMBERS_READ_AGAIN; ++again) {
            // The parser stops at its first error, so each pass repairs one number and parses the
            // whole text again. Any other kind of error, or a number that cannot be found in the
            // text, ends the loop and is reported below as the parser told it. So is a 65th number
            // that is too large.
            const toml::source_position at = parsed.error().source().begin;
            if (parsed.error().description().find("is not representable in 64 bits") == std::string_view::npos ||
                !ReplaceNumberEndingAt(at, &placeholders->text))
                break;
            // Set for the first replaced number only, as is `beyond64Bits` in
            // ReplaceNumberEndingAt: the two must describe the same number, because Fail and the
            // check after the tables print them together.
            if (beyond64BitsLine == 0) beyond64BitsLine = static_cast<int>(at.line);
            parsed = toml::parse(placeholders->text, std::string_view(profile.file));
        }
        if (!parsed) {
            const toml::source_position at = parsed.error().source().begin;
            // The parser's description may quote text with placeholders in it, so it is restored
            // before anyone reads it.
            return Fail(static_cast<int>(at.line), placeholders->Restored(parsed.error().description(), at));
        }
        const toml::table& root = parsed.table();
        // Found out before the loop because the TOML library's table is walked in the order of its
        // keys, not of the document: "bus" comes before "recording", yet ReadBuses already needs
        // to know which range of bus numbers applies.
        recordingDocument = root.contains("recording");
        // As keys are walked in sorted order, the problem reported in a document with several is
        // the first met here, which need not be the topmost in the file. A new top-level table
        // needs its line in this chain, or it is refused as unknown.
        for (const auto& [key, node] : root) {
            const std::string name = KeyName(key);
            const bool ok = name == "description"  ? ReadDescription(node)
                            : name == "processors" ? ReadProcessors(node)
                            : name == "bus"        ? ReadBuses(node)
                            : name == "registry"   ? ReadRegistry(node, text)
                            : name == "board"      ? ReadEach(node, "board", &ProfileReader::ReadBoardEntry)
                            : name == "pci"        ? ReadEach(node, "pci", &ProfileReader::ReadPciEntry)
                            : name == "claimed"    ? ReadEach(node, "claimed", &ProfileReader::ReadClaimedEntry)
                            : name == "fault"      ? ReadEach(node, "fault", &ProfileReader::ReadFaultEntry)
                            : name == "library"    ? ReadLibrary(node)
                            : name == "eisa"       ? ReadEach(node, "eisa", &ProfileReader::ReadEisaBoard)
                            : name == "mca"        ? ReadEach(node, "mca", &ProfileReader::ReadMcaBoard)
                            : name == "pccard"     ? ReadPcCard(node)
                            : name == "installed"  ? ReadEach(node, "installed", &ProfileReader::ReadInstalled)
                            : name == "recording"  ? ReadRecordingHeader(node, *this, &profile)
                            : name == "recorded_port" ? ReadEach(node, "recorded_port", &ProfileReader::ReadRecordedPortTable)
                            : name == "recorded_pci"  ? ReadEach(node, "recorded_pci", &ProfileReader::ReadRecordedPciTable)
                            : name == "check"         ? ReadEach(node, "check", &ProfileReader::ReadRecordedCheckTable)
                                                   : Fail(node, "unknown setting '" + name + "'");
            if (!ok) return false;
        }
        // Reached when no table's reader objected to the 0.5 that replaced the number; the profile
        // is refused all the same. The problem is written directly because Fail would see the
        // matching line and add the remark about 64 bits a second time.
        if (beyond64BitsLine != 0) {
            problem = RegFileProblem{profile.file, beyond64BitsLine, beyond64Bits + " is beyond 64 bits: no setting takes a number that large"};
            return false;
        }
        // Checks across tables wait until the loop is done, as their answer depends on tables that
        // may be read in any order.
        if (profile.IsRecording() && !CheckRecordingAlone()) return false;
        if (!profile.detectionRecorded && profile.checks.empty())
            return Fail(profile.recording ? profile.recording->line : 0,
                        "a recording with detection = false holds its checks alone, and it has no [[check]]: it records nothing");
        if (!profile.checks.empty() && !profile.recording)
            return Fail(profile.checks.front().line, "a [[check]] holds what the library answered on a recorded run: it stands only in "
                                                     "a recording, beside its [recording] table");
        // ReadBuses only notes the line of a numbered interface, because [[bus]] is read before
        // [recording] has filled the profile; the verdict falls here.
        if (numberedBusLine != 0 && !profile.IsRecording()) return Fail(numberedBusLine, NumberedInterfaceOutsideRecording("bus"));
        // After the export, whichever order the tables stand in: the entries are written after its edits.
        if (recorded.Empty()) return true;
        // The edits are gathered in a list of their own and appended only once all of them could
        // be made. They are worked out against the registry as the export left it, and carry the
        // side file's name if there is one, otherwise the profile's.
        std::vector<RegOperation> edits;
        int problemLine = 0;
        std::string problemWhat;
        if (!DescribedHardwareEdits(recorded, profile.registry, exportFile.empty() ? profile.file : exportFile, &edits,
                                   &problemLine, &problemWhat))
            return Fail(problemLine, problemWhat);
        profile.registry.insert(profile.registry.end(), edits.begin(), edits.end());
        return true;
    }

private:
    using ProfileValues::Fail;
    bool Fail(int line, const std::string& what) override {
        problem = RegFileProblem{profile.file, line, what};
        if (line == beyond64BitsLine && line != 0) problem.what += " (" + beyond64Bits + " is beyond 64 bits)";
        return false;
    }

    // Replaces the number that ends before `end` (as the TOML library reports one it cannot hold) with a
    // fraction of the same line; remembers the first number so replaced.
    bool ReplaceNumberEndingAt(const toml::source_position& end, std::string* text) {
        size_t at = 0;
        for (uint32_t line = 1; line < end.line && at != std::string::npos; ++line) at = text->find('\n', at) + 1;
        // Columns count characters; a placeholder before the number is one character of several bytes.
        for (uint32_t column = 1; column < end.column && at < text->size(); ++column)
            at += text->compare(at, PLACEHOLDER.size(), PLACEHOLDER) == 0 ? PLACEHOLDER.size() : 1;
        // From the end of the number the search goes back over everything a TOML number can be
        // written with: hex digits and the x of 0x, underscores between digits, a sign, a point.
        // The cast to unsigned char is needed because isalnum is undefined for negative values.
        size_t start = at;
        const auto partOfNumber = [](char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '+' || c == '-' || c == '.'; };
        while (start > 0 && partOfNumber((*text)[start - 1])) --start;
        // Nothing like a number stands before the position; the text is left alone and the caller
        // keeps the parser's own error.
        if (start == at) return false;
        if (beyond64Bits.empty()) beyond64Bits = text->substr(start, at - start);
        // The fraction holds no line end, so the lines of all later problems still fit the file.
        text->replace(start, at - start, "0.5");
        return true;
    }

    // Bounds the work, as each number replaced costs another parse of the whole document.
    static constexpr int MOST_NUMBERS_READ_AGAIN = 64;
    std::string beyond64Bits;  // the first number beyond 64 bits, as written
    // 0 while no number has been replaced.
    int beyond64BitsLine = 0;

    // The library converts a float to an integer on request, and a float beyond the integers' range to
    // nonsense; only a TOML integer is a whole number.
    bool ReadWhole(const toml::node& node, const std::string& what, int64_t lowest, int64_t highest, int64_t* value,
                   bool showHex = false) override {
        // The type is asked first: as_integer gives null for any other type, and the later
        // conditions look through that pointer. Both limits are allowed values, and `*value` is
        // written only on success.
        if (!node.is_integer() || node.as_integer()->get() < lowest || node.as_integer()->get() > highest) {
            const std::string low = showHex ? ProfileHex(lowest) : std::to_string(lowest);
            const std::string high = showHex ? ProfileHex(highest) : std::to_string(highest);
            return Fail(node, what + " must be a whole number from " + low + " to " + high);
        }
        *value = node.as_integer()->get();
        // Since the range was checked, callers can narrow the result to the field's type without
        // loss, provided that the highest value they pass fits that type.
        return true;
    }

    bool ReadText(const toml::node& node, const std::string& what, std::string* text) override {
        if (!node.is_string()) return Fail(node, what + " must be a string");
        // A string straight from the node may still hold placeholders. The node's place in the
        // document goes along so that they can be matched with the characters they stand for.
        if (!placeholders->Restore(node.as_string()->get(), node.source(), text))
            return Fail(node, what + " holds the escape of U+E000, which a machine profile cannot take");
        return true;
    }

    // Used wherever a key is compared with a setting's name or shown in a message, so that the
    // writer sees the key as written and not a placeholder.
    std::string KeyName(const toml::key& key) const override { return placeholders->Restored(key.str(), key.source().begin); }

    bool ReadDescription(const toml::node& node) { return ReadText(node, "description", &profile.description); }

    bool ReadProcessors(const toml::node& node) {
        int64_t count;
        if (!ReadWhole(node, "processors", 1, MOST_PROCESSORS, &count)) return false;
        profile.processors = static_cast<int>(count);
        // Tells a count the profile states from one that was left at its default.
        profile.processorsGiven = true;
        return true;
    }

    bool ReadBuses(const toml::node& node) {
        // Entries are kept in the order of the document. The interface is required but the number
        // is not: a bus without one is number 0. Two entries alike are both kept, as nothing here
        // compares them.
        const toml::array* buses = node.as_array();
        if (buses == nullptr || !buses->is_array_of_tables()) return Fail(node, "bus must be written as [[bus]] tables");
        for (const toml::node& entry : *buses) {
            // Needs no null check: is_array_of_tables has just established that each entry is a
            // table.
            const toml::table& bus = *entry.as_table();
            BUS_ID id{0, 0};
            bool interfaceGiven = false;  // 0 is an interface type a recording may hold
            for (const auto& [key, value] : bus) {
                const std::string name = KeyName(key);
                if (name == "interface") {
                    bool numbered = false;
                    if (!ReadInterface(value, *this, "bus", &id.interfaceType, &numbered)) return false;
                    interfaceGiven = true;
                    if (numbered && numberedBusLine == 0) numberedBusLine = LineOf(value);
                } else if (name == "number") {
                    int64_t number;
                    // A recording holds the buses the hardware description recorded, whatever their number.
                    if (!ReadWhole(value, "bus number", 0, recordingDocument ? HIGHEST_RECORDED_BUS : HIGHEST_BUS, &number)) return false;
                    id.number = static_cast<uint32_t>(number);
                } else {
                    return Fail(value, "unknown bus setting '" + name + "'");
                }
            }
            if (!interfaceGiven) return Fail(entry, "a bus needs its interface");
            profile.buses.push_back(id);
        }
        return true;
    }

    // [[board]], [[pci]], [[claimed]], [[fault]]: each table read on its own.
    bool ReadEach(const toml::node& node, const std::string& name, bool (ProfileReader::*readOne)(const toml::table&)) {
        // The entries are read in document order, and the first that fails ends the loop with the
        // earlier ones already stored. `name` serves the message only; what is done with an entry
        // is decided by `readOne`.
        const toml::array* entries = node.as_array();
        if (entries == nullptr || !entries->is_array_of_tables())
            return Fail(node, name + " must be written as [[" + name + "]] tables");
        for (const toml::node& entry : *entries)
            if (!(this->*readOne)(*entry.as_table())) return false;
        return true;
    }

    // A recording's hardware is what it recorded: hardware described besides would never be asked.
    bool CheckRecordingAlone() {
        const MachineHardware& h = profile.hardware;
        int line = 0;
        std::string what;
        const auto first = [&](int at, const char* entry) {
            if (at != 0 && (line == 0 || at < line)) {
                line = at;
                what = entry;
            }
        };
        if (!h.boards.empty()) first(h.boards.front().line, "[[board]]");
        if (!h.pciDevices.empty()) first(h.pciDevices.front().line, "[[pci]]");
        if (!h.claimed.empty()) first(h.claimed.front().line, "[[claimed]]");
        if (!h.faults.empty()) first(h.faults.front().line, "[[fault]]");
        if (line == 0) return true;
        return Fail(line, "a recording answers from its recorded calls: " + what +
                              " describes hardware besides them; put it in a profile of its own");
    }

    // The hardware's tables (machine/profile_hardware.h) and the recording's (machine/recording_format.h).
    bool ReadBoardEntry(const toml::table& table) { return ReadBoardTable(table, *this, &profile); }
    // These wrappers give the tables' readers in other files the one shape ReadEach can call, a
    // method that takes a table, and hand them this reader as ProfileValues along with the profile
    // it fills.
    bool ReadPciEntry(const toml::table& table) { return ReadPciTable(table, *this, &profile); }
    bool ReadClaimedEntry(const toml::table& table) { return ReadClaimedTable(table, *this, &profile); }
    bool ReadFaultEntry(const toml::table& table) { return ReadFaultTable(table, *this, &profile); }
    bool ReadRecordedPortTable(const toml::table& table) { return ReadRecordedPort(table, *this, &profile); }
    bool ReadRecordedPciTable(const toml::table& table) { return ReadRecordedPci(table, *this, &profile); }
    bool ReadRecordedCheckTable(const toml::table& table) { return ReadRecordedCheck(table, *this, &profile); }

    bool ReadLibrary(const toml::node& node) {
        const toml::table* table = node.as_table();
        if (table == nullptr) return Fail(node, "library must be a table ([library])");
        LibrarySetup& library = profile.hardware.library;
        library.line = LineOf(node);
        // Remembers whether the profile gave the setting itself, and where. The two settings may
        // come in either order, so they can be compared only after the loop.
        const toml::node* pciEntryPoint = nullptr;
        for (const auto& [key, value] : *table) {
            const std::string name = KeyName(key);
            if (name == "loaded") {
                if (!ReadFlag(value, "library loaded", &library.loaded)) return false;
            } else if (name == "pci_entry_point") {
                if (!ReadFlag(value, "library pci_entry_point", &library.pciEntryPoint)) return false;
                pciEntryPoint = &value;
            } else {
                return Fail(value, "unknown library setting '" + name + "'");
            }
        }
        // Without a loaded library the entry point is always off in the end. Left out, it is
        // switched off silently, even if its default is on; written as false, it agrees; only a
        // written true contradicts `loaded = false` and is refused.
        if (!library.loaded) {
            if (pciEntryPoint != nullptr && library.pciEntryPoint)
                return Fail(*pciEntryPoint, "a library that is not loaded has no PCI entry point");
            library.pciEntryPoint = false;
        }
        return true;
    }

    // The settings of a table that the reader does not know, named with the table's own words.
    bool OnlyKnown(const toml::table& table, std::initializer_list<const char*> known, const std::string& owner) {
        for (const auto& [key, value] : table) {
            // The raw key is enough for comparing with the known names; KeyName is needed only for
            // the message. A string_view against a char pointer compares the characters, not the
            // addresses.
            const std::string_view name = key.str();
            if (std::none_of(known.begin(), known.end(), [&](const char* k) { return name == k; }))
                return Fail(value, "unknown " + owner + " setting '" + KeyName(key) + "'");
        }
        return true;
    }

    bool ReadEisaBoard(const toml::table& table) {
        EisaBoardEntry entry;
        entry.line = LineOf(table);
        // Runs before any value is read, so a misspelt optional setting is reported instead of
        // being quietly left at its default.
        if (!OnlyKnown(table, {"bus", "slot", "kind", "identifier", "functions"}, "EISA board")) return false;
        if (!table.contains("slot")) return Fail(entry.line, "an EISA board needs its slot: 0 (the system board) to 15");
        // The two answers are equal both when neither setting is given and when both are, so one
        // comparison refuses either case. Past this point exactly one stands in the table, which
        // is why the branch without a kind can use the identifier without a null check.
        if (table.contains("kind") == table.contains("identifier"))
            return Fail(entry.line, "an EISA board needs either its kind (EISA, the maker's adapter, or empty) or its "
                                    "identifier (\"ABC1234\" or the compressed number)");
        int64_t number;
        if (const toml::node* bus = table.get("bus")) {
            if (!ReadWhole(*bus, "EISA bus", 0, HIGHEST_DESCRIBED_BUS, &number)) return false;
            entry.bus = static_cast<uint32_t>(number);
        }
        if (!ReadWhole(*table.get("slot"), "EISA slot", 0, HIGHEST_EISA_SLOT, &number)) return false;
        entry.slot = static_cast<uint32_t>(number);
        if (const toml::node* kind = table.get("kind")) {
            // A kind that is not a string gives an empty name here, matches neither word and ends
            // in the same message as an unknown kind.
            const std::string name = kind->value_or(std::string());
            if (name == EISA_KIND) entry.compressedId = EISA_TOKENCARD_ID;
            else if (name == EMPTY_SLOT) entry.empty = true;
            else return Fail(*kind, "EISA kind must be EISA or empty (or give the board's identifier instead)");
        } else {
            const toml::node& identifier = *table.get("identifier");
            // The text form is converted by EisaIdFromText, the number is taken as it is; both end
            // up in `compressedId`, so later code need not know which was written.
            if (identifier.is_string()) {
                const std::string& text = identifier.as_string()->get();
                const std::optional<uint32_t> compressed = EisaIdFromText(text);
                if (!compressed)
                    return Fail(identifier, "EISA identifier \"" + text + "\" is not three capital letters and four hex digits, like "
                                            "\"ORV0000\" (or give the compressed number, like 0x563E)");
                entry.compressedId = *compressed;
            } else {
                // The upper limit is that of the 32-bit field the number goes into. The last
                // argument makes the message show the range in hex, the way such identifiers are
                // written.
                if (!ReadWhole(identifier, "EISA identifier", 0, UINT32_MAX, &number, true)) return false;
                entry.compressedId = static_cast<uint32_t>(number);
            }
        }
        // Read after the kind, because only then is it known whether the slot is empty.
        if (const toml::node* functions = table.get("functions")) {
            if (entry.empty) return Fail(*functions, "an empty EISA slot has no functions");
            if (!ReadWhole(*functions, "EISA functions", 0, MOST_EISA_FUNCTIONS, &number)) return false;
            entry.functions = static_cast<uint32_t>(number);
        }
        // Entries reach `recorded` only when complete, and go no further for now: Read turns them
        // into registry edits after all tables are read.
        recorded.eisaBoards.push_back(entry);
        return true;
    }

    // Works like ReadEisaBoard with two differences: slots start at 1, and an empty slot is marked
    // by an adapter id of its own instead of a flag. An identifier given as that same number
    // therefore makes the same entry as the kind "empty".
    bool ReadMcaBoard(const toml::table& table) {
        McaBoardEntry entry;
        entry.line = LineOf(table);
        if (!OnlyKnown(table, {"bus", "slot", "kind", "identifier"}, "Micro Channel board")) return false;
        if (!table.contains("slot"))
            return Fail(entry.line, "a Micro Channel board needs its slot: 1 to " + std::to_string(HIGHEST_MCA_SLOT));
        if (table.contains("kind") == table.contains("identifier"))
            return Fail(entry.line, "a Micro Channel board needs either its kind (MC16, MC32 or empty) or its identifier");
        int64_t number;
        if (const toml::node* bus = table.get("bus")) {
            if (!ReadWhole(*bus, "Micro Channel bus", 0, HIGHEST_DESCRIBED_BUS, &number)) return false;
            entry.bus = static_cast<uint32_t>(number);
        }
        if (!ReadWhole(*table.get("slot"), "Micro Channel slot", 1, HIGHEST_MCA_SLOT, &number)) return false;
        entry.slot = static_cast<uint32_t>(number);
        if (const toml::node* kind = table.get("kind")) {
            const std::string name = kind->value_or(std::string());
            if (const McaKind* known = Named(MCA_KINDS, name)) entry.adapterId = known->adapterId;
            else if (name == EMPTY_SLOT) entry.adapterId = MCA_EMPTY_SLOT_ID;
            else return Fail(*kind, "Micro Channel kind must be MC16, MC32 or empty (or give the board's identifier instead)");
        } else {
            // 0xFFFF is the most the 16-bit adapter id can hold, so the cast below drops nothing.
            // The identifier is there, as the check above let only one of the two settings
            // through.
            if (!ReadWhole(*table.get("identifier"), "Micro Channel identifier", 0, 0xFFFF, &number, true)) return false;
            entry.adapterId = static_cast<uint16_t>(number);
        }
        recorded.mcaBoards.push_back(entry);
        return true;
    }

    bool ReadPcCard(const toml::node& node) {
        const toml::table* table = node.as_table();
        if (table == nullptr) return Fail(node, "pccard must be one table ([pccard]): the platform records one PC Card");
        if (!OnlyKnown(*table, {"port", "irq"}, "PC Card")) return false;
        // Both settings are optional, and the entry is stored whatever was given: a [pccard] table
        // with nothing in it still describes a card.
        PcCardEntry entry;
        entry.line = LineOf(node);
        int64_t number;
        if (const toml::node* port = table->get("port")) {
            if (!ReadWhole(*port, "PC Card port", 0, HIGHEST_PORT, &number, true)) return false;
            entry.port = static_cast<uint32_t>(number);
        }
        if (const toml::node* irq = table->get("irq")) {
            if (!ReadWhole(*irq, "PC Card irq", 0, HIGHEST_INTERRUPT, &number)) return false;
            entry.interrupt = static_cast<uint32_t>(number);
        }
        recorded.pcCard = entry;
        return true;
    }

    bool ReadInstalled(const toml::table& table) {
        InstalledEntry entry;
        entry.line = LineOf(table);
        // The loop below has no branch for an unknown name and would pass over it without a word,
        // so this check must come first. A setting added to the table has to be named in both
        // places.
        if (!OnlyKnown(table, {"card", "service", "manufacturer", "slot", "io_location", "bus"}, "installed card"))
            return false;
        if (!table.contains("service")) return Fail(entry.line, "an installed card needs its driver's service name");
        // At least one of the two must be given; both together are accepted here.
        if (!table.contains("slot") && !table.contains("io_location"))
            return Fail(entry.line, "an installed card needs its place: slot (EISA, Micro Channel, PCI) or io_location "
                                    "(ISA, Nimble 16, ISA PnP, PC Card)");
        int64_t number;
        for (const auto& [key, value] : table) {
            const std::string name = KeyName(key);
            bool ok = true;
            if (name == "card") {
                ok = ReadWhole(value, "card", 0, HIGHEST_CARD_NUMBER, &number);
                entry.card = static_cast<uint32_t>(number);
            } else if (name == "service") {
                std::string why;
                ok = ReadText(value, "service", &entry.service);
                // `why` continues the sentence begun in the message, so IsUsableServiceName has to
                // word it to follow "the service name".
                if (ok && !IsUsableServiceName(entry.service, &why)) return Fail(value, "the service name " + why);
            } else if (name == "manufacturer") {
                ok = ReadText(value, "manufacturer", &entry.manufacturer);
            } else if (name == "slot") {
                ok = ReadWhole(value, "installed slot", 0, HIGHEST_INSTALLED_SLOT, &number);
                entry.slot = static_cast<uint32_t>(number);
            } else if (name == "io_location") {
                ok = ReadWhole(value, "io_location", 0, HIGHEST_PORT, &number, true);
                entry.ioLocation = static_cast<uint32_t>(number);
            } else if (name == "bus") {
                ok = ReadWhole(value, "installed bus", 0, HIGHEST_BUS, &number);
                entry.bus = static_cast<uint32_t>(number);
            }
            // The value's reader has already told the problem, so there is nothing to add.
            if (!ok) return false;
        }
        recorded.installed.push_back(entry);
        return true;
    }

    bool ReadRegistry(const toml::node& node, std::string_view profileText) {
        const toml::table* registry = node.as_table();
        if (registry == nullptr) return Fail(node, "registry must be a table with export or file");
        const toml::node* inline_export = registry->get("export");
        const toml::node* file = registry->get("file");
        for (const auto& [key, value] : *registry)
            if (key.str() != "export" && key.str() != "file")
                return Fail(value, "unknown registry setting '" + KeyName(key) + "'");
        // Equal when both are missing and when both are given; each case is refused.
        if ((inline_export == nullptr) == (file == nullptr)) return Fail(node, "registry needs either export or file");

        if (inline_export != nullptr) {
            int firstLine = 0;
            std::string text;
            if (!inline_export->is_string() || !ExportStartLine(*inline_export, profileText, recordingDocument, &firstLine))
                return Fail(*inline_export, "registry export must be a literal string between ''' marks, which keeps "
                                            "the export's backslashes as they are");
            // The text comes through ReadText, so that ParseExport sees the original characters.
            // The profile's own name and the line where the text begins are passed on, so that a
            // problem inside the export points to its line in the profile.
            return ReadText(*inline_export, "registry export", &text) && ParseExport(text, profile.file, firstLine);
        }
        std::string name;
        if (!ReadText(*file, "registry file", &name)) return false;
        if (name.empty()) return Fail(*file, "registry file is empty: name the .reg file, beside the profile or by its full path");
        // A relative name counts from the profile's directory, not from the current one. The two
        // parts are joined with nothing between them, so DirectoryOf has to leave the separator at
        // the end.
        exportFile = IsAbsolutePath(name) ? name : DirectoryOf(profile.file) + name;
        std::string text;
        // ReadWholeFile returns the reason for a failure, and an empty reason means success. The
        // problem is put on the profile's line that names the file.
        if (const std::string why = ReadWholeFile(exportFile, &text); !why.empty())
            return Fail(*file, "cannot read the registry file " + exportFile + ": " + why);
        // From here on, problems name the .reg file and count its lines from 1.
        return ParseExport(text, exportFile, 1);
    }

    // The line of the profile on which an inline export's text begins: the line of the opening ''' marks, or
    // the next one when a line end follows them at once (TOML drops that line end, and that one only).
    // A person's export stands between ''' marks, which keep its backslashes; a recording's may stand between
    // """ marks too, where the recording escapes what a name holds that a literal string cannot (a control
    // character, three quotes).
    static bool ExportStartLine(const toml::node& node, std::string_view profileText, bool recording, int* firstLine) {
        const toml::source_position begin = node.source().begin;
        size_t at = 0;
        for (uint32_t line = 1; line < begin.line && at != std::string_view::npos; ++line) {
            at = profileText.find('\n', at);
            if (at != std::string_view::npos) ++at;
        }
        if (at == std::string_view::npos || begin.column == 0) return false;
        // The column counts characters: where the line holds more than ASCII before the marks, they stand
        // further on in bytes.
        const size_t quotes = profileText.find_first_of("'\"", at + begin.column - 1);
        // The marks must stand on the line where the node begins. On a last line without a line
        // end, find gives npos, which is greater than every offset, so the test still holds. A
        // string between single marks fails the comparison of three characters and is refused.
        if (quotes == std::string_view::npos || quotes > profileText.find('\n', at) ||
            (profileText.substr(quotes, 3) != "'''" && !(recording && profileText.substr(quotes, 3) == "\"\"\"")))
            return false;
        const std::string_view after = profileText.substr(quotes + 3);
        // Both kinds of line end count, as a profile saved with carriage returns has \r\n behind
        // the marks.
        const bool lineEndFollows = after.starts_with('\n') || after.starts_with("\r\n");
        *firstLine = static_cast<int>(begin.line) + (lineEndFollows ? 1 : 0);
        return true;
    }

    bool ParseExport(const std::string& text, const std::string& file, int firstLine) {
        // ParseRegFile writes to `problem` itself instead of going through Fail, which would put
        // the profile's name on a problem that may lie in a side file.
        return ParseRegFile(text, file, firstLine, &profile.registry, &problem);
    }

    // Collects what [[eisa]], [[mca]], [pccard] and [[installed]] describe until Read makes
    // registry edits of it.
    DescribedHardware recorded;
    bool recordingDocument = false;  // the profile is a recording: it has a [recording] table
    int numberedBusLine = 0;  // the first bus whose interface is given by number
    std::string exportFile;  // the side file, when the export stands in one
    // Null until the text has passed the byte checks; ReadText and KeyName use it without asking,
    // so neither may be called earlier.
    std::unique_ptr<Placeholders> placeholders;

    MachineProfile& profile;
    RegFileProblem& problem;
};

}  // namespace

bool IsProfileDirectory(const std::string& path) { return IsDirectory(path); }

std::vector<std::string> ProfilesOfDirectory(const std::string& directory) {
    std::vector<std::string> paths;
    const std::string separator = directory.ends_with('/') || directory.ends_with('\\') ? "" : "/";
    // Subdirectories are not searched. The length must exceed the 5 characters of ".toml", so a
    // file with that bare name is left out, and so is an ending in capitals.
    for (const DirectoryEntry& entry : EntriesOf(directory))
        if (!entry.directory && entry.name.size() > 5 && entry.name.ends_with(".toml")) paths.push_back(directory + separator + entry.name);
    // Makes the order independent of how the directory lists its entries. It compares characters,
    // not numbers: p10.toml comes before p2.toml.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// `path` must not refer to the `file` of the same profile: the profile is reset before the path is
// copied into it, and the name would be lost.
bool LoadMachineProfile(const std::string& path, MachineProfile* profile, RegFileProblem* problem) {
    *profile = MachineProfile{};
    // Set before anything can fail, so that a refused profile still says which file it came from.
    profile->file = path;
    if (path.empty()) {
        *problem = RegFileProblem{"", 0, "the machine profile's path is empty: name a profile's .toml file"};
        return false;
    }
    std::string text;
    if (const std::string why = ReadWholeFile(path, &text); !why.empty()) {
        std::string what = "cannot read the machine profile: " + why;
        if (IsDirectory(path))
            what = "is a directory, not a machine profile: name one of its .toml files (" + ProfilesIn(path) + ")";
        *problem = RegFileProblem{path, 0, what};
        return false;
    }
    // The parser resets the profile again and sets its path anew, so nothing else stored in the
    // profile before this call would last.
    return ParseMachineProfile(text, path, profile, problem);
}

bool ParseMachineProfile(const std::string& text, const std::string& path, MachineProfile* profile,
                         RegFileProblem* problem) {
    *profile = MachineProfile{};
    profile->file = path;
    // The reader refers to the caller's profile and fills it in place, without a copy.
    ProfileReader reader(*profile, *problem);
    if (reader.Read(text)) return true;
    // A refused profile must not keep the tables read before the problem, so everything is cleared
    // but its file name, which is set aside here because the reset wipes it too. The reason stays
    // in `problem`.
    const std::string file = profile->file;
    *profile = MachineProfile{};
    profile->file = file;
    return false;
}

