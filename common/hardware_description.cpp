#include "common/hardware_description.h"

#include "common/param_strings.h"
#include "common/registry_read.h"
#include "detect/orvncdet.h"
#include "platform/platform.h"

namespace {

constexpr char SYSTEM_DESCRIPTION[] = "Hardware\\Description\\System\\";
constexpr char EISA_BUS_KEY[] = "EisaAdapter";
constexpr char MCA_BUS_KEY[] = "MultifunctionAdapter";
// Spelled out whole: the PC Card is looked up at every base a search examines.
constexpr char PCMCIA_KEY_PATH[] = "Hardware\\Description\\System\\PCMCIA PCCARDs";
constexpr char PROCESSORS_KEY[] = "Hardware\\Description\\System\\CentralProcessor";
constexpr char CONFIGURATION_DATA[] = "Configuration Data";
// The value the PC Card support names after the maker's driver service.
constexpr char PCMCIA_SERVICE_VALUE[] = "didozode";

// CM_FULL_RESOURCE_DESCRIPTOR: interface type, bus number, version, revision, count, then the partial
// descriptors of 16 bytes each.
constexpr uint32_t FULL_INTERFACE_TYPE = 0;
constexpr uint32_t FULL_BUS_NUMBER = 4;
constexpr uint32_t FULL_DESCRIPTOR_COUNT = 12;
constexpr uint32_t FULL_DESCRIPTORS = 16;

// CM_PARTIAL_RESOURCE_DESCRIPTOR.
constexpr uint32_t PARTIAL_SIZE = 16;
constexpr uint32_t PARTIAL_TYPE = 0;
constexpr uint32_t PARTIAL_PORT_START = 4;
constexpr uint32_t PARTIAL_INTERRUPT_VECTOR = 8;
constexpr uint32_t PARTIAL_DEVICE_DATA_SIZE = 4;
constexpr uint8_t RESOURCE_PORT = 1;
constexpr uint8_t RESOURCE_INTERRUPT = 2;
constexpr uint8_t RESOURCE_DEVICE_SPECIFIC = 5;

// CM_EISA_SLOT_INFORMATION and the function records that follow it.
constexpr int32_t EISA_SLOT_HEADER_SIZE = 12;
constexpr int32_t EISA_FUNCTION_SIZE = 320;
constexpr uint32_t EISA_RETURN_CODE = 0;
constexpr uint32_t EISA_FUNCTION_COUNT = 6;
constexpr uint32_t EISA_COMPRESSED_ID = 8;
constexpr uint8_t EISA_EMPTY_SLOT = 0x83;
constexpr uint32_t EISA_ID_MASK = 0xFFFFFF;

// CM_MCA_POS_DATA: adapter identifier, then four POS bytes.
constexpr int32_t MCA_POS_RECORD_SIZE = 6;

constexpr uint32_t NOT_RECORDED = 0xFFFF;

// The partial descriptors that lie wholly within the bytes the registry returned; a count that claims more
// is cut there.
uint32_t DescriptorsPresent(const uint8_t* data, uint32_t length) {
    if (length < FULL_DESCRIPTORS) return 0;
    const uint32_t stated = ReadLe32(data + FULL_DESCRIPTOR_COUNT);
    const uint32_t room = (length - FULL_DESCRIPTORS) / PARTIAL_SIZE;
    return stated < room ? stated : room;
}

const uint8_t* Descriptor(const uint8_t* data, uint32_t index) { return data + FULL_DESCRIPTORS + index * PARTIAL_SIZE; }

// The data of the first device-specific descriptor: its size as the descriptor states it, and the bytes
// the registry returned after the descriptor. False when there is none.
bool FindDeviceData(const BUS_DATA& data, const uint8_t** deviceData, uint32_t* stated, uint32_t* available) {
    const uint32_t count = DescriptorsPresent(data.block, data.length);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* descriptor = Descriptor(data.block, i);
        if (descriptor[PARTIAL_TYPE] != RESOURCE_DEVICE_SPECIFIC) continue;
        const uint32_t offset = FULL_DESCRIPTORS + (i + 1) * PARTIAL_SIZE;
        *deviceData = data.block + offset;
        *stated = ReadLe32(descriptor + PARTIAL_DEVICE_DATA_SIZE);
        *available = data.length - offset;
        return true;
    }
    return false;
}

}  // namespace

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
        length = BUS_DATA_BLOCK_SIZE;
        // A subkey without readable data ends the search: buses listed after it are never reached.
        if (PlatformRegQueryValue(bus, CONFIGURATION_DATA, block, &length) != REG_SUCCESS) break;
        if (length >= FULL_BUS_NUMBER + 4 && ReadLe32(block + FULL_INTERFACE_TYPE) == interfaceType &&
            ReadLe32(block + FULL_BUS_NUMBER) == busNumber) {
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
    const uint8_t* record;
    uint32_t stated, available;
    if (!FindDeviceData(data, &record, &stated, &available)) return 0;
    // The EISA size is read as signed: one of 0x80000000 or more is no data. A size that claims more than
    // the registry returned is cut at the data's end.
    int32_t left = static_cast<int32_t>(stated);
    if (left > 0 && stated > available) left = static_cast<int32_t>(available);

    while (left > 0) {
        // A header that is not all there is a record cut short.
        if (left < EISA_SLOT_HEADER_SIZE) return 0;
        const int32_t length = record[EISA_RETURN_CODE] == EISA_EMPTY_SLOT
                                   ? EISA_SLOT_HEADER_SIZE
                                   : EISA_SLOT_HEADER_SIZE + EISA_FUNCTION_SIZE * record[EISA_FUNCTION_COUNT];
        if (length > left) return 0;
        if (slot == 0) {
            *identifier = ReadLe32(record + EISA_COMPRESSED_ID) & EISA_ID_MASK;
            return 1;
        }
        --slot;
        record += length;
        left -= length;
    }
    return 0;
}

