/*
 * Looks through the registered network cards for one of the maker's that sits at the given bus and
 * place. IsAdapterInstalled walks the card keys and follows a card from its manufacturer to its
 * service name, then to that service's parameters, where bus and location are compared. A card
 * that fails a step is skipped and the walk goes on. One value buffer serves all reads, so a value
 * has to be used before the next read overwrites it.
 */
#include "common/installed_check.h"

#include "common/registry_read.h"
#include "platform/platform.h"

namespace {

// A string value counts only when its terminator lies within the bytes the registry returned for it: the
// buffer is shared by every value, so bytes past them belong to an earlier one.
bool ReadString(REG_KEY key, const char* name, uint8_t* buffer) {
    uint32_t size = INSTALLED_VALUE_ROOM;
    if (PlatformRegQueryValue(key, name, buffer, &size) != REG_SUCCESS) return false;
    for (uint32_t i = 0; i < size && i < INSTALLED_VALUE_ROOM; ++i)
        if (buffer[i] == 0) return true;
    return false;
}

// Accepts a value longer than four bytes and ignores the rest; a shorter one fails and leaves
// `*value` unset.
bool ReadFirst32Bits(REG_KEY key, const char* name, uint8_t* buffer, uint32_t* value) {
    uint32_t size = INSTALLED_VALUE_ROOM;
    if (PlatformRegQueryValue(key, name, buffer, &size) != REG_SUCCESS || size < INSTALLED_NUMBER_SIZE) return false;
    *value = ReadLe32(buffer);
    return true;
}

// Stops at the first difference or at the expected terminator, so a longer text fails where
// `expected` ends.
bool SameBytes(const uint8_t* text, const char* expected) {
    for (uint32_t i = 0;; ++i) {
        if (text[i] != static_cast<uint8_t>(expected[i])) return false;
        if (expected[i] == 0) return true;
    }
}

// A service name is one key name: with a backslash it would steer the path to another key.
bool IsPlainKeyName(const uint8_t* name) {
    for (; *name != 0; ++name)
        if (*name == '\\') return false;
    return true;
}

}  // namespace

uint8_t IsAdapterInstalled(INSTALLED_PLACE bySlot, uint32_t busNumber, uint32_t location) {
    REG_KEY cards;
    if (PlatformRegOpenKey(REG_LOCAL_MACHINE, NETWORK_CARDS_KEY_PATH, &cards) != REG_SUCCESS) return 0;

    REG_KEY card = 0, parameters = 0;
    bool cardOpen = false, parametersOpen = false, found = false;
    uint8_t value[INSTALLED_VALUE_ROOM];
    for (uint32_t index = 0; !found; ++index) {
        // Closing the previous card's keys here lets a `continue` below leave them open; clearing
        // the flags keeps the closes after the loop from closing a key twice.
        if (cardOpen) PlatformRegCloseKey(card);
        if (parametersOpen) PlatformRegCloseKey(parameters);
        cardOpen = parametersOpen = false;

        char name[REGISTRY_NAME_ROOM];
        uint32_t nameSize = sizeof name;
        if (PlatformRegEnumKey(cards, index, name, &nameSize) != REG_SUCCESS) break;
        if (PlatformRegOpenKey(cards, name, &card) != REG_SUCCESS) continue;
        cardOpen = true;

        if (!ReadString(card, MANUFACTURER_VALUE, value) || !SameBytes(value, MAKER_MANUFACTURER)) continue;
        if (!ReadString(card, SERVICE_NAME_VALUE, value) || !IsPlainKeyName(value)) continue;

        char path[REGISTRY_NAME_ROOM];
        // `value` still holds the service name here. A path too long for the buffer drops this
        // card, not the whole search.
        if (!BuildKeyPath(path, sizeof path, SERVICES_KEY_PATH, reinterpret_cast<const char*>(value), PARAMETERS_SUBKEY))
            continue;
        if (PlatformRegOpenKey(REG_LOCAL_MACHINE, path, &parameters) != REG_SUCCESS) continue;
        parametersOpen = true;

        uint32_t cardLocation, cardBus;
        if (!ReadFirst32Bits(parameters, bySlot ? SLOT_NUMBER_VALUE : IO_LOCATION_VALUE, value, &cardLocation))
            continue;
        if (!ReadFirst32Bits(parameters, BUS_NUMBER_VALUE, value, &cardBus)) continue;
        found = cardLocation == location && cardBus == busNumber;
    }
    if (cardOpen) PlatformRegCloseKey(card);
    if (parametersOpen) PlatformRegCloseKey(parameters);
    PlatformRegCloseKey(cards);
    return found ? 1 : 0;
}
