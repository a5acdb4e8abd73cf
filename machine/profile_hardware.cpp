// The hardware a profile describes: port boards, PCI devices, claimed port ranges and faults of the detection
// library's calls, as docs/machine-profiles.md gives their tables. Each table is read through the profile's
// reader, so that a problem names its file and line as every other does.
#include "machine/profile_hardware.h"

#include <algorithm>
#include <optional>

#include "text/buses.h"

namespace {

// The ids are stored as uint16_t; this bound keeps the casts from cutting anything off.
constexpr int64_t HIGHEST_PCI_ID = 0xFFFF;
// The largest 32-bit int, since a fault's nth and count are stored as int.
constexpr int64_t HIGHEST_NTH_CALL = 0x7FFFFFFF;

// The buses whose port space boards and claimed ranges live in.
constexpr InterfaceName PORT_BUS_NAMES[] = {INTERFACE_NAMES[0], INTERFACE_NAMES[1]};

// The named models of the ISA family: the board-type bytes each reports, and what its configuration register
// holds besides (the ATE its interrupt and DMA channel, the ISA Desk Plus its interrupt).
struct IsaModel {
    const char* name;
    uint8_t boardType[2];
    // Each flag does two things in ReadBoard: it lets the table give the setting, and it makes the
    // setting required.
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
// Used in messages alone. The kinds ReadBoard accepts are the names in ISA_MODELS and the three
// constants above, so a new kind has to be added here as well.
const std::string BOARD_KINDS = "AT, ATE, ISA Desk, ISA Desk Plus, PC, ISA family, Nimble 16 or ISA PnP";

// How the jumpers of the ATE and the ISA Desk Plus show in the configuration register: the interrupt's code in
// bits 0-2, the DMA channel's in bits 3-4.
struct SettingCode {
    uint32_t setting;
    uint8_t code;
};
constexpr SettingCode IRQ_CODES[] = {{2, 7}, {3, 6}, {5, 5}, {7, 4}, {10, 3}, {11, 2}, {12, 1}, {15, 0}};
// These codes already sit at bits 3-4, so that ReadBoard can join them to an interrupt code with a
// plain OR, without a shift.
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

// The names a person may give a slot adapter as a port board, and where it belongs instead.
struct SlotAdapterName {
    const char* name;
    const char* table;
};
// These names are looked up after every port board kind has failed to match, and serve to word the
// refusal: the message then names the table the adapter should be written in.
constexpr SlotAdapterName SLOT_ADAPTER_NAMES[] = {
    {"EISA", "[[eisa]]"}, {"MC16", "[[mca]]"}, {"MC32", "[[mca]]"}, {"PCI", "[[pci]]"}, {"PCI BM", "[[pci]]"},
    {"PCMCIA", "[pccard]"}, {"PC Card", "[pccard]"}};

// Lists a code table's settings for a message, with commas between them and "or" before the last:
// DMA_CODES gives "0, 3, 5 or 6".
template <typename Row, size_t N>
std::string SettingsOf(const Row (&codes)[N]) {
    std::string list;
    for (size_t i = 0; i < N; ++i) list += (i == 0 ? "" : i + 1 == N ? " or " : ", ") + std::to_string(codes[i].setting);
    return list;
}

// The hardware tables' reader: it reads through the profile's reader and fills the profile's hardware.
class HardwareReader : public ProfileValues {
public:
    // Keeps references to both, so the profile's reader and the profile must outlive this object.
    // It holds no state of its own between tables.
    HardwareReader(ProfileValues& reader, MachineProfile& p) : outer(reader), profile(p) {}

    // Problems go to the profile's own reader. The methods here return Fail's result as their own,
    // so they count on it to answer false. Declaring this one overload hides the inherited ones by
    // name, among them those that take a node; the using declaration below brings them back.
    bool Fail(int line, const std::string& what) override { return outer.Fail(line, what); }
    using ProfileValues::Fail;
    bool ReadText(const toml::node& node, const std::string& what, std::string* text) override { return outer.ReadText(node, what, text); }
    bool ReadWhole(const toml::node& node, const std::string& what, int64_t lowest, int64_t highest, int64_t* value,
                   bool showHex = false) override {
        return outer.ReadWhole(node, what, lowest, highest, value, showHex);
    }
    std::string KeyName(const toml::key& key) const override { return outer.KeyName(key); }

