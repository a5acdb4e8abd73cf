// Whether a driver for one of the maker's adapters is already installed at a place.
#pragma once

#include <stdint.h>

// True when an installed network card of the maker is registered on that bus at that location: its
// "SlotNumber" when bySlot is set, else its "IoLocation".
uint8_t IsAdapterInstalled(uint8_t bySlot, uint32_t busNumber, uint32_t location);
