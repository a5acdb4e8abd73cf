/*
 * Decodes the blocks by fixed byte offsets, with no need for them to be aligned. Both descriptor
 * walks, the search for device-specific data and the PC Card scan, rest on a count already limited
 * to the block's length. What FindDeviceData returns feeds either the EISA walk or the Micro
 * Channel functions, and it points into the caller's block, which must stay allocated meanwhile.
 */
#include "common/hardware_records.h"

#include "base/byte_order.h"

bool ReadRecordedBus(const uint8_t* data, uint32_t length, uint32_t* interfaceType, uint32_t* busNumber) {
    if (length < FULL_BUS_NUMBER + 4) return false;
    *interfaceType = ReadLe32(data + FULL_INTERFACE_TYPE);
    *busNumber = ReadLe32(data + FULL_BUS_NUMBER);
    return true;
}

uint32_t PartialDescriptorCount(const uint8_t* data, uint32_t length) {
    if (length < FULL_DESCRIPTORS) return 0;
    const uint32_t stated = ReadLe32(data + FULL_DESCRIPTOR_COUNT);
    // For a length of 50 the room is (50 - 16) / 16 = 2, so a stated count of 5 becomes 2.
    const uint32_t room = (length - FULL_DESCRIPTORS) / PARTIAL_SIZE;
    return stated < room ? stated : room;
}

const uint8_t* PartialDescriptor(const uint8_t* data, uint32_t index) { return data + FULL_DESCRIPTORS + index * PARTIAL_SIZE; }

bool FindDeviceData(const uint8_t* data, uint32_t length, DEVICE_DATA* device) {
    const uint32_t count = PartialDescriptorCount(data, length);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* descriptor = PartialDescriptor(data, i);
        if (descriptor[PARTIAL_TYPE] != RESOURCE_DEVICE_SPECIFIC) continue;
        // The data starts right behind its descriptor: for i = 0 at 32, which leaves 68 bytes of a
        // 100-byte block. As i is below the limited count, the subtraction below cannot wrap.
        const uint32_t offset = FULL_DESCRIPTORS + (i + 1) * PARTIAL_SIZE;
        device->bytes = data + offset;
        device->statedSize = ReadLe32(descriptor + PARTIAL_DEVICE_DATA_SIZE);
        device->available = length - offset;
        return true;
    }
    return false;
}

EISA_SLOT_READ ReadEisaSlot(const DEVICE_DATA& device, uint32_t slot, EISA_SLOT* record) {
    int32_t left = static_cast<int32_t>(device.statedSize);
    if (left > 0 && device.statedSize > device.available) left = static_cast<int32_t>(device.available);
    uint32_t offset = 0;
    // Records vary in length, so a slot is reached only by stepping over all those before it. Each
    // is at least 12 bytes long, so the walk must end.
    for (uint32_t at = 0;; ++at) {
        *record = EISA_SLOT{at, offset, 0, left > 0 ? static_cast<uint32_t>(left) : 0, false, 0};
        if (left <= 0) return EISA_RECORDS_END;
        if (left < static_cast<int32_t>(EISA_SLOT_HEADER_SIZE)) return EISA_HEADER_CUT_SHORT;
        const uint8_t* bytes = device.bytes + offset;
        record->empty = bytes[EISA_RETURN_CODE] == EISA_EMPTY_SLOT;
        // Two functions, for example, make 12 + 2 * 320 = 652 bytes.
        record->length = record->empty ? EISA_SLOT_HEADER_SIZE : EISA_SLOT_HEADER_SIZE + EISA_FUNCTION_SIZE * bytes[EISA_FUNCTION_COUNT];
        if (record->length > static_cast<uint32_t>(left)) return EISA_RECORD_CUT_SHORT;
        if (at == slot) {
            record->identifier = ReadLe32(bytes + EISA_COMPRESSED_ID) & EISA_ID_MASK;
            return EISA_SLOT_PRESENT;
        }
        offset += record->length;
        left -= static_cast<int32_t>(record->length);
    }
}

uint32_t McaDataSize(const DEVICE_DATA& device) {
    return device.statedSize < device.available ? device.statedSize : device.available;
}

// The division drops an incomplete last record: 20 bytes hold 3 slots.
uint32_t McaSlotCount(const DEVICE_DATA& device) { return McaDataSize(device) / MCA_POS_RECORD_SIZE; }

uint32_t McaSlotIdentifier(const DEVICE_DATA& device, uint32_t slot) {
    // Slot 3 starts at byte 12; slot 0 would wrap the unsigned subtraction.
    return ReadLe16(device.bytes + MCA_POS_RECORD_SIZE * (slot - MCA_FIRST_SLOT));
}

void ReadPcCardResources(const uint8_t* data, uint32_t length, uint32_t* port, uint32_t* interrupt) {
    *port = NOT_RECORDED;
    *interrupt = NOT_RECORDED;
    const uint32_t count = PartialDescriptorCount(data, length);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* descriptor = PartialDescriptor(data, i);
        if (descriptor[PARTIAL_TYPE] == RESOURCE_PORT) *port = ReadLe32(descriptor + PARTIAL_PORT_START);
        if (descriptor[PARTIAL_TYPE] == RESOURCE_INTERRUPT) *interrupt = ReadLe32(descriptor + PARTIAL_INTERRUPT_VECTOR);
    }
}
