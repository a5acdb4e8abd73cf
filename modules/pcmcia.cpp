// The PC Card module: the maker's PCMCIA adapter, found without touching the card. The platform's PC Card
// support records the port and interrupt it gave the card in the hardware description; the search reports
// the candidate I/O base that equals the recorded port.
#include <iterator>

#include "common/hardware_description.h"
#include "detect/catalogue.h"
#include "detect/search_shapes.h"
#include "modules/isa_bus.h"

namespace {

constexpr int32_t PCMCIA_TOKENCARD = 1000;

const ADAPTER_INFO PcmciaCatalogue[] = {
    {PCMCIA_TOKENCARD, u"MSORVMPPCMCIA", u"Orvell 16/4 PCMCIA Tokencard", MANUFACTURER_NAME, PORT_PARAMETER_LIST_A, 0,
     903},
};

constexpr uint32_t PcmciaInterrupts[] = {10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, LIST_END};
constexpr uint32_t PcmciaDmaChannels[] = {0, LIST_END};

const TYPE_VALUE_LISTS PcmciaValueLists[] = {{nullptr, PcmciaInterrupts, PcmciaDmaChannels}};

SEARCH_STATE PcmciaSearchState[std::size(PcmciaCatalogue)];

// What the PC Card support records when it gave the card no port.
constexpr uint32_t NO_PORT_RECORDED = 0xFFFF;

// The recorded interrupt reaches `irq` whether or not the port matches. The bus and interface type name
// no PC Card socket, so any bus finds the card. A card without a recorded port sits at no base, not at
// the base that spells "not recorded".
int32_t PcmciaProbe(uint32_t, uint32_t, uint32_t base, uint32_t* irq, uint32_t*) {
    uint32_t port;
    if (!GetPcmciaResources(&port, irq)) return 0;
    return port != NO_PORT_RECORDED && port == base ? PCMCIA_TOKENCARD : 0;
}

}  // namespace

extern const BUS_MODULE PcmciaModule = {
    .placeKind = PLACE_PORT,
    .servedInterfaces = InterfaceBit(INTERFACE_ISA) | InterfaceBit(INTERFACE_EISA),
    .ownInterfaceType = 0,
    .catalogue = PcmciaCatalogue,
    .typeCount = std::size(PcmciaCatalogue),
    .valueLists = PcmciaValueLists,
    .places = PcCardIoBases,
    .placeCount = PC_CARD_IO_BASE_COUNT,
    .searchState = PcmciaSearchState,
    .dmaValue = {VALUE_FIXED, 0},
    .irqValue = {VALUE_FROM_PROBE, NO_VALUE},
    .search = PlaceListSearch,
    .probe = PcmciaProbe,
};
