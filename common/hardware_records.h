// The records the platform keeps in the hardware description, read from the bytes the registry returned:
// the head of a bus's "Configuration Data", its partial resource descriptors, the EISA slot records and
// Micro Channel POS records in its device-specific data, and the PC Card's resources. Pure functions over
// a block and its length: they read nothing past the length, make no platform call and allocate nothing,
// so that what the library concludes and what a reader of its calls concludes come from one reading.
#pragma once

#include <stdint.h>

// CM_FULL_RESOURCE_DESCRIPTOR: interface type, bus number, version, revision, descriptor count, then the
// partial descriptors.
constexpr uint32_t FULL_INTERFACE_TYPE = 0;
constexpr uint32_t FULL_BUS_NUMBER = 4;
constexpr uint32_t FULL_DESCRIPTOR_COUNT = 12;
constexpr uint32_t FULL_DESCRIPTORS = 16;

// CM_PARTIAL_RESOURCE_DESCRIPTOR, 16 bytes each.
constexpr uint32_t PARTIAL_SIZE = 16;
constexpr uint32_t PARTIAL_TYPE = 0;
constexpr uint32_t PARTIAL_PORT_START = 4;
constexpr uint32_t PARTIAL_INTERRUPT_VECTOR = 8;
constexpr uint32_t PARTIAL_DEVICE_DATA_SIZE = 4;
constexpr uint8_t RESOURCE_PORT = 1;
constexpr uint8_t RESOURCE_INTERRUPT = 2;
constexpr uint8_t RESOURCE_DEVICE_SPECIFIC = 5;

// CM_EISA_SLOT_INFORMATION, then as many function records as it counts; an empty slot has none.
constexpr uint32_t EISA_SLOT_HEADER_SIZE = 12;
constexpr uint32_t EISA_FUNCTION_SIZE = 320;
constexpr uint32_t EISA_RETURN_CODE = 0;
constexpr uint32_t EISA_FUNCTION_COUNT = 6;
constexpr uint32_t EISA_COMPRESSED_ID = 8;
constexpr uint8_t EISA_EMPTY_SLOT = 0x83;
constexpr uint32_t EISA_ID_MASK = 0xFFFFFF;

// CM_MCA_POS_DATA: the adapter identifier, then four POS bytes. Slots count from 1.
constexpr uint32_t MCA_POS_RECORD_SIZE = 6;
constexpr uint32_t MCA_FIRST_SLOT = 1;
// The adapter identifier of a slot without a board.
constexpr uint32_t MCA_EMPTY_SLOT = 0xFFFF;

// What the PC Card support writes where it recorded no port or no interrupt.
constexpr uint32_t NOT_RECORDED = 0xFFFF;

// The bus a "Configuration Data" block describes. False when the block is too short to name one.
bool ReadRecordedBus(const uint8_t* data, uint32_t length, uint32_t* interfaceType, uint32_t* busNumber);

// The partial descriptors that lie wholly within the length; a count that claims more is cut there.
uint32_t PartialDescriptorCount(const uint8_t* data, uint32_t length);
const uint8_t* PartialDescriptor(const uint8_t* data, uint32_t index);

// The data of the first device-specific descriptor: its size as the descriptor states it, and how many
// bytes the block holds after the descriptor.
struct DEVICE_DATA {
    const uint8_t* bytes;
    uint32_t statedSize;
    uint32_t available;
};
// False when the block holds no device-specific descriptor.
bool FindDeviceData(const uint8_t* data, uint32_t length, DEVICE_DATA* device);

// One step of the walk over the EISA slot records, slot 0 (the system board) first.
enum EISA_SLOT_READ : uint32_t {
    EISA_SLOT_PRESENT,       // the slot's record is whole
    EISA_RECORDS_END,        // the records ended before the slot
    EISA_HEADER_CUT_SHORT,   // a record on the way has less than its header left
    EISA_RECORD_CUT_SHORT,   // a record on the way needs more bytes than are left
};
struct EISA_SLOT {
    uint32_t slot;        // the slot read, or the slot whose record is cut short
    uint32_t offset;      // where its record starts in the device data
    uint32_t length;      // the record's length, or what the cut record needs
    uint32_t left;        // the bytes left from `offset`
    bool empty;           // the slot holds no board
    uint32_t identifier;  // the compressed identifier, low 24 bits
};
// The record of `slot`. The stated size is read as signed: one of 0x80000000 or more is no data. A size
// that claims more than the block holds is cut at the block's end.
EISA_SLOT_READ ReadEisaSlot(const DEVICE_DATA& device, uint32_t slot, EISA_SLOT* record);

// The Micro Channel data: a byte count, however large, cut at the block's end, of whole POS records.
uint32_t McaDataSize(const DEVICE_DATA& device);
uint32_t McaSlotCount(const DEVICE_DATA& device);
// The adapter identifier of a slot from 1 to McaSlotCount.
uint32_t McaSlotIdentifier(const DEVICE_DATA& device, uint32_t slot);

// The PC Card's port and interrupt: later descriptors of a kind overwrite earlier ones; NOT_RECORDED for a
// kind the block holds none of. The head's interface type and bus are not read.
void ReadPcCardResources(const uint8_t* data, uint32_t length, uint32_t* port, uint32_t* interrupt);
