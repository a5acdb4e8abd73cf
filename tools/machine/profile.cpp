/*
 * Turns the TOML text of a machine profile into a MachineProfile and carries a parsed profile into
 * a registry and into hardware through their writers. Loading reads the file and goes on to
 * parsing, where one reader walks the root table and hands each section to the method for it; the
 * first problem is recorded with its file and line and ends the parse. A profile that fails to
 * parse keeps nothing but its file name. Registry and hardware are applied by separate calls, each
 * of which first clears what was there. The buses to search are derived from the parsed profile
 * alone.
 */
#include "tools/machine/profile.h"

#include <ctype.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>

// Both settings must precede the include. Without exceptions a syntax error comes back as a parse
// result that tests false, which is what the reader checks.
#define TOML_EXCEPTIONS 0
#define TOML_HEADER_ONLY 1
#include <toml++/toml.h>

namespace {

constexpr int MOST_PROCESSORS = 64;
constexpr int64_t HIGHEST_BUS = 255;
constexpr uint32_t INTERFACE_PCI = 5;
// Ports are 16 bits wide. The limits are 64-bit so that they compare with TOML integers, and with
// sums of them, without wrapping.
constexpr int64_t PORT_SPACE_SIZE = 0x10000;
constexpr int64_t HIGHEST_PORT = PORT_SPACE_SIZE - 1;
// The last base at which all of a board's ports still lie inside the port space.
constexpr int64_t HIGHEST_BASE = PORT_SPACE_SIZE - sim::BOARD_PORT_COUNT;
constexpr int64_t HIGHEST_BYTE = 0xFF;
constexpr int64_t HIGHEST_PCI_SLOT = 31;
constexpr int64_t HIGHEST_PCI_ID = 0xFFFF;
// The largest 32-bit signed number, because the count is narrowed to an int once it has been
// checked.
constexpr int64_t HIGHEST_NTH_CALL = 0x7FFFFFFF;

struct InterfaceName {
    const char* name;
    uint32_t type;
};
// The numbers are those of the Windows INTERFACE_TYPE enumeration. None is 0, so 0 can mean that
// no interface was given.
constexpr InterfaceName INTERFACE_NAMES[] = {{"Isa", 1}, {"Eisa", 2}, {"MicroChannel", 3}, {"PCIBus", 5}};
// The buses whose port space boards and claimed ranges live in.
constexpr InterfaceName PORT_BUS_NAMES[] = {{"Isa", 1}, {"Eisa", 2}};

// The named models of the ISA family: the board-type bytes each reports, and what its configuration register
// holds besides (the ATE its interrupt and DMA channel, the ISA Desk Plus its interrupt).
struct IsaModel {
    const char* name;
    uint8_t boardType[2];
    // A set flag makes the key both accepted and required in a board table of this model; a clear
    // one makes the key an error. The same holds for the DMA flag.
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
// Interrupt 15 has code 0, so a zero code is a real setting and cannot be used to tell that the
// key was missing.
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

// These are prefixes: the closing separator limits a match to keys below the two adapters' keys,
// leaving out the adapters' own keys and longer names that begin alike.
constexpr const char* BUS_DESCRIPTION_KEYS[] = {"Hardware\\Description\\System\\EisaAdapter\\",
                                                "Hardware\\Description\\System\\MultifunctionAdapter\\"};

// What a profile replaces in a machine's registry.
constexpr const char* MACHINE_DESCRIPTION_KEYS[] = {
    "Hardware\\Description\\System\\EisaAdapter",
    "Hardware\\Description\\System\\MultifunctionAdapter",
    "Hardware\\Description\\System\\PCMCIA PCCARDs",
    "Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards",
};

// Binary mode keeps the bytes as stored, so that line ends and characters outside ASCII reach the
// parsers unchanged. If the file cannot be opened the text is left alone; an empty file succeeds
// with an empty text.
bool ReadFile(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    *text = all.str();
    return true;
}

// The prefix is written as text so that only the digits are upper case: 65535 becomes 0xFFFF.
std::string Hex(int64_t value) {
    std::ostringstream out;
    out << "0x" << std::uppercase << std::hex << value;
    return out.str();
}

// Lists a code table's settings for an error message, in table order: the DMA table gives "0, 3, 5
// or 6".
template <typename Row, size_t N>
std::string SettingsOf(const Row (&codes)[N]) {
    std::string list;
    for (size_t i = 0; i < N; ++i) list += (i == 0 ? "" : i + 1 == N ? " or " : ", ") + std::to_string(codes[i].setting);
    return list;
}

// Finds a row by its exact name, case included, or gives null. Callers pass an empty string for a
// TOML value that is not a string; no row has an empty name, so a wrong type ends in the same
// error as an unknown name.
template <typename Row, size_t N>
const Row* Named(const Row (&rows)[N], const std::string& name) {
    for (const Row& row : rows)
        if (name == row.name) return &row;
    return nullptr;
}

// Keeps the closing slash so that a file name can be appended directly: "a/b.toml" gives "a/". A
// bare file name gives an empty string, which leaves the appended name relative to the working
// directory.
std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Writes straight into the caller's profile and problem, which must outlive it. The Read methods
// return false once a problem is recorded, and their callers must then return at once, or a later
// problem would replace the first. Whatever was read before a failure stays in the profile until
// ParseMachineProfile clears it.
class ProfileReader {
public:
    ProfileReader(MachineProfile& p, RegFileProblem& r) : profile(p), problem(r) {}

