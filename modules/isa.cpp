// The ISA module: the five models of the maker's 16/4 ISA adapters, at four fixed I/O bases. A board answers
// with an identification byte, two board-type bytes that tell the models apart, and the maker's vendor
// prefix on a second register page. The ATE and the ISA Desk Plus report their interrupt, and the ATE its
// DMA channel, in a configuration register.
#include <iterator>

#include "common/detection_library.h"
#include "detect/catalogue.h"
#include "detect/search_shapes.h"
#include "modules/isa_bus.h"
#include "modules/isa_registers.h"

namespace {

constexpr int32_t ISA_AT = 1000;
constexpr int32_t ISA_ATE = 1100;
constexpr int32_t ISA_DESK = 1200;
constexpr int32_t ISA_DESK_PLUS = 1300;
constexpr int32_t ISA_PC = 1400;

const ADAPTER_INFO IsaCatalogue[] = {
    {ISA_AT, u"MSORVMPISA", u"Orvell 16/4 AT Tokencard/Bridgecard", MANUFACTURER_NAME, PORT_PARAMETER_LIST_C, 0, 902},
    {ISA_ATE, u"MSORVMPATE", u"Orvell 16/4 ATE Tokencard", MANUFACTURER_NAME, PORT_PARAMETER_LIST_B, 0, 902},
    {ISA_DESK, u"MSORVMPISAD", u"Orvell 16/4 ISA Desk Tokencard", MANUFACTURER_NAME, PORT_PARAMETER_LIST_A, 0, 902},
    {ISA_DESK_PLUS, u"MSORVMPISADP", u"Orvell 16/4 ISA Desk Plus Tokencard", MANUFACTURER_NAME, PORT_PARAMETER_LIST_B, 0,
     902},
    {ISA_PC, u"MSORVMPPC", u"Orvell 16/4 PC Tokencard", MANUFACTURER_NAME, PORT_PARAMETER_LIST_C, 0, 902},
};

constexpr uint32_t AtInterrupts[] = {3, 2, 5, 7, 10, 11, 12, 15, LIST_END};
constexpr uint32_t AtDmaChannels[] = {5, 1, 3, 0, 6, LIST_END};
constexpr uint32_t AteInterrupts[] = {3, 2, 5, 7, 10, 11, 12, 15, LIST_END};
constexpr uint32_t AteDmaChannels[] = {5, 3, 0, 6, LIST_END};
constexpr uint32_t DeskInterrupts[] = {3, 2, 5, 7, 10, 11, 12, 15, LIST_END};
constexpr uint32_t DeskDmaChannels[] = {0, LIST_END};
constexpr uint32_t DeskPlusInterrupts[] = {3, 2, 5, 7, 10, 11, 12, 15, LIST_END};
constexpr uint32_t DeskPlusDmaChannels[] = {0, LIST_END};
constexpr uint32_t PcInterrupts[] = {3, 2, 5, 7, LIST_END};
constexpr uint32_t PcDmaChannels[] = {0, LIST_END};

const TYPE_VALUE_LISTS IsaValueLists[] = {
    {nullptr, AtInterrupts, AtDmaChannels},
    {nullptr, AteInterrupts, AteDmaChannels},
    {nullptr, DeskInterrupts, DeskDmaChannels},
    {nullptr, DeskPlusInterrupts, DeskPlusDmaChannels},
    {nullptr, PcInterrupts, PcDmaChannels},
};

// Each model's search has its own cursor and keeps the interrupt and DMA values its last probe read.
SEARCH_STATE IsaSearchState[std::size(IsaCatalogue)];

// The model a board code stands for, or 0.
int32_t IsaModelOfBoardCode(uint32_t boardCode) {
    switch (boardCode) {
        case 0: return ISA_PC;
        case 2: case 3: case 4: return ISA_AT;
        case 5: return ISA_DESK;
        case 6: case 7: case 9: return ISA_ATE;
        case 8: return ISA_DESK_PLUS;
        default: return 0;
    }
}

// Every table index whose code equals `code`; each code occurs at most once, so this is the one match.
void IsaDecode(const uint8_t* codes, uint32_t count, uint8_t code, uint32_t* value) {
    for (uint32_t i = 0; i < count; ++i)
        if (codes[i] == code) *value = i;
}

// The model at `base`, or 0. Any failing library call ends the probe; what was stored in irq and dma by
// then stays.
int32_t IsaProbe(uint32_t busNumber, uint32_t interfaceType, uint32_t base, uint32_t* irq, uint32_t* dma) {
    *irq = NO_VALUE;
    *dma = NO_VALUE;
    const PORT_BUS bus{interfaceType, busNumber};
    if (!ProbePortsFree(bus, base)) return 0;
    if (!WritePort(bus, base + ISA_REG_CLEARED_FIRST, 0) || !WritePort(bus, base + ISA_REG_CONTROL, 0)) return 0;

    uint8_t identification, boardType1, boardType2;
    if (!ReadPort(bus, base + ISA_REG_IDENTIFICATION, &identification) || identification != ISA_IDENTIFICATION)
        return 0;
    if (!ReadPort(bus, base + ISA_REG_PAGED, &boardType1) || !ReadPort(bus, base + ISA_REG_PAGED + 1, &boardType2))
        return 0;
    const int32_t model = IsaModelOfBoardCode(IsaBoardCode(boardType1, boardType2));
    if (model == 0) return 0;

    // The second page holds the vendor prefix; the page bit is left set.
    uint8_t control;
    if (!ReadPort(bus, base + ISA_REG_CONTROL, &control) ||
        !WritePort(bus, base + ISA_REG_CONTROL, static_cast<uint8_t>(control | ISA_CONTROL_SECOND_PAGE)))
        return 0;
    for (uint32_t i = 0; i < std::size(VENDOR_PREFIX); ++i) {
        uint8_t vendor;
        if (!ReadPort(bus, base + ISA_REG_PAGED + i, &vendor) || vendor != VENDOR_PREFIX[i]) return 0;
    }

    if (model == ISA_DESK || model == ISA_DESK_PLUS) *dma = 0;
    if (model != ISA_ATE && model != ISA_DESK_PLUS) return model;

    uint8_t configuration;
    if (!ReadPort(bus, base + ISA_REG_CONFIGURATION, &configuration)) return 0;
    IsaDecode(IsaIrqCodes, std::size(IsaIrqCodes), static_cast<uint8_t>(configuration & ISA_CONFIG_IRQ_BITS), irq);
    if (model == ISA_DESK_PLUS) return model;
    // A DMA code of 0 stands for no channel and leaves 0.
    *dma = 0;
    IsaDecode(IsaDmaCodes, std::size(IsaDmaCodes), static_cast<uint8_t>(configuration & ISA_CONFIG_DMA_BITS), dma);
    return model;
}

}  // namespace

extern const BUS_MODULE IsaModule = {
    .placeKind = PLACE_PORT,
    .servedInterfaces = InterfaceBit(INTERFACE_ISA) | InterfaceBit(INTERFACE_EISA),
    .ownInterfaceType = 0,
    .catalogue = IsaCatalogue,
    .typeCount = std::size(IsaCatalogue),
    .valueLists = IsaValueLists,
    .places = IsaIoBases,
    .placeCount = std::size(IsaIoBases),
    .searchState = IsaSearchState,
    .dmaValue = {VALUE_FROM_PROBE, NO_VALUE},
    .irqValue = {VALUE_FROM_PROBE, NO_VALUE},
    .search = PlaceListSearch,
    .probe = IsaProbe,
};
