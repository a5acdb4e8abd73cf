/*
 * Builds registry values as little-endian byte strings and hands them to a RegistryWriter. The
 * byte helpers nest: partial descriptors go into a full descriptor, and EISA or Micro Channel
 * records travel as the data of one device-specific partial. The Write functions pair such bytes
 * with a key and value name, while ClearMachine deletes the trees they fill so that the next
 * fixture starts from nothing.
 */
#include "tests/conformance/registry_fixtures.h"

// The keys below are built from this one during static initialization, which follows definition
// order within a file, so it has to stay first.
const std::string SYSTEM_KEY = "Hardware\\Description\\System";
const std::string EISA_ADAPTER_KEY = SYSTEM_KEY + "\\EisaAdapter";
const std::string MCA_ADAPTER_KEY = SYSTEM_KEY + "\\MultifunctionAdapter";
const std::string PCCARD_KEY = SYSTEM_KEY + "\\PCMCIA PCCARDs";
const std::string NETWORK_CARDS_KEY = "Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards";
const std::string SERVICES_KEY = "System\\CurrentControlSet\\Services";

namespace {

constexpr uint8_t RESOURCE_PORT = 1;
constexpr uint8_t RESOURCE_INTERRUPT = 2;
constexpr uint8_t RESOURCE_MEMORY = 3;
constexpr uint8_t RESOURCE_DEVICE_SPECIFIC = 5;
constexpr uint8_t EISA_EMPTY = 0x83;
constexpr size_t EISA_FUNCTION_SIZE = 320;
constexpr uint32_t INTERFACE_EISA = 2;
constexpr uint32_t INTERFACE_MICRO_CHANNEL = 3;
constexpr uint32_t INTERFACE_ISA = 1;

// Yields 16 bytes: type, share byte, two flag bytes and three 32-bit fields. The meaning of a, b
// and c depends on the type: for ports and memory a and b are the low and high halves of the start
// address and c is the length.
Bytes Partial(uint8_t type, uint32_t a, uint32_t b, uint32_t c) {
    return Concat({{type, 1 /* shared */}, Le16(0), Le32(a), Le32(b), Le32(c)});
}

}  // namespace

Bytes Le16(uint32_t value) { return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)}; }