    bool Read(const std::string& text) {
        // The TOML library misbehaves on control characters and on some beyond ASCII; a profile needs
        // neither (an export with such names goes in a side file, which is not read as TOML).
        int line = 1;
        // The bytes are taken as unsigned: where char is signed, one beyond ASCII would be
        // negative and slip past the comparison with 0x80.
        for (unsigned char c : text) {
            if (c == '\n') ++line;
            if (c >= 0x80) return Fail(line, "a machine profile is ASCII text; put registry data beyond ASCII in a side file");
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
                return Fail(line, "a machine profile holds no control characters (found byte " + std::to_string(c) + ")");
        }
        // This has to follow the scan above, which keeps the bytes the library cannot handle away
        // from it.
        toml::parse_result parsed = toml::parse(text, profile.file);
        if (!parsed) return Fail(static_cast<int>(parsed.error().source().begin.line), std::string(parsed.error().description()));
        const toml::table& root = parsed.table();
        // The library keeps a table's keys sorted, so of several mistakes the one reported is the
        // first in key order, not the first in the file. No section's reader depends on another
        // section having been read.
        for (const auto& [key, node] : root) {
            const std::string name(key.str());
            // The chain evaluates only the branch whose name matches, so one reader runs for each
            // key and a name without a branch is an error.
            const bool ok = name == "description"  ? ReadDescription(node)
                            : name == "processors" ? ReadProcessors(node)
                            : name == "bus"        ? ReadBuses(node)
                            : name == "registry"   ? ReadRegistry(node, text)
                            : name == "board"      ? ReadEach(node, "board", &ProfileReader::ReadBoard)
                            : name == "pci"        ? ReadEach(node, "pci", &ProfileReader::ReadPciDevice)
                            : name == "claimed"    ? ReadEach(node, "claimed", &ProfileReader::ReadClaimed)
                            : name == "fault"      ? ReadEach(node, "fault", &ProfileReader::ReadFault)
                            : name == "library"    ? ReadLibrary(node)
                                                   : Fail(node, "unknown setting '" + name + "'");
            if (!ok) return false;
        }
        return true;
    }

private:
    // Returns false so that a reader can record a problem and give up in one statement.
    bool Fail(int line, const std::string& what) {
        problem = RegFileProblem{profile.file, line, what};
        return false;
    }
    bool Fail(const toml::node& node, const std::string& what) { return Fail(LineOf(node), what); }
    static int LineOf(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

    // The library converts a float to an integer on request, and a float beyond the integers' range to
    // nonsense; only a TOML integer is a whole number.
    bool ReadWhole(const toml::node& node, const std::string& what, int64_t lowest, int64_t highest, int64_t* value,
                   bool showHex = false) {
        // The type is tested first, since as_integer gives null for any other kind of node. On
        // failure the caller's value is left as it was, which callers that start from 0 rely on.
        if (!node.is_integer() || node.as_integer()->get() < lowest || node.as_integer()->get() > highest) {
            // Limits are shown in the notation people use for the setting: a byte reads "from 0x0
            // to 0xFF", a bus number "from 0 to 255".
            const std::string low = showHex ? Hex(lowest) : std::to_string(lowest);
            const std::string high = showHex ? Hex(highest) : std::to_string(highest);
            return Fail(node, what + " must be a whole number from " + low + " to " + high);
        }
        *value = node.as_integer()->get();
        return true;
    }

    // The byte is written only on success, so a default already in place survives a bad value.
    bool ReadByte(const toml::node& node, const std::string& what, uint8_t* byte) {
        int64_t value;
        if (!ReadWhole(node, what, 0, HIGHEST_BYTE, &value, true)) return false;
        *byte = static_cast<uint8_t>(value);
        return true;
    }

    // The destination needs room for the largest allowed number of bytes. The length is checked
    // before anything is written, but a bad element leaves the ones before it stored. The count is
    // set only on success.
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

    bool ReadText(const toml::node& node, const std::string& what, std::string* text) {
        if (!node.is_string()) return Fail(node, what + " must be a string");
        *text = node.as_string()->get();
        return true;
    }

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
        return true;
    }