    // interface (one name or a list) and numbers (default [0]): every interface with every number. Neither:
    // the empty set, which stands for Isa 0 and Eisa 0.
    bool ReadBusSet(const toml::table& table, const std::string& owner, sim::BUS_SET* set) {
        *set = sim::BUS_SET{};
        // The set was emptied first, so a table with neither key returns it empty. Numbers alone
        // are refused, because a bus number means nothing without the interface it belongs to.
        const toml::node* interfaces = table.get("interface");
        const toml::node* numbers = table.get("numbers");
        if (interfaces == nullptr) {
            if (numbers != nullptr) return Fail(*numbers, owner + " numbers need the interface they number");
            return true;
        }
        // These point into the parsed table, which has to stay alive while they are used. A single
        // name is treated as a list of one.
        std::vector<const toml::node*> names;
        if (const toml::array* list = interfaces->as_array()) {
            for (const toml::node& name : *list) names.push_back(&name);
        } else {
            names.push_back(interfaces);
        }
        std::vector<int64_t> busNumbers;
        if (numbers != nullptr) {
            const toml::array* list = numbers->as_array();
            // A bare number is refused as well as an empty list: `numbers = 0` has to be written
            // `numbers = [0]`.
            if (list == nullptr || list->empty()) return Fail(*numbers, owner + " numbers must be a list of bus numbers");
            for (const toml::node& number : *list) {
                int64_t value;
                if (!ReadWhole(number, owner + " bus number", 0, HIGHEST_BUS, &value)) return false;
                busNumbers.push_back(value);
            }
        } else {
            busNumbers.push_back(0);
        }
        // Checked before the first bus is stored, because the loop below writes into the set's
        // array by its running count without a bound of its own. An empty interface list is caught
        // here too. Two interfaces with two numbers make four buses.
        if (names.empty() || names.size() * busNumbers.size() > sim::MOST_BUSES_PER_PLACEMENT)
            return Fail(*interfaces, owner + " interfaces times numbers must make 1 to " +
                                         std::to_string(sim::MOST_BUSES_PER_PLACEMENT) + " buses");
        for (const toml::node* name : names) {
            const InterfaceName* known = Named(PORT_BUS_NAMES, name->value_or(std::string()));
            if (known == nullptr) return Fail(*name, owner + " interface must be Isa or Eisa, or a list of them");
            // The outer loop runs over interfaces: ["Isa", "Eisa"] with [0, 1] is stored as Isa 0,
            // Isa 1, Eisa 0, Eisa 1.
            for (int64_t number : busNumbers) set->buses[set->count++] = sim::BUS_REF{known->type, static_cast<uint32_t>(number)};
        }
        return true;
    }

