// Why the detection found what it found: for every search, every place it examined in order, with what the
// platform answered there in a technician's words. Everything here is read from the platform calls the
// searches made and what they were answered, and from the library's own answers (its catalogue, its search
// results, its configurations); the tool never decides itself whether an adapter counts, and it knows the
// hardware only through the headers the library's modules use.
#pragma once

#include <stdint.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "setup/detection.h"
#include "explain/findings.h"
#include "calls/call_log.h"
#include "calls/platform_calls.h"
#include "setup/catalogue.h"
#include "text/json.h"

// Real hardware takes about this long for one port access.
constexpr int MICROSECONDS_PER_PORT_ACCESS = 1;

struct CallCounts {
    int registry = 0;
    int lookups = 0;  // the detection library and its PCI entry point looked up
    int portChecks = 0;
    int portAccesses = 0;  // reads and writes
    int pciReads = 0;

    void Add(const PlatformCall& call, int times = 1);
    void Add(CallKind kind, int times);
    void Add(const CallCounts& other);
    bool Empty() const;
};

const char* OutcomeName(PlaceOutcome outcome);  // "found", "passed over", "not taken"

struct PlaceStory {
    std::string place;  // "0x0a20", "slot 3"
    uint32_t location = 0;
    PlaceOutcome outcome = PlaceOutcome::NOT_EXAMINED;
    FindingDetail finding;
    std::optional<TakenBy> takenBy;  // the board here is another type's of the maker
    CallCounts calls;
    std::optional<size_t> adapter;  // the detection's adapter found here
    // A replay answered calls here as absent hardware: its recording holds nothing for the port or slot.
    bool unrecorded = false;
};

// What a search of slot records read before its places: the bus data.
struct SearchNote {
    enum Kind {
        NO_FAMILY_KEY,     // the hardware description has no key of the bus family
        NO_SUBKEY,         // no subkey records the bus; `passed` those that record others
        NO_DATA,           // a subkey without readable data ended the walk
        RECORDS,           // the subkey that records the bus
        NOT_READ,          // the bus data was not read
        NOT_SHOWN,         // the search found something, but the calls do not show its bus
        PASSED_SUBKEY,     // a subkey that records another bus
        NO_WORDS,          // ncdetect has no words for the type's places
    };
    Kind kind = NOT_READ;
    std::string family;  // EisaAdapter, MultifunctionAdapter
    std::string subkey;  // "EisaAdapter\0"
    BUS_ID bus{};        // searched, or recorded by the subkey
    uint32_t result = 0;
    uint32_t bytes = 0;
    std::vector<SearchNote> passed;  // NO_SUBKEY: the subkeys recording other buses
    CallCounts calls;
    bool showCalls = false;  // the first note carries the calls that read the bus data
};

// How the walk of a search ended.
struct SearchEnd {
    enum Kind {
        NONE,              // the search ended at the adapter it found
        NOT_SERVED,        // no platform call: the type does not serve the bus
        NO_MORE_BASES,
        NO_MORE_SLOTS,     // PCI: past the last slot
        BUS_NOT_FOUND,     // the search's first note tells why
        NO_DEVICE_DATA,    // the bus data hold no device-specific descriptor
        RECORDS_END,       // the slot records ended
        HEADER_CUT_SHORT,  // an EISA slot record with less than its header left
        RECORD_CUT_SHORT,  // an EISA slot record longer than what is left
    };
    Kind kind = NONE;
    bool eisa = true;                  // the slot records' family
    BUS_ID bus{};
    std::vector<uint32_t> bases;       // NO_MORE_BASES: the type's bases
    std::optional<SearchNote> busNote;  // BUS_NOT_FOUND
    uint32_t slot = 0;                 // the records' last slot, or the one cut short
    uint32_t bytes = 0;                // the bytes walked
    uint32_t needed = 0;
    uint32_t left = 0;
    std::string stopped;               // the detection's own reason the walk stopped, if any
};