    bool ReadBuses(const toml::node& node) {
        const toml::array* buses = node.as_array();
        // The check on the element type is what allows each entry to be used as a table below
        // without a test for null.
        if (buses == nullptr || !buses->is_array_of_tables()) return Fail(node, "bus must be written as [[bus]] tables");
        for (const toml::node& entry : *buses) {
            const toml::table& bus = *entry.as_table();
            // Number 0 is the default for a bus that names only its interface; interface 0 marks
            // one that has not been given yet.
            BUS_ID id{0, 0};
            for (const auto& [key, value] : bus) {
                const std::string name(key.str());
                if (name == "interface") {
                    const InterfaceName* known = Named(INTERFACE_NAMES, value.value_or(std::string()));
                    if (known == nullptr) return Fail(value, "bus interface must be Isa, Eisa, MicroChannel or PCIBus");
                    id.interfaceType = known->type;
                } else if (name == "number") {
                    int64_t number;
                    if (!ReadWhole(value, "bus number", 0, HIGHEST_BUS, &number)) return false;
                    id.number = static_cast<uint32_t>(number);
                } else {
                    return Fail(value, "unknown bus setting '" + name + "'");
                }
            }
            if (id.interfaceType == 0) return Fail(entry, "a bus needs its interface");
            // Entries are kept in file order, repeated ones included, and BusesToSearch returns
            // them just so.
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
            // Numbers alone are refused, not dropped, because the default set would otherwise be
            // used in spite of them.
            if (numbers != nullptr) return Fail(*numbers, owner + " numbers need the interface they number");
            return true;
        }
        // The nodes are kept instead of their text so that a bad name can be reported at its own
        // line. They point into the parsed tree, which outlives this call.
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
        // Checked before anything is stored, because the set is a fixed array. An empty interface
        // list ends here too; an empty list of numbers was refused above.
        if (names.empty() || names.size() * busNumbers.size() > sim::MOST_BUSES_PER_PLACEMENT)
            return Fail(*interfaces, owner + " interfaces times numbers must make 1 to " +
                                         std::to_string(sim::MOST_BUSES_PER_PLACEMENT) + " buses");
        for (const toml::node* name : names) {
            const InterfaceName* known = Named(PORT_BUS_NAMES, name->value_or(std::string()));
            if (known == nullptr) return Fail(*name, owner + " interface must be Isa or Eisa, or a list of them");
            // The product checked above keeps this index inside the array. Where the limit allows
            // four, Isa and Eisa with numbers 0 and 1 give Isa 0, Isa 1, Eisa 0 and Eisa 1, in
            // that order.
            for (int64_t number : busNumbers) set->buses[set->count++] = sim::BUS_REF{known->type, static_cast<uint32_t>(number)};
        }
        return true;
    }

