// The PCI module: the maker's two PCI adapters, found by the vendor and device identifiers at the head of
// each slot's configuration header. The location is the slot; the DMA value comes from the adapter type.
#include <iterator>

#include "base/byte_order.h"
#include "common/detection_library.h"
#include "detect/catalogue.h"
#include "detect/search_shapes.h"
#include "modules/pci_registers.h"

namespace {

constexpr int32_t PCI_TOKENCARD = 1000;
constexpr int32_t PCI_BUS_MASTER_TOKENCARD = 1100;

const ADAPTER_INFO PciCatalogue[] = {
    {PCI_TOKENCARD, u"MSORVMPPCI", u"Orvell 16/4 PCI Tokencard", MANUFACTURER_NAME, SLOT_PARAMETER_LIST, 0, 900},
    {PCI_BUS_MASTER_TOKENCARD, u"MSORVMPPCIBM", u"Orvell 16/4 PCI Tokencard (BM)", MANUFACTURER_NAME, SLOT_PARAMETER_LIST,
     0, 900},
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

// The slots a search walks, in order; each is its own index, so a type's cursor is the slot examined last,
// 32 or more once a search has run out.
constexpr uint32_t PciSearchedSlots[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                         16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
static_assert(std::size(PciSearchedSlots) == PCI_LAST_SLOT - PCI_FIRST_SLOT + 1);
SEARCH_STATE PciSearchState[std::size(PciCatalogue)];

// The type of the adapter in a slot, or 0; the rest of the header is not used.
int32_t PciProbe(uint32_t busNumber, uint32_t, uint32_t slot, uint32_t*, uint32_t*) {
    uint8_t header[PCI_HEADER_SIZE] = {};
    if (!ReadPciHeader(busNumber, slot, header)) return 0;
    if (ReadLe16(header + PCI_VENDOR_ID_OFFSET) != ORVELL_PCI_VENDOR) return 0;
    switch (ReadLe16(header + PCI_DEVICE_ID_OFFSET)) {
        case PCI_DEVICE_TOKENCARD: return PCI_TOKENCARD;
        case PCI_DEVICE_BUS_MASTER:
        case PCI_DEVICE_BUS_MASTER_LATER: return PCI_BUS_MASTER_TOKENCARD;
        default: return 0;
    }
}

}  // namespace

extern const BUS_MODULE PciModule = {
    .placeKind = PLACE_SLOT,
    .servedInterfaces = InterfaceBit(INTERFACE_PCI),
    .ownInterfaceType = INTERFACE_PCI,
    .catalogue = PciCatalogue,
    .typeCount = std::size(PciCatalogue),
    .valueLists = PciValueLists,
    .places = PciSearchedSlots,
    .placeCount = std::size(PciSearchedSlots),
    .searchState = PciSearchState,
    .dmaValue = {VALUE_FIRST_OF_DMA_LIST, 0},
    .irqValue = {VALUE_FIXED, NO_VALUE},
    .search = PlaceListSearch,
    .probe = PciProbe,
};
