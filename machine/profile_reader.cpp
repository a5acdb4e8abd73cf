// The reader of a machine profile: one TOML document, read table by table ([[bus]], [[eisa]], [[mca]],
// [pccard], [[installed]], [registry] and its export, [[board]], [[pci]], [[claimed]], [[fault]], [library],
// and a recording's tables through machine/recording_format.h), each entry checked where it stands so that every
// problem names its file, line and what is wrong.
//
// Why one file of this length: every table's reader shares the one reader's state (the document, the
// placeholders that stand in for characters the TOML library cannot take, the first problem found and the
// profile being filled), and the tables check against each other (a board against the buses listed, an
// installed card against the slots recorded). Cut apart, each piece would carry that state through its every
// call; the tables stand in the order the documentation lists them instead.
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
#include "machine/recording_format.h"
#include "machine/registry_layout.h"

#include "machine/files.h"
#include "machine/toml_text.h"
#include "text/eisa_id.h"
#include "text/numbers.h"

namespace {

constexpr int MOST_PROCESSORS = 64;
constexpr int64_t HIGHEST_BUS = 255;
constexpr int64_t HIGHEST_RECORDED_BUS = 0xFFFFFFFF;
constexpr int64_t PORT_SPACE_SIZE = 0x10000;
constexpr int64_t HIGHEST_PORT = PORT_SPACE_SIZE - 1;
constexpr int64_t HIGHEST_BASE = PORT_SPACE_SIZE - sim::BOARD_PORT_COUNT;
constexpr int64_t HIGHEST_BYTE = 0xFF;
constexpr int64_t HIGHEST_PCI_SLOT = 31;
constexpr int64_t HIGHEST_PCI_ID = 0xFFFF;
constexpr int64_t HIGHEST_NTH_CALL = 0x7FFFFFFF;

// The buses whose port space boards and claimed ranges live in.
constexpr InterfaceName PORT_BUS_NAMES[] = {INTERFACE_NAMES[0], INTERFACE_NAMES[1]};

// The named models of the ISA family: the board-type bytes each reports, and what its configuration register
// holds besides (the ATE its interrupt and DMA channel, the ISA Desk Plus its interrupt).
struct IsaModel {
    const char* name;
    uint8_t boardType[2];
    bool setsIrq;
    bool setsDma;
};
constexpr IsaModel ISA_MODELS[] = {
    {"AT", {0x04, 0x01}, false, false},
    {"ATE", {0x0E, 0x03}, true, true},
    {"ISA Desk", {0x04, 0x05}, false, false},
    {"ISA Desk Plus", {0x0E, 0x05}, true, false},
    {"PC", {0x0B, 0x00}, false, false},
};
const std::string ISA_FAMILY_BYTES = "ISA family";  // any ISA family board, by its bytes
const std::string NIMBLE16 = "Nimble 16";
const std::string ISA_PNP = "ISA PnP";
const std::string BOARD_KINDS = "AT, ATE, ISA Desk, ISA Desk Plus, PC, ISA family, Nimble 16 or ISA PnP";

// How the jumpers of the ATE and the ISA Desk Plus show in the configuration register: the interrupt's code in
// bits 0-2, the DMA channel's in bits 3-4.
struct SettingCode {
    uint32_t setting;
    uint8_t code;
};
constexpr SettingCode IRQ_CODES[] = {{2, 7}, {3, 6}, {5, 5}, {7, 4}, {10, 3}, {11, 2}, {12, 1}, {15, 0}};
constexpr SettingCode DMA_CODES[] = {{0, 0x00}, {3, 0x08}, {5, 0x10}, {6, 0x18}};

// The maker's PCI adapters.
constexpr uint16_t MAKER_PCI_VENDOR = 0x1D5C;
struct PciKind {
    const char* name;
    uint16_t deviceId;
};
constexpr PciKind PCI_KINDS[] = {{"PCI", 1}, {"PCI BM", 2}};

struct EepromWiringName {
    const char* name;
    uint32_t wiring;
};
constexpr EepromWiringName EEPROM_WIRINGS[] = {
    {"fitted", sim::EEPROM_FITTED}, {"none", sim::EEPROM_NONE}, {"stuck low", sim::EEPROM_DATA_STUCK_LOW}};
constexpr uint8_t ERASED_EEPROM_BYTE = 0xFF;
// Bits 0-2 of the EEPROM control register are the clock, data and drive lines; the board keeps the others.
constexpr int64_t CONTROL_LINE_BITS = 0x07;


// The slot adapters of the maker, by the names profiles give them, and what else a slot may hold.
const std::string EMPTY_SLOT = "empty";
const std::string EISA_KIND = "EISA";
struct McaKind {
    const char* name;
    uint16_t adapterId;
};
constexpr McaKind MCA_KINDS[] = {{"MC16", MC16_ID}, {"MC32", MC32_ID}};
// The names a person may give a slot adapter as a port board, and where it belongs instead.
struct SlotAdapterName {
    const char* name;
    const char* table;
};
constexpr SlotAdapterName SLOT_ADAPTER_NAMES[] = {
    {"EISA", "[[eisa]]"}, {"MC16", "[[mca]]"}, {"MC32", "[[mca]]"}, {"PCI", "[[pci]]"}, {"PCI BM", "[[pci]]"},
    {"PCMCIA", "[pccard]"}, {"PC Card", "[pccard]"}};

constexpr int64_t HIGHEST_CARD_NUMBER = 9999;
constexpr int64_t HIGHEST_INSTALLED_SLOT = 255;
constexpr int64_t HIGHEST_INTERRUPT = 255;

const char UTF8_BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";

// Numbers in the profile's own messages are written as profiles write them.
std::string Hex(int64_t value) { return HexCapitals(static_cast<uint64_t>(value)); }

template <typename Row, size_t N>
std::string SettingsOf(const Row (&codes)[N]) {
    std::string list;
    for (size_t i = 0; i < N; ++i) list += (i == 0 ? "" : i + 1 == N ? " or " : ", ") + std::to_string(codes[i].setting);
    return list;
}

template <typename Row, size_t N>
const Row* Named(const Row (&rows)[N], const std::string& name) {
    for (const Row& row : rows)
        if (name == row.name) return &row;
    return nullptr;
}



class ProfileReader : public ProfileValues {
public:
    ProfileReader(MachineProfile& p, RegFileProblem& r) : profile(p), problem(r) {}

