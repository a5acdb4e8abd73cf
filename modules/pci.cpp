// The PCI module: the maker's two PCI adapters, found by the identifiers in each slot's configuration header.
#include "detect/catalogue.h"
#include "detect/contract.h"

namespace {

const ADAPTER_INFO PciCatalogue[] = {
    {1000, u"MSORVMPPCI", u"Orvell 16/4 PCI Tokencard", MANUFACTURER_NAME, SLOT_PARAMETER_LIST, 0, 900},
    {1100, u"MSORVMPPCIBM", u"Orvell 16/4 PCI Tokencard (BM)", MANUFACTURER_NAME, SLOT_PARAMETER_LIST, 0, 900},
};

// Both types offer the same slots; 65535 heads the list and is handed out like any slot.
constexpr uint32_t PciSlots[] = {65535, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                 16,    17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, LIST_END};
constexpr uint32_t PciDmaChannels[] = {0, 501, LIST_END};
constexpr uint32_t PciBusMasterDmaChannels[] = {500, 0, LIST_END};

const TYPE_VALUE_LISTS PciValueLists[] = {
    {PciSlots, nullptr, PciDmaChannels},
    {PciSlots, nullptr, PciBusMasterDmaChannels},
};

SEARCH_STATE PciSlotCursor[2];

}  // namespace

extern const BUS_MODULE PciModule = {
    PLACE_SLOT,
    InterfaceBit(INTERFACE_PCI),
    INTERFACE_PCI,
    PciCatalogue,
    2,
    PciValueLists,
    nullptr,
    0,
    PciSlotCursor,
    {VALUE_FIRST_OF_DMA_LIST, 0},
    {VALUE_FIXED, NO_VALUE},
    nullptr,
    nullptr,
};
