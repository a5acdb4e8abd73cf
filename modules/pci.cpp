// The PCI module: the maker's two PCI adapters, found by the vendor and device identifiers at the head of
// each slot's configuration header. The location is the slot; the DMA value comes from the adapter type.
#include <iterator>

#include "common/byte_order.h"
#include "common/detection_library.h"
#include "common/installed_check.h"
#include "detect/catalogue.h"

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

// Per type, the slot examined last: a number only, 32 or more once a search has run out.
SEARCH_STATE PciSlotCursor[std::size(PciCatalogue)];

constexpr uint32_t PCI_FIRST_SLOT = 0;
constexpr uint32_t PCI_LAST_SLOT = 31;

constexpr uint32_t ORVELL_PCI_VENDOR = 0x1D5C;
constexpr uint32_t PCI_DEVICE_TOKENCARD = 1;
constexpr uint32_t PCI_DEVICE_BUS_MASTER = 2;
constexpr uint32_t PCI_DEVICE_BUS_MASTER_LATER = 4;

// The type of the adapter in a slot, or 0; the rest of the header is not used.
int32_t PciProbe(uint32_t busNumber, uint32_t, uint32_t slot, uint32_t*, uint32_t*) {
    uint8_t header[PCI_HEADER_SIZE] = {};
    if (!ReadPciHeader(busNumber, slot, header)) return 0;
    const uint32_t identifiers = ReadLe32(header);
    if ((identifiers & 0xFFFF) != ORVELL_PCI_VENDOR) return 0;
    switch (identifiers >> 16) {
        case PCI_DEVICE_TOKENCARD: return PCI_TOKENCARD;
        case PCI_DEVICE_BUS_MASTER:
        case PCI_DEVICE_BUS_MASTER_LATER: return PCI_BUS_MASTER_TOKENCARD;
        default: return 0;
    }
}

// Walks slots 0 to 31 from the type's cursor; the installed check comes first, so a slot with a driver of
// the maker is never read.
uint32_t PciSearch(const BUS_MODULE& module, int32_t typeIndex, uint32_t busNumber, uint32_t, uint8_t first,
                   int32_t typeCode, uint32_t* confidence) {
    SEARCH_STATE& state = module.searchState[typeIndex];
    state.cursor = first ? PCI_FIRST_SLOT : state.cursor + 1;
    *confidence = CONFIDENCE_NONE;
    for (; state.cursor <= PCI_LAST_SLOT; ++state.cursor) {
        if (IsAdapterInstalled(BY_SLOT_NUMBER, busNumber, state.cursor)) continue;
        if (PciProbe(busNumber, INTERFACE_PCI, state.cursor, nullptr, nullptr) == typeCode) {
            *confidence = CONFIDENCE_FOUND;
            return NO_ERROR_RESULT;
        }
    }
    return NO_ERROR_RESULT;
}

}  // namespace

extern const BUS_MODULE PciModule = {
    .placeKind = PLACE_SLOT,
    .servedInterfaces = InterfaceBit(INTERFACE_PCI),
    .ownInterfaceType = INTERFACE_PCI,
    .catalogue = PciCatalogue,
    .typeCount = std::size(PciCatalogue),
    .valueLists = PciValueLists,
    .searchState = PciSlotCursor,
    .dmaValue = {VALUE_FIRST_OF_DMA_LIST, 0},
    .irqValue = {VALUE_FIXED, NO_VALUE},
    .search = PciSearch,
    .probe = PciProbe,
};
