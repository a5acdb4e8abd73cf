// A bus as the platform names it (interface type and number), and the names people and the platform give it.
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>

#include "base/codes.h"
#include "text/names.h"
#include "text/numbers.h"

struct BUS_ID {
    uint32_t interfaceType;
    uint32_t number;
};

constexpr bool SameBus(const BUS_ID& a, const BUS_ID& b) {
    return a.interfaceType == b.interfaceType && a.number == b.number;
}

struct InterfaceName {
    const char* name;     // as the platform and the profiles name it: "Isa"
    const char* spoken;   // as people write it: "ISA"
    uint32_t type;
};
constexpr InterfaceName INTERFACE_NAMES[] = {
    {"Isa", "ISA", INTERFACE_ISA},
    {"Eisa", "EISA", INTERFACE_EISA},
    {"MicroChannel", "Micro Channel", INTERFACE_MICRO_CHANNEL},
    {"PCIBus", "PCI", INTERFACE_PCI},
};

constexpr const InterfaceName* InterfaceNamed(uint32_t interfaceType) {
    for (const InterfaceName& n : INTERFACE_NAMES)
        if (n.type == interfaceType) return &n;
    return nullptr;
}

// "Isa"; an interface type the platform has no name for is "interface type 259".
inline std::string InterfaceTypeName(uint32_t interfaceType) {
    const InterfaceName* n = InterfaceNamed(interfaceType);
    return n != nullptr ? n->name : "interface type " + std::to_string(interfaceType);
}

// "ISA bus 0", as people write it; "interface type 259, bus 5".
inline std::string BusName(const BUS_ID& bus) {
    const InterfaceName* n = InterfaceNamed(bus.interfaceType);
    if (n == nullptr) return InterfaceTypeName(bus.interfaceType) + ", bus " + std::to_string(bus.number);
    return std::string(n->spoken) + " bus " + std::to_string(bus.number);
}

// "Isa 0", as the platform names it; "interface type 259, bus 5".
inline std::string BusLabel(const BUS_ID& bus) {
    if (InterfaceNamed(bus.interfaceType) == nullptr) return BusName(bus);
    return InterfaceTypeName(bus.interfaceType) + " " + std::to_string(bus.number);
}

// "Isa:0", "PCIBus:1", "mca:0" (family names case-insensitive); false when it names no bus.
inline bool ParseBus(std::string_view text, BUS_ID* bus) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view family = text.substr(0, colon);
    struct Alias {
        const char* name;
        uint32_t type;
    };
    static constexpr Alias ALIASES[] = {{"isa", INTERFACE_ISA},   {"eisa", INTERFACE_EISA},      {"microchannel", INTERFACE_MICRO_CHANNEL},
                                        {"mca", INTERFACE_MICRO_CHANNEL}, {"pcibus", INTERFACE_PCI}, {"pci", INTERFACE_PCI}};
    const std::optional<uint32_t> number = ParseNumber(text.substr(colon + 1));
    if (!number) return false;
    for (const Alias& a : ALIASES)
        if (SameNameIgnoringCase(family, a.name)) {
            *bus = BUS_ID{a.type, *number};
            return true;
        }
    return false;
}