    bool Read(const std::string& wholeText) {
        std::string_view text = wholeText;
        if (text.starts_with(UTF8_BYTE_ORDER_MARK)) text.remove_prefix(sizeof UTF8_BYTE_ORDER_MARK - 1);
        if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF"))
            return Fail(1, "the machine profile is UTF-16 text: save it as UTF-8");
        // Checked here, so that the TOML library sees well-formed text only.
        uint8_t badByte = 0;
        if (const int line = FirstLineNotUtf8(text, 1, &badByte))
            return Fail(line, "byte " + Hex(badByte) + " is not UTF-8: save the machine profile as UTF-8 text");
        if (const int outside = FirstLineBeyondAsciiOutsideStrings(text))
            return Fail(outside, "text beyond ASCII can stand only in strings and comments (a key beyond ASCII goes "
                                 "in quotes)");
        int line = 1;
        for (unsigned char c : text) {
            if (c == '\n') ++line;
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
                return Fail(line, "a machine profile holds no control characters (found byte " + Hex(c) + ")");
        }
        placeholders = std::make_unique<Placeholders>(text);
        toml::parse_result parsed = toml::parse(placeholders->text, std::string_view(profile.file));
        // A number beyond 64 bits is read again as a fraction, which no whole-number setting takes: its key's
        // own check then names the numbers the key takes, as for any other number out of its range.
        for (int again = 0; !parsed && again < MOST_NUMBERS_READ_AGAIN; ++again) {
            const toml::source_position at = parsed.error().source().begin;
            if (parsed.error().description().find("is not representable in 64 bits") == std::string_view::npos ||
                !ReplaceNumberEndingAt(at, &placeholders->text))
                break;
            if (beyond64BitsLine == 0) beyond64BitsLine = static_cast<int>(at.line);
            parsed = toml::parse(placeholders->text, std::string_view(profile.file));
        }
        if (!parsed) {
            const toml::source_position at = parsed.error().source().begin;
            return Fail(static_cast<int>(at.line), placeholders->Restored(parsed.error().description(), at));
        }
        const toml::table& root = parsed.table();
        recordingDocument = root.contains("recording");
        for (const auto& [key, node] : root) {
            const std::string name = KeyName(key);
            const bool ok = name == "description"  ? ReadDescription(node)
                            : name == "processors" ? ReadProcessors(node)
                            : name == "bus"        ? ReadBuses(node)
                            : name == "registry"   ? ReadRegistry(node, text)
                            : name == "board"      ? ReadEach(node, "board", &ProfileReader::ReadBoard)
                            : name == "pci"        ? ReadEach(node, "pci", &ProfileReader::ReadPciDevice)
                            : name == "claimed"    ? ReadEach(node, "claimed", &ProfileReader::ReadClaimed)
                            : name == "fault"      ? ReadEach(node, "fault", &ProfileReader::ReadFault)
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
        if (beyond64BitsLine != 0) {
            problem = RegFileProblem{profile.file, beyond64BitsLine, beyond64Bits + " is beyond 64 bits: no setting takes a number that large"};
            return false;
        }
        if (profile.IsRecording() && !CheckRecordingAlone()) return false;
        if (!profile.detectionRecorded && profile.checks.empty())
            return Fail(profile.recording ? profile.recording->line : 0,
                        "a recording with detection = false holds its checks alone, and it has no [[check]]: it records nothing");
        if (!profile.checks.empty() && !profile.recording)
            return Fail(profile.checks.front().line, "a [[check]] holds what the library answered on a recorded run: it stands only in "
                                                     "a recording, beside its [recording] table");
        if (numberedBusLine != 0 && !profile.IsRecording()) return Fail(numberedBusLine, NumberedInterfaceOutsideRecording("bus"));
        // After the export, whichever order the tables stand in: the entries are written after its edits.
        if (recorded.Empty()) return true;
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
        size_t start = at;
        const auto partOfNumber = [](char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '+' || c == '-' || c == '.'; };
        while (start > 0 && partOfNumber((*text)[start - 1])) --start;
        if (start == at) return false;
        if (beyond64Bits.empty()) beyond64Bits = text->substr(start, at - start);
        text->replace(start, at - start, "0.5");
        return true;
    }

    static constexpr int MOST_NUMBERS_READ_AGAIN = 64;
    std::string beyond64Bits;  // the first number beyond 64 bits, as written
    int beyond64BitsLine = 0;
    bool Fail(const toml::node& node, const std::string& what) { return Fail(LineOf(node), what); }
    static int LineOf(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

    // The library converts a float to an integer on request, and a float beyond the integers' range to
    // nonsense; only a TOML integer is a whole number.
    bool ReadWhole(const toml::node& node, const std::string& what, int64_t lowest, int64_t highest, int64_t* value,
                   bool showHex = false) override {
        if (!node.is_integer() || node.as_integer()->get() < lowest || node.as_integer()->get() > highest) {
            const std::string low = showHex ? Hex(lowest) : std::to_string(lowest);
            const std::string high = showHex ? Hex(highest) : std::to_string(highest);
            return Fail(node, what + " must be a whole number from " + low + " to " + high);
        }
        *value = node.as_integer()->get();
        return true;
    }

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

    bool ReadText(const toml::node& node, const std::string& what, std::string* text) override {
        if (!node.is_string()) return Fail(node, what + " must be a string");
        if (!placeholders->Restore(node.as_string()->get(), node.source(), text))
            return Fail(node, what + " holds the escape of U+E000, which a machine profile cannot take");
        return true;
    }

    std::string KeyName(const toml::key& key) const override { return placeholders->Restored(key.str(), key.source().begin); }

    bool ReadFlag(const toml::node& node, const std::string& what, bool* flag) {
        if (!node.is_boolean()) return Fail(node, what + " must be true or false");
        *flag = node.as_boolean()->get();
        return true;
    }

    bool ReadDescription(const toml::node& node) { return ReadText(node, "description", &profile.description); }

    bool ReadProcessors(const toml::node& node) {
        int64_t count;
        if (!ReadWhole(node, "processors", 1, MOST_PROCESSORS, &count)) return false;
        profile.processors = static_cast<int>(count);
        profile.processorsGiven = true;
        return true;
    }

    bool ReadBuses(const toml::node& node) {
        const toml::array* buses = node.as_array();
        if (buses == nullptr || !buses->is_array_of_tables()) return Fail(node, "bus must be written as [[bus]] tables");
        for (const toml::node& entry : *buses) {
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
        const toml::array* entries = node.as_array();
        if (entries == nullptr || !entries->is_array_of_tables())
            return Fail(node, name + " must be written as [[" + name + "]] tables");
        for (const toml::node& entry : *entries)
            if (!(this->*readOne)(*entry.as_table())) return false;
        return true;
    }

    // interface (one name or a list) and numbers (default [0]): every interface with every number. Neither:
    // the empty set, which stands for Isa 0 and Eisa 0.
    bool ReadBusSet(const toml::table& table, const std::string& owner, sim::BUS_SET* set) {
        *set = sim::BUS_SET{};
        const toml::node* interfaces = table.get("interface");
        const toml::node* numbers = table.get("numbers");
        if (interfaces == nullptr) {
            if (numbers != nullptr) return Fail(*numbers, owner + " numbers need the interface they number");
            return true;
        }
        std::vector<const toml::node*> names;
        if (const toml::array* list = interfaces->as_array()) {
            for (const toml::node& name : *list) names.push_back(&name);
        } else {
            names.push_back(interfaces);
        }
        std::vector<int64_t> busNumbers;
        if (numbers != nullptr) {
            const toml::array* list = numbers->as_array();
            if (list == nullptr || list->empty()) return Fail(*numbers, owner + " numbers must be a list of bus numbers");
            for (const toml::node& number : *list) {
                int64_t value;
                if (!ReadWhole(number, owner + " bus number", 0, HIGHEST_BUS, &value)) return false;
                busNumbers.push_back(value);
            }
        } else {
            busNumbers.push_back(0);
        }
        if (names.empty() || names.size() * busNumbers.size() > sim::MOST_BUSES_PER_PLACEMENT)
            return Fail(*interfaces, owner + " interfaces times numbers must make 1 to " +
                                         std::to_string(sim::MOST_BUSES_PER_PLACEMENT) + " buses");
        for (const toml::node* name : names) {
            const InterfaceName* known = Named(PORT_BUS_NAMES, name->value_or(std::string()));
            if (known == nullptr) return Fail(*name, owner + " interface must be Isa or Eisa, or a list of them");
            for (int64_t number : busNumbers) set->buses[set->count++] = sim::BUS_REF{known->type, static_cast<uint32_t>(number)};
        }
        return true;
    }

    bool ReadBoard(const toml::table& table) {
        const int line = LineOf(table);
        const toml::node* kindNode = table.get("kind");
        if (kindNode == nullptr) return Fail(line, "a board needs its kind: " + BOARD_KINDS);
        std::string kind;
        if (!ReadText(*kindNode, "board kind", &kind)) return false;

        BoardEntry entry{sim::BOARD{}, line};
        sim::BOARD& board = entry.board;
        const IsaModel* model = Named(ISA_MODELS, kind);
        const bool isaFamily = model != nullptr || kind == ISA_FAMILY_BYTES;
        if (model != nullptr) board = sim::IsaFamilyBoard(0, model->boardType[0], model->boardType[1]);
        else if (kind == ISA_FAMILY_BYTES) board = sim::IsaFamilyBoard(0, 0, 0);
        else if (kind == NIMBLE16) board = sim::Nimble16Board(0, 0);
        else if (kind == ISA_PNP) board = sim::IsaPnpBoard(0, 0);
        else if (const SlotAdapterName* slotAdapter = Named(SLOT_ADAPTER_NAMES, kind))
            return Fail(*kindNode, "board kind must be " + BOARD_KINDS + "; the " + kind +
                                       " adapter is no port board: write it as " + slotAdapter->table);
        else return Fail(*kindNode, "board kind must be " + BOARD_KINDS + ", not " + QuotedForMessage(kind));

        const std::string a = (kind[0] == 'A' || kind[0] == 'I' ? "an " : "a ") + kind + " board";
        uint8_t irqCode = 0, dmaCode = 0;
        for (const auto& [key, value] : table) {
            const std::string name = KeyName(key);
            int64_t number = 0;
            bool ok = true;
            if (name == "kind" || name == "interface" || name == "numbers") {
                // read above and below
            } else if (name == "base") {
                ok = ReadWhole(value, "base", 0, HIGHEST_BASE, &number, true);
                board.base = static_cast<uint32_t>(number);
            } else if (isaFamily && name == "identification") {
                ok = ReadByte(value, "identification", &board.isa.identification);
            } else if (isaFamily && name == "vendor") {
                ok = ReadBytes(value, "vendor", 3, 3, board.isa.vendor);
            } else if (kind == ISA_FAMILY_BYTES && name == "board_type") {
                ok = ReadBytes(value, "board_type", 2, 2, board.isa.boardType);
            } else if (kind == ISA_FAMILY_BYTES && name == "configuration") {
                ok = ReadByte(value, "configuration", &board.isa.configuration);
            } else if (model != nullptr && model->setsIrq && name == "irq") {
                ok = ReadCode(value, "irq", IRQ_CODES, kind, &irqCode);
            } else if (model != nullptr && model->setsDma && name == "dma") {
                ok = ReadCode(value, "dma", DMA_CODES, kind, &dmaCode);
            } else if (kind == NIMBLE16 && name == "identifier") {
                ok = ReadWhole(value, "identifier", 0, UINT32_MAX, &number, true);
                board.nimble16.identifier = static_cast<uint32_t>(number);
            } else if (kind == NIMBLE16 && name == "upper_bits") {
                ok = ReadByte(value, "upper_bits", &board.nimble16.upperBits);
            } else if (kind == ISA_PNP && name == "irq") {
                ok = ReadByte(value, "irq", &board.isaPnp.registers[sim::ISA_PNP_INTERRUPT_REGISTER]);
            } else if (kind == ISA_PNP && name == "signature") {
                size_t length = 0;
                ok = ReadBytes(value, "signature", 1, sim::MOST_SIGNATURE_BYTES, board.isaPnp.signature, &length);
                board.isaPnp.signatureLength = static_cast<uint32_t>(length);
            } else if (kind == ISA_PNP && name == "control_kept_bits") {
                ok = ReadByte(value, "control_kept_bits", &board.isaPnp.controlKeptBits);
                if (ok && (board.isaPnp.controlKeptBits & CONTROL_LINE_BITS) != 0)
                    return Fail(value, "control_kept_bits are bits 3 to 7: bits 0 to 2 are the EEPROM's lines and must be 0");
            } else if (kind == ISA_PNP && name == "eeprom") {
                ok = ReadEeprom(value, &board.isaPnp.eeprom);
            } else if (name == "irq" || name == "dma") {
                return Fail(value, a + " reports no " + (name == "irq" ? "interrupt" : "DMA channel") + ": " + name +
                                       " does not apply");
            } else {
                return Fail(value, "unknown setting '" + name + "' for " + a);
            }
            if (!ok) return false;
        }
        std::vector<std::string> needed{"base"};
        if (kind == ISA_FAMILY_BYTES) needed.push_back("board_type");
        if (kind == NIMBLE16) needed.push_back("identifier");
        if (kind == ISA_PNP || (model != nullptr && model->setsIrq)) needed.push_back("irq");
        if (model != nullptr && model->setsDma) needed.push_back("dma");
        for (const std::string& key : needed)
            if (!table.contains(key)) return Fail(line, a + " needs its " + key);
        if (model != nullptr) board.isa.configuration = static_cast<uint8_t>(irqCode | dmaCode);
        if (!ReadBusSet(table, "a board's", &board.buses)) return false;
        profile.hardware.boards.push_back(entry);
        return true;
    }

    template <size_t N>
    bool ReadCode(const toml::node& node, const std::string& what, const SettingCode (&codes)[N], const std::string& kind,
                  uint8_t* code) {
        if (!node.is_integer())
            return Fail(node, what + " must be a whole number, without quotes or a decimal point: the " + kind +
                                  "'s configuration register takes " + SettingsOf(codes));
        for (const SettingCode& c : codes)
            if (node.as_integer()->get() == c.setting) {
                *code = c.code;
                return true;
            }
        return Fail(node, what + " " + std::to_string(node.as_integer()->get()) + " has no code on the " + kind +
                              "'s configuration register: it takes " + SettingsOf(codes));
    }

    bool ReadEeprom(const toml::node& node, sim::SERIAL_EEPROM* eeprom) {
        const toml::table* table = node.as_table();
        if (table == nullptr) return Fail(node, "eeprom must be a table ([board.eeprom])");
        for (const auto& [key, value] : *table) {
            const std::string name = KeyName(key);
            int64_t number = 0;
            if (name == "wiring") {
                const EepromWiringName* wiring = Named(EEPROM_WIRINGS, value.value_or(std::string()));
                if (wiring == nullptr) return Fail(value, "eeprom wiring must be fitted, none or stuck low");
                eeprom->wiring = wiring->wiring;
            } else if (name == "device_address") {
                if (!ReadByte(value, "eeprom device_address", &eeprom->deviceAddress)) return false;
            } else if (name == "ack_delay") {
                if (!ReadWhole(value, "eeprom ack_delay", 0, UINT32_MAX, &number)) return false;
                eeprom->ackDelay = static_cast<uint32_t>(number);
            } else if (name == "contents") {
                if (!ReadEepromContents(value, eeprom)) return false;
            } else {
                return Fail(value, "unknown eeprom setting '" + name + "'");
            }
        }
        return true;
    }

    // Word address = byte; the words not named read as erased.
    bool ReadEepromContents(const toml::node& node, sim::SERIAL_EEPROM* eeprom) {
        const toml::table* contents = node.as_table();
        if (contents == nullptr) return Fail(node, "eeprom contents must be a table of word address = byte");
        std::fill(std::begin(eeprom->store), std::end(eeprom->store), ERASED_EEPROM_BYTE);
        for (const auto& [key, value] : *contents) {
            const std::string word = KeyName(key);
            const std::optional<uint32_t> address = ParseNumber(word);
            if (!address || *address >= sim::EEPROM_STORE_SIZE)
                return Fail(value, "eeprom word address '" + word + "' must be a number from 0 to " +
                                       std::to_string(sim::EEPROM_STORE_SIZE - 1));
            if (!ReadByte(value, "eeprom word " + word, &eeprom->store[*address])) return false;
        }
        return true;
    }

    bool ReadPciDevice(const toml::table& table) {
        PciEntry entry{0, 0, 0, 0, LineOf(table)};
        if (!table.contains("slot")) return Fail(entry.line, "a PCI device needs its slot");
        const bool named = table.contains("kind");
        if (named == (table.contains("vendor") || table.contains("device")) ||
            (!named && !(table.contains("vendor") && table.contains("device"))))
            return Fail(entry.line, "a PCI device needs either its kind (PCI or PCI BM) or its vendor and device");
        for (const auto& [key, value] : table) {
            const std::string name = KeyName(key);
            int64_t number;
            if (name == "bus") {
                if (!ReadWhole(value, "PCI bus", 0, HIGHEST_BUS, &number)) return false;
                entry.bus = static_cast<uint32_t>(number);
            } else if (name == "slot") {
                if (!ReadWhole(value, "PCI slot", 0, HIGHEST_PCI_SLOT, &number)) return false;
                entry.slot = static_cast<uint32_t>(number);
            } else if (name == "kind") {
                const PciKind* kind = Named(PCI_KINDS, value.value_or(std::string()));
                if (kind == nullptr) return Fail(value, "PCI kind must be PCI or PCI BM (or give vendor and device instead)");
                entry.vendorId = MAKER_PCI_VENDOR;
                entry.deviceId = kind->deviceId;
            } else if (name == "vendor" || name == "device") {
                if (!ReadWhole(value, "PCI " + name, 0, HIGHEST_PCI_ID, &number, true)) return false;
                (name == "vendor" ? entry.vendorId : entry.deviceId) = static_cast<uint16_t>(number);
            } else {
                return Fail(value, "unknown PCI setting '" + name + "'");
            }
        }
        profile.hardware.pciDevices.push_back(entry);
        return true;
    }

    bool ReadClaimed(const toml::table& table) {
        ClaimedEntry entry{sim::BUS_SET{}, 0, 0, LineOf(table)};
        if (!table.contains("start") || !table.contains("length"))
            return Fail(entry.line, "a claimed range needs its start and length");
        for (const auto& [key, value] : table) {
            const std::string name = KeyName(key);
            int64_t number;
            if (name == "start") {
                if (!ReadWhole(value, "claimed start", 0, HIGHEST_PORT, &number, true)) return false;
                entry.start = static_cast<uint32_t>(number);
            } else if (name == "length") {
                if (!ReadWhole(value, "claimed length", 1, PORT_SPACE_SIZE, &number, true)) return false;
                entry.length = static_cast<uint32_t>(number);
            } else if (name != "interface" && name != "numbers") {
                return Fail(value, "unknown claimed setting '" + name + "'");
            }
        }
        if (entry.start + static_cast<int64_t>(entry.length) > PORT_SPACE_SIZE)
            return Fail(entry.line, "the claimed range runs past port " + Hex(HIGHEST_PORT));
        if (!ReadBusSet(table, "a claimed range's", &entry.buses)) return false;
        profile.hardware.claimed.push_back(entry);
        return true;
    }

    bool ReadFault(const toml::table& table) {
        FaultEntry entry{FaultEntry::EVERY_CALL_TO_PORT, 0, 0, 0, LineOf(table)};
        const bool byCall = table.contains("call"), byPort = table.contains("port");
        const int countings = (table.contains("nth") ? 1 : 0) + (table.contains("every") ? 1 : 0);
        if (byCall == byPort || (byCall && countings != 1) || (byPort && countings != 0))
            return Fail(entry.line, "a fault is a call with nth or every = true, or a port");
        if (table.contains("count") && !table.contains("nth"))
            return Fail(entry.line, "a fault's count goes with nth: the calls that fail from the nth on");
        for (const auto& [key, value] : table) {
            const std::string name = KeyName(key);
            int64_t number;
            if (name == "call") {
                std::string call;
                if (!ReadText(value, "fault call", &call)) return false;
                entry.call = sim::HW_CALL_KINDS;
                for (uint32_t kind = 0; kind < sim::HW_CALL_KINDS; ++kind)
                    if (call == sim::HardwareCallName(kind)) entry.call = kind;
                if (entry.call == sim::HW_CALL_KINDS)
                    return Fail(value, "fault call must be check ports, read port, write port or read PCI");
            } else if (name == "nth") {
                if (!ReadWhole(value, "fault nth", 1, HIGHEST_NTH_CALL, &number)) return false;
                entry.kind = FaultEntry::NTH_CALL;
                entry.nth = static_cast<int>(number);
            } else if (name == "count") {
                if (!ReadWhole(value, "fault count", 1, HIGHEST_NTH_CALL, &number)) return false;
                entry.count = static_cast<int>(number);
            } else if (name == "every") {
                bool every = false;
                if (!ReadFlag(value, "fault every", &every)) return false;
                if (!every) return Fail(value, "fault every can only be true (leave the fault out instead)");
                entry.kind = FaultEntry::EVERY_CALL;
            } else if (name == "port") {
                if (!ReadWhole(value, "fault port", 0, HIGHEST_PORT, &number, true)) return false;
                entry.port = static_cast<uint32_t>(number);
            } else {
                return Fail(value, "unknown fault setting '" + name + "'");
            }
        }
        // The library counts down to one failure per kind of call.
        for (const FaultEntry& earlier : profile.hardware.faults)
            if (entry.kind == FaultEntry::NTH_CALL && earlier.kind == FaultEntry::NTH_CALL && earlier.call == entry.call)
                return Fail(entry.line, std::string("a second nth fault for ") + sim::HardwareCallName(entry.call) +
                                            ": one call of a kind can be made to fail (line " + std::to_string(earlier.line) + " has it)");
        profile.hardware.faults.push_back(entry);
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

    // The recording's tables (machine/recording_format.h).
    bool ReadRecordedPortTable(const toml::table& table) { return ReadRecordedPort(table, *this, &profile); }
    bool ReadRecordedPciTable(const toml::table& table) { return ReadRecordedPci(table, *this, &profile); }
    bool ReadRecordedCheckTable(const toml::table& table) { return ReadRecordedCheck(table, *this, &profile); }

    bool ReadLibrary(const toml::node& node) {
        const toml::table* table = node.as_table();
        if (table == nullptr) return Fail(node, "library must be a table ([library])");
        LibrarySetup& library = profile.hardware.library;
        library.line = LineOf(node);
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
            const std::string_view name = key.str();
            if (std::none_of(known.begin(), known.end(), [&](const char* k) { return name == k; }))
                return Fail(value, "unknown " + owner + " setting '" + KeyName(key) + "'");
        }
        return true;
    }

    bool ReadEisaBoard(const toml::table& table) {
        EisaBoardEntry entry;
        entry.line = LineOf(table);
        if (!OnlyKnown(table, {"bus", "slot", "kind", "identifier", "functions"}, "EISA board")) return false;
        if (!table.contains("slot")) return Fail(entry.line, "an EISA board needs its slot: 0 (the system board) to 15");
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
            const std::string name = kind->value_or(std::string());
            if (name == EISA_KIND) entry.compressedId = EISA_TOKENCARD_ID;
            else if (name == EMPTY_SLOT) entry.empty = true;
            else return Fail(*kind, "EISA kind must be EISA or empty (or give the board's identifier instead)");
        } else {
            const toml::node& identifier = *table.get("identifier");
            if (identifier.is_string()) {
                const std::string& text = identifier.as_string()->get();
                const std::optional<uint32_t> compressed = EisaIdFromText(text);
                if (!compressed)
                    return Fail(identifier, "EISA identifier \"" + text + "\" is not three capital letters and four hex digits, like "
                                            "\"ORV0000\" (or give the compressed number, like 0x563E)");
                entry.compressedId = *compressed;
            } else {
                if (!ReadWhole(identifier, "EISA identifier", 0, UINT32_MAX, &number, true)) return false;
                entry.compressedId = static_cast<uint32_t>(number);
            }
        }
        if (const toml::node* functions = table.get("functions")) {
            if (entry.empty) return Fail(*functions, "an empty EISA slot has no functions");
            if (!ReadWhole(*functions, "EISA functions", 0, MOST_EISA_FUNCTIONS, &number)) return false;
            entry.functions = static_cast<uint32_t>(number);
        }
        recorded.eisaBoards.push_back(entry);
        return true;
    }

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
        if (!OnlyKnown(table, {"card", "service", "manufacturer", "slot", "io_location", "bus"}, "installed card"))
            return false;
        if (!table.contains("service")) return Fail(entry.line, "an installed card needs its driver's service name");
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
        if ((inline_export == nullptr) == (file == nullptr)) return Fail(node, "registry needs either export or file");

        if (inline_export != nullptr) {
            int firstLine = 0;
            std::string text;
            if (!inline_export->is_string() || !ExportStartLine(*inline_export, profileText, recordingDocument, &firstLine))
                return Fail(*inline_export, "registry export must be a literal string between ''' marks, which keeps "
                                            "the export's backslashes as they are");
            return ReadText(*inline_export, "registry export", &text) && ParseExport(text, profile.file, firstLine);
        }
        std::string name;
        if (!ReadText(*file, "registry file", &name)) return false;
        if (name.empty()) return Fail(*file, "registry file is empty: name the .reg file, beside the profile or by its full path");
        exportFile = IsAbsolutePath(name) ? name : DirectoryOf(profile.file) + name;
        std::string text;
        if (const std::string why = ReadWholeFile(exportFile, &text); !why.empty())
            return Fail(*file, "cannot read the registry file " + exportFile + ": " + why);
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
        if (quotes == std::string_view::npos || quotes > profileText.find('\n', at) ||
            (profileText.substr(quotes, 3) != "'''" && !(recording && profileText.substr(quotes, 3) == "\"\"\"")))
            return false;
        const std::string_view after = profileText.substr(quotes + 3);
        const bool lineEndFollows = after.starts_with('\n') || after.starts_with("\r\n");
        *firstLine = static_cast<int>(begin.line) + (lineEndFollows ? 1 : 0);
        return true;
    }

    bool ParseExport(const std::string& text, const std::string& file, int firstLine) {
        return ParseRegFile(text, file, firstLine, &profile.registry, &problem);
    }

    DescribedHardware recorded;
    bool recordingDocument = false;  // the profile is a recording: it has a [recording] table
    int numberedBusLine = 0;  // the first bus whose interface is given by number
    std::string exportFile;  // the side file, when the export stands in one
    std::unique_ptr<Placeholders> placeholders;

    MachineProfile& profile;
    RegFileProblem& problem;
};

}  // namespace

bool IsProfileDirectory(const std::string& path) { return IsDirectory(path); }

std::vector<std::string> ProfilesOfDirectory(const std::string& directory) {
    std::vector<std::string> paths;
    const std::string separator = directory.ends_with('/') || directory.ends_with('\\') ? "" : "/";
    for (const DirectoryEntry& entry : EntriesOf(directory))
        if (!entry.directory && entry.name.size() > 5 && entry.name.ends_with(".toml")) paths.push_back(directory + separator + entry.name);
    std::sort(paths.begin(), paths.end());
    return paths;
}

bool LoadMachineProfile(const std::string& path, MachineProfile* profile, RegFileProblem* problem) {
    *profile = MachineProfile{};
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
    return ParseMachineProfile(text, path, profile, problem);
}

bool ParseMachineProfile(const std::string& text, const std::string& path, MachineProfile* profile,
                         RegFileProblem* problem) {
    *profile = MachineProfile{};
    profile->file = path;
    ProfileReader reader(*profile, *problem);
    if (reader.Read(text)) return true;
    const std::string file = profile->file;
    *profile = MachineProfile{};
    profile->file = file;
    return false;
}

