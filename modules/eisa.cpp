// The EISA module: the maker's EISA adapter, found by its compressed identifier in the slot records the
// operating system keeps for each EISA bus. Its location is the EISA slot number.
#include <iterator>

#include "detect/catalogue.h"
#include "detect/search_shapes.h"
#include "modules/slot_record_ids.h"

namespace {

// Fits the shared slot-record search and probe to EISA by handing both the same three functions,
// the last of which turns a slot's identifier into a type code. EisaModule publishes these entry
// points with the catalogue and value lists. A search also gets its catalogue row's entry in
// EisaSearchState, while a probe works from bus and slot alone.
constexpr int32_t EISA_TOKENCARD = 1000;

const ADAPTER_INFO EisaCatalogue[] = {
    {EISA_TOKENCARD, u"VIRIZEREDUV", u"Orvell 16/4 Eisa Tokencard/Bridgecard", MANUFACTURER_NAME, SLOT_PARAMETER_LIST, 0,
     900},
};

// The table below holds bare pointers without lengths, so LIST_END has to stay last.
constexpr uint32_t EisaSlots[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, LIST_END};
constexpr uint32_t EisaDmaChannels[] = {500, LIST_END};

const TYPE_VALUE_LISTS EisaValueLists[] = {{EisaSlots, nullptr, EisaDmaChannels}};

// Sized from the catalogue because EisaSearch indexes it by typeIndex.
SEARCH_STATE EisaSearchState[std::size(EisaCatalogue)];

// An identifier other than the Tokencard's gives 0, so another adapter needs a case here besides
// its catalogue row.
int32_t EisaIdToType(uint32_t identifier) { return identifier == EISA_TOKENCARD_SLOT_ID ? EISA_TOKENCARD : 0; }

const SLOT_RECORDS EisaSlotRecords = {GetEisaBusData, GetEisaSlotId, EisaIdToType};

uint32_t EisaSearch(const BUS_MODULE& module, int32_t typeIndex, uint32_t busNumber, uint32_t, uint8_t first,
                    int32_t typeCode, uint32_t* confidence) {
    return SlotRecordSearch(EisaSlotRecords, module.searchState[typeIndex], busNumber, first, typeCode, confidence);
}

int32_t EisaProbe(uint32_t busNumber, uint32_t, uint32_t slot, uint32_t*, uint32_t*) {
    return SlotRecordProbe(EisaSlotRecords, busNumber, slot);
}

}  // namespace

extern const BUS_MODULE EisaModule = {
    .placeKind = PLACE_SLOT,
    .servedInterfaces = InterfaceBit(INTERFACE_EISA),
    .ownInterfaceType = INTERFACE_EISA,
    .catalogue = EisaCatalogue,
    .typeCount = std::size(EisaCatalogue),
    .valueLists = EisaValueLists,
    .searchState = EisaSearchState,
    .dmaValue = {VALUE_FIXED, 500},
    .irqValue = {VALUE_FIXED, NO_VALUE},
    .search = EisaSearch,
    .probe = EisaProbe,
};
