// Whether a driver for one of the maker's adapters is already installed at a place.
#pragma once

#include <stdint.h>

// Where the installed network cards and their drivers' parameters are registered, below HKEY_LOCAL_MACHINE.
constexpr char NETWORK_CARDS_KEY_PATH[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards";
constexpr char SERVICES_KEY_PATH[] = "System\\CurrentControlSet\\Services\\";
constexpr char PARAMETERS_SUBKEY[] = "\\Parameters";
constexpr char MANUFACTURER_VALUE[] = "Manufacturer";
constexpr char SERVICE_NAME_VALUE[] = "ServiceName";
constexpr char SLOT_NUMBER_VALUE[] = "SlotNumber";
constexpr char IO_LOCATION_VALUE[] = "IoLocation";
constexpr char BUS_NUMBER_VALUE[] = "BusNumber";
// A card's Manufacturer, compared byte for byte, terminator included: case counts and nothing may follow.
constexpr char MAKER_MANUFACTURER[] = "Orvell";

// Every value is read into one buffer of this size; a longer value counts as missing. A location or bus
// number is its value's first 32 bits.
constexpr uint32_t INSTALLED_VALUE_ROOM = 260;
constexpr uint32_t INSTALLED_NUMBER_SIZE = 4;

// Which value of an installed card names its place: the I/O base of a port adapter, or the slot of a slot
// adapter.
enum INSTALLED_PLACE : uint8_t {
    BY_IO_LOCATION = 0,  // its "IoLocation"
    BY_SLOT_NUMBER = 1,  // its "SlotNumber"
};

// True when an installed network card of the maker is registered on that bus at that location, as `bySlot`
// names it.
uint8_t IsAdapterInstalled(INSTALLED_PLACE bySlot, uint32_t busNumber, uint32_t location);