    // Reads one [[board]] table. The kind chooses a board filled with its defaults, the loop over
    // the keys replaces what the table gives, and then the required keys, the configuration
    // register and the buses are dealt with. The entry joins the profile as the last step, so a
    // table that fails part-way adds no board.
    bool ReadBoard(const toml::table& table) {
        const int line = LineOf(table);
        // Kept for problems that belong to the whole table, such as a missing key, and for the
        // entry itself, so that a later refusal by the hardware can name it.
        const toml::node* kindNode = table.get("kind");
        // The kind is fetched ahead of the loop because it decides which other keys are allowed,
        // and the loop may meet those keys first: the table is walked in key order, where "base"
        // comes before "kind".
        if (kindNode == nullptr) return Fail(line, "a board needs its kind: " + BOARD_KINDS);
        std::string kind;
        if (!ReadText(*kindNode, "board kind", &kind)) return false;

        BoardEntry entry{sim::BOARD{}, line};
        sim::BOARD& board = entry.board;
        const IsaModel* model = Named(ISA_MODELS, kind);
        const bool isaFamily = model != nullptr || kind == ISA_FAMILY_BYTES;
        // The base of 0 is overwritten below, as `needed` makes the table give one; so are the two
        // zero type bytes of an "ISA family" board. Settings the table leaves out keep what these
        // functions put in the board.
        if (model != nullptr) board = sim::IsaFamilyBoard(0, model->boardType[0], model->boardType[1]);
        else if (kind == ISA_FAMILY_BYTES) board = sim::IsaFamilyBoard(0, 0, 0);
        else if (kind == NIMBLE16) board = sim::Nimble16Board(0, 0);
        else if (kind == ISA_PNP) board = sim::IsaPnpBoard(0, 0);
        else if (const SlotAdapterName* slotAdapter = Named(SLOT_ADAPTER_NAMES, kind))
            return Fail(*kindNode, "board kind must be " + BOARD_KINDS + "; the " + kind +
                                       " adapter is no port board: write it as " + slotAdapter->table);
        else return Fail(*kindNode, "board kind must be " + BOARD_KINDS + ", not " + QuotedForMessage(kind));

        // For messages: "an ATE board", "an ISA Desk board", "a PC board". The kind has matched a
        // known name by now, so it has a first letter to look at.
        const std::string a = (kind[0] == 'A' || kind[0] == 'I' ? "an " : "a ") + kind + " board";
        // Collected apart from the board, since the two keys may come in either order and share
        // one register; they are joined after the loop.
        uint8_t irqCode = 0, dmaCode = 0;
        // Each branch tests the kind together with the key, so a key that exists for another kind
        // falls through to the refusals at the end. A reading branch leaves its outcome in `ok`,
        // tested once after the chain; a value stored before that test does no harm, because a
        // failed entry is dropped.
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
                // The table gives the interrupt's number and the board gets its code: irq = 10
                // leaves 3 in irqCode.
                ok = ReadCode(value, "irq", IRQ_CODES, kind, &irqCode);
            } else if (model != nullptr && model->setsDma && name == "dma") {
                ok = ReadCode(value, "dma", DMA_CODES, kind, &dmaCode);
            } else if (kind == NIMBLE16 && name == "identifier") {
                ok = ReadWhole(value, "identifier", 0, UINT32_MAX, &number, true);
                board.nimble16.identifier = static_cast<uint32_t>(number);
            } else if (kind == NIMBLE16 && name == "upper_bits") {
                ok = ReadByte(value, "upper_bits", &board.nimble16.upperBits);
            } else if (kind == ISA_PNP && name == "irq") {
                // Unlike the irq of the ATE and the ISA Desk Plus, this one goes into the register
                // as the byte given, without a code table.
                ok = ReadByte(value, "irq", &board.isaPnp.registers[sim::ISA_PNP_INTERRUPT_REGISTER]);
            } else if (kind == ISA_PNP && name == "signature") {
                size_t length = 0;
                // The number of bytes read is kept beside them, since a signature may be shorter
                // than the array that holds it.
                ok = ReadBytes(value, "signature", 1, sim::MOST_SIGNATURE_BYTES, board.isaPnp.signature, &length);
                board.isaPnp.signatureLength = static_cast<uint32_t>(length);
            } else if (kind == ISA_PNP && name == "control_kept_bits") {
                ok = ReadByte(value, "control_kept_bits", &board.isaPnp.controlKeptBits);
                // 0xA8 is binary 10101000 and passes; 0x0C is 00001100, whose bit 2 is one of the
                // lines, and is refused.
                if (ok && (board.isaPnp.controlKeptBits & CONTROL_LINE_BITS) != 0)
                    return Fail(value, "control_kept_bits are bits 3 to 7: bits 0 to 2 are the EEPROM's lines and must be 0");
            } else if (kind == ISA_PNP && name == "eeprom") {
                ok = ReadEeprom(value, &board.isaPnp.eeprom);
            } else if (name == "irq" || name == "dma") {
                // Reached when no branch above took the key, as with irq on an AT or dma on an ISA
                // Desk Plus. An "ISA family" board comes here too: its register is given whole, as
                // `configuration`.
                return Fail(value, a + " reports no " + (name == "irq" ? "interrupt" : "DMA channel") + ": " + name +
                                       " does not apply");
            } else {
                return Fail(value, "unknown setting '" + name + "' for " + a);
            }
            if (!ok) return false;
        }
        // Tested after the loop, so an unknown or malformed setting is reported ahead of a missing
        // one.
        std::vector<std::string> needed{"base"};
        if (kind == ISA_FAMILY_BYTES) needed.push_back("board_type");
        if (kind == NIMBLE16) needed.push_back("identifier");
        if (kind == ISA_PNP || (model != nullptr && model->setsIrq)) needed.push_back("irq");
        if (model != nullptr && model->setsDma) needed.push_back("dma");
        for (const std::string& key : needed)
            if (!table.contains(key)) return Fail(line, a + " needs its " + key);
        // An ATE with irq 10 and dma 5 gets 0x03 | 0x10 = 0x13. A model without jumpers gets 0,
        // both codes having stayed at their start. An "ISA family" board is left out, so that its
        // own `configuration` is not overwritten.
        if (model != nullptr) board.isa.configuration = static_cast<uint8_t>(irqCode | dmaCode);
        if (!ReadBusSet(table, "a board's", &board.buses)) return false;
        profile.hardware.boards.push_back(entry);
        return true;
    }

    // Turns a setting into its register code by looking it up. A range check would not do, as the
    // permitted values have gaps: irq 12 gives code 1, while irq 4 lies between two valid ones and
    // is refused with the list of those that have a code.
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

