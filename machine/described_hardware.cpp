/*
 * Turns described hardware, namely EISA and Micro Channel boards, a PC Card and installed network
 * cards, into the registry edits that record it. The layout writers write through an EditRecorder,
 * which lists their calls as operations instead of carrying them out. Before writing, the Record
 * functions compare the entries with one another and with the edits of a registry export, and the
 * first clash stops the whole run through Problem. DescribedHardwareEdits calls them in a fixed
 * order and hands over the collected list only when all have succeeded.
 */
#include "machine/described_hardware.h"

#include <algorithm>
#include <map>

#include "common/hardware_description.h"
#include "machine/registry_layout.h"

namespace {

// The detection builds "Services\<name>\Parameters" in a buffer of this many bytes, terminator included.
constexpr size_t PARAMETERS_PATH_ROOM = 260;
// Only the length of this text is used here, to work out how long a service name may be.
const std::string PARAMETERS_SUBKEY = "\\Parameters";

// Collects the edits the layout writers make, each marked with the line of the entry it records.
class EditRecorder : public RegistryWriter {
public:
    // The recorder keeps a reference to the caller's list, so the list has to outlive it.
    explicit EditRecorder(std::vector<RegOperation>& edits) : edits_(edits) {}
    // Add stamps the current value on each edit. It has to be set before the writes of an entry
    // begin, or they would carry the line of the entry before.
    int line = 0;

