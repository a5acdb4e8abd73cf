/*
 * Turns a recorded log of platform calls back into sentences that tell, for each search, which
 * places it examined and why it took, passed over or left each one. Explain gives the log to a
 * Teller, which cuts the calls of a search step into places, reads the installed-driver check that
 * opens a place, and hands the calls after it to the decoder for that type of probe. Network cards
 * and unclaimed boards are gathered across all searches, so the card stories and cross-references
 * are made after the last one. ExplainVerification uses the port decoders for the single test of a
 * verification. The printing and JSON functions then work from the finished stories.
 */
#include "tools/ncdetect/explain/explain.h"

#include <ctype.h>

#include <algorithm>
#include <iomanip>
#include <map>
#include <sstream>
#include <set>
#include <tuple>

#include "common/hardware_description.h"
#include "platform/platform.h"
#include "sim/ascii_names.h"
#include "tools/machine/registry_layout.h"
#include "tools/ncdetect/adapter_kinds.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The trailing backslash keeps the prefix test in ReadInstalledCheck to keys below the services
// key, so a sibling key whose name merely begins the same way does not count.
const std::string SERVICES = SERVICES_KEY + "\\";
const std::string SYSTEM_DESCRIPTION = SYSTEM_KEY + "\\";
// Has no trailing backslash, unlike the two prefixes above: CountsProcessors has to match the
// CentralProcessor key itself as well as its subkeys.
const std::string PROCESSORS = SYSTEM_DESCRIPTION + "CentralProcessor";

// What the maker's drivers write as their Manufacturer.
const std::string MAKER = "Orvell";
// The bytes the installed-driver check reads of each value.
constexpr uint32_t CHECK_VALUE_ROOM = 260;

constexpr uint32_t PORTS_IN_USE = 0xC0000043;
constexpr uint8_t NOTHING_ANSWERS = 0xFF;  // what a read of ports that no board decodes gives

// The ISA family's registers, as offsets from the base.
constexpr uint32_t ISA_CONTROL = 7;
constexpr uint32_t ISA_IDENTIFICATION = 8;
// The registers from here on hold different things depending on ISA_SECOND_PAGE in the last write
// to ISA_CONTROL. With the bit clear, +9 and +10 give the two board type bytes; with it set, +9 to
// +11 give the vendor prefix. A read here means nothing without the writes before it.
constexpr uint32_t ISA_PAGED = 9;
constexpr uint32_t ISA_CONFIGURATION = 0x16;
constexpr uint8_t ISA_SECOND_PAGE = 0x08;
// What the maker's boards answer.
constexpr uint8_t ISA_IDENTIFICATION_BYTE = 0x4F;
// The order counts: element i is compared with the second-page read at ISA_PAGED + i. The last
// element equals VENDOR_BYTE.
constexpr uint8_t VENDOR_PREFIX[] = {0x00, 0x00, 0xB7};
constexpr uint8_t VENDOR_BYTE = 0xB7;

// The Nimble 16's identifier: sixteen reads of two bits each, the vendor byte on top of a serial number.
constexpr size_t NIMBLE16_READS = 16;
// Sixteen reads of two bits fill 32 bits; this mask keeps the low 24, and the top 8 are the vendor
// byte.
constexpr uint32_t NIMBLE16_SERIAL = 0x00FFFFFF;

// The ISA PnP board: signature register, index and data registers, and the serial EEPROM's control register
// with its clock, data and drive lines.
constexpr uint32_t PNP_INDEX = 1;
constexpr uint32_t PNP_DATA = 2;
constexpr uint32_t PNP_EEPROM_CONTROL = 4;
// Accesses at this offset count as part of the EEPROM transfer, so ExplainIsaPnp lets the EEPROM
// decoder explain a failure here instead of reporting a plain failed access.
constexpr uint32_t PNP_PACING = 0;
constexpr uint32_t PNP_SIGNATURE = 8;
constexpr uint8_t PNP_SIGNATURE_BYTES[] = {0x6F, 0x72};
constexpr uint8_t EE_CLOCK = 0x01;
constexpr uint8_t EE_DATA = 0x02;
// Set while the host drives the data line. When it is clear the line is released, and the level a
// read finds is taken as the EEPROM's.
constexpr uint8_t EE_DRIVE = 0x04;
constexpr int EE_BITS = 8;

constexpr uint16_t MAKER_PCI_VENDOR = 0x1D5C;
constexpr uint16_t NO_PCI_DEVICE = 0xFFFF;

// The platform's resource records: their sizes and codes stand in tools/machine/registry_layout.h.
constexpr size_t DESCRIPTOR_COUNT_AT = 12;
// Drops the top byte of the four read from a slot record, so identifiers are shown with six hex
// digits.
constexpr uint32_t EISA_ID_BITS = 0xFFFFFF;
// Stands for "no descriptor gave this" in ExplainPcCard. A record that really held this number as
// its port or interrupt would be reported as having none.
constexpr uint32_t NOT_RECORDED = 0xFFFF;

constexpr uint32_t PCI_LAST_SLOT = 31;

// ---- words ----


std::string HexDigits(uint32_t value, int digits) {
    // The width is set after "0x" because setw applies to the next output only. It is a minimum:
    // 0x7 with two digits gives "0x07", while 0x1234 with two digits still gives "0x1234".
    std::ostringstream out;
    out << "0x" << std::hex << std::setw(digits) << std::setfill('0') << value;
    return out.str();
}

// Takes a uint32_t so that a uint8_t argument is widened first; streamed as it is, a uint8_t would
// come out as a character instead of a number.
std::string Byte(uint32_t value) { return HexDigits(value, 2); }
std::string Port(uint32_t value) { return HexDigits(value, 4); }

std::string Bytes2(uint8_t a, uint8_t b) { return Byte(a) + " " + Byte(b); }

