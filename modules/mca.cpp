// The Micro Channel module: the maker's MC16 and MC32 adapters, found by their adapter identifiers in the
// POS data the operating system keeps for each Micro Channel bus. Their location is the slot, from 1.
#include <iterator>

#include "detect/catalogue.h"
#include "detect/search_shapes.h"
#include "modules/slot_record_ids.h"

namespace {

constexpr int32_t MC16_TOKENCARD = 1000;
constexpr int32_t MC32_TOKENCARD = 1100;

const ADAPTER_INFO McaCatalogue[] = {
    {MC16_TOKENCARD, u"MSORVMPMCA", u"Orvell 16/4 MC16 Tokencard", MANUFACTURER_NAME, SLOT_PARAMETER_LIST, 0, 900},
    {MC32_TOKENCARD, u"MSORVMPMC32", u"Orvell 16/4 MC32 Tokencard", MANUFACTURER_NAME, SLOT_PARAMETER_LIST, 0, 900},
};

// Both types take the same values.
constexpr uint32_t McaSlots[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, LIST_END};
constexpr uint32_t McaDmaChannels[] = {500, LIST_END};

const TYPE_VALUE_LISTS McaValueLists[] = {
    {McaSlots, nullptr, McaDmaChannels},
    {McaSlots, nullptr, McaDmaChannels},
};

SEARCH_STATE McaSearchState[std::size(McaCatalogue)];

int32_t McaIdToType(uint32_t identifier) {
    switch (identifier) {
        case MC16_SLOT_ID: return MC16_TOKENCARD;
        case MC32_SLOT_ID: return MC32_TOKENCARD;
        default: return 0;
    }
}

const SLOT_RECORDS McaSlotRecords = {GetMcaBusData, GetMcaSlotId, McaIdToType};

uint32_t McaSearch(const BUS_MODULE& module, int32_t typeIndex, uint32_t busNumber, uint32_t, uint8_t first,
                   int32_t typeCode, uint32_t* confidence) {
    return SlotRecordSearch(McaSlotRecords, module.searchState[typeIndex], busNumber, first, typeCode, confidence);
}

int32_t McaProbe(uint32_t busNumber, uint32_t, uint32_t slot, uint32_t*, uint32_t*) {
    return SlotRecordProbe(McaSlotRecords, busNumber, slot);
}

}  // namespace

extern const BUS_MODULE McaModule = {
    .placeKind = PLACE_SLOT,
    .servedInterfaces = InterfaceBit(INTERFACE_MICRO_CHANNEL),
    .ownInterfaceType = INTERFACE_MICRO_CHANNEL,
    .catalogue = McaCatalogue,
    .typeCount = std::size(McaCatalogue),
    .valueLists = McaValueLists,
    .searchState = McaSearchState,
    .dmaValue = {VALUE_FIXED, 500},
    .irqValue = {VALUE_FIXED, NO_VALUE},
    .search = McaSearch,
    .probe = McaProbe,
};
