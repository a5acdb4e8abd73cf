// The machines on which the cost test counts a search's platform calls and the benchmarks time it: for every
// adapter type one machine with the adapter at the last place its search examines, one without it, and one
// whose adapter at the last place already has its driver. Every machine has the same two network cards
// installed, neither of them at a place any search examines, so that every installed check walks them.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "detect/orvncdet.h"
#include "sim/hardware.h"
#include "sim/sim.h"
#include "testkit/registry_fixtures.h"
#include "machine/sim_registry_writer.h"

enum class SearchModule { EISA, ISA, NIMBLE16, ISA_PNP, MCA, PCI, PC_CARD };

enum class Placement {
    ADAPTER_AT_LAST_PLACE,
    NO_ADAPTER,
    INSTALLED_AT_LAST_PLACE,   // the adapter, and a card of the maker registered at its place
    SIGNATURE_WITHOUT_EEPROM,  // ISA PnP only: a board at the last base that answers the signature, no EEPROM
};

struct SearchedType {
    const char* id;  // a short name for scripts: "at", "pnp", ...
    int32_t typeNumber;
    SearchModule module;
    uint32_t interfaceType;
    uint32_t lastPlace;  // the I/O base or slot the search examines last
    // ISA family boards: the two board-type bytes, and whether the model reads its configuration register.
    uint8_t boardType1 = 0;
    uint8_t boardType2 = 0;
    bool readsConfiguration = false;
    // PCI and Micro Channel adapters: the identifier that marks the type.
    uint16_t identifier = 0;
};

constexpr uint32_t SEARCH_BUS = 0;

// What every machine holds besides the adapter. Card "1" is another maker's: the walk reads its Manufacturer
// and goes on. Card "2" is the maker's, on a bus no search here names, with both location values, so the
// walk reads all four of its values. A machine with the driver installed adds card "3", enumerated last.
constexpr uint32_t ELSEWHERE_BUS = 7;
const std::string OTHER_MAKERS_CARD_KEY = "1";
const std::string MAKERS_CARD_ELSEWHERE_KEY = "2";
const std::string DRIVER_CARD_KEY = "3";

// EISA bus 0 holds records for slots 0 (the system board) to 15, the adapter (or another maker's board) in
// slot 15. Micro Channel bus 0 holds POS records for slots 1 to 8, slot 8 the adapter, the rest empty.
constexpr uint32_t EISA_LAST_SLOT = 15;
constexpr uint32_t MCA_LAST_SLOT = 8;
constexpr uint32_t OTHER_EISA_ID = 0x04504B46;
// PCI bus 0 holds another maker's device in slot 0, and the adapter in slot 31.
constexpr uint32_t PCI_LAST_SLOT = 31;
constexpr uint16_t OTHER_PCI_VENDOR = 0x8086;
constexpr uint16_t ORVELL_PCI_VENDOR = 0x1D5C;

constexpr uint32_t ISA_LAST_BASE = 0x3A20;
constexpr uint32_t NIMBLE16_LAST_BASE = 0x6E20;
constexpr uint32_t PNP_LAST_BASE = 0x0B80;     // also the PC Card list's last base
constexpr uint32_t NIMBLE16_IDENTIFIER = 0xB7020001;
constexpr uint8_t ADAPTER_IRQ = 10;

inline const std::vector<SearchedType>& SearchedTypes() {
    static const std::vector<SearchedType> types = {
        {"eisa", 1000, SearchModule::EISA, INTERFACE_EISA, EISA_LAST_SLOT},
        {"at", 1100, SearchModule::ISA, INTERFACE_ISA, ISA_LAST_BASE, 0x04, 0x01, false},
        {"ate", 1200, SearchModule::ISA, INTERFACE_ISA, ISA_LAST_BASE, 0x0E, 0x03, true},
        {"desk", 1300, SearchModule::ISA, INTERFACE_ISA, ISA_LAST_BASE, 0x04, 0x05, false},
        {"deskplus", 1400, SearchModule::ISA, INTERFACE_ISA, ISA_LAST_BASE, 0x0E, 0x05, true},
        {"pc", 1500, SearchModule::ISA, INTERFACE_ISA, ISA_LAST_BASE, 0x0B, 0x00, false},
        {"nimble16", 1600, SearchModule::NIMBLE16, INTERFACE_ISA, NIMBLE16_LAST_BASE},
        {"pnp", 1700, SearchModule::ISA_PNP, INTERFACE_ISA, PNP_LAST_BASE},
        {"mc16", 1800, SearchModule::MCA, INTERFACE_MICRO_CHANNEL, MCA_LAST_SLOT, 0, 0, false, MC16_ID},
        {"mc32", 1900, SearchModule::MCA, INTERFACE_MICRO_CHANNEL, MCA_LAST_SLOT, 0, 0, false, MC32_ID},
        {"pci", 2000, SearchModule::PCI, INTERFACE_PCI, PCI_LAST_SLOT, 0, 0, false, 1},
        {"pcibm", 2100, SearchModule::PCI, INTERFACE_PCI, PCI_LAST_SLOT, 0, 0, false, 2},
        {"pccard", 2200, SearchModule::PC_CARD, INTERFACE_ISA, PNP_LAST_BASE},
    };
    return types;
}