Bytes Le32(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

Bytes Concat(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes Text(const std::string& text, bool withTerminator) {
    Bytes bytes(text.begin(), text.end());
    if (withTerminator) bytes.push_back(0);
    return bytes;
}

Bytes PortResource(uint32_t start, uint32_t length) { return Partial(RESOURCE_PORT, start, 0, length); }

// The last field is the processor affinity mask; all bits set allows every processor.
Bytes InterruptResource(uint32_t level, uint32_t vector) { return Partial(RESOURCE_INTERRUPT, level, vector, 0xFFFFFFFF); }

Bytes MemoryResource(uint32_t start, uint32_t length) { return Partial(RESOURCE_MEMORY, start, 0, length); }

// A stated size changes the header field alone; the data is still appended whole, so a test can
// make the two disagree.
Bytes DeviceSpecificResource(const Bytes& data, std::optional<uint32_t> statedSize) {
    return Concat({Partial(RESOURCE_DEVICE_SPECIFIC, statedSize.value_or(static_cast<uint32_t>(data.size())), 0, 0), data});
}

Bytes FullDescriptor(uint32_t interfaceType, uint32_t bus, const std::vector<Bytes>& partials,
                     std::optional<uint32_t> statedCount) {
    // The header takes 16 bytes, so a port and an interrupt partial give 16 + 2 * 16 = 48 bytes
    // with a count of 2. A device-specific partial counts once, however much data follows it.
    return Concat({Le32(interfaceType), Le32(bus), Le16(1), Le16(1),
                   Le32(statedCount.value_or(static_cast<uint32_t>(partials.size()))), Concat(partials)});
}

// A 12-byte header, then 320 bytes per function: two functions give 12 + 640 = 652 bytes. The
// header holds the count in one byte, so it matches the records up to 255.
Bytes EisaSlotRecord(uint32_t compressedId, int functions) {
    Bytes record = Concat({{0x00, 0x00, 0x01, 0x00}, Le16(0), {static_cast<uint8_t>(functions), 0}, Le32(compressedId)});
    // Each function's block has its own fill byte, 0x40, 0x41 and so on, which tells them apart in
    // a dump.
    for (int f = 0; f < functions; ++f) record.insert(record.end(), EISA_FUNCTION_SIZE, static_cast<uint8_t>(0x40 + f));
    return record;
}

// Header only, whatever function count is stated. It still occupies a position in the list, which
// keeps the slots after it at their numbers.
Bytes EisaEmptySlot(uint8_t statedFunctions) {
    return Concat({{EISA_EMPTY, 0, 0, 0}, Le16(0), {statedFunctions, 0}, Le32(0)});
}

Bytes McaPosRecord(uint16_t adapterId) { return Concat({Le16(adapterId), {0x01, 0x02, 0x03, 0x04}}); }

// A slot's number is its position in the list, counted from 0: a record placed fourth describes
// slot 3.
void WriteEisaBus(RegistryWriter& registry, const std::string& subkey, uint32_t bus, const std::vector<Bytes>& slots) {
    registry.SetValue(EISA_ADAPTER_KEY + "\\" + subkey, "Configuration Data", REG_TYPE_FULL_RESOURCE_DESCRIPTOR,
                      FullDescriptor(INTERFACE_EISA, bus, {DeviceSpecificResource(Concat(slots))}));
}

// Records are 6 bytes each and positions count from slot 1, so the second id is the adapter in
// slot 2.
void WriteMcaBus(RegistryWriter& registry, const std::string& subkey, uint32_t bus, const std::vector<uint16_t>& ids) {
    Bytes records;
    for (uint16_t id : ids) records = Concat({records, McaPosRecord(id)});
    registry.SetValue(MCA_ADAPTER_KEY + "\\" + subkey, "Configuration Data", REG_TYPE_FULL_RESOURCE_DESCRIPTOR,
                      FullDescriptor(INTERFACE_MICRO_CHANNEL, bus, {DeviceSpecificResource(records)}));
}

void WritePcCard(RegistryWriter& registry, const std::vector<Bytes>& partials) {
    registry.SetValue(PCCARD_KEY, "didozode", REG_TYPE_FULL_RESOURCE_DESCRIPTOR, FullDescriptor(INTERFACE_ISA, 0, partials));
}

// The manufacturer and writeParameters keep the struct's defaults; a caller wanting others changes
// the returned card before writing it.
InstalledCard CardAt(const std::string& cardKey, const std::string& serviceName, std::optional<uint32_t> slotNumber,
                     std::optional<uint32_t> ioLocation, std::optional<uint32_t> busNumber) {
    InstalledCard card;
    card.cardKey = cardKey;
    card.serviceName = serviceName;
    card.slotNumber = slotNumber;
    card.ioLocation = ioLocation;
    card.busNumber = busNumber;
    return card;
}

void WriteInstalledCard(RegistryWriter& registry, const InstalledCard& card) {
    const std::string cardKey = NETWORK_CARDS_KEY + "\\" + card.cardKey;
    registry.SetValue(cardKey, "Title", REG_TYPE_SZ, Text("[" + card.cardKey + "] installed card"));
    if (card.manufacturer) registry.SetValue(cardKey, "Manufacturer", REG_TYPE_SZ, Text(*card.manufacturer));
    // The service name forms the path of the Parameters key, so without one nothing further can be
    // written.
    if (!card.serviceName) return;
    registry.SetValue(cardKey, "ServiceName", REG_TYPE_SZ, Text(*card.serviceName));
    if (!card.writeParameters) return;
    const std::string parameters = SERVICES_KEY + "\\" + *card.serviceName + "\\Parameters";
    registry.SetValue(parameters, "MediaType", REG_TYPE_DWORD, Le32(2));
    // The test is for presence, not for a nonzero value: slot 0 is written, an absent slot is left
    // out.
    if (card.slotNumber) registry.SetValue(parameters, "SlotNumber", REG_TYPE_DWORD, Le32(*card.slotNumber));
    if (card.ioLocation) registry.SetValue(parameters, "IoLocation", REG_TYPE_DWORD, Le32(*card.ioLocation));
    if (card.busNumber) registry.SetValue(parameters, "BusNumber", REG_TYPE_DWORD, Le32(*card.busNumber));
}

void ClearMachine(RegistryWriter& registry) {
    registry.DeleteTree(EISA_ADAPTER_KEY);
    registry.DeleteTree(MCA_ADAPTER_KEY);
    registry.DeleteTree(PCCARD_KEY);
    registry.DeleteTree(NETWORK_CARDS_KEY);
    // Services are deleted by name because SERVICES_KEY also holds the system's own in a real
    // registry. A fixture that uses another service name needs it added here, or its parameters
    // outlast the test.
    for (const char* service : {"OrvTest1", "OrvTest2", "OrvTest3", "OrvSvc"}) registry.DeleteTree(SERVICES_KEY + "\\" + service);
    registry.SetProcessorCount(1);
}
