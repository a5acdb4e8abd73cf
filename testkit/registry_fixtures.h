// Registry contents for tests, in the platform's published layouts (machine/registry_layout.h, which
// machine profiles write with too). The same fixtures are written into the simulated registry on the host
// and into the real registry of a private Wine prefix.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>

#include "machine/registry_layout.h"

InstalledCard CardAt(const std::string& cardKey, const std::string& serviceName, std::optional<uint32_t> slotNumber,
                     std::optional<uint32_t> ioLocation, std::optional<uint32_t> busNumber);

// Removes everything the fixtures write, and leaves one processor.
void ClearMachine(RegistryWriter& registry);
