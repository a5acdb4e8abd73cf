// The registry data the platform records about a machine's hardware, built in its published layouts: full
// and partial resource descriptors, EISA slot records, Micro Channel POS records, the PC Card's resources,
// network-card entries and their service parameters. Machine profiles and the tests write their machines
// with these, so that both hold one copy of every layout.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "calls/platform_calls.h"
#include "machine/registry_writer.h"

// Registry value types.
constexpr uint32_t REG_TYPE_SZ = 1;
constexpr uint32_t REG_TYPE_BINARY = 3;
constexpr uint32_t REG_TYPE_DWORD = 4;
constexpr uint32_t REG_TYPE_FULL_RESOURCE_DESCRIPTOR = 9;

// Where the platform keeps what it recorded.
inline const std::string SYSTEM_KEY = "Hardware\\Description\\System";
inline const std::string EISA_ADAPTER_KEY = SYSTEM_KEY + "\\EisaAdapter";
inline const std::string MCA_ADAPTER_KEY = SYSTEM_KEY + "\\MultifunctionAdapter";
inline const std::string PCCARD_KEY = SYSTEM_KEY + "\\PCMCIA PCCARDs";
inline const std::string PROCESSORS_KEY = SYSTEM_KEY + "\\CentralProcessor";
inline const std::string PCCARD_VALUE = "didozode";  // named after the maker's driver service
inline const std::string CONFIGURATION_DATA = "Configuration Data";
inline const std::string NETWORK_CARDS_KEY = "Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards";
// The keys of the hardware description that record buses.
inline const std::string* const BUS_DESCRIPTION_KEYS[] = {&EISA_ADAPTER_KEY, &MCA_ADAPTER_KEY};
// What a profile replaces in a machine's registry.
inline const std::string* const MACHINE_DESCRIPTION_KEYS[] = {&EISA_ADAPTER_KEY, &MCA_ADAPTER_KEY, &PCCARD_KEY, &NETWORK_CARDS_KEY};
inline const std::string SERVICES_KEY = "System\\CurrentControlSet\\Services";

// The EISA compressed identifier and the Micro Channel adapter identifiers of the maker's adapters.
constexpr uint32_t EISA_TOKENCARD_ID = 0x563E;
constexpr uint16_t MC16_ID = 0x0052;
constexpr uint16_t MC32_ID = 0x0067;
// What a Micro Channel slot without a board reports as its adapter identifier.
constexpr uint16_t MCA_EMPTY_SLOT_ID = 0xFFFF;

// Sizes of the records.
constexpr size_t EISA_SLOT_HEADER_SIZE = 12;
constexpr size_t EISA_FUNCTION_SIZE = 320;
constexpr size_t MCA_POS_RECORD_SIZE = 6;
constexpr size_t FULL_DESCRIPTOR_HEADER_SIZE = 16;
constexpr size_t PARTIAL_DESCRIPTOR_SIZE = 16;

namespace registry_layout {
constexpr uint8_t RESOURCE_PORT = 1;
constexpr uint8_t RESOURCE_INTERRUPT = 2;
constexpr uint8_t RESOURCE_MEMORY = 3;
constexpr uint8_t RESOURCE_DEVICE_SPECIFIC = 5;
constexpr uint8_t SHARE_DEVICE_EXCLUSIVE = 1;
constexpr uint8_t EISA_EMPTY_SLOT = 0x83;
constexpr uint32_t BUS_ISA = 1;
constexpr uint32_t BUS_EISA = 2;
constexpr uint32_t BUS_MICRO_CHANNEL = 3;
constexpr uint32_t MEDIA_TOKEN_RING = 2;
}  // namespace registry_layout

inline Bytes Le16(uint32_t value) {
    Bytes bytes(2);
    WriteLe16(bytes.data(), value);
    return bytes;
}

inline Bytes Le32(uint32_t value) {
    Bytes bytes(4);
    WriteLe32(bytes.data(), value);
    return bytes;
}