uint8_t GetMcaSlotId(const BUS_DATA& data, uint32_t slot, uint32_t* identifier) {
    const uint8_t* records;
    uint32_t stated, available;
    if (!FindDeviceData(data, &records, &stated, &available)) return 0;
    // The Micro Channel size is a byte count, however large; one that claims more than the registry returned
    // is cut at the data's end, as the EISA size is.
    const uint32_t size = stated < available ? stated : available;
    const uint32_t slots = size / MCA_POS_RECORD_SIZE;
    if (slot == 0 || slot > slots) return 0;
    *identifier = ReadLe16(records + MCA_POS_RECORD_SIZE * (slot - 1));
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
    if (present) {
        // Later descriptors of a kind overwrite earlier ones; the head's interface type and bus are not read.
        const uint32_t count = DescriptorsPresent(block, length);
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* descriptor = Descriptor(block, i);
            if (descriptor[PARTIAL_TYPE] == RESOURCE_PORT) *port = ReadLe32(descriptor + PARTIAL_PORT_START);
            if (descriptor[PARTIAL_TYPE] == RESOURCE_INTERRUPT)
                *interrupt = ReadLe32(descriptor + PARTIAL_INTERRUPT_VECTOR);
        }
    }
    PlatformRegCloseKey(key);
    FreeMem(block);
    return present ? 1 : 0;
}

uint32_t IsMultiprocessor() {
    REG_KEY processors;
    if (PlatformRegOpenKey(REG_LOCAL_MACHINE, PROCESSORS_KEY, &processors) != REG_SUCCESS) return 0;
    uint32_t count = 0;
    for (;; ++count) {
        char name[REGISTRY_NAME_ROOM];
        uint32_t nameSize = sizeof name;
        if (PlatformRegEnumKey(processors, count, name, &nameSize) != REG_SUCCESS) break;
    }
    PlatformRegCloseKey(processors);
    return count > 1 ? 1 : 0;
}