    // The kind is read before the other settings because it decides which of them are allowed and
    // which defaults the board starts from. The board joins the profile only after its settings,
    // its required keys and its buses have all passed.
    bool ReadBoard(const toml::table& table) {
        const int line = LineOf(table);
        const toml::node* kindNode = table.get("kind");
        if (kindNode == nullptr) return Fail(line, "a board needs its kind: " + BOARD_KINDS);
        std::string kind;
        if (!ReadText(*kindNode, "board kind", &kind)) return false;

        BoardEntry entry{sim::BOARD{}, line};
        sim::BOARD& board = entry.board;
        // A row here means a named model, whose board-type bytes are fixed. The general ISA family
        // kind has no row and takes its bytes from the profile, so both conditions are tested
        // separately below.
        const IsaModel* model = Named(ISA_MODELS, kind);
        const bool isaFamily = model != nullptr || kind == ISA_FAMILY_BYTES;
        // The zeros passed here and below only hold a place: the keys that replace them are among
        // those required after the loop. Optional settings keep what these functions put in.
        if (model != nullptr) board = sim::IsaFamilyBoard(0, model->boardType[0], model->boardType[1]);
        else if (kind == ISA_FAMILY_BYTES) board = sim::IsaFamilyBoard(0, 0, 0);
        else if (kind == NIMBLE16) board = sim::Nimble16Board(0, 0);
        else if (kind == ISA_PNP) board = sim::IsaPnpBoard(0, 0);
        else return Fail(*kindNode, "board kind must be " + BOARD_KINDS);

        // The kind is one of the known names by now, so it has a first character. The article
        // follows from it: "an ATE board", but "a PC board" and "a Nimble 16 board".
        const std::string a = (kind[0] == 'A' || kind[0] == 'I' ? "an " : "a ") + kind + " board";
        // The two codes share one register and their keys are met one at a time, so they are
        // collected here and joined after the loop.
        uint8_t irqCode = 0, dmaCode = 0;
        for (const auto& [key, value] : table) {
            const std::string name(key.str());
            int64_t number = 0;
            bool ok = true;
            if (name == "kind" || name == "interface" || name == "numbers") {
                // read above and below
            } else if (name == "base") {
                // If this fails the number is still 0, so the assignment after it is harmless, and
                // the check at the end of the loop gives up.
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
                // On these models the profile gives the interrupt itself and the register holds
                // its code; on the ISA PnP board, further down, the number goes into the register
                // unchanged.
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
                // For example, 0x0A has bit 1 set and is refused, while 0xF8 holds bits 3 to 7
                // only and is accepted.
                if (ok && (board.isaPnp.controlKeptBits & CONTROL_LINE_BITS) != 0)
                    return Fail(value, "control_kept_bits are bits 3 to 7: bits 0 to 2 are the EEPROM's lines and must be 0");
            } else if (kind == ISA_PNP && name == "eeprom") {
                ok = ReadEeprom(value, &board.isaPnp.eeprom);
            } else if (name == "irq" || name == "dma") {
                // Reached only when no branch above took the key for this kind, so it must stay
                // behind them. It tells a setting that the board cannot have from a misspelt one:
                // dma on an ISA Desk Plus gives "reports no DMA channel".
                return Fail(value, a + " reports no " + (name == "irq" ? "interrupt" : "DMA channel") + ": " + name +
                                       " does not apply");
            } else {
                return Fail(value, "unknown setting '" + name + "' for " + a);
            }
            if (!ok) return false;
        }
        // The loop sees only keys that are present, so missing ones are looked for here. A table
        // with both a bad value and a missing key is therefore reported for the bad value.
        std::vector<std::string> needed{"base"};
        if (kind == ISA_FAMILY_BYTES) needed.push_back("board_type");
        if (kind == NIMBLE16) needed.push_back("identifier");
        if (kind == ISA_PNP || (model != nullptr && model->setsIrq)) needed.push_back("irq");
        if (model != nullptr && model->setsDma) needed.push_back("dma");
        for (const std::string& key : needed)
            if (!table.contains(key)) return Fail(line, a + " needs its " + key);
        // Interrupt 10 has code 3 and DMA channel 5 has code 0x10, so an ATE with both holds 0x13.
        // A model without either setting gets 0. The general ISA family kind is left out because
        // its configuration byte comes from the profile.
        if (model != nullptr) board.isa.configuration = static_cast<uint8_t>(irqCode | dmaCode);
        if (!ReadBusSet(table, "a board's", &board.buses)) return false;
        profile.hardware.boards.push_back(entry);
        return true;
    }

