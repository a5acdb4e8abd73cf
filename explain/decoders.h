// One decoder per family: each turns the calls of one place (or the records a search read) into a finding,
// with the facts the library's own modules use.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "explain/call_log.h"
#include "explain/explain.h"
#include "explain/findings.h"
#include "setup/adapter_kinds.h"

using Bytes = std::vector<uint8_t>;

// ---- the installed-driver check (installed_check.cpp) ----

struct Answer {
    bool asked = false;
    uint32_t result = 0;
    Bytes data;
    uint32_t size = 0;
};

// What the check read of one card, call by call.
struct CardReading {
    std::string name;
    bool opened = false;
    uint32_t openResult = 0;
    Answer manufacturer;
    Answer service;
    bool parametersAsked = false;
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

// The check at the start of a place's calls; none (end == begin) when the place does not start with one.
InstalledCheck ReadInstalledCheck(const Stretch& place);

// What the check learnt of one card before it went on to the next.
struct CardFacts {
    enum Stop { COMPARED, NOT_THE_MAKERS, NO_LOCATION };
    Stop stop = COMPARED;
    CardReason why;  // for the stops
    std::string manufacturer;
    std::string service;
    std::string locationName;
    uint32_t location = 0;
    uint32_t bus = 0;
};
CardFacts ReadCard(const CardReading& reading);
// The card that owns the place of a matched check.
OwnerFinding OwnerOf(const InstalledCheck& check);

// ---- port probes ----

// The port check that opens a probe: nullopt when the ports were free and the probe went on.
std::optional<PortFinding> DecodePortCheck(const PlatformCall& check);
PortAccess AccessAt(const PlatformCall& call, uint32_t base);
Finding FailedAccess(const PlatformCall& call, uint32_t base);

// `hw`: the place's hardware calls, its port check first. `found`: the search stopped at this place.
Finding DecodeIsaFamily(const std::vector<const PlatformCall*>& hw, uint32_t base, bool found);
Finding DecodeNimble16(const std::vector<const PlatformCall*>& hw, uint32_t base, bool found);
Finding DecodeIsaPnp(const std::vector<const PlatformCall*>& hw, uint32_t base, bool found);

// The serial EEPROM's random read, from the calls on the adapter's control register (two_wire.cpp).
struct WireReading {
    EepromRead read;
    bool everHigh = false;  // some read of the control register found the data line high
};
WireReading DecodeTwoWire(const std::vector<const PlatformCall*>& hw, uint32_t base);

// ---- the PC Card (pc_card.cpp) ----

// `test`: the place's calls after its installed check; `base` the place, if known.
Finding DecodePcCard(const Stretch& test, std::optional<uint32_t> base, bool found);

// ---- PCI (pci.cpp) ----

// The vendor and device numbers a PCI read gave, when it gave the header's first fields.
struct PciIds {
    uint32_t vendor;
    uint32_t device;
};
std::optional<PciIds> PciIdsRead(const PlatformCall& read);

// `test`: the slot's calls after its installed check.
Finding DecodePciSlot(const Stretch& test, bool found, uint32_t* slotRead);

// ---- one place, whatever its family (places.cpp) ----

// The place a test's calls name: the base of a port probe's port check, the slot of a PCI read; nullopt for a
// test whose calls name none (the PC Card's record, the slot records), or that made no such call.
std::optional<uint32_t> PlaceNamedBy(ProbeKind probe, const Stretch& test);
// The test of one place after its installed check, by the decoder of the type's family: a port probe at
// `place` (its port check's base when not given), the PC Card's record, a PCI slot's header. `here`: the library
// took the place. The slot records' places are read from the records (DecodeSlot).
Finding DecodePlaceTest(ProbeKind probe, const Stretch& test, std::optional<uint32_t> place, bool here);

// ---- slot records (slot_records.cpp) ----

// GetBusData as the calls show it: the bus family key, its subkeys in turn and their Configuration Data.
struct BusDataRead {
    bool found = false;
    Bytes data;
    std::vector<SearchNote> notes;
};
BusDataRead DecodeBusData(const Stretch& head, const std::string& family, const BUS_ID& bus, bool searchFound);

struct SlotRecord {
    uint32_t slot;
    bool empty;
    uint32_t identifier;
    uint32_t compressed = 0;  // EISA: the record's whole compressed identifier, all four bytes
};

struct SlotRecords {
    std::vector<SlotRecord> slots;
    SearchEnd end;  // where the records end
    const SlotRecord* Slot(uint32_t slot) const;
};
// A slot of the records: `record` null when the records hold none for it.
Finding DecodeSlot(const SlotRecord* record, bool eisa, bool here);
SlotRecords DecodeEisaRecords(const Bytes& value, const BUS_ID& bus);
SlotRecords DecodeMcaRecords(const Bytes& value, const BUS_ID& bus);
