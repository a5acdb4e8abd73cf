// Readers of the hardware description the operating system keeps under "Hardware\Description\System":
// the EISA slot records and Micro Channel POS data of each bus, the PC Card's resources, and the processors.
#pragma once

#include <stdint.h>

// Where the platform keeps the description, below HKEY_LOCAL_MACHINE.
constexpr char SYSTEM_DESCRIPTION[] = "Hardware\\Description\\System\\";
constexpr char EISA_BUS_KEY[] = "EisaAdapter";
constexpr char MCA_BUS_KEY[] = "MultifunctionAdapter";
// Spelled out whole: the PC Card is looked up at every base a search examines.
constexpr char PCMCIA_KEY_PATH[] = "Hardware\\Description\\System\\PCMCIA PCCARDs";
constexpr char PROCESSORS_KEY_PATH[] = "Hardware\\Description\\System\\CentralProcessor";
constexpr char CONFIGURATION_DATA_VALUE[] = "Configuration Data";
// The value the PC Card support names after the maker's driver service.
constexpr char PCMCIA_SERVICE_VALUE[] = "didozode";

// A bus's "Configuration Data": a block of BUS_DATA_BLOCK_SIZE bytes, not cleared, of which the first
// `length` came from the registry. Nothing past `length` is ever read.
struct BUS_DATA {
    uint8_t* block;
    uint32_t length;
};

constexpr uint32_t BUS_DATA_BLOCK_SIZE = 16384;
constexpr uint32_t HIGHEST_DESCRIBED_BUS = 98;

// True: `data` holds the block of the bus with that number and interface type, which the caller releases
// with FreeMem(data->block). False: data->block is null and nothing is left allocated.
uint8_t GetBusData(uint32_t busNumber, const char* busKeyName, uint32_t interfaceType, BUS_DATA* data);
uint8_t GetEisaBusData(uint32_t busNumber, BUS_DATA* data);
uint8_t GetMcaBusData(uint32_t busNumber, BUS_DATA* data);

// The compressed identifier of an EISA slot's record (slot 0 is the system board), low 24 bits.
uint8_t GetEisaSlotId(const BUS_DATA& data, uint32_t slot, uint32_t* identifier);
// The 16-bit adapter identifier of a Micro Channel slot, counted from 1.
uint8_t GetMcaSlotId(const BUS_DATA& data, uint32_t slot, uint32_t* identifier);

// The port and interrupt recorded for the PC Card; both are always written, 65535 where none is recorded.
// True when the card's value exists.
uint8_t GetPcmciaResources(uint32_t* port, uint32_t* interrupt);

// 1 when the machine has more than one processor, else 0.
uint32_t IsMultiprocessor();
