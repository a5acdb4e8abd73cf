/*
 * Puts the records of a hardware search into English sentences. Typically a function switches on a
 * record's reason or kind, picks a phrase and fills in the numbers through the small formatters
 * for bytes, ports, lists and locations. PlaceWords ties the probe side together: it visits the
 * place's finding, lets overload resolution choose the matching Words, and appends what else is
 * known of the place. Notes, search ends, cards and verification reasons have wordings of their
 * own, which borrow from one another where one record holds another. No state is kept between
 * calls, so they can come in any order.
 */
#include "explain/words.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

#include "common/hardware_description.h"
#include "common/hardware_records.h"
#include "common/installed_check.h"
#include "modules/isa_bus.h"
#include "modules/isa_registers.h"
#include "modules/isapnp_registers.h"
#include "modules/nimble16_registers.h"
#include "modules/pci_registers.h"
#include "platform/platform.h"
#include "text/names.h"
#include "explain/call_log.h"
#include "explain/decoders.h"

namespace {

// ---- numbers and lists ----

std::string Byte(uint32_t value) { return HexDigits(value, 2); }
// Four digits hold a full 16-bit number, so PCI vendor and device numbers are shown through this
// as well as port addresses.
std::string Port(uint32_t value) { return HexDigits(value, 4); }
std::string Bytes2(uint8_t a, uint8_t b) { return Byte(a) + " " + Byte(b); }

// Below 1000 the count stays in whole microseconds; from 1000 on it becomes milliseconds rounded
// to one decimal. So 999 gives "999 µs", 1000 gives "1.0 ms" and 37560 gives "37.6 ms".
std::string Duration(int microseconds) {
    if (microseconds < 1000) return std::to_string(microseconds) + " µs";
    std::ostringstream out;
    out << std::fixed << std::setprecision(1) << microseconds / 1000.0 << " ms";
    return out.str();
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The separator goes in front of an item once some text has been joined, so the first item gets
// none and an empty list gives an empty string.
std::string Join(const std::vector<std::string>& items, const std::string& separator) {
    std::string joined;
    for (const std::string& item : items) joined += (joined.empty() ? "" : separator) + item;
    return joined;
}

// The value's name decides the number base: a location stored under the I/O location name is a
// port and shown in hexadecimal, while one under another name, such as a slot number, is shown in
// decimal. Case is ignored because registry value names do not depend on it.
std::string ShowLocation(const std::string& name, uint32_t value) {
    return name + " " + (SameNameIgnoringCase(name, IO_LOCATION_VALUE) ? Port(value) : std::to_string(value));
}

// ---- port probes ----

std::string AccessWords(const PortAccess& a) {
    // The offset is written in the "+8" notation that the findings below also use. A port check is
    // worded without it, since it concerns a range and not one port.
    const std::string offset = "+" + std::to_string(a.offset);
    switch (a.kind) {
        case CallKind::READ_PORT: return "the read of " + offset;
        case CallKind::WRITE_PORT: return "the write of " + Byte(a.value) + " to " + offset;
        case CallKind::CHECK_PORTS: return "the port check";
        default: return "a call";
    }
}

// The range names its last port inclusively, hence the -1: start 0x0a20 with length 32 gives
// 0x0a20-0x0a3f. It is built before the reason is looked at, and the reasons that do not concern
// the range leave it unused.
std::string Words(const PortFinding& f) {
    const std::string range = Port(f.start) + "-" + Port(f.start + f.length - 1);
    switch (f.reason) {
        case PortFinding::NO_PORT_CALL: return "no port call made here";
        case PortFinding::IN_USE: return "ports " + range + " in use (a driver holds them): nothing probed";
        case PortFinding::CHECK_REFUSED: return "the port check of " + range + " answered " + ShowResult(f.result) + ": nothing probed";
        case PortFinding::CALL_FAILED:
            return "the detection library failed " + AccessWords(f.access) + " (" + ShowResult(f.result) + "): the probe ends there";
        case PortFinding::PROBE_ENDED: break;
    }
    // PROBE_ENDED breaks out of the switch to be worded here. The other switches in this namespace
    // treat one reason the same way, so that the function returns a string on every path.
    return "the probe ended after " + AccessWords(f.access);
}

// The location is shown under its own value name, so the reader sees whether the driver claimed a
// port or a slot.
std::string Words(const OwnerFinding& f) {
    return "passed over: the installed driver " + f.service + " owns it (network card " + f.card + ": " +
           ShowLocation(f.locationName, f.location) + ", bus " + std::to_string(f.bus) + ")";
}

std::string Words(const IsaFamilyFinding& f) {
    // An empty string stands for board type bytes that were not read. FOUND tests for it and drops
    // the clause; NO_MODEL and OTHER_MODEL put the bytes straight into their sentence, so a
    // finding with either reason has to carry them.
    const std::string typeBytes = f.boardType ? "board type " + Bytes2((*f.boardType)[0], (*f.boardType)[1]) : "";
    switch (f.reason) {
        case IsaFamilyFinding::FOUND: {
            // The sentence grows by what the probe managed to read: each optional part adds its
            // own clause with a leading comma, and an absent part leaves no gap. The
            // identification has no test of its own and shows as 0 when absent.
            std::string seen = "found: identification " + Byte(f.identification.value_or(0));
            if (!typeBytes.empty()) seen += ", " + typeBytes;
            if (f.vendor) seen += ", vendor prefix " + Byte((*f.vendor)[0]) + " " + Byte((*f.vendor)[1]) + " " + Byte((*f.vendor)[2]);
            if (f.configuration) seen += ", configuration register " + Byte(*f.configuration);
            return seen;
        }
        case IsaFamilyFinding::NOTHING_ANSWERS: return "nothing answers at these ports (+8 reads 0xff)";
        case IsaFamilyFinding::WRONG_IDENTIFICATION:
            return "identification byte " + Byte(f.identification.value_or(0)) + " where " + Byte(ISA_IDENTIFICATION) +
                   " is expected: no board of the maker's ISA family";
        case IsaFamilyFinding::NO_MODEL: return "an ISA family board whose " + typeBytes + " is no model of the family";
        case IsaFamilyFinding::OTHER_VENDOR:
            // vendorByte counts from 0, as it indexes VENDOR_PREFIX, while the sentence counts
            // from 1: index 0 reads as "vendor prefix byte 1". It must lie within the prefix,
            // because the expected byte is looked up with it.
            return "vendor prefix byte " + std::to_string(f.vendorByte + 1) + " reads " + Byte(f.vendorRead) + " where " +
                   Byte(VENDOR_PREFIX[f.vendorByte]) + " is expected: another maker's board";
        case IsaFamilyFinding::OTHER_MODEL: break;
    }
    return "a board of another model answers here (" + typeBytes + ")";
}

std::string Words(const Nimble16Finding& f) {
    // The identifier is worded once for the reasons that show it. TOO_FEW_READS leaves it out and
    // gives the number of reads instead, because the identifier is incomplete then.
    const std::string shown = "identifier " + HexDigits(f.identifier, 8);
    switch (f.reason) {
        case Nimble16Finding::FOUND: return "found: " + shown;
        case Nimble16Finding::TOO_FEW_READS:
            return "the probe ended after " + std::to_string(f.reads) + " of the identifier's " + std::to_string(NIMBLE16_IDENTIFIER_READS) +
                   " reads";
        case Nimble16Finding::NOTHING_ANSWERS: return "nothing answers at these ports (every read gives 0xff)";
        case Nimble16Finding::OTHER_VENDOR:
            // The shift brings the vendor byte down to the lowest position and no mask follows, so
            // this counts on the vendor byte being the topmost one of the identifier.
            return shown + ": its vendor byte " + Byte(f.identifier >> NIMBLE16_VENDOR_SHIFT) + " is not the maker's " + Byte(VENDOR_BYTE);
        case Nimble16Finding::SERIAL_ALL_ONES: return shown + ": serial number all ones, what an empty bus reads";
        case Nimble16Finding::SERIAL_ZERO: return shown + ": serial number 0";
        case Nimble16Finding::NOT_TAKEN: break;
    }
    return shown + ": not taken";
}

// "device address 0xa0", "word address 15"; shortened, "device 0xa0", "word 15".
std::string TransferWords(const EepromTransfer& t, bool shortened) {
    if (t.device) return (shortened ? "device " : "device address ") + Byte(t.value);
    return (shortened ? "word " : "word address ") + std::to_string(t.value);
}

// What count means depends on the failure: bits passed before a transfer or a byte broke off, but
// clocks waited for a missing acknowledgement or for a data line that stayed low. A new failure
// kind has to choose the matching noun.
std::string EepromFailureWords(const EepromRead& r) {
    switch (r.failure) {
        case EepromRead::BROKE_OFF:
            return "the transfer of the " + TransferWords(r.transfer, false) + " to the serial EEPROM broke off after " +
                   Plural(r.count, "bit", "bits");
        case EepromRead::NO_ACK:
            return "the serial EEPROM did not acknowledge the " + TransferWords(r.transfer, false) + " within " +
                   Plural(r.count, "clock", "clocks");
        case EepromRead::BYTE_BROKE_OFF: return "the serial EEPROM's byte broke off after " + Plural(r.count, "bit", "bits");
        case EepromRead::HELD_LOW:
            return "the serial EEPROM kept the data line low for " + Plural(r.count, "clock", "clocks") + " after sending " +
                   Byte(r.byte.value_or(0)) + ": the read failed";
        case EepromRead::NOT_READ: return "the serial EEPROM was not read";
        case EepromRead::ENDED_BEFORE_BYTE: return "the serial EEPROM read ended before its byte";
        case EepromRead::NONE: break;
    }
    // NONE gives an empty string. PnpReasonWords sets this text behind "but" or a colon, so a
    // finding that quotes the failure needs a real one in its record.
    return "";
}

// "device 0xa0, word 15 and device 0xa1 acknowledged after 1, 1 and 1 clocks"
std::string AcknowledgedWords(const EepromRead& r) {
    // Two lists grow side by side, the transfers and their clock counts, with the same joining
    // words, so that the third count belongs to the third transfer.
    std::string list, counts;
    const size_t n = r.acknowledged.size();
    for (size_t i = 0; i < n; ++i) {
        // The first item is tested before the last, so a single transfer gets no "and". Three
        // items come out as "a, b and c".
        const std::string join = i == 0 ? "" : i + 1 == n ? " and " : ", ";
        list += join + TransferWords(r.acknowledged[i].transfer, true);
        counts += join + std::to_string(r.acknowledged[i].clocks);
    }
    // With one transfer the noun follows its clock count: 1 gives "1 clock", 3 gives "3 clocks".
    // With several the noun follows the number of transfers, so "1 and 1" still ends in "clocks".
    // The condition also keeps acknowledged[0] from being read when the list is empty.
    return list + " acknowledged after " + counts + " " + Noun(n == 1 ? static_cast<uint64_t>(r.acknowledged[0].clocks) : n, "clock", "clocks");
}

// What the probe read, without where its accesses went.
std::string PnpReasonWords(const IsaPnpFinding& f) {
    // The signature bytes are joined with spaces, two bytes reading like "0x12 0x34", and serve
    // the reasons below that quote them.
    std::string signature;
    for (uint8_t b : f.signature) signature += (signature.empty() ? "" : " ") + Byte(b);
    // The word address is optional in the record, so a neutral phrase takes its place when it is
    // absent.
    const std::string word = f.eeprom.word ? "word " + std::to_string(*f.eeprom.word) : "the word read";
    switch (f.reason) {
        case IsaPnpFinding::FOUND: return "found";
        // The board counts as found in spite of the failed read, so the failure is added as a
        // remark here, whereas EEPROM_FAILED words the same failure as the ground for not taking
        // the board.
        case IsaPnpFinding::FOUND_THOUGH_EEPROM: return "found, though the EEPROM read shows: " + EepromFailureWords(f.eeprom);
        case IsaPnpFinding::FOUND_WITH_EEPROM: {
            std::string words = "found: +8 gives the signature (" + signature + "), serial EEPROM " + word + " holds " +
                                Byte(f.eeprom.byte.value_or(0)) + " (" + AcknowledgedWords(f.eeprom) + ")";
            // The pair holds the register first and its content second; it is present only if the
            // probe went on to read that register.
            if (f.interrupt) words += ", interrupt register " + Byte(f.interrupt->first) + " holds " + Byte(f.interrupt->second);
            return words;
        }
        case IsaPnpFinding::NOTHING_ANSWERS: return "nothing answers at these ports (+8 reads 0xff)";
        case IsaPnpFinding::NO_SIGNATURE:
            return "no signature: +8 gives " + signature + ", where the maker's ISA PnP board gives " +
                   Bytes2(PNP_SIGNATURE_FIRST, PNP_SIGNATURE_SECOND);
        case IsaPnpFinding::STUCK_LOW:
            return "signature " + signature +
                   ", but the serial EEPROM's data line never reads high, not even while the host drives it: it is stuck low";
        case IsaPnpFinding::EEPROM_FAILED: return "signature " + signature + ", but " + EepromFailureWords(f.eeprom);
        case IsaPnpFinding::OTHER_VENDOR: break;
    }
    return "serial EEPROM " + word + " holds " + Byte(f.eeprom.byte.value_or(0)) + " where the maker's vendor byte " + Byte(VENDOR_BYTE) +
           " is expected: another maker's board";
}

// "; of its 37539 port accesses, 2 are signature reads and 37537 the serial EEPROM's read"
std::string AccessParts(const IsaPnpFinding& f) {
    // The total is the sum of the three counters and not a count of its own, so the parts named in
    // the sentence add up to it: 2 signature reads, 37537 EEPROM accesses and 0 register accesses
    // make 37539.
    const size_t all = f.signatureReads + f.eepromAccesses + f.registerAccesses;
    std::string parts = "; of its " + Plural(all, "port access", "port accesses") + ", " +
                        Plural(f.signatureReads, "is a signature read", "are signature reads");
    const std::string eeprom = std::to_string(f.eepromAccesses) + " the serial EEPROM's read";
    // Without register accesses the list has two parts and "and" stands before the EEPROM's; with
    // them it has three, and "and" moves to the last.
    if (f.registerAccesses == 0) return parts + " and " + eeprom;
    return parts + ", " + eeprom + " and " + std::to_string(f.registerAccesses) + " the interrupt register's";
}

std::string Words(const IsaPnpFinding& f) {
    // The breakdown of accesses is appended only when the EEPROM was read. A probe that stopped at
    // the signature gets its reason alone.
    const bool readEeprom = f.eepromAccesses > 0;
    std::string words = PnpReasonWords(f);
    return readEeprom ? words + AccessParts(f) : words;
}

std::string PciIdsWords(uint32_t vendor, uint32_t device) { return "vendor " + Port(vendor) + ", device " + Port(device); }

// A board of another maker's, or, when another type of the maker's takes it, just a board.
std::string BoardOf(const std::optional<TakenBy>& takenBy) { return takenBy ? "a board (" : "another maker's board ("; }

// The found argument matters for HEADER_UNSEEN alone: there the finding holds no vendor or device
// to judge by, so the place's outcome decides between "found" and a board not taken. takenBy
// matters only for the board of another maker, at the end.
std::string Words(const PciFinding& f, const std::optional<TakenBy>& takenBy, bool found) {
    switch (f.reason) {
        case PciFinding::NOT_LOADED: return "the detection library netdtect.dll is not loaded: the slot is not read";
        case PciFinding::NO_ENTRY: return "netdtect.dll has no DetectReadPciSlotInformation: the slot is not read";
        case PciFinding::NOT_READ: return "the slot was not read";
        case PciFinding::READ_FAILED: return "the PCI read failed (" + ShowResult(f.result) + ")";
        case PciFinding::HEADER_UNSEEN: return found ? "found" : "a board this type does not take (its header was read, but not seen here)";
        case PciFinding::FOUND: return "found: " + PciIdsWords(f.vendor, f.device);
        case PciFinding::NO_DEVICE: return "no device (vendor 0xffff)";
        case PciFinding::MAKERS_OTHER_DEVICE: return "the maker's vendor number with device " + Port(f.device) + ", which this type does not take";
        case PciFinding::OTHER_MAKER: break;
    }
    // BoardOf has already opened the parenthesis that is closed here, so the two strings have to
    // change together.
    return BoardOf(takenBy) + PciIdsWords(f.vendor, f.device) + ")";
}

// An adapter identifier outside EISA has four digits, and 0xffff among them means no adapter. An
// EISA one has six, preceded by its readable form when the record has one. Both kinds then share
// the same sentences, except for the empty slot.
std::string Words(const SlotFinding& f, const std::optional<TakenBy>& takenBy) {
    // An EISA board by the identifier people know it by, then the number the detection compares.
    const std::string id = !f.eisa ? "adapter identifier " + HexDigits(f.identifier, 4)
                           : f.eisaId ? *f.eisaId + ", identifier " + HexDigits(f.identifier, 6)
                                      : "identifier " + HexDigits(f.identifier, 6);
    switch (f.reason) {
        case SlotFinding::FOUND: return "found: " + id;
        case SlotFinding::EMPTY: return f.eisa ? "empty slot" : "no adapter (identifier 0xffff)";
        case SlotFinding::OTHER_BOARD: break;
    }
    return BoardOf(takenBy) + id + ")";
}

std::string Words(const PcCardFinding& f) {
    // NOT_RECORDED is a marker and not an interrupt number, so it is tested before the number is
    // printed. FOUND and NO_PORT both use the phrase, since the interrupt may be recorded with or
    // without a port.
    const std::string irq = f.interrupt == NOT_RECORDED ? "no interrupt" : "interrupt " + std::to_string(f.interrupt);
    switch (f.reason) {
        case PcCardFinding::NOT_READ: return "the PC Card record was not read";
        case PcCardFinding::NO_KEY:
            return "no PC Card is recorded: the hardware description has no PCMCIA PCCARDs key (" + ShowResult(f.result) + ")";
        case PcCardFinding::NOTHING_RECORDED:
            return std::string("the PC Card support recorded nothing for the driver service ") + PCMCIA_SERVICE_VALUE + " (" +
                   ShowResult(f.result) + ")";
        case PcCardFinding::FOUND: return "found: the PC Card support recorded port " + Port(f.port) + " and " + irq;
        case PcCardFinding::NO_PORT: return "the PC Card record holds no port (" + irq + ")";
        case PcCardFinding::ELSEWHERE: return "the PC Card is recorded at port " + Port(f.port) + ", not here";
        case PcCardFinding::HERE_BUT_WENT_ON: break;
    }
    // This differs from ELSEWHERE in that the recorded port is the one being looked at, and yet
    // the search did not end with it.
    return "the PC Card is recorded here, but the search went on";
}

std::string Words(const VerifiedFinding& f) {
    return f.found ? "an adapter of this type answers here" : "no adapter of this type answers here";
}

// ---- cards ----

std::string CardReasonWords(const CardReason& r) {
    // Values are read from two keys, the card's own and its service's Parameters. The phrase says
    // which one is meant, as in "it has no Manufacturer value", so that the reader knows where to
    // look.
    const std::string holder = r.inParameters ? "its service's Parameters hold" : "it has";
    switch (r.kind) {
        case CardReason::KEY_NOT_OPENED: return "its key cannot be opened (" + ShowResult(r.result) + ")";
        case CardReason::NOT_READ: return "the check did not read it";
        case CardReason::VALUE_MISSING:
            // The result code splits a missing value into three cases: the value does not exist,
            // it exists but does not fit the room the check reads into, or the read failed in
            // another way, where the code itself is shown.
            if (r.result == REG_FILE_NOT_FOUND) return holder + " no " + r.value + " value";
            if (r.result == REG_MORE_DATA)
                return holder + " a " + r.value + " value longer than the " + std::to_string(INSTALLED_VALUE_ROOM) + " bytes the check reads";
            return holder + " a " + r.value + " value that cannot be read (" + ShowResult(r.result) + ")";
        case CardReason::NO_TERMINATOR: return "its " + r.value + " " + Quoted(r.text) + " is stored without a terminator";
        case CardReason::OTHER_MANUFACTURER:
            // The comparison is exact. When the two names differ in case alone they look nearly
            // alike on the page, so "(case counts)" is added to point out the difference.
            return "its Manufacturer is " + Quoted(r.text) + ", not " + Quoted(MAKER_MANUFACTURER) +
                   (SameNameIgnoringCase(r.text, MAKER_MANUFACTURER) ? " (case counts)" : "");
        case CardReason::MANUFACTURER_NOT_TAKEN: return "its Manufacturer was not taken";
        case CardReason::SERVICE_NOT_ONE_KEY: return "its ServiceName " + Quoted(r.text) + " is not one key name";
        case CardReason::PATH_TOO_LONG: return "the path of its service's Parameters key is too long";
        case CardReason::NO_PARAMETERS: return "its service " + r.text + " has no Parameters key (" + ShowResult(r.result) + ")";
        case CardReason::NOTHING_READ: return holder + " nothing the check read";
        case CardReason::SHORT_VALUE:
            return "its " + r.value + " value is shorter than " + std::to_string(INSTALLED_NUMBER_SIZE) + " bytes";
        case CardReason::BUS_NUMBER_NOT_READ: break;
    }
    return holder + " no " + std::string(BUS_NUMBER_VALUE) + " read";
}

}  // namespace

std::string PlaceName(bool byPort, uint32_t location) { return byPort ? Port(location) : "slot " + std::to_string(location); }

// The calls fall into two groups, registry work and hardware work. Commas separate the counts
// within a group and a semicolon separates the groups; counts of 0 are left out.
std::string ShowCalls(const CallCounts& c) {
    if (c.Empty()) return "no calls";
    std::vector<std::string> registry, hardware;
    if (c.registry) registry.push_back(Plural(c.registry, "registry call", "registry calls"));
    if (c.lookups) registry.push_back(Plural(c.lookups, "look-up", "look-ups"));
    if (c.portChecks) hardware.push_back(Plural(c.portChecks, "port check", "port checks"));
    if (c.portAccesses)
        hardware.push_back(Plural(c.portAccesses, "port access", "port accesses") + ": " +
                           HardwareTime(c));
    if (c.pciReads) hardware.push_back(Plural(c.pciReads, "PCI read", "PCI reads"));
    const std::string first = Join(registry, ", "), second = Join(hardware, ", ");
    // The semicolon appears only between two filled groups, so a search with hardware calls alone
    // does not start with one.
    return first.empty() ? second : second.empty() ? first : first + "; " + second;
}

// Only port accesses take part in the estimate; port checks and PCI reads add nothing to it. At 1
// microsecond an access, 12 accesses would give "12 µs".
std::string HardwareTime(const CallCounts& c) { return Duration(c.portAccesses * MICROSECONDS_PER_PORT_ACCESS); }

std::string PlaceWords(const PlaceStory& place) {
    // The outcome belongs to the place and not to the finding, so it is worked out here and handed
    // to the PCI wording, which needs it when no header was seen.
    const bool found = place.outcome == PlaceOutcome::FOUND;
    std::string words = std::visit(
        [&](const auto& f) -> std::string {
            using T = std::decay_t<decltype(f)>;
            // PCI and slot findings need more than the finding itself, so they are told apart at
            // compile time. A plain if would not do, because each branch would then have to
            // compile for each finding type. A type newly added to the variant needs a Words
            // overload, or this stops compiling.
            if constexpr (std::is_same_v<T, PciFinding>) return Words(f, place.takenBy, found);
            else if constexpr (std::is_same_v<T, SlotFinding>) return Words(f, place.takenBy);
            else return Words(f);
        },
        place.finding);
    // takenBy names the other type that claims the same board. The clause also says whether that
    // type's search really finds it, since the search may pass over it, for example because a
    // driver owns it.
    if (place.takenBy)
        words += "; it is the " + place.takenBy->optionName + " (" + place.takenBy->description + "), which its own search " +
                 (place.takenBy->found ? "finds" : "passes over");
    // This remark comes last and qualifies whatever was said before: the answer was made up as
    // absent hardware because the recording had none for this place.
    if (place.unrecorded) words += " (the recording holds nothing here: answered as absent hardware)";
    return words;
}

std::string FoundWords(const SearchStory& s) { return s.found == 0 ? "nothing found" : std::to_string(s.found) + " found"; }

std::string NoteWords(const SearchNote& n) {
    std::string words;
    switch (n.kind) {
        case SearchNote::NO_FAMILY_KEY:
            words = "the hardware description has no " + n.family + " key (" + ShowResult(n.result) + "): it records no " + BusName(n.bus);
            break;
        case SearchNote::NO_SUBKEY: {
            // A note that no subkey fits carries the subkeys that were passed over as notes of its
            // own. They are listed in parentheses, so the reader sees which buses the description
            // does record.
            std::vector<std::string> passed;
            for (const SearchNote& p : n.passed) passed.push_back(p.subkey + " records " + BusLabel(p.bus));
            words = "no subkey of " + n.family + " records " + BusLabel(n.bus) + (passed.empty() ? "" : " (" + Join(passed, "; ") + ")");
            break;
        }
        case SearchNote::NO_DATA:
            words = n.subkey + " has no Configuration Data that fits " + std::to_string(BUS_DATA_BLOCK_SIZE) + " bytes (" + ShowResult(n.result) +
                    "): the search ends there, before any later subkey";
            break;
        case SearchNote::RECORDS:
            words = "the hardware description's " + n.subkey + " records " + BusLabel(n.bus) + " (" + std::to_string(n.bytes) + " bytes)";
            break;
        case SearchNote::NOT_READ: words = "the bus data was not read"; break;
        case SearchNote::NOT_SHOWN: words = "the bus data read did not show its bus"; break;
        case SearchNote::PASSED_SUBKEY: words = "passed over: " + n.subkey + " records " + BusLabel(n.bus) + ", not this bus"; break;
        case SearchNote::NO_WORDS: words = "ncdetect has no words for this type's places: " + ShowCalls(n.calls); break;
    }
    // The calls go behind the finished sentence, whatever the kind, when the note asks for them.
    if (n.showCalls) words += "   [" + ShowCalls(n.calls) + "]";
    return words;
}

std::string EndWords(const SearchEnd& e) {
    std::string words;
    const std::string bus = BusLabel(e.bus);
    switch (e.kind) {
        case SearchEnd::NONE: break;
        case SearchEnd::NOT_SERVED: words = "the search made no platform call: the type does not serve the " + BusName(e.bus); break;
        case SearchEnd::NO_MORE_BASES:
            // The empty list is tested first because back() may not be called on an empty vector.
            // The last base in the list is shown as the end, so the list has to be in search
            // order.
            words = e.bases.empty() ? "no more bases"
                                    : "no more bases: the type's " + Plural(e.bases.size(), "base", "bases") + " end at " + Port(e.bases.back());
            break;
        case SearchEnd::NO_MORE_SLOTS: words = "no more slots: slot " + std::to_string(PCI_LAST_SLOT) + " is the last PCI slot"; break;
        // A bus that was not found is explained by the note that goes with it, in the words
        // NoteWords has for it. Without a note a general sentence is used.
        case SearchEnd::BUS_NOT_FOUND: words = e.busNote ? NoteWords(*e.busNote) : "the bus data was not found"; break;
        case SearchEnd::NO_DEVICE_DATA:
            words = "the data of " + bus + " hold no device-specific descriptor, so no " + (e.eisa ? "slot records" : "POS records");
            break;
        case SearchEnd::RECORDS_END:
            words = std::string("the ") + (e.eisa ? "slot" : "POS") + " records of " + bus + " end after slot " + std::to_string(e.slot) + " (" +
                    std::to_string(e.bytes) + " bytes)";
            break;
        // Here too few bytes remain even for the record's header, so its full length is unknown
        // and only the rest is given. RECORD_CUT_SHORT, where the length is known, gives both the
        // bytes needed and those left.
        case SearchEnd::HEADER_CUT_SHORT:
            words = "the slot records of " + bus + " end after " + std::to_string(e.bytes) + " bytes: slot " + std::to_string(e.slot) +
                    "'s record is cut short (" + std::to_string(e.left) + " bytes left)";
            break;
        case SearchEnd::RECORD_CUT_SHORT:
            words = "the slot records of " + bus + " end after " + std::to_string(e.bytes) + " bytes: slot " + std::to_string(e.slot) +
                    "'s record needs " + std::to_string(e.needed) + " bytes where " + std::to_string(e.left) + " are left";
            break;
    }
    // The text in stopped comes before the regular end and is joined to it with a semicolon. If
    // either is empty the other stands alone, and if both are, the result is empty.
    if (e.stopped.empty()) return words;
    return e.stopped + (words.empty() ? "" : "; " + words);
}

std::string CardWords(const CardStory& c) {
    // The order of these tests is a ranking: a card ignored outright is not asked about places,
    // one that owns places is not described by its mere records, and the missing values are listed
    // only when nothing else is known.
    if (c.ignored) return "ignored by every search: " + CardReasonWords(*c.ignored);
    if (!c.owns.empty()) {
        std::vector<std::string> owns;
        for (const CardPlace& p : c.owns) owns.push_back(PlaceName(p.byPort, p.location) + " on " + BusLabel(p.bus));
        return "owns " + Join(owns, ", ") + ": the searches pass over it";
    }
    // These places were recorded by the card, but no search passed over one because of it, so the
    // sentence must not say that the card owns them.
    if (!c.records.empty()) {
        std::vector<std::string> records;
        for (const CardPlace& p : c.records) records.push_back(ShowLocation(p.locationName, p.location) + " on bus " + std::to_string(p.bus.number));
        return "records " + Join(records, "; ") + ", a place no search passed over for it";
    }
    std::vector<std::string> missing;
    // The second half of the pair tells how the search asked for the card's place. The same reason
    // can occur for both ways of asking, hence the remark behind each.
    for (const auto& [reason, bySlot] : c.missing)
        missing.push_back(CardReasonWords(reason) + (bySlot ? " (asked by slot)" : " (asked by I/O location)"));
    return "ignored by every search: " + Join(missing, "; ");
}

// Both explanations share the opening that names the adapter, its port and the two buses; they
// differ in why one card turns up twice.
std::string SameCardWords(const SameCardNote& n) {
    const std::string found = "the " + n.optionName + " at " + Port(n.location) + " found on " + BusLabel(n.firstBus) + " and on " +
                              BusLabel(n.bus) + " is one card: ";
    if (n.because == SameCard::ONE_PORT_SPACE)
        return found + BusLabel(n.firstBus) + " and " + BusLabel(n.bus) + " are one port space, so the searches of both find it";
    return found + "a PC Card's socket belongs to no bus, so every ISA and EISA search finds it";
}

std::string ReasonWords(const VerificationReason& r) {
    switch (r.kind) {
        case VerificationReason::NOT_FOR_BUS: return "NcDetectCreateHandle refused: the type is not for the " + BusName(r.bus);
        case VerificationReason::CREATE_REFUSED: return "NcDetectCreateHandle refused: " + ShowResult(r.result);
        case VerificationReason::MISSING: return r.name + " is missing: the type needs " + r.name;
        case VerificationReason::NO_NUMBER: return r.name + "=" + r.given + " is no number (0x2a20 or 10795)";
        case VerificationReason::BEFORE_TEST: return "refused before any test of the place";
        case VerificationReason::NO_ADAPTER: return "no " + r.optionName + " answers the library's test at " + TestedPlace(r.place);
        // By this reading the given values all match the adapter, so no single parameter can be
        // named and the sentence says that the library must read one of them differently.
        case VerificationReason::VALUES_REFUSED:
            return "the adapter answers, and every value given reads as its own to ncdetect: the library reads one of them otherwise";
        // The parameter is shown twice on purpose: first as it was typed, then as the number it
        // was read as, in the same form as the legal values it is compared with.
        case VerificationReason::NOT_LEGAL:
            return r.name + " " + r.given + ": the adapter does not report it, and " + ShowListValue(r.name, r.value) +
                   " is none of the type's legal values " + ShowValues(r.name, r.legal);
        case VerificationReason::DIFFERS: break;
    }
    // MULTIPROCESSOR describes the machine and not the board, so its actual value is not presented
    // as something the adapter reports.
    return r.name + " " + r.given + ": " + (r.name == "MULTIPROCESSOR" ? "the machine's value is " : "the adapter reports ") +
           ShowListValue(r.name, r.value);
}

std::string TestedPlace(const std::string& place) { return place.empty() ? "the place given" : place; }

// A story without a test gives an empty string, which a caller can take as nothing to show.
// Otherwise the tested place is worded like a place of a search.
std::string TestWords(const VerificationStory& story) {
    if (!story.test) return "";
    return "the library's test of " + TestedPlace(story.test->place) + ": " + PlaceWords(*story.test);
}

// Folds the outcomes into three: whatever is neither found nor passed over is "not taken".
// OutcomeKind and OutcomeWords keep the finer distinction.
const char* OutcomeName(PlaceOutcome outcome) {
    switch (outcome) {
        case PlaceOutcome::FOUND: return "found";
        case PlaceOutcome::PASSED_OVER: return "passed over";
        default: return "not taken";
    }
}

// Scripts and style sheets match these strings, so changing one breaks them. The switch has no
// default, which lets a compiler warn when an outcome is added without a name.
const char* OutcomeKind(PlaceOutcome outcome) {
    switch (outcome) {
        case PlaceOutcome::FOUND: return "found";
        case PlaceOutcome::PASSED_OVER: return "passed-over";
        case PlaceOutcome::PORTS_IN_USE: return "ports-in-use";
        case PlaceOutcome::OTHER_BOARD: return "other-board";
        case PlaceOutcome::NOTHING_ANSWERS: return "nothing-answers";
        case PlaceOutcome::CALL_FAILED: return "call-failed";
        case PlaceOutcome::NOT_EXAMINED: break;
    }
    return "not-examined";
}

std::string OutcomeWords(PlaceOutcome outcome) {
    switch (outcome) {
        case PlaceOutcome::FOUND: return "found: an adapter of the type";
        case PlaceOutcome::PASSED_OVER: return "passed over: an installed driver owns it";
        case PlaceOutcome::PORTS_IN_USE: return "ports in use: a driver holds them";
        case PlaceOutcome::OTHER_BOARD: return "another board answers: another model, or another maker's";
        case PlaceOutcome::NOTHING_ANSWERS: return "nothing answers: no board, no record, no device";
        case PlaceOutcome::CALL_FAILED: return "a call failed: the test ended there";
        case PlaceOutcome::NOT_EXAMINED: break;
    }
    return "not examined";
}

bool EepromUnread(const PlaceStory& place) {
    // get_if gives a null pointer when the finding is of another type, so the pointer is tested
    // before its reason is read. A board that was found in spite of a failed EEPROM read has
    // another reason and does not count here.
    const IsaPnpFinding* f = std::get_if<IsaPnpFinding>(&place.finding);
    return place.outcome == PlaceOutcome::OTHER_BOARD && f != nullptr &&
           (f->reason == IsaPnpFinding::STUCK_LOW || f->reason == IsaPnpFinding::EEPROM_FAILED);
}

std::string EepromUnreadWords() { return "the maker's ISA PnP signature, but its serial EEPROM cannot be read"; }
