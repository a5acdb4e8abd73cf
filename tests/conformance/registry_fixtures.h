// Registry contents for tests, built in the platform's published layouts: full and partial resource
// descriptors, EISA slot records, Micro Channel POS records, network-card entries and their service
// parameters. The same fixtures are written into the simulated registry on the host and into the real
// registry of a private Wine prefix.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/machine/registry_writer.h"

// Registry value types.
constexpr uint32_t REG_TYPE_SZ = 1;
constexpr uint32_t REG_TYPE_BINARY = 3;
constexpr uint32_t REG_TYPE_DWORD = 4;
constexpr uint32_t REG_TYPE_FULL_RESOURCE_DESCRIPTOR = 9;

Bytes Le16(uint32_t value);
Bytes Le32(uint32_t value);
Bytes Concat(const std::vector<Bytes>& parts);
Bytes Text(const std::string& text, bool withTerminator = true);

// CM_PARTIAL_RESOURCE_DESCRIPTOR, 16 bytes each.
Bytes PortResource(uint32_t start, uint32_t length = 0x20);
Bytes InterruptResource(uint32_t level, uint32_t vector);
Bytes MemoryResource(uint32_t start, uint32_t length);
// A device-specific descriptor followed by its data; the stated size is the data's unless given.
Bytes DeviceSpecificResource(const Bytes& data, std::optional<uint32_t> statedSize = std::nullopt);

// CM_FULL_RESOURCE_DESCRIPTOR: interface type, bus, version, revision, count, then the partial descriptors
// (each already followed by its data). The stated count is the number of partials unless given.
Bytes FullDescriptor(uint32_t interfaceType, uint32_t bus, const std::vector<Bytes>& partials,
                     std::optional<uint32_t> statedCount = std::nullopt);

// CM_EISA_SLOT_INFORMATION with its function records (320 bytes each, contents unread).
Bytes EisaSlotRecord(uint32_t compressedId, int functions = 1);
Bytes EisaEmptySlot(uint8_t statedFunctions = 0);
// CM_MCA_POS_DATA: identifier and four POS bytes.
Bytes McaPosRecord(uint16_t adapterId);

// Where the system finds things.
extern const std::string SYSTEM_KEY;          // Hardware\Description\System
extern const std::string EISA_ADAPTER_KEY;    // ...\EisaAdapter
extern const std::string MCA_ADAPTER_KEY;     // ...\MultifunctionAdapter
extern const std::string PCCARD_KEY;          // ...\PCMCIA PCCARDs
extern const std::string NETWORK_CARDS_KEY;   // Software\Microsoft\Windows NT\CurrentVersion\NetworkCards
extern const std::string SERVICES_KEY;        // System\CurrentControlSet\Services

// The EISA slot identifier and Micro Channel adapter identifiers of the maker's adapters.
constexpr uint32_t EISA_TOKENCARD_ID = 0x563E;
constexpr uint16_t MC16_ID = 0x0052;
constexpr uint16_t MC32_ID = 0x0067;

// A bus subkey's "Configuration Data" holding the given slot records as device-specific data.
void WriteEisaBus(RegistryWriter& registry, const std::string& subkey, uint32_t bus, const std::vector<Bytes>& slots);
void WriteMcaBus(RegistryWriter& registry, const std::string& subkey, uint32_t bus, const std::vector<uint16_t>& ids);
// The PC Card value "didozode" with the given descriptors.
void WritePcCard(RegistryWriter& registry, const std::vector<Bytes>& partials);

// One installed network card and its service's parameters; absent fields are not written.
struct InstalledCard {
    std::string cardKey;  // subkey under NetworkCards, e.g. "1"
    std::optional<std::string> manufacturer = std::string("Orvell");
    std::optional<std::string> serviceName;
    std::optional<uint32_t> slotNumber;
    std::optional<uint32_t> ioLocation;
    std::optional<uint32_t> busNumber;
    bool writeParameters = true;
};
InstalledCard CardAt(const std::string& cardKey, const std::string& serviceName, std::optional<uint32_t> slotNumber,
                     std::optional<uint32_t> ioLocation, std::optional<uint32_t> busNumber);
void WriteInstalledCard(RegistryWriter& registry, const InstalledCard& card);

// Removes everything the fixtures write, and leaves one processor.
void ClearMachine(RegistryWriter& registry);
