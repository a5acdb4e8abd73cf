/*
 * Builds installed-card records and clears a machine through its RegistryWriter, so one case's
 * keys do not leak into the next.
 */
#include "testkit/registry_fixtures.h"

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

void ClearMachine(RegistryWriter& registry) {
    registry.DeleteTree(EISA_ADAPTER_KEY);
    registry.DeleteTree(MCA_ADAPTER_KEY);
    registry.DeleteTree(PCCARD_KEY);
    registry.DeleteTree(NETWORK_CARDS_KEY);
    // Services go by name, since SERVICES_KEY in a real registry also holds the system's own; a
    // name outside this list stays.
    for (const char* service : {"OrvTest1", "OrvTest2", "OrvTest3", "OrvSvc"}) registry.DeleteTree(SERVICES_KEY + "\\" + service);
    registry.SetProcessorCount(1);
}
