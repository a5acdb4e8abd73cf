// What the explanation found at a place, as a record: an outcome, the reason in the terms of the family's
// hardware or records, and the values read there. Findings are put into words once (words.h), for the text
// and the JSON alike; nothing decides on the words.
#pragma once

#include <stdint.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "calls/platform_calls.h"

// What a search made of a place.
enum class PlaceOutcome {
    FOUND,            // an adapter of the type: the search stopped there
    PASSED_OVER,      // an installed driver of the maker owns it: nothing probed
    PORTS_IN_USE,     // a driver holds the ports: nothing probed
    OTHER_BOARD,      // something answers, but not an adapter of this type
    NOTHING_ANSWERS,  // no board, no record, no device
    CALL_FAILED,      // a platform call failed: the test ended there
    NOT_EXAMINED,     // the search made no test here that could be seen
};

// One port access of a probe, at its offset from the base.
struct PortAccess {
    CallKind kind = CallKind::READ_PORT;
    uint32_t offset = 0;
    uint32_t value = 0;  // the byte written
    bool operator==(const PortAccess&) const = default;
};

// What ends a port probe before the family's registers say anything.
struct PortFinding {
    enum Reason {
        NO_PORT_CALL,   // the place made no port call
        IN_USE,         // the port check: a driver holds them
        CHECK_REFUSED,  // the port check answered something else
        CALL_FAILED,    // an access failed
        PROBE_ENDED,    // the probe stopped after an access this reading has no words for
    };
    Reason reason = NO_PORT_CALL;
    uint32_t start = 0;   // the checked range
    uint32_t length = 0;
    uint32_t result = 0;  // of the check or the failed access
    PortAccess access;    // the failed or last access
};

// The installed driver that owns the place.
struct OwnerFinding {
    std::string service;
    std::string card;
    std::string locationName;  // the value it records its place in: IoLocation or SlotNumber
    uint32_t location = 0;
    uint32_t bus = 0;
};

struct IsaFamilyFinding {
    enum Reason { FOUND, NOTHING_ANSWERS, WRONG_IDENTIFICATION, NO_MODEL, OTHER_VENDOR, OTHER_MODEL };
    Reason reason = NOTHING_ANSWERS;
    std::optional<uint8_t> identification;
    std::optional<std::array<uint8_t, 2>> boardType;
    std::optional<std::array<uint8_t, 3>> vendor;
    uint32_t vendorByte = 0;  // OTHER_VENDOR: which byte of the prefix, from 0
    uint8_t vendorRead = 0;
    std::optional<uint8_t> configuration;
};

struct Nimble16Finding {
    enum Reason { FOUND, TOO_FEW_READS, NOTHING_ANSWERS, OTHER_VENDOR, SERIAL_ALL_ONES, SERIAL_ZERO, NOT_TAKEN };
    Reason reason = NOTHING_ANSWERS;
    size_t reads = 0;
    uint32_t identifier = 0;
};

// A transfer to the serial EEPROM: a device address (after a start) or a word address.
struct EepromTransfer {
    bool device = false;
    uint32_t value = 0;
    bool operator==(const EepromTransfer&) const = default;
};

struct EepromAcknowledge {
    EepromTransfer transfer;
    int clocks = 0;
};

// A two-wire random read as the wires show it.
struct EepromRead {
    enum Failure {
        NONE,
        BROKE_OFF,          // a transfer ended after `count` bits
        NO_ACK,             // no acknowledge within `count` clocks
        BYTE_BROKE_OFF,     // the EEPROM's byte ended after `count` bits
        HELD_LOW,           // the line stayed low `count` clocks after the byte
        NOT_READ,           // no transfer was acknowledged
        ENDED_BEFORE_BYTE,  // acknowledged transfers, but no byte
    };
    Failure failure = NOT_READ;
    EepromTransfer transfer;  // BROKE_OFF, NO_ACK
    int count = 0;
    std::vector<EepromAcknowledge> acknowledged;
    std::optional<uint8_t> word;  // the word address sent
    std::optional<uint8_t> byte;  // the byte the EEPROM sent
};

struct IsaPnpFinding {
    enum Reason {
        FOUND,                 // without a read of the EEPROM
        FOUND_WITH_EEPROM,
        FOUND_THOUGH_EEPROM,   // found, though the EEPROM read shows a failure
        NOTHING_ANSWERS,
        NO_SIGNATURE,
        STUCK_LOW,
        EEPROM_FAILED,
        OTHER_VENDOR,
    };
    Reason reason = NOTHING_ANSWERS;
    std::vector<uint8_t> signature;  // what +8 gave
    EepromRead eeprom;
    std::optional<std::pair<uint8_t, uint8_t>> interrupt;  // the register chosen and what it holds
    // Where the place's port accesses went, when it reached the EEPROM: the signature reads, the serial
    // EEPROM's read (its control register and the pacing reads), and the interrupt register.
    size_t signatureReads = 0;
    size_t eepromAccesses = 0;
    size_t registerAccesses = 0;
};

struct PciFinding {
    enum Reason { NOT_LOADED, NO_ENTRY, NOT_READ, READ_FAILED, HEADER_UNSEEN, FOUND, NO_DEVICE, MAKERS_OTHER_DEVICE, OTHER_MAKER };
    Reason reason = NOT_READ;
    uint32_t result = 0;
    uint32_t vendor = 0;
    uint32_t device = 0;
};

// A slot of the EISA slot records or the Micro Channel POS records.
struct SlotFinding {
    enum Reason { FOUND, EMPTY, OTHER_BOARD };
    Reason reason = EMPTY;
    bool eisa = true;
    uint32_t identifier = 0;
    // EISA: the identifier as its documentation writes it ("QRK5004", from all four bytes of the record, where
    // `identifier` has the low 24 the detection compares); none for an empty slot, or bytes that spell no letters.
    std::optional<std::string> eisaId;
};

struct PcCardFinding {
    enum Reason { NOT_READ, NO_KEY, NOTHING_RECORDED, FOUND, NO_PORT, ELSEWHERE, HERE_BUT_WENT_ON };
    Reason reason = NOT_READ;
    uint32_t result = 0;
    uint32_t port = 0;
    uint32_t interrupt = 0;
};

// The check of a typed-in configuration, where the place's own test shows nothing more: slot records whose slot
// the calls do not name, a type ncdetect has no decoder for.
struct VerifiedFinding {
    bool found = false;
};

using FindingDetail = std::variant<PortFinding, OwnerFinding, IsaFamilyFinding, Nimble16Finding, IsaPnpFinding, PciFinding,
                                   SlotFinding, PcCardFinding, VerifiedFinding>;

struct Finding {
    PlaceOutcome outcome = PlaceOutcome::NOT_EXAMINED;
    FindingDetail detail;
};

// Another search of the maker's that takes the board answering at a place this type passed.
struct TakenBy {
    std::string optionName;
    std::string description;
    bool found = false;  // else passed over, for an installed driver
};

// A finding's family and reason as identifiers for scripts, the same whatever the words: "isaFamily" and
// "otherModel", "ports" and "inUse". docs/ncdetect-json.md lists every one.
const char* FindingFamily(const FindingDetail& finding);
const char* FindingReason(const FindingDetail& finding);
const char* EepromFailureCode(EepromRead::Failure failure);  // "noAcknowledge"; "none" for a read that went through