inline const SearchedType* FindSearchedType(const std::string& id) {
    for (const SearchedType& type : SearchedTypes())
        if (id == type.id) return &type;
    return nullptr;
}

inline bool IsSlotModule(SearchModule module) {
    return module == SearchModule::EISA || module == SearchModule::MCA || module == SearchModule::PCI;
}

// `count` cards of the maker, keys "1" to count, on a bus no search here names.
inline void InstallCardsElsewhere(RegistryWriter& registry, int count) {
    for (int i = 1; i <= count; ++i)
        WriteInstalledCard(registry, CardAt(std::to_string(i), "OrvTest" + std::to_string(i), 1, 0x300, ELSEWHERE_BUS));
}

// A fresh simulated machine for one search of `type`. The access log stays as the caller set it.
inline void SetUpSearchMachine(const SearchedType& type, Placement placement) {
    sim::Reset();
    SimRegistryWriter registry;
    registry.SetProcessorCount(1);

    InstalledCard other;
    other.cardKey = OTHER_MAKERS_CARD_KEY;
    other.manufacturer = "Elsewhere Networks";
    other.serviceName = "Elsewhere";
    WriteInstalledCard(registry, other);
    WriteInstalledCard(registry, CardAt(MAKERS_CARD_ELSEWHERE_KEY, "OrvElsewhere", 1, 0x300, ELSEWHERE_BUS));
    if (placement == Placement::INSTALLED_AT_LAST_PLACE) {
        const bool bySlot = IsSlotModule(type.module);
        WriteInstalledCard(registry, CardAt(DRIVER_CARD_KEY, "OrvRIdur",
                                            bySlot ? std::optional<uint32_t>(type.lastPlace) : std::nullopt,
                                            bySlot ? std::nullopt : std::optional<uint32_t>(type.lastPlace), SEARCH_BUS));
    }

    const bool adapter = placement != Placement::NO_ADAPTER;
    switch (type.module) {
        case SearchModule::EISA: {
            std::vector<Bytes> slots{EisaSlotRecord(0x0110A90D, 1)};
            for (uint32_t slot = 1; slot < EISA_LAST_SLOT; ++slot) slots.push_back(EisaSlotRecord(OTHER_EISA_ID, 1));
            slots.push_back(EisaSlotRecord(adapter ? EISA_TOKENCARD_ID : OTHER_EISA_ID, 1));
            WriteEisaBus(registry, "0", SEARCH_BUS, slots);
            break;
        }
        case SearchModule::MCA: {
            std::vector<uint16_t> ids(MCA_LAST_SLOT, MCA_EMPTY_SLOT_ID);
            if (adapter) ids.back() = type.identifier;
            WriteMcaBus(registry, "0", SEARCH_BUS, ids);
            break;
        }
        case SearchModule::PCI:
            sim::PlacePciDevice(SEARCH_BUS, 0, OTHER_PCI_VENDOR, 0x1229);
            if (adapter) sim::PlacePciDevice(SEARCH_BUS, PCI_LAST_SLOT, ORVELL_PCI_VENDOR, type.identifier);
            break;
        case SearchModule::ISA:
            if (adapter) {
                const uint8_t configuration = 0x0B;  // interrupt code 3, DMA code 1
                sim::PlaceBoard(sim::IsaFamilyBoard(type.lastPlace, type.boardType1, type.boardType2, configuration));
            }
            break;
        case SearchModule::NIMBLE16:
            if (adapter) sim::PlaceBoard(sim::Nimble16Board(type.lastPlace, NIMBLE16_IDENTIFIER));
            break;
        case SearchModule::ISA_PNP:
            if (adapter) {
                sim::BOARD board = sim::IsaPnpBoard(type.lastPlace, ADAPTER_IRQ);
                if (placement == Placement::SIGNATURE_WITHOUT_EEPROM) board.isaPnp.eeprom.wiring = sim::EEPROM_NONE;
                sim::PlaceBoard(board);
            }
            break;
        case SearchModule::PC_CARD:
            // Without the card the PC Card support has recorded nothing: the key is missing.
            if (adapter) WritePcCard(registry, {PortResource(type.lastPlace), InterruptResource(ADAPTER_IRQ, ADAPTER_IRQ)});
            break;
    }
}
