// The search shared by the two modules that find their adapters in slot records of the hardware
// description (EISA and Micro Channel): no port is touched, the bus's records are read from the registry.
#pragma once

#include <stdint.h>

#include "common/hardware_description.h"
#include "detect/bus_module.h"

struct SLOT_RECORDS {
    uint8_t (*getBusData)(uint32_t busNumber, BUS_DATA* data);
    uint8_t (*getSlotId)(const BUS_DATA& data, uint32_t slot, uint32_t* identifier);
    int32_t (*idToType)(uint32_t identifier);  // the type code an identifier marks, or 0
};

// Walks the bus's slots from the type's cursor, slot 1 first; a slot counts when its identifier marks the
// type and no installed driver owns it. 87 when the bus has no slot data (the cursor has moved already).
uint32_t SlotRecordSearch(const SLOT_RECORDS& records, SEARCH_STATE& state, uint32_t busNumber, uint8_t first,
                          int32_t typeCode, uint32_t* confidence);

// The type code of the adapter in one slot, from the slot's record alone; 0 when there is none.
int32_t SlotRecordProbe(const SLOT_RECORDS& records, uint32_t busNumber, uint32_t slot);