    // Changes the EEPROM the board was created with, key by key; a key left out keeps its default.
    // On a failure the keys read so far stay changed, which does not matter, as ReadBoard then
    // drops the whole board.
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
        // Done before any word is read, so giving `contents` at all discards the default bytes: a
        // table that names word 3 alone leaves word 15 at 0xFF, and an empty table leaves every
        // word so.
        std::fill(std::begin(eeprom->store), std::end(eeprom->store), ERASED_EEPROM_BYTE);
        for (const auto& [key, value] : *contents) {
            const std::string word = KeyName(key);
            // TOML keys are text even when they look like numbers, so the address has to be
            // parsed. The test below rejects text that is no number before it looks at the value,
            // and keeps the address inside the store that it indexes.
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
        // The first line refuses a kind together with an id, and a table with neither (both sides
        // are then equal). The second refuses half a pair, such as a vendor without its device.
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
                // A kind fills both ids. The check above has made sure that no vendor or device
                // key in the same table can compete with it, whatever order the keys come in.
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
                // The two bus keys pass through here unread; ReadBusSet takes them from the table
                // after the loop.
                return Fail(value, "unknown claimed setting '" + name + "'");
            }
        }
        // The sum is the first port after the range, hence > and not >=: start 0x2A20 with length
        // 32 covers up to 0x2A3F and gives 0x2A40. It is worked out in 64 bits, and here rather
        // than in the loop because it needs both keys.
        if (entry.start + static_cast<int64_t>(entry.length) > PORT_SPACE_SIZE)
            return Fail(entry.line, "the claimed range runs past port " + ProfileHex(HIGHEST_PORT));
        if (!ReadBusSet(table, "a claimed range's", &entry.buses)) return false;
        profile.hardware.claimed.push_back(entry);
        return true;
    }

    bool ReadFault(const toml::table& table) {
        // The kind starts as the port form. A table with `nth` or `every` changes it in the loop,
        // and one with `port` leaves it as it is.
        FaultEntry entry{FaultEntry::EVERY_CALL_TO_PORT, CallKind::CHECK_PORTS, 0, 0, LineOf(table)};
        const bool byCall = table.contains("call"), byPort = table.contains("port");
        const int countings = (table.contains("nth") ? 1 : 0) + (table.contains("every") ? 1 : 0);
        // Exactly one of call and port has to be there. A call needs exactly one of nth and every;
        // a port takes neither, since all calls naming it fail.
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
                bool named = false;
                for (uint32_t index = 0; index < HARDWARE_CALL_KINDS; ++index) {
                    // The accepted names are those CallKindName gives the hardware calls, so the
                    // list in the message below has to be kept in step with them by hand.
                    if (call != CallKindName(HardwareKind(index))) continue;
                    entry.call = HardwareKind(index);
                    named = true;
                }
                if (!named) return Fail(value, "fault call must be check ports, read port, write port or read PCI");
            } else if (name == "nth") {
                if (!ReadWhole(value, "fault nth", 1, HIGHEST_NTH_CALL, &number)) return false;
                entry.kind = FaultEntry::NTH_CALL;
                entry.nth = static_cast<int>(number);
            } else if (name == "count") {
                if (!ReadWhole(value, "fault count", 1, HIGHEST_NTH_CALL, &number)) return false;
                // With nth = 5 and count = 3, calls 5, 6 and 7 of the kind fail and the 8th passes
                // again.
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
                return Fail(entry.line, std::string("a second nth fault for ") + CallKindName(entry.call) +
                                            ": one call of a kind can be made to fail (line " + std::to_string(earlier.line) + " has it)");
        // Added after the search above, so that a fault is not compared with itself. The search
        // covers nth faults alone: an nth fault and an every fault may name the same kind of call.
        profile.hardware.faults.push_back(entry);
        return true;
    }


private:
    ProfileValues& outer;
    MachineProfile& profile;
};

}  // namespace

// This and the three functions below each make a reader for a single table. What has to last from
// one table to the next, such as the earlier faults that ReadFault searches, is kept in the
// profile, so the tables of one profile must be read into the same MachineProfile. Entries are
// appended in the order of the calls.
bool ReadBoardTable(const toml::table& table, ProfileValues& values, MachineProfile* profile) {
    return HardwareReader(values, *profile).ReadBoard(table);
}

bool ReadPciTable(const toml::table& table, ProfileValues& values, MachineProfile* profile) {
    return HardwareReader(values, *profile).ReadPciDevice(table);
}

bool ReadClaimedTable(const toml::table& table, ProfileValues& values, MachineProfile* profile) {
    return HardwareReader(values, *profile).ReadClaimed(table);
}

bool ReadFaultTable(const toml::table& table, ProfileValues& values, MachineProfile* profile) {
    return HardwareReader(values, *profile).ReadFault(table);
}
