// The pieces of a detection that the benchmarks time and tools/bench.sh counts, each set up on a fresh
// simulated machine: one serial EEPROM byte, NcDetectVerifyCfg of a typical configuration, and the
// installed check over a number of network cards.
#pragma once

#include <stdint.h>

#include <string>

#include "testkit/search_machines.h"
#include "detect/orvncdet.h"

constexpr uint32_t EEPROM_BOARD_BASE = 0x0A40;
constexpr uint8_t EEPROM_VENDOR_WORD = 15;
constexpr uint32_t INSTALLED_CHECK_BASE = 0x0A20;

// An ISA PnP board whose EEPROM acknowledges every byte on the first clock.
inline void SetUpEepromBoard() {
    sim::Reset();
    sim::PlaceBoard(sim::IsaPnpBoard(EEPROM_BOARD_BASE, ADAPTER_IRQ));
}

// `cards` installed cards of the maker, none at the place the check asks about.
inline void SetUpInstalledCards(int cards) {
    sim::Reset();
    SimRegistryWriter registry;
    registry.CreateKey(NETWORK_CARDS_KEY);
    InstallCardsElsewhere(registry, cards);
}

// A handle of the ATE found at the last ISA base, and the configuration its NcDetectQueryCfg answered: the
// list a setup verifies most often, four pairs with the interrupt and DMA channel the board reports.
struct VerifySetup {
    void* handle = nullptr;
    std::u16string configuration;
};

inline VerifySetup SetUpVerify() {
    SetUpSearchMachine(*FindSearchedType("ate"), Placement::ADAPTER_AT_LAST_PLACE);
    NcDetectInitialInit(nullptr, 1, nullptr);
    VerifySetup setup;
    uint32_t token = 0, confidence = 0;
    NcDetectFirstNext(1200, INTERFACE_ISA, SEARCH_BUS, 1, &token, &confidence);
    if (confidence != CONFIDENCE_FOUND || NcDetectOpenHandle(token, &setup.handle) != NO_ERROR_RESULT) return {};
    char16_t list[256] = {};
    if (NcDetectQueryCfg(setup.handle, list, 256) != NO_ERROR_RESULT) return setup;
    const char16_t* end = list;
    while (*end != 0) end += std::char_traits<char16_t>::length(end) + 1;
    setup.configuration.assign(static_cast<const char16_t*>(list), end + 1);
    return setup;
}