    void CreateKey(const std::string& key) override { Add(RegOperation::CREATE_KEY, key, "", 0, {}); }
    void SetValue(const std::string& key, const std::string& name, uint32_t type, const Bytes& data) override {
        Add(RegOperation::SET_VALUE, key, name, type, data);
    }
    void DeleteValue(const std::string& key, const std::string& name) override {
        Add(RegOperation::DELETE_VALUE, key, name, 0, {});
    }
    void DeleteTree(const std::string& key) override { Add(RegOperation::DELETE_KEY, key, "", 0, {}); }
    // The processor count is no registry edit, so it is dropped; the override is there because the
    // interface asks for it.
    void SetProcessorCount(int) override {}

private:
    void Add(RegOperation::Kind kind, const std::string& key, const std::string& name, uint32_t type, const Bytes& data) {
        edits_.push_back(RegOperation{kind, key, name, type, data, line});
    }
    std::vector<RegOperation>& edits_;
};

std::string At(const std::string& file, int line) { return file + ":" + std::to_string(line); }

// The first of the export's edits that writes at or below `key` (deleting it is no clash: the entries are
// written after the export).
const RegOperation* ExportWritesBelow(const std::vector<RegOperation>& exportEdits, const std::string& key) {
    // The pointer returned leads into the list itself and holds as long as the list is not
    // changed. Removing a single value counts as a write here; removing a whole key does not.
    for (const RegOperation& op : exportEdits)
        if (op.kind != RegOperation::DELETE_KEY && RegistryKeyAtOrBelow(op.key, key)) return &op;
    return nullptr;
}

// The export's "Configuration Data" below a bus family's key that names this interface type and bus.
const RegOperation* ExportDescribesBus(const std::vector<RegOperation>& exportEdits, const std::string& familyKey,
                                       uint32_t interfaceType, uint32_t bus) {
    // The block starts with two little-endian 32-bit numbers, the interface type at offset 0 and
    // the bus number at offset 4. The size is tested before they are read, so a value shorter than
    // 8 bytes is passed over.
    for (const RegOperation& op : exportEdits)
        if (op.kind == RegOperation::SET_VALUE && SameNameIgnoringCase(op.name, CONFIGURATION_DATA) &&
            RegistryKeyAtOrBelow(op.key, familyKey) && op.data.size() >= 8 && Le32At(op.data, 0) == interfaceType &&
            Le32At(op.data, 4) == bus)
            return &op;
    return nullptr;
}

// Carries the first problem back to the caller. Fail always returns false, so a check can record
// the problem and give up in one return statement.
struct Problem {
    int line = 0;
    std::string what;
    bool Fail(int at, std::string message) {
        line = at;
        what = std::move(message);
        return false;
    }
};

// A bus of a slot family: its subkey is named after its number, as the platform names them.
bool CheckBusAgainstExport(const std::string& family, const std::string& familyKey, uint32_t interfaceType,
                           uint32_t bus, int line, const std::vector<RegOperation>& exportEdits,
                           const std::string& exportFile, Problem& problem) {
    // Two clashes are possible. The export may describe the same bus under a subkey of another
    // name, which the data reveal, or it may write to the subkey this bus will get, whatever its
    // data say. The second is looked for only if the first is not found.
    const std::string subkey = familyKey + "\\" + std::to_string(bus);
    const RegOperation* clash = ExportDescribesBus(exportEdits, familyKey, interfaceType, bus);
    if (clash == nullptr) clash = ExportWritesBelow(exportEdits, subkey);
    if (clash == nullptr) return true;
    return problem.Fail(line, family + " bus " + std::to_string(bus) + " is also described by the registry export (" +
                                  At(exportFile, clash->line) + "): describe the bus in one of them");
}

bool RecordEisaBuses(const DescribedHardware& hardware, const std::vector<RegOperation>& exportEdits,
                     const std::string& exportFile, EditRecorder& recorder, Problem& problem) {
    // The map groups the boards by bus and keeps the buses in ascending order, so the edits do not
    // depend on the order in which buses are first mentioned. The pointers lead into the entries
    // of hardware, which stay unchanged meanwhile.
    std::map<uint32_t, std::vector<const EisaBoardEntry*>> buses;
    for (const EisaBoardEntry& board : hardware.eisaBoards) {
        std::vector<const EisaBoardEntry*>& slots = buses[board.bus];
        // Only slots of the same bus are compared. An entry marked empty claims its slot too, so a
        // board cannot be named for that slot as well.
        for (const EisaBoardEntry* earlier : slots)
            if (earlier->slot == board.slot)
                return problem.Fail(board.line, "EISA slot " + std::to_string(board.slot) + " of bus " +
                                                    std::to_string(board.bus) + " already holds the board on line " +
                                                    std::to_string(earlier->line));
        slots.push_back(&board);
    }
    for (auto& [bus, boards] : buses) {
        // A bus has no line of its own, so its edits and its problems carry the line of the first
        // board named on it.
        const int line = boards.front()->line;
        if (!CheckBusAgainstExport("EISA", EISA_ADAPTER_KEY, registry_layout::BUS_EISA, bus, line, exportEdits,
                                   exportFile, problem))
            return false;
        // Every slot up to the last board has its record; those no entry names are empty.
        uint32_t highest = 0;
        for (const EisaBoardEntry* board : boards) highest = std::max(highest, board->slot);
        // The index is the slot number, slot 0 included, so one record more than the highest slot
        // is needed. Boards in slots 1 and 3 give four records, of which 0 and 2 stay empty.
        std::vector<Bytes> records(highest + 1, EisaEmptySlot());
        for (const EisaBoardEntry* board : boards)
            if (!board->empty) records[board->slot] = EisaSlotRecord(board->compressedId, static_cast<int>(board->functions));
        // The block is built here just to measure it. This comes before anything is recorded for
        // the bus, as a block beyond the limit would not fit what the detection reads.
        const size_t size = EisaBusData(bus, records).size();
        if (size > BUS_DATA_BLOCK_SIZE)
            return problem.Fail(line, "the slot records of EISA bus " + std::to_string(bus) + " take " +
                                          std::to_string(size) + " bytes, more than the " +
                                          std::to_string(BUS_DATA_BLOCK_SIZE) +
                                          " the detection reads: give the boards fewer functions");
        recorder.line = line;
        recorder.SetValue(EISA_ADAPTER_KEY + "\\" + std::to_string(bus), "Identifier", REG_TYPE_SZ, Text("EISA"));
        WriteEisaBus(recorder, std::to_string(bus), bus, records);
    }
    return true;
}

bool RecordMcaBuses(const DescribedHardware& hardware, const std::vector<RegOperation>& exportEdits,
                    const std::string& exportFile, EditRecorder& recorder, Problem& problem) {
    std::map<uint32_t, std::vector<const McaBoardEntry*>> buses;
    for (const McaBoardEntry& board : hardware.mcaBoards) {
        std::vector<const McaBoardEntry*>& slots = buses[board.bus];
        for (const McaBoardEntry* earlier : slots)
            if (earlier->slot == board.slot)
                return problem.Fail(board.line, "Micro Channel slot " + std::to_string(board.slot) + " of bus " +
                                                    std::to_string(board.bus) + " already holds the board on line " +
                                                    std::to_string(earlier->line));
        slots.push_back(&board);
    }
    for (auto& [bus, boards] : buses) {
        const int line = boards.front()->line;
        if (!CheckBusAgainstExport("Micro Channel", MCA_ADAPTER_KEY, registry_layout::BUS_MICRO_CHANNEL, bus, line,
                                   exportEdits, exportFile, problem))
            return false;
        // Micro Channel slots count from 1 and the list from 0, hence slot - 1 below; entries must
        // therefore name slot 1 or higher. Boards in slots 2 and 4 give four identifiers, with
        // positions 0 and 2 left as empty slots.
        uint32_t highest = 1;
        for (const McaBoardEntry* board : boards) highest = std::max(highest, board->slot);
        std::vector<uint16_t> ids(highest, MCA_EMPTY_SLOT_ID);
        for (const McaBoardEntry* board : boards) ids[board->slot - 1] = board->adapterId;
        recorder.line = line;
        recorder.SetValue(MCA_ADAPTER_KEY + "\\" + std::to_string(bus), "Identifier", REG_TYPE_SZ, Text("MCA"));
        WriteMcaBus(recorder, std::to_string(bus), bus, ids);
    }
    return true;
}

bool RecordPcCard(const DescribedHardware& hardware, const std::vector<RegOperation>& exportEdits,
                  const std::string& exportFile, EditRecorder& recorder, Problem& problem) {
    if (!hardware.pcCard) return true;
    const PcCardEntry& card = *hardware.pcCard;
    // Setting and deleting the value both count as clashes, since either one shows that the export
    // has its own say about the card's resources. The key must be this very key, not one below it.
    for (const RegOperation& op : exportEdits)
        if ((op.kind == RegOperation::SET_VALUE || op.kind == RegOperation::DELETE_VALUE) &&
            SameNameIgnoringCase(op.key, PCCARD_KEY) && SameNameIgnoringCase(op.name, PCCARD_VALUE))
            return problem.Fail(card.line, "the PC Card's resources are also in the registry export (" +
                                               At(exportFile, op.line) + "): give them in one of them");
    // The port comes before the interrupt, and a resource that was not given is left out. With
    // neither, the card is still recorded, with an empty list.
    std::vector<Bytes> resources;
    if (card.port) resources.push_back(PortResource(*card.port));
    if (card.interrupt) resources.push_back(InterruptResource(*card.interrupt, *card.interrupt));
    recorder.line = card.line;
    WritePcCard(recorder, resources);
    return true;
}

// The number of the last card the export lists under NetworkCards by number, or 0.
uint32_t HighestExportedCard(const std::vector<RegOperation>& exportEdits) {
    uint32_t highest = 0;
    const std::string prefix = NETWORK_CARDS_KEY + "\\";
    for (const RegOperation& op : exportEdits) {
        // The size test drops the NetworkCards key itself and makes sure that at least one
        // character follows the prefix, which the next step relies on.
        if (op.kind == RegOperation::DELETE_KEY || !RegistryKeyAtOrBelow(op.key, NETWORK_CARDS_KEY) ||
            op.key.size() <= prefix.size())
            continue;
        // Cuts out the name directly below NetworkCards: a key ending in "NetworkCards\3\Rules"
        // gives "3". Without a further backslash find returns npos, and the count is then so large
        // that substr takes the rest.
        const std::string name = op.key.substr(prefix.size(), op.key.find('\\', prefix.size()) - prefix.size());
        // Nine digits at most keep the number below 2^32, as 999999999 still fits, so stoul cannot
        // fail and the cast loses nothing. Names that are not plain numbers play no part in the
        // numbering.
        if (name.empty() || name.size() > 9 || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        highest = std::max(highest, static_cast<uint32_t>(std::stoul(name)));
    }
    return highest;
}

bool RecordInstalledCards(const DescribedHardware& hardware, const std::vector<RegOperation>& exportEdits,
                          const std::string& exportFile, EditRecorder& recorder, Problem& problem) {
    uint32_t highest = HighestExportedCard(exportEdits);
    std::vector<std::pair<uint32_t, const InstalledEntry*>> cards;
    for (const InstalledEntry& entry : hardware.installed) {
        // A card without a number gets the one after the highest so far, counting the export's. If
        // the export ends at 2, entries with no number, 7 and no number become 3, 7 and 8. A
        // number given later that was already handed out is caught by the loop below.
        const uint32_t number = entry.card.value_or(highest + 1);
        highest = std::max(highest, number);
        for (const auto& [earlierNumber, earlier] : cards) {
            if (earlierNumber == number)
                return problem.Fail(entry.line, "card " + std::to_string(number) + " is already the card on line " +
                                                    std::to_string(earlier->line) + ": give this one another card number");
            // Registry key names do not depend on case, so two services that differ in case alone
            // would share one key.
            if (SameNameIgnoringCase(earlier->service, entry.service))
                return problem.Fail(entry.line, "service " + entry.service + " already belongs to the card on line " +
                                                    std::to_string(earlier->line) +
                                                    ": every installed card has a service of its own");
        }
        const std::string cardKey = NETWORK_CARDS_KEY + "\\" + std::to_string(number);
        if (const RegOperation* clash = ExportWritesBelow(exportEdits, cardKey))
            return problem.Fail(entry.line, "card " + std::to_string(number) + " is also in the registry export (" +
                                                At(exportFile, clash->line) + "): give this one another card number");
        // The service is checked apart from the card number, because its key lies elsewhere in the
        // registry and the export may hold it without listing the card.
        if (const RegOperation* clash = ExportWritesBelow(exportEdits, SERVICES_KEY + "\\" + entry.service))
            return problem.Fail(entry.line, "service " + entry.service + " is also in the registry export (" +
                                                At(exportFile, clash->line) + "): give this card a service of its own");
        cards.push_back({number, &entry});

        InstalledCard card;
        card.cardKey = std::to_string(number);
        card.manufacturer = entry.manufacturer;
        card.serviceName = entry.service;
        card.slotNumber = entry.slot;
        card.ioLocation = entry.ioLocation;
        card.busNumber = entry.bus;
        recorder.line = entry.line;
        WriteInstalledCard(recorder, card);
    }
    return true;
}

}  // namespace

bool IsUsableServiceName(const std::string& name, std::string* why) {
    // From the 260 places one goes to the terminator, 11 to "\Parameters", and the length of the
    // Services key plus one to that key and its backslash. With a Services key of S characters a
    // name may thus have 247 - S.
    const size_t longest = PARAMETERS_PATH_ROOM - 1 - (SERVICES_KEY.size() + 1) - PARAMETERS_SUBKEY.size();
    // The texts continue a sentence that begins with the name, so the caller supplies the subject.
    // why must point to a string; it is written only when the name is refused.
    if (name.empty()) *why = "is empty";
    else if (name.find('\\') != std::string::npos) *why = "holds a '\\'; it names one key below Services";
    else if (name.find('\0') != std::string::npos) *why = "holds a NUL character, which no registry name can hold";
    else if (name.size() > longest)
        *why = "is longer than " + std::to_string(longest) + " characters: the detection cannot build its Parameters key's path";
    else return true;
    return false;
}

bool DescribedHardwareEdits(const DescribedHardware& hardware, const std::vector<RegOperation>& exportEdits,
                           const std::string& exportFile, std::vector<RegOperation>* edits, int* problemLine,
                           std::string* problemWhat) {
    // The edits gather in a local list, declared before the recorder that refers to it. If a step
    // fails they are dropped, and the caller's list stays as it was.
    std::vector<RegOperation> recorded;
    EditRecorder recorder(recorded);
    Problem problem;
    // The chain stops at the first step that fails, so the order of the steps decides which
    // problem is reported when there are several, and it is also the order of the edits.
    if (!RecordEisaBuses(hardware, exportEdits, exportFile, recorder, problem) ||
        !RecordMcaBuses(hardware, exportEdits, exportFile, recorder, problem) ||
        !RecordPcCard(hardware, exportEdits, exportFile, recorder, problem) ||
        !RecordInstalledCards(hardware, exportEdits, exportFile, recorder, problem)) {
        *problemLine = problem.line;
        *problemWhat = problem.what;
        return false;
    }
    *edits = std::move(recorded);
    return true;
}
