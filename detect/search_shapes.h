// The two shapes of search the bus modules share. Both move the type's cursor before they look at
// anything, so each call looks at the place after the one the previous call found.
//
// Place-list modules walk a fixed list of places, the installed-adapter check first and the module's probe
// only where no driver of the maker owns the place: the port modules (ISA, Nimble 16, ISA PnP, PC Card)
// their I/O bases, the PCI module slots 0 to 31.
//
// Slot-record modules (EISA, Micro Channel) walk the slot records the operating system keeps for the bus in
// the hardware description: no port is touched, and the installed check is asked only where a slot's
// identifier already names the type.
#pragma once

#include <stdint.h>

#include "common/hardware_description.h"
#include "detect/bus_module.h"

uint32_t PlaceListSearch(const BUS_MODULE& module, int32_t typeIndex, uint32_t busNumber, uint32_t interfaceType,
                         uint8_t first, int32_t typeCode, uint32_t* confidence);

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
