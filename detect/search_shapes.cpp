#include "detect/search_shapes.h"

#include "common/installed_check.h"
#include "common/memory.h"
#include "common/param_strings.h"

uint32_t PlaceListSearch(const BUS_MODULE& module, int32_t typeIndex, uint32_t busNumber, uint32_t interfaceType,
                         uint8_t first, int32_t typeCode, uint32_t* confidence) {
    SEARCH_STATE& state = module.searchState[typeIndex];
    const INSTALLED_PLACE byPlace = module.placeKind == PLACE_SLOT ? BY_SLOT_NUMBER : BY_IO_LOCATION;
    state.cursor = first ? 0 : state.cursor + 1;
    *confidence = CONFIDENCE_NONE;
    for (; state.cursor < module.placeCount; ++state.cursor) {
        const uint32_t place = module.places[state.cursor];
        if (IsAdapterInstalled(byPlace, busNumber, place)) continue;
        if (module.probe(busNumber, interfaceType, place, &state.irq, &state.dma) == typeCode) {
            *confidence = CONFIDENCE_FOUND;
            return NO_ERROR_RESULT;
        }
    }
    return NO_ERROR_RESULT;
}

uint32_t SlotRecordSearch(const SLOT_RECORDS& records, SEARCH_STATE& state, uint32_t busNumber, uint8_t first,
                          int32_t typeCode, uint32_t* confidence) {
    // Slot 0 is the system board and never examined.
    state.cursor = first ? FIRST_SLOT : state.cursor + 1;

    BUS_DATA data;
    if (!records.getBusData(busNumber, &data)) return ERROR_INVALID_PARAMETER_RESULT;
    *confidence = CONFIDENCE_NONE;

    uint32_t identifier;
    for (; records.getSlotId(data, state.cursor, &identifier); ++state.cursor) {
        if (records.idToType(identifier) == typeCode && !IsAdapterInstalled(BY_SLOT_NUMBER, busNumber, state.cursor)) {
            *confidence = CONFIDENCE_FOUND;
            break;
        }
    }
    FreeMem(data.block);
    return NO_ERROR_RESULT;
}

int32_t SlotRecordProbe(const SLOT_RECORDS& records, uint32_t busNumber, uint32_t slot) {
    BUS_DATA data;
    if (!records.getBusData(busNumber, &data)) return 0;
    uint32_t identifier;
    const bool present = records.getSlotId(data, slot, &identifier);
    FreeMem(data.block);
    return present ? records.idToType(identifier) : 0;
}