struct SearchStory {
    int32_t typeNumber = 0;
    std::string optionName;
    BUS_ID bus{};
    std::vector<SearchNote> notes;  // what the search read before its places
    std::vector<PlaceStory> places;
    SearchEnd end;
    CallCounts calls;  // every call of the search, its places' included
    size_t found = 0;
};

// Why the installed-driver check went past a card: what it read of it, in the check's own order.
struct CardReason {
    enum Kind {
        KEY_NOT_OPENED,
        NOT_READ,            // the check did not read it
        VALUE_MISSING,       // `value` absent, too long or unreadable (`result`)
        NO_TERMINATOR,       // `value` stored without its terminator
        OTHER_MANUFACTURER,
        MANUFACTURER_NOT_TAKEN,
        SERVICE_NOT_ONE_KEY,
        PATH_TOO_LONG,
        NO_PARAMETERS,
        NOTHING_READ,        // the Parameters hold nothing the check read
        SHORT_VALUE,         // `value` shorter than 4 bytes
        BUS_NUMBER_NOT_READ,
    };
    Kind kind = NOT_READ;
    bool inParameters = false;  // about the service's Parameters, not the card's key
    std::string value;          // the value's name
    std::string text;           // the string it holds
    uint32_t result = 0;
    bool operator==(const CardReason&) const = default;
};

// A place one search passed over for a card, or that a card records.
struct CardPlace {
    bool byPort = true;
    std::string locationName;
    uint32_t location = 0;
    BUS_ID bus{};
    bool operator==(const CardPlace& o) const {
        return byPort == o.byPort && locationName == o.locationName && location == o.location && SameBus(bus, o.bus);
    }
};

// A network card of the registry, as the installed-driver checks read it.
struct CardStory {
    std::string card;
    std::string manufacturer;
    std::string service;
    std::optional<CardReason> ignored;     // why every check goes past it
    std::vector<std::pair<CardReason, bool>> missing;  // location values absent for one kind of check; by slot
    std::vector<CardPlace> records;        // the locations it records
    std::vector<CardPlace> owns;           // the places searches passed over for it
};

// One card found on more than one bus: a PC Card, or a board in the port space an ISA and an EISA bus share.
struct SameCardNote {
    std::string optionName;
    uint32_t location = 0;
    BUS_ID firstBus{};
    BUS_ID bus{};
    SameCard because = SameCard::PC_CARD_SOCKET;
};

struct Explanation {
    std::string unseen;  // not empty: the platform's calls could not be seen, and why
    std::vector<SearchStory> searches;
    std::vector<CardStory> cards;
    std::vector<SameCardNote> notes;
};

Explanation Explain(const Detection& detection, const CallLog& calls);

// Why the library refused a configuration.
struct VerificationReason {
    enum Kind {
        NOT_FOR_BUS,        // NcDetectCreateHandle: the type is not for the bus
        CREATE_REFUSED,     // NcDetectCreateHandle refused otherwise
        MISSING,            // a parameter the type needs is not given
        NO_NUMBER,          // a value given is no number
        BEFORE_TEST,        // refused before any test of the place
        NO_ADAPTER,         // no adapter of the type at the place
        NOT_LEGAL,          // an unreported value that is none of the legal ones
        DIFFERS,            // a value the adapter (or the machine) reports otherwise
        VALUES_REFUSED,     // refused with the adapter there, though every value given reads as its own
    };
    Kind kind = BEFORE_TEST;
    std::string name;
    std::string given;
    uint32_t result = 0;
    uint32_t value = 0;
    std::vector<uint32_t> legal;
    std::string optionName;  // NO_ADAPTER
    std::string place;
    BUS_ID bus{};
};

// Why a configuration was accepted or refused: the test of the place it names, then its values.
struct VerificationStory {
    std::string unseen;
    std::optional<PlaceStory> test;  // the library's test of the configured place
    // The test's calls name its place (a port check's base, a PCI read's slot), or the library bound the handle
    // there; else the place is not known (`test->place` is empty).
    bool placeNamed = false;
    std::vector<VerificationReason> reasons;
};

VerificationStory ExplainVerification(const Verification& verification, const CallLog& calls);