    template <size_t N>
    bool ReadCode(const toml::node& node, const std::string& what, const SettingCode (&codes)[N], const std::string& kind,
                  uint8_t* code) {
        // The comparison is made in 64 bits, so a negative or very large number in the profile
        // matches no row instead of wrapping onto one. Interrupt 9, for instance, is refused with
        // the list of those that have a code.
        for (const SettingCode& c : codes)
            if (node.is_integer() && node.as_integer()->get() == c.setting) {
                *code = c.code;
                return true;
            }
        const std::string shown = node.is_integer() ? std::to_string(node.as_integer()->get()) : "that";
        return Fail(node, what + " " + shown + " has no code on the " + kind + "'s configuration register: it takes " +
                              SettingsOf(codes));
    }

    // A setting that is not named keeps the value the board was created with, so a profile gives
    // only what differs.
    bool ReadEeprom(const toml::node& node, sim::SERIAL_EEPROM* eeprom) {
        const toml::table* table = node.as_table();
        if (table == nullptr) return Fail(node, "eeprom must be a table ([board.eeprom])");
        for (const auto& [key, value] : *table) {
            const std::string name(key.str());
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
        // Naming any contents replaces the whole store, not just the words listed: an empty table
        // gives an erased EEPROM. Without a contents key this method does not run and the board's
        // initial store remains.
        std::fill(std::begin(eeprom->store), std::end(eeprom->store), ERASED_EEPROM_BYTE);
        for (const auto& [key, value] : *contents) {
            const std::string word(key.str());
            char* end = nullptr;
            // The base is chosen by the prefix instead of being left to strtoul, which would take
            // a leading 0 for octal: 0x10 is word 16 and 010 is word 10.
            const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
            const unsigned long address = strtoul(word.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
            if (word.empty() || end == nullptr || *end != '\0' || !isdigit(static_cast<unsigned char>(word[hex ? 2 : 0])) ||
                address >= sim::EEPROM_STORE_SIZE)
                return Fail(value, "eeprom word address '" + word + "' must be a number from 0 to " +
                                       std::to_string(sim::EEPROM_STORE_SIZE - 1));
            // Two spellings of one address, such as 16 and 0x10, are different TOML keys; both are
            // accepted and the later in key order stays.
            if (!ReadByte(value, "eeprom word " + word, &eeprom->store[address])) return false;
        }
        return true;
    }

    bool ReadPciDevice(const toml::table& table) {
        // The bus stays 0 unless the table names one; the slot has no default and is required.
        PciEntry entry{0, 0, 0, 0, LineOf(table)};
        if (!table.contains("slot")) return Fail(entry.line, "a PCI device needs its slot");
        const bool named = table.contains("kind");
        // The first comparison refuses a kind together with an id, and also neither of them. The
        // second refuses half a pair: a vendor alone passes the first, as kind is absent and an id
        // is present, but lacks its device.
        if (named == (table.contains("vendor") || table.contains("device")) ||
            (!named && !(table.contains("vendor") && table.contains("device"))))
            return Fail(entry.line, "a PCI device needs either its kind (PCI or PCI BM) or its vendor and device");
        for (const auto& [key, value] : table) {
            const std::string name(key.str());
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
                // A kind stands for both ids, which is why it may not be combined with either of
                // them.
                entry.vendorId = MAKER_PCI_VENDOR;
                entry.deviceId = kind->deviceId;
            } else if (name == "vendor" || name == "device") {
                // One branch serves both ids, and the name picks the field that is written.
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
            const std::string name(key.str());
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
        // Start and length are each in range, but their sum need not be; it is formed in 64 bits
        // and cannot wrap. Start 0xFFFF with length 1 gives 0x10000 and just fits, while length 2
        // is refused.
        if (entry.start + static_cast<int64_t>(entry.length) > PORT_SPACE_SIZE)
            return Fail(entry.line, "the claimed range runs past port " + Hex(HIGHEST_PORT));
        if (!ReadBusSet(table, "a claimed range's", &entry.buses)) return false;
        profile.hardware.claimed.push_back(entry);
        return true;
    }

    bool ReadFault(const toml::table& table) {
        // A port fault needs no key for its kind, so this kind is the starting value; nth or every
        // replaces it for a fault by call.
        FaultEntry entry{FaultEntry::EVERY_CALL_TO_PORT, 0, 0, 0, LineOf(table)};
        const bool byCall = table.contains("call"), byPort = table.contains("port");
        const int countings = (table.contains("nth") ? 1 : 0) + (table.contains("every") ? 1 : 0);
        // Equal flags mean both a call and a port, or neither. A call needs exactly one way of
        // counting and a port takes none, so a port with every = true is refused too.
        if (byCall == byPort || (byCall && countings != 1) || (byPort && countings != 0))
            return Fail(entry.line, "a fault is a call with nth or every = true, or a port");
        for (const auto& [key, value] : table) {
            const std::string name(key.str());
            int64_t number;
            if (name == "call") {
                std::string call;
                if (!ReadText(value, "fault call", &call)) return false;
                // The number of kinds is one past the last valid kind, so it serves as the mark
                // for a name that matched nothing.
                entry.call = sim::HW_CALL_KINDS;
                for (uint32_t kind = 0; kind < sim::HW_CALL_KINDS; ++kind)
                    if (call == sim::HardwareCallName(kind)) entry.call = kind;
                if (entry.call == sim::HW_CALL_KINDS)
                    return Fail(value, "fault call must be check ports, read port, write port or read PCI");
            } else if (name == "nth") {
                if (!ReadWhole(value, "fault nth", 1, HIGHEST_NTH_CALL, &number)) return false;
                entry.kind = FaultEntry::NTH_CALL;
                entry.nth = static_cast<int>(number);
            } else if (name == "every") {
                bool every = false;
                if (!ReadFlag(value, "fault every", &every)) return false;
                // Were false let through, the entry would still be stored as a fault on every
                // call.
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

    bool ReadLibrary(const toml::node& node) {
        const toml::table* table = node.as_table();
        if (table == nullptr) return Fail(node, "library must be a table ([library])");
        LibrarySetup& library = profile.hardware.library;
        // Kept for ApplyMachineHardware, which reports this line when the hardware at hand cannot
        // leave the library out.
        library.line = LineOf(node);
        // Remembers whether the key was given and where, so that an entry point asked for
        // explicitly can be told from one that is merely the default.
        const toml::node* pciEntryPoint = nullptr;
        for (const auto& [key, value] : *table) {
            const std::string name(key.str());
            if (name == "loaded") {
                if (!ReadFlag(value, "library loaded", &library.loaded)) return false;
            } else if (name == "pci_entry_point") {
                if (!ReadFlag(value, "library pci_entry_point", &library.pciEntryPoint)) return false;
                pciEntryPoint = &value;
            } else {
                return Fail(value, "unknown library setting '" + name + "'");
            }
        }
        // Both keys must have been read before they can be compared. Without the library an
        // explicit true contradicts itself and is refused, while an entry point that was not
        // mentioned, or was given as false, ends up false.
        if (!library.loaded) {
            if (pciEntryPoint != nullptr && library.pciEntryPoint)
                return Fail(*pciEntryPoint, "a library that is not loaded has no PCI entry point");
            library.pciEntryPoint = false;
        }
        return true;
    }

    bool ReadRegistry(const toml::node& node, const std::string& profileText) {
        const toml::table* registry = node.as_table();
        if (registry == nullptr) return Fail(node, "registry must be a table with export or file");
        const toml::node* inline_export = registry->get("export");
        const toml::node* file = registry->get("file");
        for (const auto& [key, value] : *registry)
            if (key.str() != "export" && key.str() != "file")
                return Fail(value, "unknown registry setting '" + std::string(key.str()) + "'");
        // True when both are absent and when both are present; either way there is no single
        // source to read.
        if ((inline_export == nullptr) == (file == nullptr)) return Fail(node, "registry needs either export or file");

        if (inline_export != nullptr) {
            if (!inline_export->is_string()) return Fail(*inline_export, "registry export must be a string");
            // The first line is passed along so that a problem inside the embedded export is
            // reported at its line in the profile, not counted from the start of the string.
            return ParseExport(*inline_export->value<std::string>(), profile.file, FirstLineOf(*inline_export, profileText));
        }
        if (!file->is_string()) return Fail(*file, "registry file must be a string");
        // The side file is looked for beside the profile, not in the working directory: "m/a.toml"
        // naming "a.reg" reads "m/a.reg".
        const std::string path = DirectoryOf(profile.file) + *file->value<std::string>();
        std::string text;
        if (!ReadFile(path, &text)) return Fail(*file, "cannot read the registry file " + path);
        // Problems in a side file carry that file's own path and line numbers.
        return ParseExport(text, path, 1);
    }

    // A multi-line string's text starts on the line after its opening quotes when nothing follows them.
    static int FirstLineOf(const toml::node& node, const std::string& profileText) {
        const toml::source_position begin = node.source().begin;
        std::istringstream lines(profileText);
        std::string text;
        // Leaves the text of the line on which the string opens, as the library counts lines from
        // 1.
        for (uint32_t i = 0; i < begin.line; ++i) std::getline(lines, text);
        // The column counts from 1 and three quotes are skipped. In export = """ the quotes start
        // at column 10, so the text after them would start at index 12, which is the end of that
        // line; the export then begins one line further down.
        const size_t afterQuotes = static_cast<size_t>(begin.column) - 1 + 3;
        // The carriage return is in the set because getline leaves it on each line of a file with
        // Windows line ends.
        const bool nothingAfter = afterQuotes >= text.size() || text.find_first_not_of(" \t\r", afterQuotes) == std::string::npos;
        return static_cast<int>(begin.line) + (nothingAfter ? 1 : 0);
    }

    bool ParseExport(const std::string& text, const std::string& file, int firstLine) {
        return ParseRegFile(text, file, firstLine, &profile.registry, &problem);
    }

    MachineProfile& profile;
    RegFileProblem& problem;
};

// Puts the number together byte by byte, lowest first, whatever the byte order of the machine this
// runs on. The caller must make sure that four bytes exist from the offset on.
uint32_t Le32At(const Bytes& data, size_t offset) {
    return static_cast<uint32_t>(data[offset]) | static_cast<uint32_t>(data[offset + 1]) << 8 |
           static_cast<uint32_t>(data[offset + 2]) << 16 | static_cast<uint32_t>(data[offset + 3]) << 24;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    // The length is compared first, since the comparison after it reads as many characters of the
    // text as the prefix has.
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) { return tolower(a) == tolower(b); });
}

// With equal lengths, a matching prefix is the whole string.
bool EqualsNoCase(const std::string& a, const std::string& b) { return a.size() == b.size() && StartsWithNoCase(a, b); }

}  // namespace

bool LoadMachineProfile(const std::string& path, MachineProfile* profile, RegFileProblem* problem) {
    std::string text;
    if (!ReadFile(path, &text)) {
        *profile = MachineProfile{};
        profile->file = path;
        *problem = RegFileProblem{path, 0, "cannot read the machine profile"};
        return false;
    }
    return ParseMachineProfile(text, path, profile, problem);
}

bool ParseMachineProfile(const std::string& text, const std::string& path, MachineProfile* profile,
                         RegFileProblem* problem) {
    *profile = MachineProfile{};
    profile->file = path;
    // The reader fills the caller's profile directly, which is why a failure has to be followed by
    // the second reset below. The problem is written only on failure, so its contents mean nothing
    // after a success.
    ProfileReader reader(*profile, *problem);
    if (reader.Read(text)) return true;
    // The name is copied out before the reset wipes it, so that a caller still knows which file
    // failed.
    const std::string file = profile->file;
    *profile = MachineProfile{};
    profile->file = file;
    return false;
}

void ClearMachineDescription(RegistryWriter& registry) {
    for (const char* key : MACHINE_DESCRIPTION_KEYS) registry.DeleteTree(key);
}

// The old description has to go first: the profile writes its own keys in the same places, so
// clearing afterwards would delete them, and not clearing would mix two machines.
void ApplyMachineProfile(const MachineProfile& profile, RegistryWriter& registry) {
    ClearMachineDescription(registry);
    ApplyRegOperations(profile.registry, registry);
    registry.SetProcessorCount(profile.processors);
}

// Returns an empty string on success, or the first refusal with the profile's file and line in
// front. It stops there and undoes nothing, so hardware set up before the refusal stays until the
// next reset.
std::string ApplyMachineHardware(const MachineProfile& profile, HardwareWriter& hardware) {
    const auto at = [&](int line, const std::string& what) { return profile.file + ":" + std::to_string(line) + ": " + what; };
    const MachineHardware& setup = profile.hardware;
    hardware.Reset();
    // The writer is asked about the library only when the profile wants less than a loaded library
    // with its PCI entry point. Hardware that cannot take the library away can therefore still run
    // the other profiles.
    if (!setup.library.loaded || !setup.library.pciEntryPoint) {
        if (!hardware.CanRemoveDetectionLibrary())
            return at(setup.library.line, "the detection library cannot be taken away here: OrvNcDet.dll's own imports keep it loaded");
        hardware.SetDetectionLibrary(setup.library.loaded, setup.library.pciEntryPoint);
    }
    // The writers answer with an empty string when they accept and with the reason when they do
    // not; the reason is passed on with the line of the entry that caused it.
    for (const ClaimedEntry& claim : setup.claimed)
        if (const std::string wrong = hardware.ClaimPorts(claim.buses, claim.start, claim.length); !wrong.empty())
            return at(claim.line, wrong);
    for (const BoardEntry& board : setup.boards)
        if (const std::string wrong = hardware.PlaceBoard(board.board); !wrong.empty()) return at(board.line, wrong);
    for (const PciEntry& device : setup.pciDevices)
        if (const std::string wrong = hardware.PlacePciDevice(device.bus, device.slot, device.vendorId, device.deviceId);
            !wrong.empty())
            return at(device.line, wrong);
    // Last, so that nothing of the set-up counts towards them.
    for (const FaultEntry& fault : setup.faults) {
        switch (fault.kind) {
        case FaultEntry::NTH_CALL:
            hardware.FailNthCall(fault.call, fault.nth);
            break;
        case FaultEntry::EVERY_CALL:
            hardware.FailEveryCall(fault.call);
            break;
        case FaultEntry::EVERY_CALL_TO_PORT:
            hardware.FailPort(fault.port);
            break;
        }
    }
    return "";
}

// Buses listed in the profile are taken exactly as they stand and nothing is added to them.
// Otherwise the list starts with Isa 0 and gains the buses found in the registry, then those of
// the boards, then those of the PCI devices.
std::vector<BUS_ID> BusesToSearch(const MachineProfile& profile) {
    if (!profile.buses.empty()) return profile.buses;
    std::vector<BUS_ID> buses{{1, 0}};
    const auto add = [&](const BUS_ID& bus) {
        // Several sources often name the same bus, and a bus listed twice would be searched twice.
        // The order of first mention is kept.
        const bool known = std::any_of(buses.begin(), buses.end(), [&](const BUS_ID& b) {
            return b.interfaceType == bus.interfaceType && b.number == bus.number;
        });
        if (!known) buses.push_back(bus);
    };
    for (const RegOperation& op : profile.registry) {
        // The value begins with the interface type and the bus number, four bytes each, so
        // anything shorter than eight bytes cannot be read and is passed over.
        if (op.kind != RegOperation::SET_VALUE || !EqualsNoCase(op.name, "Configuration Data") || op.data.size() < 8)
            continue;
        // Only the start of the key is compared, so descriptions at any depth below the two
        // adapters count. Data beginning 05 00 00 00 01 00 00 00 adds PCIBus 1.
        for (const char* family : BUS_DESCRIPTION_KEYS)
            if (StartsWithNoCase(op.key, family)) add(BUS_ID{Le32At(op.data, 0), Le32At(op.data, 4)});
    }
    // A board on the default buses (Isa 0 and Eisa 0, one port space) is searched for on Isa 0 alone: searched
    // on both, it would be found twice.
    for (const BoardEntry& board : profile.hardware.boards)
        for (uint32_t i = 0; i < board.board.buses.count; ++i)
            add(BUS_ID{board.board.buses.buses[i].interfaceType, board.board.buses.buses[i].busNumber});
    // A profile can place a PCI device without describing its bus in the registry; adding the bus
    // here makes sure that it is searched.
    for (const PciEntry& device : profile.hardware.pciDevices) add(BUS_ID{INTERFACE_PCI, device.bus});
    return buses;
}

// The result is a constant string that the caller must not free. It is never null: a type without
// a row, such as 4, gives the general text.
const char* InterfaceTypeName(uint32_t interfaceType) {
    for (const InterfaceName& n : INTERFACE_NAMES)
        if (n.type == interfaceType) return n.name;
    return "unknown bus";
}