inline Bytes Concat(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A registry string: its single-byte characters and, unless told otherwise, the terminator.
inline Bytes Text(const std::string& text, bool withTerminator = true) {
    Bytes bytes(text.begin(), text.end());
    if (withTerminator) bytes.push_back(0);
    return bytes;
}

// CM_PARTIAL_RESOURCE_DESCRIPTOR, 16 bytes: type, share disposition, flags, then three 32-bit fields whose
// meaning depends on the type.
inline Bytes PartialResource(uint8_t type, uint32_t first, uint32_t second, uint32_t third) {
    return Concat({{type, registry_layout::SHARE_DEVICE_EXCLUSIVE}, Le16(0), Le32(first), Le32(second), Le32(third)});
}

inline Bytes PortResource(uint32_t start, uint32_t length = 0x20) {
    return PartialResource(registry_layout::RESOURCE_PORT, start, 0, length);
}

// Level, vector, and an affinity of every processor.
inline Bytes InterruptResource(uint32_t level, uint32_t vector) {
    return PartialResource(registry_layout::RESOURCE_INTERRUPT, level, vector, 0xFFFFFFFF);
}

inline Bytes MemoryResource(uint32_t start, uint32_t length) {
    return PartialResource(registry_layout::RESOURCE_MEMORY, start, 0, length);
}

// A device-specific descriptor followed by its data; the stated size is the data's unless given.
inline Bytes DeviceSpecificResource(const Bytes& data, std::optional<uint32_t> statedSize = std::nullopt) {
    return Concat({PartialResource(registry_layout::RESOURCE_DEVICE_SPECIFIC,
                                   statedSize.value_or(static_cast<uint32_t>(data.size())), 0, 0),
                   data});
}

// CM_FULL_RESOURCE_DESCRIPTOR: interface type, bus, version, revision, count, then the partial descriptors
// (each already followed by its data). The stated count is the number of partials unless given.
inline Bytes FullDescriptor(uint32_t interfaceType, uint32_t bus, const std::vector<Bytes>& partials,
                            std::optional<uint32_t> statedCount = std::nullopt) {
    return Concat({Le32(interfaceType), Le32(bus), Le16(1), Le16(1),
                   Le32(statedCount.value_or(static_cast<uint32_t>(partials.size()))), Concat(partials)});
}

// CM_EISA_SLOT_INFORMATION: return code, flags, major and minor revision, checksum, number of functions,
// function information, compressed identifier; then the function records (320 bytes each, which the
// detection steps over unread).
inline Bytes EisaSlotRecord(uint32_t compressedId, int functions = 1) {
    Bytes record = Concat({{0x00, 0x00, 0x01, 0x00}, Le16(0), {static_cast<uint8_t>(functions), 0}, Le32(compressedId)});
    for (int f = 0; f < functions; ++f) record.insert(record.end(), EISA_FUNCTION_SIZE, static_cast<uint8_t>(0x40 + f));
    return record;
}

// An empty slot's record is its header alone, whatever its function count says.
inline Bytes EisaEmptySlot(uint8_t statedFunctions = 0) {
    return Concat({{registry_layout::EISA_EMPTY_SLOT, 0, 0, 0}, Le16(0), {statedFunctions, 0}, Le32(0)});
}

// CM_MCA_POS_DATA: the adapter identifier and four POS bytes.
inline Bytes McaPosRecord(uint16_t adapterId) { return Concat({Le16(adapterId), {0x01, 0x02, 0x03, 0x04}}); }

// A bus subkey's "Configuration Data" holding the given slot records as device-specific data.
inline Bytes EisaBusData(uint32_t bus, const std::vector<Bytes>& slots) {
    return FullDescriptor(registry_layout::BUS_EISA, bus, {DeviceSpecificResource(Concat(slots))});
}

inline Bytes McaBusData(uint32_t bus, const std::vector<uint16_t>& ids) {
    Bytes records;
    for (uint16_t id : ids) records = Concat({records, McaPosRecord(id)});
    return FullDescriptor(registry_layout::BUS_MICRO_CHANNEL, bus, {DeviceSpecificResource(records)});
}

inline void WriteEisaBus(RegistryWriter& registry, const std::string& subkey, uint32_t bus, const std::vector<Bytes>& slots) {
    registry.SetValue(EISA_ADAPTER_KEY + "\\" + subkey, CONFIGURATION_DATA, REG_TYPE_FULL_RESOURCE_DESCRIPTOR,
                      EisaBusData(bus, slots));
}

inline void WriteMcaBus(RegistryWriter& registry, const std::string& subkey, uint32_t bus, const std::vector<uint16_t>& ids) {
    registry.SetValue(MCA_ADAPTER_KEY + "\\" + subkey, CONFIGURATION_DATA, REG_TYPE_FULL_RESOURCE_DESCRIPTOR,
                      McaBusData(bus, ids));
}

// The PC Card's value with the given descriptors.
inline void WritePcCard(RegistryWriter& registry, const std::vector<Bytes>& partials) {
    registry.SetValue(PCCARD_KEY, PCCARD_VALUE, REG_TYPE_FULL_RESOURCE_DESCRIPTOR,
                      FullDescriptor(registry_layout::BUS_ISA, 0, partials));
}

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

inline void WriteInstalledCard(RegistryWriter& registry, const InstalledCard& card) {
    const std::string cardKey = NETWORK_CARDS_KEY + "\\" + card.cardKey;
    registry.SetValue(cardKey, "Title", REG_TYPE_SZ, Text("[" + card.cardKey + "] installed card"));
    if (card.manufacturer) registry.SetValue(cardKey, "Manufacturer", REG_TYPE_SZ, Text(*card.manufacturer));
    if (!card.serviceName) return;
    registry.SetValue(cardKey, "ServiceName", REG_TYPE_SZ, Text(*card.serviceName));
    if (!card.writeParameters) return;
    const std::string parameters = SERVICES_KEY + "\\" + *card.serviceName + "\\Parameters";
    registry.SetValue(parameters, "MediaType", REG_TYPE_DWORD, Le32(registry_layout::MEDIA_TOKEN_RING));
    if (card.slotNumber) registry.SetValue(parameters, "SlotNumber", REG_TYPE_DWORD, Le32(*card.slotNumber));
    if (card.ioLocation) registry.SetValue(parameters, "IoLocation", REG_TYPE_DWORD, Le32(*card.ioLocation));
    if (card.busNumber) registry.SetValue(parameters, "BusNumber", REG_TYPE_DWORD, Le32(*card.busNumber));
}
