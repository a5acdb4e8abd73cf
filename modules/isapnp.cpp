// The ISA PnP module: the maker's ISA Plug and Play adapter, at seventeen candidate I/O bases. The board
// shows a two-byte signature, carries the maker's vendor byte in its serial EEPROM, and reports its
// interrupt through the Plug and Play interrupt-level register, reached through an index register.
#include <iterator>

#include "common/detection_library.h"
#include "detect/catalogue.h"
#include "detect/search_shapes.h"
#include "modules/isa_bus.h"
#include "modules/isapnp_registers.h"
#include "modules/serial_eeprom.h"

namespace {

constexpr int32_t ISA_PNP_TOKENCARD = 1000;

const ADAPTER_INFO IsaPnpCatalogue[] = {
    {ISA_PNP_TOKENCARD, u"MSORVMPPNP", u"Orvell 16/4 ISA PnP Tokencard", MANUFACTURER_NAME, PORT_PARAMETER_LIST_A, 0,
     903},
};

constexpr uint32_t IsaPnpInterrupts[] = {3, 2, 7, 9, 10, 11, 15, LIST_END};
constexpr uint32_t IsaPnpDmaChannels[] = {0, LIST_END};

const TYPE_VALUE_LISTS IsaPnpValueLists[] = {{nullptr, IsaPnpInterrupts, IsaPnpDmaChannels}};

// The cursor, and the interrupt number of the last probe (NO_VALUE after one that failed).
SEARCH_STATE IsaPnpSearchState[std::size(IsaPnpCatalogue)];

// A try reads the signature register once, and once more when that gave the first byte.
bool PnpFindSignature(const PORT_BUS& bus, uint32_t base) {
    for (int attempt = 0; attempt < PNP_SIGNATURE_TRIES; ++attempt) {
        uint8_t first;
        if (!ReadPort(bus, base + PNP_REG_SIGNATURE, &first)) return false;
        if (first != PNP_SIGNATURE_FIRST) continue;
        uint8_t second;
        if (!ReadPort(bus, base + PNP_REG_SIGNATURE, &second)) return false;
        if (second == PNP_SIGNATURE_SECOND) return true;
    }
    return false;
}

int32_t PnpProbe(uint32_t busNumber, uint32_t interfaceType, uint32_t base, uint32_t* irq, uint32_t*) {
    *irq = NO_VALUE;
    const PORT_BUS bus{interfaceType, busNumber};
    if (!ProbePortsFree(bus, base)) return 0;
    if (!PnpFindSignature(bus, base)) return 0;
    // An EEPROM that does not answer reads as 255, which is not the vendor byte.
    if ((EepromReadByte(busNumber, interfaceType, base, PNP_EEPROM_VENDOR_WORD) & 0xFF) != VENDOR_BYTE) return 0;

    uint8_t level;
    if (!WritePort(bus, base + PNP_REG_INDEX, PNP_INTERRUPT_LEVEL_REGISTER) || !ReadPort(bus, base + PNP_REG_DATA, &level))
        return 0;
    // The interrupt byte is reported whole.
    *irq = level;
    return ISA_PNP_TOKENCARD;
}

}  // namespace

extern const BUS_MODULE IsaPnpModule = {
    .placeKind = PLACE_PORT,
    .servedInterfaces = InterfaceBit(INTERFACE_ISA) | InterfaceBit(INTERFACE_EISA),
    .ownInterfaceType = 0,
    .catalogue = IsaPnpCatalogue,
    .typeCount = std::size(IsaPnpCatalogue),
    .valueLists = IsaPnpValueLists,
    .places = IsaPnpIoBases,
    .placeCount = ISA_PNP_IO_BASE_COUNT,
    .searchState = IsaPnpSearchState,
    .dmaValue = {VALUE_FIXED, 0},
    .irqValue = {VALUE_FROM_PROBE, NO_VALUE},
    .search = PlaceListSearch,
    .probe = PnpProbe,
};
