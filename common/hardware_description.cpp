/*
 * Finds entries of the hardware description in the registry and leaves the decoding of their bytes
 * to the record readers. A bus lookup hands its caller the raw block of the matching bus, and the
 * slot functions then work on that block without touching the registry, so one lookup serves
 * questions about many slots until the caller frees it. The PC Card and processor queries stand
 * alone: each opens its own key and releases what it took before returning.
 */
#include "common/hardware_description.h"

#include "common/hardware_records.h"
#include "common/memory.h"
#include "common/param_strings.h"
#include "common/registry_read.h"
#include "base/codes.h"
#include "platform/platform.h"

// The subkeys' names play no part in the match: each subkey's data is loaded and the interface
// type and bus number recorded in it are compared.
uint8_t GetBusData(uint32_t busNumber, const char* busKeyName, uint32_t interfaceType, BUS_DATA* data) {
    data->block = nullptr;
    data->length = 0;
    if (busNumber > HIGHEST_DESCRIBED_BUS) return 0;

    char path[REGISTRY_NAME_ROOM];
    REG_KEY family;
    if (!BuildKeyPath(path, sizeof path, SYSTEM_DESCRIPTION, busKeyName) ||
        PlatformRegOpenKey(REG_LOCAL_MACHINE, path, &family) != REG_SUCCESS)
        return 0;

    uint8_t* block = nullptr;
    uint32_t length = 0;
    REG_KEY bus = 0;
    bool busOpen = false, found = false;
    for (uint32_t index = 0;; ++index) {
        // Releases what the previous pass left, since both a mismatch and a failed open come back
        // here. The breaks below skip this, so the last pass's key and block are dealt with after
        // the loop.
        FreeMem(block);
        block = nullptr;
        if (busOpen) PlatformRegCloseKey(bus);
        busOpen = false;

        char name[REGISTRY_NAME_ROOM];
        uint32_t nameSize = sizeof name;
        if (PlatformRegEnumKey(family, index, name, &nameSize) != REG_SUCCESS) break;
        if (PlatformRegOpenKey(family, name, &bus) != REG_SUCCESS) continue;
        busOpen = true;

        block = static_cast<uint8_t*>(PlatformMalloc(BUS_DATA_BLOCK_SIZE));
        if (block == nullptr) break;
        // Goes in as the room in the block and comes back as the number of bytes stored, so it
        // must be set again for every query.
        length = BUS_DATA_BLOCK_SIZE;
        // A subkey without readable data ends the search: buses listed after it are never reached.
        if (PlatformRegQueryValue(bus, CONFIGURATION_DATA_VALUE, block, &length) != REG_SUCCESS) break;
        uint32_t recordedInterface, recordedBus;
        if (ReadRecordedBus(block, length, &recordedInterface, &recordedBus) && recordedInterface == interfaceType &&
            recordedBus == busNumber) {
            found = true;
            break;
        }
    }
    if (busOpen) PlatformRegCloseKey(bus);
    PlatformRegCloseKey(family);

    if (!found) {
        FreeMem(block);
        return 0;
    }
    data->block = block;
    data->length = length;
    return 1;
}

uint8_t GetEisaBusData(uint32_t busNumber, BUS_DATA* data) {
    return GetBusData(busNumber, EISA_BUS_KEY, INTERFACE_EISA, data);
}

uint8_t GetMcaBusData(uint32_t busNumber, BUS_DATA* data) {
    return GetBusData(busNumber, MCA_BUS_KEY, INTERFACE_MICRO_CHANNEL, data);
}

uint8_t GetEisaSlotId(const BUS_DATA& data, uint32_t slot, uint32_t* identifier) {
    DEVICE_DATA device;
    EISA_SLOT record;
    // The record of an empty slot also counts as present, so 1 does not mean that a board is
    // there.
    if (!FindDeviceData(data.block, data.length, &device) || ReadEisaSlot(device, slot, &record) != EISA_SLOT_PRESENT) return 0;
    *identifier = record.identifier;
    return 1;
}

uint8_t GetMcaSlotId(const BUS_DATA& data, uint32_t slot, uint32_t* identifier) {
    DEVICE_DATA device;
    if (!FindDeviceData(data.block, data.length, &device)) return 0;
    // McaSlotIdentifier does not check its slot, so the range is enforced here. With 48 bytes of
    // data, slots 1 to 8 pass and 9 is refused.
    if (slot < MCA_FIRST_SLOT || slot > McaSlotCount(device)) return 0;
    *identifier = McaSlotIdentifier(device, slot);
    return 1;
}

uint8_t GetPcmciaResources(uint32_t* port, uint32_t* interrupt) {
    *port = NOT_RECORDED;
    *interrupt = NOT_RECORDED;

    REG_KEY key;
    if (PlatformRegOpenKey(REG_LOCAL_MACHINE, PCMCIA_KEY_PATH, &key) != REG_SUCCESS) return 0;

    uint8_t* block = static_cast<uint8_t*>(PlatformMalloc(BUS_DATA_BLOCK_SIZE));
    if (block == nullptr) {
        PlatformRegCloseKey(key);
        return 0;
    }
    uint32_t length = BUS_DATA_BLOCK_SIZE;
    const bool present = PlatformRegQueryValue(key, PCMCIA_SERVICE_VALUE, block, &length) == REG_SUCCESS;
    if (present) ReadPcCardResources(block, length, port, interrupt);
    PlatformRegCloseKey(key);
    FreeMem(block);
    return present ? 1 : 0;
}

uint32_t IsMultiprocessor() {
    REG_KEY processors;
    if (PlatformRegOpenKey(REG_LOCAL_MACHINE, PROCESSORS_KEY_PATH, &processors) != REG_SUCCESS) return 0;
    uint32_t count = 0;
    // The count doubles as the enumeration index. With two processors, indexes 0 and 1 succeed and
    // 2 fails, which leaves a count of 2.
    for (;; ++count) {
        char name[REGISTRY_NAME_ROOM];
        uint32_t nameSize = sizeof name;
        if (PlatformRegEnumKey(processors, count, name, &nameSize) != REG_SUCCESS) break;
    }
    PlatformRegCloseKey(processors);
    return count > 1 ? 1 : 0;
}
