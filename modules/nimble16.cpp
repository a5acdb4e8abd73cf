// The Nimble 16 module: the maker's second ISA family, at four fixed I/O bases of its own. The board
// identifies itself by a 32-bit identifier read two bits at a time: four banks, selected at +8, of four
// registers each. It reports no interrupt or DMA setting: every handle carries DMA channel 0 and no
// interrupt number.
#include <iterator>

#include "common/detection_library.h"
#include "detect/catalogue.h"
#include "detect/search_shapes.h"
#include "modules/nimble16_registers.h"

namespace {

constexpr int32_t NIMBLE16_TOKENCARD = 1000;

const ADAPTER_INFO Nimble16Catalogue[] = {
    {NIMBLE16_TOKENCARD, u"MSORVMPNB16", u"Orvell Nimble 16 Tokencard", MANUFACTURER_NAME, PORT_PARAMETER_LIST_A, 0, 901},
};

constexpr uint32_t Nimble16Interrupts[] = {3, 2, 7, LIST_END};
constexpr uint32_t Nimble16DmaChannels[] = {0, LIST_END};

const TYPE_VALUE_LISTS Nimble16ValueLists[] = {{nullptr, Nimble16Interrupts, Nimble16DmaChannels}};

SEARCH_STATE Nimble16SearchState[std::size(Nimble16Catalogue)];

int32_t Nimble16Probe(uint32_t busNumber, uint32_t interfaceType, uint32_t base, uint32_t*, uint32_t*) {
    const PORT_BUS bus{interfaceType, busNumber};
    if (!ProbePortsFree(bus, base)) return 0;
    if (!WritePort(bus, base + NIMBLE16_REG_CLEARED_FIRST, 0)) return 0;

    uint32_t identifier = 0;
    for (uint8_t bank = 0; bank < NIMBLE16_BANK_COUNT; ++bank) {
        if (!WritePort(bus, base + NIMBLE16_REG_BANK_SELECT, bank)) return 0;
        for (uint32_t offset : Nimble16IdentifierRegisters) {
            uint8_t bits;
            if (!ReadPort(bus, base + offset, &bits)) return 0;
            identifier = identifier << 2 | (bits & NIMBLE16_BITS_PER_READ);
        }
    }
    return Nimble16Classify(identifier) == NIMBLE16_MAKERS ? NIMBLE16_TOKENCARD : 0;
}

}  // namespace

extern const BUS_MODULE Nimble16Module = {
    .placeKind = PLACE_PORT,
    .servedInterfaces = InterfaceBit(INTERFACE_ISA) | InterfaceBit(INTERFACE_EISA),
    .ownInterfaceType = 0,
    .catalogue = Nimble16Catalogue,
    .typeCount = std::size(Nimble16Catalogue),
    .valueLists = Nimble16ValueLists,
    .places = Nimble16IoBases,
    .placeCount = std::size(Nimble16IoBases),
    .searchState = Nimble16SearchState,
    .dmaValue = {VALUE_FIXED, 0},
    .irqValue = {VALUE_FIXED, NO_VALUE},
    .search = PlaceListSearch,
    .probe = Nimble16Probe,
};
