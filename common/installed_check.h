// Whether a driver for one of the maker's adapters is already installed at a place.
#pragma once

#include <stdint.h>

// Which value of an installed card names its place: the I/O base of a port adapter, or the slot of a slot
// adapter.
enum INSTALLED_PLACE : uint8_t {
    BY_IO_LOCATION = 0,  // its "IoLocation"
    BY_SLOT_NUMBER = 1,  // its "SlotNumber"
};

// True when an installed network card of the maker is registered on that bus at that location, as `bySlot`
// names it.
uint8_t IsAdapterInstalled(INSTALLED_PLACE bySlot, uint32_t busNumber, uint32_t location);