std::string Count(size_t n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Whole microseconds below 1000, then milliseconds with one decimal: 999 gives "999 µs" and 1500
// gives "1.5 ms".
std::string Duration(int microseconds) {
    if (microseconds < 1000) return std::to_string(microseconds) + " µs";
    std::ostringstream out;
    out << std::fixed << std::setprecision(1) << microseconds / 1000.0 << " ms";
    return out.str();
}

// ValueText stops at the first zero byte or at the end of the data, and its result does not show
// which. ReadCard needs the difference, because a missing terminator is a reason of its own for
// the check to reject a value.
bool HasTerminator(const Bytes& data) { return std::find(data.begin(), data.end(), 0) != data.end(); }

std::string ValueText(const Bytes& data) {
    std::string text;
    for (uint8_t b : data) {
        if (b == 0) break;
        text += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '?';
    }
    return text;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Needs a port at or above the base, because the subtraction is unsigned. The offset is decimal:
// port 0x0316 on base 0x0300 shows as "+22".
std::string Offset(uint32_t port, uint32_t base) { return "+" + std::to_string(port - base); }

// Port locations read best in hex and slot numbers in decimal, so the value's name decides:
// IoLocation 768 shows as "IoLocation 0x0300", and a value of 3 under another name shows as 3.
std::string ShowLocation(const std::string& name, uint32_t value) {
    return name + " " + (SameNameIgnoringCase(name, "IoLocation") ? Port(value) : std::to_string(value));
}

std::string PlaceName(bool byPort, uint32_t location) { return byPort ? Port(location) : "slot " + std::to_string(location); }

// ---- the calls of one stretch ----

struct Stretch {
    // Borrowed, not copied. The log must outlive the stretch and must not grow meanwhile, since
    // Hardware hands out pointers to its elements.
    const std::vector<PlatformCall>* all;
    size_t begin;
    size_t end;

    // The index counts from the start of the whole log, not from begin: the first call of stretch
    // s is s[s.begin]. Loops therefore run from begin to end, and an index can be carried from one
    // stretch to another over the same log, as check.end is.
    const PlatformCall& operator[](size_t i) const { return (*all)[i]; }

    CallCounts Counts() const {
        CallCounts counts;
        for (size_t i = begin; i < end; ++i) counts.Add((*all)[i]);
        return counts;
    }

    // The detection library's calls, the port check first.
    std::vector<const PlatformCall*> Hardware() const {
        // Picks by exclusion: whatever is neither a registry call nor a look-up counts as
        // hardware. Log order is kept, which the decoders rely on when they take the first element
        // for the port check and the last for the point where the probe stopped.
        std::vector<const PlatformCall*> hardware;
        for (size_t i = begin; i < end; ++i) {
            const CallKind kind = (*all)[i].kind;
            if (!IsRegistryCall(kind) && kind != CallKind::FIND_MODULE && kind != CallKind::FIND_PROC)
                hardware.push_back(&(*all)[i]);
        }
        return hardware;
    }
};

bool OpensNetworkCards(const PlatformCall& call) { return call.kind == CallKind::REG_OPEN && SameNameIgnoringCase(call.key, NETWORK_CARDS_KEY); }

// Each installed-driver check opens the NetworkCards key first: that starts a place. Where the registry
// calls could not be seen, each port check or look-up of the PCI read starts one instead.
std::vector<size_t> PlaceStarts(const Stretch& s) {
    std::vector<size_t> starts;
    for (size_t i = s.begin; i < s.end; ++i)
        if (OpensNetworkCards(s[i])) starts.push_back(i);
    // The second rule is used only when no NetworkCards open was seen at all. Applying both would
    // cut one place in two, since a port check normally follows the installed-driver check of the
    // same place.
    if (!starts.empty()) return starts;
    for (size_t i = s.begin; i < s.end; ++i)
        if (s[i].kind == CallKind::CHECK_PORTS || s[i].kind == CallKind::FIND_MODULE) starts.push_back(i);
    return starts;
}

std::vector<Stretch> Places(const Stretch& s, const std::vector<size_t>& starts) {
    std::vector<Stretch> places;
    // A place runs up to the next start, and the last one up to the end of the stretch: starts 5
    // and 12 in a stretch ending at 20 give 5 to 12 and 12 to 20. Calls before the first start
    // belong to no place; TellSlotRecords treats them as the read of the bus data.
    for (size_t i = 0; i < starts.size(); ++i) places.push_back({s.all, starts[i], i + 1 < starts.size() ? starts[i + 1] : s.end});
    return places;
}

// ---- the installed-driver check ----

struct Answer {
    // Must be tested before result: an Answer that was never filled in has result 0, which would
    // otherwise pass for a query that succeeded.
    bool asked = false;
    uint32_t result = 0;
    Bytes data;
    // The size the platform reported, kept apart from the bytes in data. For an answer of
    // REG_MORE_DATA it is the room needed, as DescribeCall prints it.
    uint32_t size = 0;
};

// Fields fill in the order in which the check makes its calls, and those after the point where it
// gave up on the card keep their defaults. ReadCard works out the reason from the first field left
// unset, so the defaults carry meaning.
struct CardReading {
    std::string name;
    bool opened = false;
    uint32_t openResult = 0;
    Answer manufacturer;
    Answer service;
    bool parametersAsked = false;
    // Kept because the queries below it are recognised by their key: only those on this very key
    // are taken as the card's location and bus number.
    std::string parametersKey;
    uint32_t parametersResult = 0;
    std::string locationName;
    Answer location;
    Answer busNumber;
};

struct InstalledCheck {
    size_t end = 0;  // the first call after the check
    uint32_t openResult = 0;
    std::vector<CardReading> cards;
    // The check walks the cards until one matches; a walk that the enumeration did not end found its card.
    bool matched = false;
};

// Replays the registry calls of one check. Each successful enumeration begins a new card, and the
// opens and queries that follow are credited to it until the next enumeration or until the
// NetworkCards key is closed. Calls that fit none of the expected keys are skipped.
InstalledCheck ReadInstalledCheck(const Stretch& s) {
    InstalledCheck check;
    if (s.begin == s.end || !OpensNetworkCards(s[s.begin])) {
        // With no check at the start, end equals begin, so the caller's decoding of the test
        // starts at the first call of the place.
        check.end = s.begin;
        return check;
    }
    check.openResult = s[s.begin].result;
    size_t i = s.begin + 1;
    // Without the key there is no walk: the check is this one call, with no cards and no match, so
    // nothing owns the place.
    if (check.openResult != REG_SUCCESS) {
        check.end = i;
        return check;
    }
    bool walkEnded = false;
    // Points at the last element of check.cards. A push_back can move the elements, so the pointer
    // is taken anew right after each one and must not be kept across it.
    CardReading* card = nullptr;
    for (; i < s.end; ++i) {
        const PlatformCall& c = s[i];
        if (c.kind == CallKind::REG_CLOSE && SameNameIgnoringCase(c.key, NETWORK_CARDS_KEY)) {
            // Steps past the close, so that end names the first call of the test itself.
            ++i;
            break;
        }
        if (c.kind == CallKind::REG_ENUM && SameNameIgnoringCase(c.key, NETWORK_CARDS_KEY)) {
            // Any failed enumeration ends the walk, whatever its code. The loop still goes on to
            // the close, but with card null later calls are credited to no card.
            if (c.result != REG_SUCCESS) {
                walkEnded = true;
                card = nullptr;
                continue;
            }
            check.cards.push_back(CardReading{});
            card = &check.cards.back();
            card->name = c.name;
            continue;
        }
        if (card == nullptr) continue;
        const std::string cardKey = NETWORK_CARDS_KEY + "\\" + card->name;
        const Answer answer{true, c.result, c.data, c.size};
        if (c.kind == CallKind::REG_OPEN && SameNameIgnoringCase(c.key, cardKey)) {
            card->opened = true;
            card->openResult = c.result;
        } else if (c.kind == CallKind::REG_QUERY && SameNameIgnoringCase(c.key, cardKey)) {
            if (SameNameIgnoringCase(c.name, "Manufacturer")) card->manufacturer = answer;
            if (SameNameIgnoringCase(c.name, "ServiceName")) card->service = answer;
        } else if (c.kind == CallKind::REG_OPEN && StartsWithIgnoringCase(c.key, SERVICES)) {
            card->parametersAsked = true;
            card->parametersKey = c.key;
            card->parametersResult = c.result;
        } else if (c.kind == CallKind::REG_QUERY && card->parametersAsked && SameNameIgnoringCase(c.key, card->parametersKey)) {
            // The check asks for a location under a name that depends on the type, such as
            // IoLocation or one for a slot. Any value name other than BusNumber is therefore taken
            // as the location, and the name is kept for the wording.
            if (SameNameIgnoringCase(c.name, "BusNumber")) {
                card->busNumber = answer;
            } else {
                card->locationName = c.name;
                card->location = answer;
            }
        }
    }
    check.end = i;
    // With two cards enumerated and a failing third enumeration, the walk ended and nothing
    // matched. If the walk stops after the second card with no failed enumeration, that card,
    // cards.back(), is the owner.
    check.matched = !check.cards.empty() && !walkEnded;
    return check;
}

// What the check learnt of one card before it went on to the next.
struct CardFacts {
    // COMPARED means that location and bus were both read and set against the place, not that they
    // matched. Whether the last card matched stands in InstalledCheck::matched.
    enum Stop { COMPARED, NOT_THE_MAKERS, NO_LOCATION };
    Stop stop = COMPARED;
    std::string why;  // for the stops
    std::string manufacturer;
    std::string service;
    std::string locationName;
    uint32_t location = 0;
    uint32_t bus = 0;
};

// The holder brings its own verb, so the pieces join into one sentence: "it has" and "ServiceName"
// give "it has no ServiceName value".
std::string ValueMissing(const std::string& holder, const std::string& name, const Answer& answer) {
    if (answer.result == REG_FILE_NOT_FOUND) return holder + " no " + name + " value";
    if (answer.result == REG_MORE_DATA)
        return holder + " a " + name + " value longer than the " + std::to_string(CHECK_VALUE_ROOM) + " bytes the check reads";
    return holder + " a " + name + " value that cannot be read (" + ShowResult(answer.result) + ")";
}

// Works out why the check left a card from the call it did not make next. The branches follow the
// order of the check (card key, Manufacturer, ServiceName, Parameters key, location, bus number),
// and the first gap gives the reason. Reordering them would blame a later step for an earlier
// failure.
CardFacts ReadCard(const CardReading& r) {
    CardFacts f;
    if (r.manufacturer.asked && r.manufacturer.result == REG_SUCCESS) f.manufacturer = ValueText(r.manufacturer.data);
    if (r.service.asked && r.service.result == REG_SUCCESS) f.service = ValueText(r.service.data);
    // Holds for every branch up to the Parameters key. The last branch changes it, first to
    // NO_LOCATION and then, once both values are there, to COMPARED.
    f.stop = CardFacts::NOT_THE_MAKERS;
    if (r.opened && r.openResult != REG_SUCCESS) {
        f.why = "its key cannot be opened (" + ShowResult(r.openResult) + ")";
    } else if (!r.manufacturer.asked) {
        f.why = "the check did not read it";
    } else if (r.manufacturer.result != REG_SUCCESS) {
        f.why = ValueMissing("it has", "Manufacturer", r.manufacturer);
    } else if (!r.service.asked) {
        // Manufacturer was read but ServiceName was never asked for, so the check must have
        // rejected the manufacturer's text. The terminator is looked at first, because an
        // unterminated value can show the right text and still be refused. A text that differs
        // from MAKER in case alone gets the added remark that case counts.
        if (!HasTerminator(r.manufacturer.data))
            f.why = "its Manufacturer " + Quoted(f.manufacturer) + " is stored without a terminator";
        else if (f.manufacturer != MAKER)
            f.why = "its Manufacturer is " + Quoted(f.manufacturer) + ", not " + Quoted(MAKER) +
                    (SameNameIgnoringCase(f.manufacturer, MAKER) ? " (case counts)" : "");
        else
            f.why = "its Manufacturer was not taken";
    } else if (r.service.result != REG_SUCCESS) {
        f.why = ValueMissing("it has", "ServiceName", r.service);
    } else if (!r.parametersAsked) {
        // The same reasoning one step later: the service name was read, yet no Parameters key was
        // opened. A missing terminator and a backslash can be seen in the value; the length of the
        // path is what remains once both are ruled out.
        if (!HasTerminator(r.service.data))
            f.why = "its ServiceName " + Quoted(f.service) + " is stored without a terminator";
        else if (f.service.find('\\') != std::string::npos)
            f.why = "its ServiceName " + Quoted(f.service) + " is not one key name";
        else
            f.why = "the path of its service's Parameters key is too long";
    } else if (r.parametersResult != REG_SUCCESS) {
        f.why = "its service " + f.service + " has no Parameters key (" + ShowResult(r.parametersResult) + ")";
    } else {
        // From here the card is one of the maker's with a readable service, so what is missing
        // concerns its location. Tally keeps these reasons apart, because a card without a port
        // location may still record a slot, and the other way round.
        f.stop = CardFacts::NO_LOCATION;
        const std::string holder = "its service's Parameters hold";
        if (!r.location.asked) {
            f.why = holder + " nothing the check read";
        } else if (r.location.result != REG_SUCCESS) {
            f.why = ValueMissing(holder, r.locationName, r.location);
        } else if (r.location.size < 4) {
            f.why = "its " + r.locationName + " value is shorter than 4 bytes";
        } else if (!r.busNumber.asked || r.busNumber.result != REG_SUCCESS) {
            f.why = r.busNumber.asked ? ValueMissing(holder, "BusNumber", r.busNumber) : holder + " no BusNumber read";
        } else if (r.busNumber.size < 4) {
            f.why = "its BusNumber value is shorter than 4 bytes";
        } else {
            f.stop = CardFacts::COMPARED;
            f.locationName = r.locationName;
            f.location = Le32At(r.location.data, 0);
            f.bus = Le32At(r.busNumber.data, 0);
        }
    }
    return f;
}

std::string OwnerWords(const InstalledCheck& check) {
    // Call this for a matched check only: back() needs at least one card, and the last card read
    // is the owner only when the walk stopped on a match.
    const CardReading& owner = check.cards.back();
    const CardFacts facts = ReadCard(owner);
    return "passed over: the installed driver " + facts.service + " owns it (network card " + owner.name + ": " +
           ShowLocation(facts.locationName, facts.location) + ", bus " + std::to_string(facts.bus) + ")";
}

// ---- port probes ----

struct Finding {
    std::string why;
    bool board = false;  // something answered there: another type may take it
};

std::string DescribeAccess(const PlatformCall& c, uint32_t base) {
    switch (c.kind) {
        case CallKind::READ_PORT: return "the read of " + Offset(c.port, base);
        case CallKind::WRITE_PORT: return "the write of " + Byte(c.value) + " to " + Offset(c.port, base);
        case CallKind::CHECK_PORTS: return "the port check";
        default: return "a call";
    }
}

std::string FailedWords(const PlatformCall& c, uint32_t base) {
    return "the detection library failed " + DescribeAccess(c, base) + " (" + ShowResult(c.result) + "): the probe ends there";
}

// "" when the ports were free; else why nothing was probed.
std::string PortCheckWords(const PlatformCall& check) {
    if (check.result == 0) return "";
    // Both ends are inclusive, hence the minus one: port 0x0300 with length 0x20 shows as
    // 0x0300-0x031f.
    const std::string range = Port(check.port) + "-" + Port(check.port + check.length - 1);
    if (check.result == PORTS_IN_USE) return "ports " + range + " in use (a driver holds them): nothing probed";
    return "the port check of " + range + " answered " + ShowResult(check.result) + ": nothing probed";
}

// Works in two passes. The loop replays the accesses to learn what each register gave; the code
// after it looks at the last access to see which test the probe stopped on. hw must not be empty
// and must start with a port check that succeeded, which the callers make sure of.
Finding ExplainIsaFamily(const std::vector<const PlatformCall*>& hw, uint32_t base, bool found) {
    bool secondPage = false;
    std::optional<uint8_t> identification, configuration;
    std::optional<uint8_t> boardType[2], vendor[3];
    for (size_t i = 1; i < hw.size(); ++i) {
        const PlatformCall& a = *hw[i];
        const uint32_t offset = a.port - base;
        const uint8_t value = static_cast<uint8_t>(a.value);
        // The page has to be followed as the writes come, because the same offset read before and
        // after this write belongs to different registers.
        if (a.kind == CallKind::WRITE_PORT && offset == ISA_CONTROL) secondPage = (value & ISA_SECOND_PAGE) != 0;
        // Writes and failed reads leave the optionals empty, so an empty one means the value was
        // never obtained, which is different from a value of 0.
        if (a.kind != CallKind::READ_PORT || a.result != 0) continue;
        if (offset == ISA_IDENTIFICATION) identification = value;
        if (!secondPage && offset >= ISA_PAGED && offset < ISA_PAGED + 2) boardType[offset - ISA_PAGED] = value;
        if (secondPage && offset >= ISA_PAGED && offset < ISA_PAGED + 3) vendor[offset - ISA_PAGED] = value;
        if (offset == ISA_CONFIGURATION) configuration = value;
    }
    // A failed access outranks all other findings: whatever the registers gave before, the probe
    // could not go on.
    const PlatformCall& last = *hw.back();
    if (last.result != 0) return {FailedWords(last, base), false};
    const std::string typeBytes =
        boardType[0] && boardType[1] ? "board type " + Bytes2(*boardType[0], *boardType[1]) : "";
    if (found) {
        std::string seen = "found: identification " + Byte(identification.value_or(0));
        if (!typeBytes.empty()) seen += ", " + typeBytes;
        if (vendor[2]) seen += ", vendor prefix " + Byte(*vendor[0]) + " " + Byte(*vendor[1]) + " " + Byte(*vendor[2]);
        if (configuration) seen += ", configuration register " + Byte(*configuration);
        return {seen, true};
    }
    // The probe was not successful, so the last register it read is the one whose value it did not
    // accept. The tests below follow the order of the probe: identification, board type, vendor
    // prefix, then the model.
    const uint32_t offset = last.port - base;
    if (last.kind == CallKind::READ_PORT && offset == ISA_IDENTIFICATION) {
        // NOTHING_ANSWERS is told apart from a wrong identification byte because it means that no
        // board is there. The result then has board false, and no other type's search is asked to
        // name it.
        if (identification == NOTHING_ANSWERS) return {"nothing answers at these ports (+8 reads 0xff)", false};
        return {"identification byte " + Byte(identification.value_or(0)) + " where " + Byte(ISA_IDENTIFICATION_BYTE) +
                    " is expected: no board of the maker's ISA family",
                true};
    }
    if (last.kind == CallKind::READ_PORT && !secondPage && offset == ISA_PAGED + 1)
        return {"an ISA family board whose " + typeBytes + " is no model of the family", true};
    if (last.kind == CallKind::READ_PORT && secondPage && offset >= ISA_PAGED && offset < ISA_PAGED + 3) {
        // Index of the prefix byte the probe stopped on. A last read at +10 on the second page
        // gives i = 1: it is reported as byte 2 and compared with VENDOR_PREFIX[1]. If the byte is
        // the expected one the prefix was not the reason, and the tests below decide.
        const size_t i = offset - ISA_PAGED;
        if (vendor[i] && *vendor[i] != VENDOR_PREFIX[i])
            return {"vendor prefix byte " + std::to_string(i + 1) + " reads " + Byte(*vendor[i]) + " where " +
                        Byte(VENDOR_PREFIX[i]) + " is expected: another maker's board",
                    true};
    }
    if (last.kind == CallKind::READ_PORT && ((secondPage && offset == ISA_PAGED + 2) || offset == ISA_CONFIGURATION))
        return {"a board of another model answers here (" + typeBytes + ")", true};
    return {"the probe ended after " + DescribeAccess(last, base), true};
}

Finding ExplainNimble16(const std::vector<const PlatformCall*>& hw, uint32_t base, bool found) {
    const PlatformCall& last = *hw.back();
    if (last.result != 0) return {FailedWords(last, base), false};
    std::vector<uint8_t> reads;
    for (const PlatformCall* a : hw)
        if (a->kind == CallKind::READ_PORT) reads.push_back(static_cast<uint8_t>(a->value));
    // Each read supplies two bits, so with fewer than sixteen the identifier is incomplete and
    // none of the tests below would mean anything.
    if (reads.size() < NIMBLE16_READS)
        return {"the probe ended after " + std::to_string(reads.size()) + " of the identifier's 16 reads", true};
    uint32_t identifier = 0;
    // The first read lands in the top two bits. A vendor byte of 0xb7, binary 10 11 01 11, arrives
    // as the first four reads with low bits 2, 3, 1 and 3. The upper six bits of each read are
    // dropped.
    for (uint8_t bits : reads) identifier = identifier << 2 | (bits & 0x03u);
    const std::string shown = "identifier " + HexDigits(identifier, 8);
    if (found) return {"found: " + shown, true};
    // Looks at whole bytes and has to come before the vendor test: sixteen reads of 0xff also give
    // identifier 0xffffffff, which would be described as a board with a foreign vendor byte.
    if (std::all_of(reads.begin(), reads.end(), [](uint8_t r) { return r == NOTHING_ANSWERS; }))
        return {"nothing answers at these ports (every read gives 0xff)", false};
    const uint32_t serial = identifier & NIMBLE16_SERIAL;
    // The vendor byte goes first, so the serial number is judged only on boards that carry the
    // maker's byte.
    if (identifier >> 24 != VENDOR_BYTE)
        return {shown + ": its vendor byte " + Byte(identifier >> 24) + " is not the maker's " + Byte(VENDOR_BYTE), true};
    if (serial == NIMBLE16_SERIAL) return {shown + ": serial number all ones, what an empty bus reads", true};
    if (serial == 0) return {shown + ": serial number 0", true};
    return {shown + ": not taken", true};
}

// The serial EEPROM's two-wire bus as the host drove and sampled it through the control register: starts,
// bits the host sent, and the data line sampled with the line released, once per clock pulse.
struct WireEvent {
    enum Kind { START, STOP, SENT, SAMPLED };
    Kind kind;
    // The data line's level at the event. For SENT it is the bit the host put out; for SAMPLED a
    // low level is an acknowledge or a 0 bit, depending on where in the transfer it falls.
    bool level;
};

struct Wire {
    std::vector<WireEvent> events;
    bool everHigh = false;  // some read of the control register found the data line high
};

// Compares each write to the control register with the line states of the write before it, so an
// event is a change of lines and not a single value. The replay starts with clock, data and drive
// low. Accesses to other registers are skipped.
Wire ReadWire(const std::vector<const PlatformCall*>& hw, uint32_t base) {
    Wire wire;
    std::vector<WireEvent>& events = wire.events;
    bool clock = false, drive = false, data = false, sampleDue = false;
    for (const PlatformCall* a : hw) {
        if (a->port != base + PNP_EEPROM_CONTROL) continue;
        if (a->kind == CallKind::WRITE_PORT) {
            const bool newClock = (a->value & EE_CLOCK) != 0, newDrive = (a->value & EE_DRIVE) != 0;
            const bool newData = (a->value & EE_DATA) != 0;
            // The data line moving while the clock is high: a start (falling) or a stop (rising). The rising
            // clock edge just before belongs to it, not to a bit.
            if (clock && newClock && drive && newDrive && data != newData) {
                // Takes back the bit recorded at the rising edge. With data high the host raises
                // the clock, which is logged as SENT 1; it then drops data while the clock is
                // still high, and the pair becomes one START. Leaving the bit in would shift every
                // bit of the following byte.
                if (!events.empty() && events.back().kind == WireEvent::SENT) events.pop_back();
                // Here data still holds the old level: it was high, so the line is falling and
                // this is a start; it was low, so this is a stop.
                events.push_back({data ? WireEvent::START : WireEvent::STOP, newData});
            }
            // A bit belongs to the rising clock edge. If the host drives the line, the bit is its
            // own; if not, the next read of the register during this pulse gives the EEPROM's
            // level.
            if (!clock && newClock) {
                if (newDrive) events.push_back({WireEvent::SENT, newData});
                else sampleDue = true;
            }
            // The pulse ended before anyone read the line, so it yields no sample.
            if (!newClock) sampleDue = false;
            // The old states are replaced only now, after all the comparisons above have used
            // them.
            clock = newClock;
            drive = newDrive;
            data = newData;
        } else if (a->kind == CallKind::READ_PORT && sampleDue && clock && !drive) {
            events.push_back({WireEvent::SAMPLED, (a->value & EE_DATA) != 0});
            // One sample per clock pulse: further reads while the clock stays high would otherwise
            // add extra bits to the byte.
            sampleDue = false;
        }
        // Looks at every read of the register, also those made while the host drives the line,
        // which give no sample. This is how ExplainIsaPnp recognises a line that stays low
        // whatever the host does.
        if (a->kind == CallKind::READ_PORT && (a->value & EE_DATA) != 0) wire.everHigh = true;
    }
    return wire;
}

struct EepromRead {
    std::string failure;  // "" when the byte was read
    std::string acknowledged;  // "device 0xa0, word 15 and device 0xa1 acknowledged after 1, 1 and 1 clocks"
    std::optional<uint8_t> word;
    std::optional<uint8_t> byte;
};

// A two-wire random read, as the wire shows it: the device address, the word address, the device address
// again in its read form, then the byte and the host's refusal to acknowledge it.
EepromRead ReadEeprom(const std::vector<WireEvent>& events) {
    // A single index moves through the events, and each inner loop takes the run of events that
    // belongs to it. Every failure returns at once, with the text for the step that broke off.
    EepromRead read;
    std::vector<std::string> names;
    std::vector<int> clocks;
    size_t i = 0;
    // Tells the two kinds of sent byte apart: the first byte after a start is a device address,
    // any other a word address. A repeated start sets it again, so the second device address is
    // recognised too.
    bool afterStart = false;
    while (i < events.size()) {
        if (events[i].kind == WireEvent::START) {
            afterStart = true;
            ++i;
            continue;
        }
        if (events[i].kind == WireEvent::STOP) {
            ++i;
            continue;
        }
        if (events[i].kind == WireEvent::SENT) {
            uint32_t byte = 0;
            int bits = 0;
            // The most significant bit comes first, and the loop stops at eight bits or at the
            // first event the host did not send, whichever comes earlier.
            for (; i < events.size() && events[i].kind == WireEvent::SENT && bits < EE_BITS; ++i, ++bits)
                byte = byte << 1 | (events[i].level ? 1u : 0u);
            const std::string name = afterStart ? "device address " + Byte(byte) : "word address " + std::to_string(byte);
            // Stored before the bit count is checked, so the field is filled even when the
            // transfer then breaks off. The failure text has to be looked at before the word is
            // relied on.
            if (!afterStart) read.word = static_cast<uint8_t>(byte);
            if (bits < EE_BITS) {
                read.failure = "the transfer of the " + name + " to the serial EEPROM broke off after " + Count(static_cast<size_t>(bits), "bit", "bits");
                return read;
            }
            // Counts the pulses up to and including the first low sample, which is the
            // acknowledge. Samples high, high, low give "acknowledged after 3 clocks".
            int waited = 0;
            bool ack = false;
            for (; i < events.size() && events[i].kind == WireEvent::SAMPLED; ++i) {
                ++waited;
                if (!events[i].level) {
                    ack = true;
                    ++i;
                    break;
                }
            }
            // Also covers the case with no sample at all, which reads as "within 0 clocks".
            if (!ack) {
                read.failure = "the serial EEPROM did not acknowledge the " + name + " within " + Count(static_cast<size_t>(waited), "clock", "clocks");
                return read;
            }
            names.push_back(afterStart ? "device " + Byte(byte) : "word " + std::to_string(byte));
            clocks.push_back(waited);
            // Bit 0 of a device address selects reading: 0xa0 announces a write and 0xa1 a read.
            // It has to be worked out before the next line clears afterStart, since a word address
            // may be odd as well.
            const bool readForm = afterStart && (byte & 1u) != 0;
            afterStart = false;
            // The read form of the device address: the EEPROM sends the byte next.
            if (readForm) {
                uint32_t value = 0;
                int got = 0;
                for (; i < events.size() && events[i].kind == WireEvent::SAMPLED && got < EE_BITS; ++i, ++got)
                    value = value << 1 | (events[i].level ? 1u : 0u);
                if (got < EE_BITS) {
                    read.failure = "the serial EEPROM's byte broke off after " + Count(static_cast<size_t>(got), "bit", "bits");
                    return read;
                }
                // After the eighth bit the line should come back high. A high sample in this run
                // means the EEPROM let go of it; only low samples, or none, count as a failed
                // read.
                int held = 0;
                bool released = false;
                for (; i < events.size() && events[i].kind == WireEvent::SAMPLED; ++i) {
                    ++held;
                    if (events[i].level) {
                        released = true;
                        ++i;
                        break;
                    }
                }
                // Set before the release check, so byte can hold a value together with a failure.
                // ExplainIsaPnp therefore looks at failure first.
                read.byte = static_cast<uint8_t>(value);
                if (!released) {
                    read.failure = "the serial EEPROM kept the data line low for " + Count(static_cast<size_t>(held), "clock", "clocks") +
                                   " after sending " + Byte(value) + ": the read failed";
                    return read;
                }
            }
            continue;
        }
        ++i;  // a sample outside a transfer
    }
    if (!read.byte) {
        read.failure = names.empty() ? "the serial EEPROM was not read" : "the serial EEPROM read ended before its byte";
        return read;
    }
    std::string list, counts;
    for (size_t n = 0; n < names.size(); ++n) {
        // No separator before the first name, " and " before the last and a comma between the
        // others. names and clocks have one entry each per acknowledged byte, so a single index
        // serves both lists.
        const std::string join = n == 0 ? "" : n + 1 == names.size() ? " and " : ", ";
        list += join + names[n];
        counts += join + std::to_string(clocks[n]);
    }
    read.acknowledged = list + " acknowledged after " + counts + (names.size() == 1 && clocks[0] == 1 ? " clock" : " clocks");
    return read;
}

Finding ExplainIsaPnp(const std::vector<const PlatformCall*>& hw, uint32_t base, bool found) {
    std::vector<uint8_t> signature;
    std::vector<const PlatformCall*> rest;
    std::optional<uint8_t> interrupt;
    for (size_t i = 1; i < hw.size(); ++i) {
        const PlatformCall& a = *hw[i];
        const uint32_t offset = a.port - base;
        // Reads at +8 belong to the signature only while nothing else has been accessed. From the
        // first other access on, every call goes to rest, whatever its offset.
        if (rest.empty() && a.kind == CallKind::READ_PORT && offset == PNP_SIGNATURE) {
            signature.push_back(static_cast<uint8_t>(a.value));
            continue;
        }
        rest.push_back(&a);
        if (a.kind == CallKind::READ_PORT && offset == PNP_DATA && a.result == 0) interrupt = static_cast<uint8_t>(a.value);
    }
    const PlatformCall& last = *hw.back();
    const uint32_t lastOffset = last.port - base;
    // A failure on these two registers is left to the EEPROM decoder, which can say how far the
    // transfer got. Failures on any other register are reported straight away.
    const bool eepromCall = lastOffset == PNP_EEPROM_CONTROL || lastOffset == PNP_PACING;
    if (last.result != 0 && !eepromCall) return {FailedWords(last, base), false};

    std::string shownSignature;
    for (uint8_t b : signature) shownSignature += (shownSignature.empty() ? "" : " ") + Byte(b);
    const bool touchedEeprom = std::any_of(rest.begin(), rest.end(), [&](const PlatformCall* a) {
        return a->port == base + PNP_EEPROM_CONTROL;
    });
    // The probe turns to the EEPROM once the signature is right, so a probe that never touched the
    // control register stopped at the signature.
    if (!touchedEeprom) {
        if (found) return {"found", true};
        if (std::all_of(signature.begin(), signature.end(), [](uint8_t b) { return b == NOTHING_ANSWERS; }))
            return {"nothing answers at these ports (+8 reads 0xff)", false};
        return {"no signature: +8 gives " + shownSignature + ", where the maker's ISA PnP board gives " +
                    Bytes2(PNP_SIGNATURE_BYTES[0], PNP_SIGNATURE_BYTES[1]),
                true};
    }
    const Wire wire = ReadWire(rest, base);
    const EepromRead eeprom = ReadEeprom(wire.events);
    const std::string word = eeprom.word ? "word " + std::to_string(*eeprom.word) : "the word read";
    if (found) {
        // The search's result stands even where the replay of the wire reads differently; the
        // difference is shown to the reader and not hidden.
        if (!eeprom.failure.empty()) return {"found, though the EEPROM read shows: " + eeprom.failure, true};
        std::string words = "found: +8 gives the signature (" + shownSignature + "), serial EEPROM " + word + " holds " +
                            Byte(eeprom.byte.value_or(0)) + " (" + eeprom.acknowledged + ")";
        // The first write to the index register names the interrupt register that was then read
        // through PNP_DATA. The part is added only when both the write and a successful read were
        // seen.
        const auto index = std::find_if(rest.begin(), rest.end(), [&](const PlatformCall* a) {
            return a->kind == CallKind::WRITE_PORT && a->port == base + PNP_INDEX;
        });
        if (index != rest.end() && interrupt) words += ", interrupt register " + Byte((*index)->value) + " holds " + Byte(*interrupt);
        return {words, true};
    }
    // Goes before the failure text, because a line stuck low looks like a prompt acknowledge:
    // every address seems accepted after 1 clock, the byte comes out as 0x00, and the failure
    // would merely say that the line was kept low at the end.
    if (!wire.everHigh)
        return {"signature " + shownSignature + ", but the serial EEPROM's data line never reads high, not even while the host "
                "drives it: it is stuck low",
                true};
    if (!eeprom.failure.empty()) return {"signature " + shownSignature + ", but " + eeprom.failure, true};
    // Reached only after a complete read, so a byte that differs from VENDOR_BYTE is what the
    // EEPROM really sent.
    if (eeprom.byte && *eeprom.byte != VENDOR_BYTE)
        return {"serial EEPROM " + word + " holds " + Byte(*eeprom.byte) + " where the maker's vendor byte " +
                    Byte(VENDOR_BYTE) + " is expected: another maker's board",
                true};
    return {"the probe ended after " + DescribeAccess(last, base), true};
}

// ---- the platform's resource records ----

struct Partial {
    uint8_t type;
    size_t at;  // offset of the descriptor in the value
};

std::vector<Partial> Partials(const Bytes& value) {
    std::vector<Partial> partials;
    if (value.size() < FULL_DESCRIPTOR_HEADER_SIZE) return partials;
    // The count comes from the value itself and is not relied on: the loop also stops at the first
    // descriptor that would run past the end of the value. A count of 10 in a value with room for
    // 3 yields 3 descriptors.
    const uint32_t count = Le32At(value, DESCRIPTOR_COUNT_AT);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = FULL_DESCRIPTOR_HEADER_SIZE + i * PARTIAL_DESCRIPTOR_SIZE;
        if (at + PARTIAL_DESCRIPTOR_SIZE > value.size()) break;
        partials.push_back({value[at], at});
    }
    return partials;
}

// The first device-specific descriptor's data, cut at the value's end.
bool DeviceData(const Bytes& value, Bytes* data, int32_t* statedSize) {
    // Returns false only when there is no device-specific descriptor. One that states a size of
    // zero or less still gives true with empty data, so callers can tell missing data from empty
    // data.
    for (const Partial& p : Partials(value)) {
        if (p.type != registry_layout::RESOURCE_DEVICE_SPECIFIC) continue;
        *statedSize = static_cast<int32_t>(Le32At(value, p.at + 4));
        const size_t from = p.at + PARTIAL_DESCRIPTOR_SIZE;
        // The stated size is signed and may exceed what is there: 100 bytes stated with 60 left
        // gives 60. The sign is tested before the cast, since a negative number would turn into a
        // huge size.
        const size_t size = *statedSize > 0 ? std::min(static_cast<size_t>(*statedSize), value.size() - from) : 0;
        data->assign(value.begin() + static_cast<std::ptrdiff_t>(from), value.begin() + static_cast<std::ptrdiff_t>(from + size));
        return true;
    }
    return false;
}

struct SlotRecord {
    uint32_t slot;
    bool empty;
    uint32_t identifier;
};

struct SlotRecords {
    std::vector<SlotRecord> slots;
    std::string end;
    // Returns null past the last record, which is how TellSlotRecords knows where to stop. The
    // pointer leads into slots and is good only while that vector is unchanged.
    const SlotRecord* Slot(uint32_t slot) const {
        for (const SlotRecord& r : slots)
            if (r.slot == slot) return &r;
        return nullptr;
    }
};

// The records lie back to back with varying lengths, so a slot's number is known only by walking
// from slot 0. One record that is cut short therefore ends the list: nothing after it could be
// located. The slots before it are kept.
SlotRecords ReadEisaRecords(const Bytes& value, const std::string& bus) {
    SlotRecords records;
    Bytes data;
    int32_t stated = 0;
    if (!DeviceData(value, &data, &stated)) {
        records.end = "the data of " + bus + " hold no device-specific descriptor, so no slot records";
        return records;
    }
    size_t at = 0, left = stated > 0 ? data.size() : 0;
    uint32_t slot = 0;
    while (left > 0) {
        // A whole header has to be left before the fields below are read from it.
        if (left < EISA_SLOT_HEADER_SIZE) {
            records.end = "the slot records of " + bus + " end after " + std::to_string(at) + " bytes: slot " +
                          std::to_string(slot) + "'s record is cut short (" + std::to_string(left) + " bytes left)";
            return records;
        }
        const bool empty = data[at] == registry_layout::EISA_EMPTY_SLOT;
        // Byte 6 of the header gives the number of function blocks: a slot with 2 of them takes
        // the header plus twice EISA_FUNCTION_SIZE. An empty slot is the header alone, so its byte
        // 6 is not used.
        const size_t length = empty ? EISA_SLOT_HEADER_SIZE : EISA_SLOT_HEADER_SIZE + EISA_FUNCTION_SIZE * data[at + 6];
        if (length > left) {
            records.end = "the slot records of " + bus + " end after " + std::to_string(at) + " bytes: slot " +
                          std::to_string(slot) + "'s record needs " + std::to_string(length) + " bytes where " +
                          std::to_string(left) + " are left";
            return records;
        }
        records.slots.push_back({slot, empty, Le32At(data, at + 8) & EISA_ID_BITS});
        at += length;
        left -= length;
        ++slot;
    }
    // slot is one past the last record here: after three records it is 3 and the text says slot 2.
    // The test for 0 keeps an empty list from wrapping around to a huge number.
    records.end = "the slot records of " + bus + " end after slot " + std::to_string(slot == 0 ? 0 : slot - 1) + " (" +
                  std::to_string(at) + " bytes)";
    return records;
}

SlotRecords ReadMcaRecords(const Bytes& value, const std::string& bus) {
    SlotRecords records;
    Bytes data;
    int32_t stated = 0;
    if (!DeviceData(value, &data, &stated)) {
        records.end = "the data of " + bus + " hold no device-specific descriptor, so no POS records";
        return records;
    }
    // These records have a fixed size, so the division gives their number and drops an incomplete
    // one at the end. Record 0 is slot 1: with 8 whole records the list ends at slot 8.
    const size_t count = stated > 0 ? data.size() / MCA_POS_RECORD_SIZE : 0;
    for (size_t i = 0; i < count; ++i)
        records.slots.push_back({static_cast<uint32_t>(i + 1), Le16At(data, i * MCA_POS_RECORD_SIZE) == MCA_EMPTY_SLOT_ID,
                                 Le16At(data, i * MCA_POS_RECORD_SIZE)});
    records.end = "the POS records of " + bus + " end after slot " + std::to_string(count) + " (" +
                  std::to_string(data.size()) + " bytes)";
    return records;
}

// GetBusData as the calls show it: the bus family key, its subkeys in turn and their Configuration Data.
struct BusDataRead {
    bool found = false;
    Bytes data;
    std::vector<std::string> words;
};

// Follows the search for one bus through the calls: open the family key, enumerate its subkeys,
// read each one's data and compare the bus recorded there. A failure on the way adds the sentence
// for it and returns. For a match, the data are kept for the slot record decoders.
BusDataRead ReadBusData(const Stretch& s, const std::string& family, const BUS_ID& bus, bool searchFound) {
    BusDataRead read;
    const std::string familyKey = SYSTEM_DESCRIPTION + family;
    bool opened = false;
    std::string subkey;
    std::vector<std::string> passed;
    for (size_t i = s.begin; i < s.end; ++i) {
        const PlatformCall& c = s[i];
        if (c.kind == CallKind::REG_OPEN && SameNameIgnoringCase(c.key, familyKey)) {
            if (c.result != REG_SUCCESS) {
                read.words.push_back("the hardware description has no " + family + " key (" + ShowResult(c.result) +
                                     "): it records no " + BusName(bus));
                return read;
            }
            opened = true;
        } else if (c.kind == CallKind::REG_ENUM && SameNameIgnoringCase(c.key, familyKey)) {
            if (c.result != REG_SUCCESS) {
                std::string seen = passed.empty() ? "" : " (" + [&] {
                    std::string list;
                    for (const std::string& p : passed) list += (list.empty() ? "" : "; ") + p;
                    return list;
                }() + ")";
                read.words.push_back("no subkey of " + family + " records " + BusLabel(bus) + seen);
                return read;
            }
            // Remembered because a query is recognised by its value name alone; the subkey it
            // belongs to is the one enumerated last.
            subkey = c.name;
        } else if (c.kind == CallKind::REG_QUERY && SameNameIgnoringCase(c.name, CONFIGURATION_DATA)) {
            const std::string name = family + "\\" + subkey;
            if (c.result != REG_SUCCESS) {
                read.words.push_back(name + " has no Configuration Data that fits " + std::to_string(BUS_DATA_BLOCK_SIZE) +
                                     " bytes (" + ShowResult(c.result) + "): the search ends there, before any later subkey");
                return read;
            }
            // The first two 32-bit fields of the value give the interface type and the number of
            // the bus it describes. Both must agree: a subkey for bus 0 does not serve a search on
            // bus 1 of the same type.
            const BUS_ID recorded{Le32At(c.data, 0), Le32At(c.data, 4)};
            if (recorded.interfaceType == bus.interfaceType && recorded.number == bus.number) {
                read.found = true;
                read.data = c.data;
                read.words.push_back("the hardware description's " + name + " records " + BusLabel(bus) + " (" +
                                     std::to_string(c.data.size()) + " bytes)");
            } else {
                passed.push_back(name + " records " + BusLabel(recorded));
            }
        }
    }
    if (!opened) read.words.push_back("the bus data was not read");
    else if (!read.found && searchFound) read.words.push_back("the bus data read did not show its bus");
    // Added last so that the decisive sentence stays at the front, where TellSlotRecords picks it
    // as the end of the story. The branch for a failed enumeration has already worked these into
    // its own sentence and returned.
    for (const std::string& p : passed) read.words.push_back("passed over: " + p + ", not this bus");
    return read;
}

// ---- the stories ----

// A network card as every check that read it saw it.
struct CardTally {
    // One entry per card name, merged over all the checks of all searches. A card can fill several
    // lists at once, for example recording a location for one kind of check and lacking it for the
    // other; Tell picks which of them makes the sentence.
    std::string manufacturer;
    std::string service;
    std::string ignored;               // why every check goes past it
    std::vector<std::string> missing;  // location values absent for one kind of check
    std::vector<std::string> records;  // the locations it records
    std::vector<std::string> owns;     // the places searches passed over for it
};

void AddOnce(std::vector<std::string>& list, const std::string& item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

std::string Join(const std::vector<std::string>& items, const std::string& separator) {
    std::string joined;
    for (const std::string& item : items) joined += (joined.empty() ? "" : separator) + item;
    return joined;
}

// These two families judge slots from records in the registry, and TellSearch starts them at slot
// 1 instead of 0.
bool ReadsSlotRecords(ProbeKind probe) { return probe == ProbeKind::EISA_SLOT_RECORDS || probe == ProbeKind::MCA_POS_RECORDS; }

class Teller {
public:
    // Keeps references to both arguments, so they must live as long as the Teller. The tallies
    // build up while it runs, which makes it good for one Tell.
    Teller(const Detection& detection, const std::vector<PlatformCall>& made) : d(detection), calls(made) {}

    Explanation Tell() {
        Explanation e;
        for (searchIndex = 0; searchIndex < d.searches.size(); ++searchIndex)
            e.searches.push_back(TellSearch(d.searches[searchIndex]));
        // Has to wait until every search is told: a board seen by the first search may be one that
        // only the last search names.
        CrossReference(e);
        for (const auto& [name, card] : cards) {
            CardStory story{name, card.manufacturer, card.service, ""};
            // The order sets what is said of a card with several entries: a reason that holds for
            // every check comes first, then the places it owns, then the locations it records, and
            // missing values only when nothing else is known.
            if (!card.ignored.empty()) story.what = "ignored by every search: " + card.ignored;
            else if (!card.owns.empty()) story.what = "owns " + Join(card.owns, ", ") + ": the searches pass over it";
            else if (!card.records.empty()) story.what = "records " + Join(card.records, "; ") + ", a place no search passed over for it";
            else story.what = "ignored by every search: " + Join(card.missing, "; ");
            e.cards.push_back(story);
        }
        for (const FoundAdapter& a : d.adapters) {
            if (!a.sameCardAs) continue;
            const FoundAdapter& first = d.adapters[*a.sameCardAs];
            e.notes.push_back("the " + a.optionName + " at " + Port(a.Location().value_or(0)) + " found on " + BusLabel(first.bus) +
                              " and on " + BusLabel(a.bus) +
                              " is one card: a PC Card's socket belongs to no bus, so every ISA and EISA search finds it");
        }
        return e;
    }

private:
    // A place where a board answered that this type did not take; the search that takes it names it.
    struct Board {
        BUS_ID bus;
        bool byPort;
        uint32_t location;
        // Indexes into the explanation's searches and into that search's places. They stay right
        // because both lists are only ever appended to before CrossReference uses them.
        size_t search;
        size_t place;
    };

    SearchStory TellSearch(const Search& s) {
        SearchStory story;
        story.typeNumber = s.typeNumber;
        story.bus = s.bus;
        const CatalogueType* type = d.catalogue.Type(s.typeNumber);
        story.optionName = type ? type->optionName : "";
        const ProbeKind probe = ProbeOf(story.optionName);
        const uint32_t firstPlace = ReadsSlotRecords(probe) ? 1 : 0;
        // Lives across the steps of a search, since a continued search takes up where the last
        // step stopped. A step marked first sets it back to the start.
        uint32_t next = firstPlace;  // where the next step starts: an index into the I/O bases, or a slot
        for (const SearchStep& step : s.steps) {
            const Stretch all{&calls, step.calls.begin, step.calls.end};
            story.calls.Add(all.Counts());
            // Both parts are needed: a step can succeed without having found an adapter, and then
            // its confidence is not 100.
            const bool found = step.result == NO_ERROR_RESULT && step.confidence == 100;
            if (found) ++story.found;
            if (step.first) next = firstPlace;
            if (all.begin == all.end) {
                if (step.first && step.result == NO_ERROR_RESULT && !found)
                    story.end = "the search made no platform call: the type does not serve the " + BusName(s.bus);
                continue;
            }
            const std::optional<uint32_t> foundAt =
                found && step.adapter ? d.adapters[*step.adapter].Location() : std::optional<uint32_t>();
            switch (probe) {
                case ProbeKind::EISA_SLOT_RECORDS:
                case ProbeKind::MCA_POS_RECORDS:
                    TellSlotRecords(story, step, all, probe == ProbeKind::EISA_SLOT_RECORDS, found, foundAt, next);
                    break;
                case ProbeKind::PCI_HEADER:
                    TellPci(story, all, found, next);
                    break;
                case ProbeKind::UNKNOWN:
                    story.notes.push_back("ncdetect has no words for this type's places: " + ShowCalls(all.Counts()));
                    break;
                default:
                    TellPorts(story, all, probe, found, type, next);
                    break;
            }
            // A step ends on the place where it found its adapter, so the place added last is the
            // one to link.
            if (found && !story.places.empty()) story.places.back().adapter = step.adapter;
        }
        // The reason the search itself was stopped goes first; an end already worked out from the
        // calls follows after a semicolon.
        if (!s.stopped.empty()) story.end = s.stopped + (story.end.empty() ? "" : "; " + story.end);
        return story;
    }

    // Merges one reading of a card into its tally. Manufacturer and service are replaced by any
    // later reading that got them, while the reason for ignoring the card is the first one seen.
    // AddOnce keeps repeated checks from listing the same location again.
    void Tally(const CardReading& reading, bool bySlot) {
        CardTally& card = cards[reading.name];
        const CardFacts facts = ReadCard(reading);
        if (!facts.manufacturer.empty()) card.manufacturer = facts.manufacturer;
        if (!facts.service.empty()) card.service = facts.service;
        switch (facts.stop) {
            case CardFacts::NOT_THE_MAKERS:
                if (card.ignored.empty()) card.ignored = facts.why;
                break;
            case CardFacts::NO_LOCATION:
                AddOnce(card.missing, facts.why + (bySlot ? " (asked by slot)" : " (asked by I/O location)"));
                break;
            case CardFacts::COMPARED:
                AddOnce(card.records, ShowLocation(facts.locationName, facts.location) + " on bus " + std::to_string(facts.bus));
                break;
        }
    }

    // The installed check of a place: "" when no driver owns it, else the words for passing it over.
    std::string TellCheck(const InstalledCheck& check, bool bySlot, const BUS_ID& bus, uint32_t place) {
        // Every card read is tallied, also those passed on the way to the owner, so the card
        // stories cover cards that own nothing.
        for (const CardReading& reading : check.cards) Tally(reading, bySlot);
        if (!check.matched) return "";
        AddOnce(cards[check.cards.back().name].owns, PlaceName(!bySlot, place) + " on " + BusLabel(bus));
        return OwnerWords(check);
    }

    PlaceStory Place(bool byPort, uint32_t location, const Stretch& stretch) {
        PlaceStory place;
        place.place = PlaceName(byPort, location);
        place.location = location;
        place.calls = stretch.Counts();
        return place;
    }

    void MarkBoard(const SearchStory& story, bool byPort, uint32_t location) {
        // Uses the current number of places as the index of the place about to be added, so it
        // must be called before that place is pushed. Called afterwards, it would point one too
        // far.
        boards.push_back({story.bus, byPort, location, searchIndex, story.places.size()});
    }

    // Walks the places of a step along the type's list of bases. The base is needed even where the
    // check found an owner and no port was touched, so the position in the list is carried along
    // and corrected whenever a port check names its port.
    void TellPorts(SearchStory& story, const Stretch& all, ProbeKind probe, bool found, const CatalogueType* type,
                   uint32_t& next) {
        const ParameterRange* bases = type ? type->Parameter("IOLOCATION") : nullptr;
        const std::vector<uint32_t> list = bases ? bases->values : std::vector<uint32_t>();
        const std::vector<Stretch> places = Places(all, PlaceStarts(all));
        for (size_t i = 0; i < places.size(); ++i) {
            const Stretch& p = places[i];
            const InstalledCheck check = ReadInstalledCheck(p);
            const Stretch test{&calls, check.end, p.end};
            const std::vector<const PlatformCall*> hw = test.Hardware();
            // The port check names the base; a place it did not reach is the next of the list.
            if (!hw.empty() && hw[0]->kind == CallKind::CHECK_PORTS) {
                const auto at = std::find(list.begin(), list.end(), hw[0]->port);
                if (at != list.end()) next = static_cast<uint32_t>(at - list.begin());
            }
            // Uses the list while it lasts. Past its end, or without a list, the port of the first
            // hardware call serves as the base, and 0 if there is none.
            const uint32_t base = next < list.size() ? list[next] : (hw.empty() ? 0 : hw[0]->port);
            ++next;
            PlaceStory place = Place(true, base, p);
            const std::string owner = TellCheck(check, false, story.bus, base);
            if (!owner.empty()) {
                place.outcome = PlaceOutcome::PASSED_OVER;
                place.why = owner;
                story.places.push_back(place);
                continue;
            }
            // A search returns as soon as it finds an adapter, so in a step that found one only
            // the last place can be the place.
            const bool here = found && i + 1 == places.size();
            // The PC Card is decided first because its test reads the registry and has no port
            // check. For the others the tests for a missing and for a failed port check have to
            // come before the family decoders, which skip hw[0] and take the ports as granted.
            Finding finding;
            if (probe == ProbeKind::PC_CARD_RESOURCES) finding = ExplainPcCard(test, base, here);
            else if (hw.empty() || hw[0]->kind != CallKind::CHECK_PORTS) finding = {"no port call made here", false};
            else if (const std::string busy = PortCheckWords(*hw[0]); !busy.empty()) finding = {busy, false};
            else if (probe == ProbeKind::ISA_FAMILY) finding = ExplainIsaFamily(hw, base, here);
            else if (probe == ProbeKind::NIMBLE16) finding = ExplainNimble16(hw, base, here);
            else finding = ExplainIsaPnp(hw, base, here);
            place.outcome = here ? PlaceOutcome::FOUND : PlaceOutcome::NOT_TAKEN;
            place.why = finding.why;
            if (!here && finding.board) MarkBoard(story, true, base);
            story.places.push_back(place);
        }
        if (!found)
            story.end = list.empty() ? "no more bases"
                                     : "no more bases: the type's " + Count(list.size(), "base", "bases") + " end at " + Port(list.back());
    }

    // Reads the result from one registry key: whether it opened, whether the query succeeded, and
    // the port and interrupt in the value's descriptors. None of its findings sets board except
    // the found one, since a recorded PC Card is no board for another type to claim.
    Finding ExplainPcCard(const Stretch& test, uint32_t base, bool found) {
        std::optional<uint32_t> openResult, queryResult;
        Bytes value;
        for (size_t i = test.begin; i < test.end; ++i) {
            const PlatformCall& c = test[i];
            if (c.kind == CallKind::REG_OPEN && SameNameIgnoringCase(c.key, PCCARD_KEY)) openResult = c.result;
            if (c.kind == CallKind::REG_QUERY && SameNameIgnoringCase(c.key, PCCARD_KEY)) {
                queryResult = c.result;
                value = c.data;
            }
        }
        if (!openResult) return {"the PC Card record was not read", false};
        if (*openResult != REG_SUCCESS)
            return {"no PC Card is recorded: the hardware description has no PCMCIA PCCARDs key (" + ShowResult(*openResult) + ")",
                    false};
        if (!queryResult || *queryResult != REG_SUCCESS)
            return {"the PC Card support recorded nothing for the driver service didozode (" +
                        ShowResult(queryResult.value_or(REG_FILE_NOT_FOUND)) + ")",
                    false};
        // Both start as not recorded and are filled from descriptors of their type; if a type
        // occurs more than once, the last one counts. The port stands 4 bytes into its descriptor
        // and the interrupt 8 bytes into its own.
        uint32_t port = NOT_RECORDED, interrupt = NOT_RECORDED;
        for (const Partial& p : Partials(value)) {
            if (p.type == registry_layout::RESOURCE_PORT) port = Le32At(value, p.at + 4);
            if (p.type == registry_layout::RESOURCE_INTERRUPT) interrupt = Le32At(value, p.at + 8);
        }
        const std::string irq = interrupt == NOT_RECORDED ? "no interrupt" : "interrupt " + std::to_string(interrupt);
        if (found) return {"found: the PC Card support recorded port " + Port(port) + " and " + irq, true};
        if (port == NOT_RECORDED) return {"the PC Card record holds no port (" + irq + ")", false};
        if (port != base) return {"the PC Card is recorded at port " + Port(port) + ", not here", false};
        return {"the PC Card is recorded here, but the search went on", false};
    }

    void TellPci(SearchStory& story, const Stretch& all, bool found, uint32_t& next) {
        const std::vector<Stretch> places = Places(all, PlaceStarts(all));
        for (size_t i = 0; i < places.size(); ++i) {
            const Stretch& p = places[i];
            const InstalledCheck check = ReadInstalledCheck(p);
            const PlatformCall* read = nullptr;
            std::optional<uint32_t> module, entry;
            for (size_t k = check.end; k < p.end; ++k) {
                const PlatformCall& c = calls[k];
                if (c.kind == CallKind::READ_PCI) read = &c;
                if (c.kind == CallKind::FIND_MODULE) module = c.result;
                if (c.kind == CallKind::FIND_PROC) entry = c.result;
            }
            // For a PCI read the port field of the call holds the slot number. It corrects the
            // running count, which alone numbers the slots that were passed over without a read.
            if (read != nullptr) next = read->port;
            const uint32_t slot = next++;
            PlaceStory place = Place(false, slot, p);
            const std::string owner = TellCheck(check, true, story.bus, slot);
            const bool here = found && i + 1 == places.size();
            // An owner decides before anything else, since a place passed over was never tested.
            place.outcome = !owner.empty() ? PlaceOutcome::PASSED_OVER : here ? PlaceOutcome::FOUND : PlaceOutcome::NOT_TAKEN;
            if (!owner.empty()) {
                place.why = owner;
            } else if (module && *module != 0) {
                place.why = "the detection library netdtect.dll is not loaded: the slot is not read";
            } else if (entry && *entry != 0) {
                place.why = "netdtect.dll has no DetectReadPciSlotInformation: the slot is not read";
            } else if (read == nullptr) {
                place.why = "the slot was not read";
            } else if (read->result != 0) {
                place.why = "the PCI read failed (" + ShowResult(read->result) + ")";
            } else if (read->data.size() < 4) {
                place.why = here ? "found" : "a board this type does not take (its header was read, but not seen here)";
            } else {
                // The first four bytes of the header: vendor in bytes 0 and 1, device in bytes 2
                // and 3, low byte first. The branch before has made sure that they are there.
                const uint32_t vendor = Le16At(read->data, 0), device = Le16At(read->data, 2);
                const std::string ids = "vendor " + Port(vendor) + ", device " + Port(device);
                if (here) {
                    place.why = "found: " + ids;
                } else if (vendor == NO_PCI_DEVICE) {
                    // An empty slot is not marked as a board, while any other vendor number is,
                    // the maker's own included: another of its types may take that device.
                    place.why = "no device (vendor 0xffff)";
                } else {
                    place.why = vendor == MAKER_PCI_VENDOR ? "the maker's vendor number with device " + Port(device) +
                                                                 ", which this type does not take"
                                                           : "another maker's board (" + ids + ")";
                    MarkBoard(story, false, slot);
                }
            }
            story.places.push_back(place);
        }
        if (!found) story.end = "no more slots: slot " + std::to_string(PCI_LAST_SLOT) + " is the last PCI slot";
    }

    void TellSlotRecords(SearchStory& story, const SearchStep& step, const Stretch& all, bool eisa, bool found,
                         std::optional<uint32_t> foundAt, uint32_t& next) {
        const std::vector<size_t> starts = PlaceStarts(all);
        // The calls before the first installed-driver check are the read of the bus data. With no
        // check at all, that is the whole step.
        const Stretch head{&calls, all.begin, starts.empty() ? all.end : starts.front()};
        const BusDataRead bus = ReadBusData(head, eisa ? "EisaAdapter" : "MultifunctionAdapter", story.bus,
                                            step.result == NO_ERROR_RESULT);
        // Only the first step that has something to say fills the notes; a continued search reads
        // the same bus data again and would repeat them.
        if (story.notes.empty() && !bus.words.empty()) {
            story.notes = bus.words;
            story.notes.front() += "   [" + ShowCalls(head.Counts()) + "]";
        }
        if (!bus.found) {
            if (story.end.empty()) story.end = bus.words.empty() ? "the bus data was not found" : bus.words.front();
            return;
        }
        const SlotRecords records = eisa ? ReadEisaRecords(bus.data, BusLabel(story.bus)) : ReadMcaRecords(bus.data, BusLabel(story.bus));
        // A check follows each slot whose record names this type: it passes the slot over, or the slot is found.
        std::map<uint32_t, Stretch> passedOver;
        std::optional<Stretch> foundCheck;
        for (const Stretch& p : Places(all, starts)) {
            const InstalledCheck check = ReadInstalledCheck(p);
            // Few slots have calls of their own, so a check is tied to its slot through the
            // location its owning card records. A check without a match belongs to the slot that
            // was found.
            if (check.matched) passedOver.emplace(ReadCard(check.cards.back()).location, p);
            else foundCheck = p;
        }
        // Has no upper limit of its own: it ends where the records end or at the slot that was
        // found. In both cases next is left where a continued search goes on.
        for (uint32_t slot = next;; ++slot) {
            const SlotRecord* record = records.Slot(slot);
            if (record == nullptr) {
                if (!found) story.end = records.end;
                next = slot;
                break;
            }
            const auto passed = passedOver.find(slot);
            const bool here = found && foundAt == slot;
            // An empty stretch, so that a slot judged from its record alone shows no calls.
            const Stretch none{&calls, 0, 0};
            PlaceStory place = Place(false, slot, here && foundCheck ? *foundCheck : passed != passedOver.end() ? passed->second : none);
            const std::string id = (eisa ? "identifier " : "adapter identifier ") +
                                   (eisa ? HexDigits(record->identifier, 6) : HexDigits(record->identifier, 4));
            if (here) {
                place.outcome = PlaceOutcome::FOUND;
                place.why = "found: " + id;
                if (foundCheck)
                    for (const CardReading& reading : ReadInstalledCheck(*foundCheck).cards) Tally(reading, true);
            } else if (passed != passedOver.end()) {
                place.outcome = PlaceOutcome::PASSED_OVER;
                place.why = TellCheck(ReadInstalledCheck(passed->second), true, story.bus, slot);
            } else {
                place.outcome = PlaceOutcome::NOT_TAKEN;
                if (record->empty) {
                    place.why = eisa ? "empty slot" : "no adapter (identifier 0xffff)";
                } else {
                    place.why = "another maker's board (" + id + ")";
                    MarkBoard(story, false, slot);
                }
            }
            story.places.push_back(place);
            if (here) {
                next = slot + 1;
                break;
            }
        }
    }

    // Names the board at a place another type's search found or passed over.
    void CrossReference(Explanation& e) {
        // Has to agree letter for letter with the start of the sentences written in TellPci and
        // TellSlotRecords. If the wording changes there and not here, the sentence is no longer
        // softened when the board turns out to be another type of the same maker.
        const std::string guess = "another maker's board (";
        for (const Board& b : boards) {
            PlaceStory& place = e.searches[b.search].places[b.place];
            const int32_t ownType = e.searches[b.search].typeNumber;
            bool named = false;
            for (const SearchStory& other : e.searches) {
                if (named) break;
                // Only a different type on the very same bus can name the board: slot 3 of one bus
                // says nothing about slot 3 of another.
                if (other.typeNumber == ownType || other.bus.interfaceType != b.bus.interfaceType || other.bus.number != b.bus.number)
                    continue;
                const CatalogueType* type = d.catalogue.Type(other.typeNumber);
                // Ports and slots share the location field, so both types must count the same way;
                // otherwise slot 5 could be taken for port 5.
                if (type == nullptr || type->ByPort() != b.byPort) continue;
                for (const PlaceStory& p : other.places) {
                    if (p.location != b.location || p.outcome == PlaceOutcome::NOT_TAKEN) continue;
                    // Another type of the maker takes it: not another maker's board after all.
                    if (place.why.rfind(guess, 0) == 0) place.why = "a board (" + place.why.substr(guess.size());
                    // "another maker's board (identifier 0x123456)" has by now become "a board
                    // (identifier 0x123456)", and this adds which type it is. The first search
                    // that took or passed over the place names it, and the loops then stop.
                    place.why += "; it is the " + type->optionName + " (" + type->description + "), which its own search " +
                                 (p.outcome == PlaceOutcome::FOUND ? "finds" : "passes over");
                    named = true;
                    break;
                }
            }
        }
    }

    const Detection& d;
    const std::vector<PlatformCall>& calls;
    std::map<std::string, CardTally> cards;
    std::vector<Board> boards;
    size_t searchIndex = 0;
};

// ---- the verification ----

// The calls of IsMultiprocessor, which every check and query makes besides its test.
bool CountsProcessors(const PlatformCall& c) { return IsRegistryCall(c.kind) && StartsWithIgnoringCase(c.key, PROCESSORS); }

std::string DescribeData(const Bytes& data) {
    if (data.empty()) return "";
    // Text must end in a zero byte and be printable up to there; a zero in the middle makes it
    // hex. The test for empty data above comes first because back() needs an element.
    const bool text = data.back() == 0 && std::all_of(data.begin(), data.end() - 1, [](uint8_t b) { return b >= 0x20 && b < 0x7F; });
    if (text) return Quoted(ValueText(data)) + " and its terminator";
    std::string hex;
    // At most 16 bytes are shown as hex, and " ..." marks that more follow.
    const size_t shown = std::min<size_t>(data.size(), 16);
    for (size_t i = 0; i < shown; ++i) hex += (i ? " " : "") + Byte(data[i]);
    if (shown < data.size()) hex += " ...";
    return hex;
}

}  // namespace

const char* OutcomeName(PlaceOutcome outcome) {
    switch (outcome) {
        case PlaceOutcome::FOUND: return "found";
        case PlaceOutcome::PASSED_OVER: return "passed over";
        case PlaceOutcome::NOT_TAKEN: break;
    }
    return "not taken";
}

bool IsRegistryCall(CallKind kind) {
    return kind == CallKind::REG_OPEN || kind == CallKind::REG_ENUM || kind == CallKind::REG_QUERY || kind == CallKind::REG_CLOSE;
}

bool IsPortAccess(CallKind kind) { return kind == CallKind::READ_PORT || kind == CallKind::WRITE_PORT; }

// The fields of a call change their meaning with its kind: index is the number of the subkey for
// an enumeration and the buffer's room for a query, while port is the slot and value the starting
// offset for a PCI read. Code that reads them has to look at kind first.
std::string DescribeCall(const PlatformCall& c) {
    const std::string result = ShowResult(c.result);
    const std::string bus = InterfaceTypeName(c.interfaceType) + std::string(" ") + std::to_string(c.bus);
    switch (c.kind) {
        case CallKind::REG_OPEN: return "registry open " + Quoted(c.key) + ": " + result;
        case CallKind::REG_ENUM:
            return "registry enum " + Quoted(c.key) + " #" + std::to_string(c.index) + ": " + result +
                   (c.result == 0 ? " " + Quoted(c.name) : "");
        case CallKind::REG_QUERY:
            return "registry query " + Quoted(c.key) + " " + Quoted(c.name) + " (room " + std::to_string(c.index) + "): " + result +
                   (c.result == 0 ? ", " + Count(c.size, "byte", "bytes") + (c.data.empty() ? "" : ": " + DescribeData(c.data))
                    : c.result == REG_MORE_DATA ? ", " + std::to_string(c.size) + " needed"
                                                : "");
        case CallKind::REG_CLOSE: return "registry close " + Quoted(c.key) + ": " + result;
        case CallKind::FIND_MODULE: return "find module " + Quoted(c.name) + ": " + (c.result == 0 ? "found" : "not found");
        case CallKind::FIND_PROC: return "find entry " + Quoted(c.name) + ": " + (c.result == 0 ? "found" : "not found");
        case CallKind::CHECK_PORTS:
            return "check ports " + bus + " " + Port(c.port) + "-" + Port(c.port + c.length - 1) + ": " + result;
        case CallKind::READ_PORT:
            return "read port " + bus + " " + Port(c.port) + ": " + (c.result == 0 ? Byte(c.value) : "failed, " + result);
        case CallKind::WRITE_PORT:
            return "write port " + bus + " " + Port(c.port) + " " + Byte(c.value) + (c.result == 0 ? "" : ": failed, " + result);
        case CallKind::READ_PCI:
            return "read PCI bus " + std::to_string(c.bus) + " slot " + std::to_string(c.port) + ", " + std::to_string(c.length) +
                   " bytes from " + std::to_string(c.value) + ": " +
                   (c.result != 0 ? "failed, " + result
                    : c.data.size() >= 4 ? "vendor " + Port(Le16At(c.data, 0)) + ", device " + Port(Le16At(c.data, 2))
                                         : result);
    }
    return "call";
}

void CallCounts::Add(const PlatformCall& call) {
    switch (call.kind) {
        case CallKind::REG_OPEN:
        case CallKind::REG_ENUM:
        case CallKind::REG_QUERY:
        case CallKind::REG_CLOSE: ++registry; break;
        case CallKind::FIND_MODULE:
        case CallKind::FIND_PROC: ++lookups; break;
        case CallKind::CHECK_PORTS: ++portChecks; break;
        case CallKind::READ_PORT:
        case CallKind::WRITE_PORT: ++portAccesses; break;
        case CallKind::READ_PCI: ++pciReads; break;
    }
}

void CallCounts::Add(const CallCounts& o) {
    registry += o.registry;
    lookups += o.lookups;
    portChecks += o.portChecks;
    portAccesses += o.portAccesses;
    pciReads += o.pciReads;
}

bool CallCounts::Empty() const { return registry + lookups + portChecks + portAccesses + pciReads == 0; }

// Registry calls and look-ups form one group and hardware calls the other, with a semicolon
// between them when both are present, as in "3 registry calls, 1 look-up; 1 port check". Counts of
// zero are left out, and time is given for port accesses only.
std::string ShowCalls(const CallCounts& c) {
    if (c.Empty()) return "no calls";
    std::vector<std::string> registry, hardware;
    if (c.registry) registry.push_back(Count(static_cast<size_t>(c.registry), "registry call", "registry calls"));
    if (c.lookups) registry.push_back(Count(static_cast<size_t>(c.lookups), "look-up", "look-ups"));
    if (c.portChecks) hardware.push_back(Count(static_cast<size_t>(c.portChecks), "port check", "port checks"));
    if (c.portAccesses)
        hardware.push_back(Count(static_cast<size_t>(c.portAccesses), "port access", "port accesses") + ": " +
                           Duration(c.portAccesses * MICROSECONDS_PER_PORT_ACCESS));
    if (c.pciReads) hardware.push_back(Count(static_cast<size_t>(c.pciReads), "PCI read", "PCI reads"));
    const std::string first = Join(registry, ", "), second = Join(hardware, ", ");
    return first.empty() ? second : second.empty() ? first : first + "; " + second;
}

Json CallsJson(const CallCounts& c) {
    return Json{{"registry", c.registry},
                {"lookups", c.lookups},
                {"portChecks", c.portChecks},
                {"portAccesses", c.portAccesses},
                {"pciReads", c.pciReads},
                {"microseconds", c.portAccesses * MICROSECONDS_PER_PORT_ACCESS}};
}

Explanation Explain(const Detection& detection, const std::vector<PlatformCall>& calls) {
    return Teller(detection, calls).Tell();
}

void PrintExplanationText(std::ostream& out, const Explanation& e) {
    out << "\nWhy: every search, each place it examined in order, and the platform calls made there ("
        << MICROSECONDS_PER_PORT_ACCESS << " µs per port access on real hardware)\n";
    if (!e.unseen.empty()) out << "  not every call could be seen: " << e.unseen << "\n";
    for (const SearchStory& s : e.searches) {
        const std::string head = std::to_string(s.typeNumber) + " " + s.optionName + " on " + BusLabel(s.bus) + ": ";
        // A search with no places, notes or calls is told on one line, since the fuller form would
        // show empty counts.
        if (s.places.empty() && s.notes.empty() && s.calls.Empty()) {
            out << "\n" << head << (s.end.empty() ? "no platform call" : s.end) << "\n";
            continue;
        }
        out << "\n" << head << (s.found == 0 ? "nothing found" : std::to_string(s.found) + " found") << "   ["
            << ShowCalls(s.calls) << "]\n";
        for (const std::string& note : s.notes) out << "    " << note << "\n";
        for (const PlaceStory& p : s.places) {
            // Eight columns hold the longest usual names, such as "slot 31" with seven characters
            // and "0x0300" with six, so the reasons line up.
            out << "  " << std::left << std::setw(8) << p.place << " " << p.why;
            if (!p.calls.Empty()) out << "   [" << ShowCalls(p.calls) << "]";
            out << "\n";
        }
        if (!s.end.empty()) out << "  end: " << s.end << "\n";
    }
    if (!e.cards.empty()) {
        out << "\nNetwork cards in the registry, as the installed-driver checks read them\n";
        for (const CardStory& c : e.cards) {
            out << "  card " << c.card;
            if (!c.manufacturer.empty() || !c.service.empty())
                out << " (" << (c.manufacturer.empty() ? "" : Quoted(c.manufacturer)) << (c.service.empty() ? "" : ", service " + c.service)
                    << ")";
            out << ": " << c.what << "\n";
        }
    }
    if (!e.notes.empty()) {
        out << "\nAs the setup sees it\n";
        for (const std::string& note : e.notes) out << "  " << note << "\n";
    }
}

Json ExplanationJson(const Explanation& e) {
    Json searches = Json::array(), cards = Json::array();
    for (const SearchStory& s : e.searches) {
        Json places = Json::array();
        for (const PlaceStory& p : s.places)
            places.push_back({{"place", p.place},
                              {"location", p.location},
                              {"outcome", OutcomeName(p.outcome)},
                              {"why", p.why},
                              {"adapter", p.adapter ? Json(*p.adapter) : Json(nullptr)},
                              {"calls", CallsJson(p.calls)}});
        searches.push_back({{"type", s.typeNumber},
                            {"option", s.optionName},
                            {"bus", BusJson(s.bus)},
                            {"found", s.found},
                            {"notes", s.notes},
                            {"places", places},
                            {"end", s.end},
                            {"calls", CallsJson(s.calls)}});
    }
    for (const CardStory& c : e.cards) {
        // A card's key name need not be a number; then the field is null and the name still stands
        // under "card".
        const std::optional<uint32_t> number = ParseNumber(c.card);
        cards.push_back({{"card", c.card},
                         {"number", number ? Json(*number) : Json(nullptr)},
                         {"manufacturer", c.manufacturer},
                         {"service", c.service},
                         {"what", c.what}});
    }
    return Json{{"microsecondsPerPortAccess", MICROSECONDS_PER_PORT_ACCESS},
                {"unseen", e.unseen.empty() ? Json(nullptr) : Json(e.unseen)},
                {"searches", searches},
                {"networkCards", cards},
                {"notes", e.notes}};
}

// Tells why given values were refused, in the order of the library's own steps: the handle, the
// reading of the values, the test of the place, then the comparison with the adapter. It returns
// at the first stage that settles the matter, so reasons from later stages are not mixed in.
VerificationStory ExplainVerification(const Verification& v, const std::vector<PlatformCall>& calls) {
    VerificationStory story;
    if (v.createResult != NO_ERROR_RESULT) {
        story.reasons.push_back("NcDetectCreateHandle refused: " +
                                std::string(v.createResult == ERROR_INVALID_PARAMETER_RESULT
                                                ? "the type is not for the " + BusName(v.bus)
                                                : ShowResult(v.createResult)));
        return story;
    }
    const ProbeKind probe = ProbeOf(v.type.optionName);
    const std::string locationName = v.type.LocationName();
    std::optional<uint32_t> location;
    for (const auto& [name, text] : v.given)
        if (name == locationName) location = ParseNumber(text);

    // Before its test the library reads the values: a missing or unreadable one refuses at once.
    for (const ParameterRange& p : v.type.parameters) {
        const auto given = std::find_if(v.given.begin(), v.given.end(), [&](const auto& g) { return g.first == p.name; });
        // This loop does not stop at the first problem, so every missing or unreadable value is
        // listed. MULTIPROCESSOR is let through when it is no number, because the comparison below
        // takes such text as 0.
        if (given == v.given.end()) story.reasons.push_back(p.name + " is missing: the type needs " + p.name);
        else if (p.name != "MULTIPROCESSOR" && !ParseNumber(given->second))
            story.reasons.push_back(p.name + "=" + given->second + " is no number (0x2a20 or 10795)");
    }
    bool tested = false;
    CallCounts testCalls;
    size_t testBegin = v.verifyCalls.begin;
    for (size_t i = v.verifyCalls.begin; i < v.verifyCalls.end; ++i) {
        if (CountsProcessors(calls[i])) continue;
        if (!tested) testBegin = i;
        tested = true;
        testCalls.Add(calls[i]);
    }
    // Nothing but processor counting was called, so the place was never tested. The general
    // sentence is added only when no missing or unreadable value already explains the refusal.
    if (!tested) {
        if (v.verifyResult != NO_ERROR_RESULT && story.reasons.empty()) story.reasons.push_back("refused before any test of the place");
        return story;
    }
    size_t testEnd = testBegin;
    // Ends the stretch just after the last call that is not processor counting. Such calls may
    // still lie in between; they are left out of testCalls, and Hardware drops them because they
    // are registry calls.
    for (size_t i = testBegin; i < v.verifyCalls.end; ++i)
        if (!CountsProcessors(calls[i])) testEnd = i + 1;
    // The query after the check searches only when the check left the handle unbound: no adapter at the place.
    bool bound = v.queryResult == NO_ERROR_RESULT;
    for (size_t i = v.queryCalls.begin; i < v.queryCalls.end; ++i)
        if (!CountsProcessors(calls[i])) bound = false;

    PlaceStory test;
    test.place = PlaceName(v.type.ByPort(), location.value_or(0));
    test.location = location.value_or(0);
    test.calls = testCalls;
    test.outcome = bound ? PlaceOutcome::FOUND : PlaceOutcome::NOT_TAKEN;
    const Stretch stretch{&calls, testBegin, testEnd};
    const std::vector<const PlatformCall*> hw = stretch.Hardware();
    const uint32_t base = location.value_or(0);
    // The plain sentence stays for types whose test is not decoded here, such as the PC Card and
    // the slot record families.
    Finding finding{bound ? "an adapter of this type answers here" : "no adapter of this type answers here", false};
    // The port decoders need a first call that is a port check, so the same conditions are tested
    // here as in TellPorts.
    if (v.type.ByPort() && probe != ProbeKind::PC_CARD_RESOURCES && !hw.empty() && hw[0]->kind == CallKind::CHECK_PORTS) {
        if (const std::string busy = PortCheckWords(*hw[0]); !busy.empty()) finding = {busy, false};
        else if (probe == ProbeKind::ISA_FAMILY) finding = ExplainIsaFamily(hw, base, bound);
        else if (probe == ProbeKind::NIMBLE16) finding = ExplainNimble16(hw, base, bound);
        else if (probe == ProbeKind::ISA_PNP) finding = ExplainIsaPnp(hw, base, bound);
    } else if (probe == ProbeKind::PCI_HEADER) {
        for (const PlatformCall* c : hw)
            if (c->kind == CallKind::READ_PCI && c->result == 0 && c->data.size() >= 4)
                finding.why = std::string(bound ? "found: " : "not this type: ") + "vendor " + Port(Le16At(c->data, 0)) + ", device " +
                              Port(Le16At(c->data, 2));
    }
    test.why = finding.why;
    story.test = test;
    if (!bound) {
        story.reasons.push_back("no " + v.type.optionName + " answers the library's test at " + test.place);
        return story;
    }
    if (v.Accepted()) return story;
    // The adapter is there: the values are compared with its own.
    for (const ConfigValue& own : v.adapterConfiguration) {
        const auto given = std::find_if(v.given.begin(), v.given.end(), [&](const auto& g) { return g.first == own.name; });
        // Values that were not given have been reported above, and the location was already
        // settled by the test, so neither is compared.
        if (given == v.given.end() || own.name == locationName) continue;
        const std::optional<uint32_t> value = own.name == "MULTIPROCESSOR" ? ParseNumber(given->second).value_or(0) : ParseNumber(given->second);
        // An unreadable value already has its reason from the first loop; going on would report it
        // twice.
        if (!value) continue;
        // Without a value from the adapter there is nothing to compare with, so the type's list of
        // legal values decides. A legal value is then accepted even though the adapter cannot
        // confirm it.
        if (!own.known) {
            if (std::find(own.legalValues.begin(), own.legalValues.end(), *value) == own.legalValues.end())
                story.reasons.push_back(own.name + " " + given->second + ": the adapter does not report it, and " +
                                        ShowListValue(own.name, *value) + " is none of the type's legal values " +
                                        ShowValues(own.name, own.legalValues));
        } else if (own.value != value) {
            story.reasons.push_back(own.name + " " + given->second + ": " +
                                    (own.name == "MULTIPROCESSOR" ? "the machine's value is " : "the adapter reports ") +
                                    ShowListValue(own.name, own.value.value_or(0)));
        }
    }
    return story;
}

void PrintVerificationStoryText(std::ostream& out, const VerificationStory& s) {
    if (!s.unseen.empty()) out << "  why: " << s.unseen << "\n";
    if (s.test) {
        out << "  the library's test of " << s.test->place << ": " << s.test->why;
        if (!s.test->calls.Empty()) out << "   [" << ShowCalls(s.test->calls) << "]";
        out << "\n";
    }
    for (const std::string& reason : s.reasons) out << "  why: " << reason << "\n";
}

Json VerificationStoryJson(const VerificationStory& s) {
    Json test = nullptr;
    if (s.test)
        test = Json{{"place", s.test->place}, {"location", s.test->location}, {"outcome", OutcomeName(s.test->outcome)},
                    {"why", s.test->why}, {"calls", CallsJson(s.test->calls)}};
    return Json{{"unseen", s.unseen.empty() ? Json(nullptr) : Json(s.unseen)}, {"test", test}, {"reasons", s.reasons}};
}

void PrintTraceText(std::ostream& out, const std::vector<ExportCall>& exports, const std::vector<PlatformCall>& calls) {
    out << "\nEvery platform call, export by export\n";
    for (const ExportCall& e : exports) {
        out << e.call << ": " << e.answer << "\n";
        // Stops at the end of the log as well, in case an export's range reaches past the calls
        // that were recorded.
        for (size_t i = e.calls.begin; i < e.calls.end && i < calls.size(); ++i) out << "    " << DescribeCall(calls[i]) << "\n";
    }
}

Json TraceJson(const std::vector<ExportCall>& exports, const std::vector<PlatformCall>& calls) {
    Json trace = Json::array();
    for (const ExportCall& e : exports) {
        Json made = Json::array();
        // Keeps to the same double limit as the text form, so both show the same calls.
        for (size_t i = e.calls.begin; i < e.calls.end && i < calls.size(); ++i) made.push_back(DescribeCall(calls[i]));
        trace.push_back({{"call", e.call}, {"answer", e.answer}, {"platformCalls", made}});
    }
    return trace;
}
