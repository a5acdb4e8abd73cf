// The ISA module: the five models of the maker's 16/4 ISA adapters at four fixed I/O bases.
#include "detect/catalogue.h"
#include "detect/contract.h"

namespace {

constexpr int32_t ISA_IO_BASE_COUNT = 4;
constexpr uint32_t IsaIoBases[ISA_IO_BASE_COUNT] = {0x0A20, 0x1A20, 0x2A20, 0x3A20};

const ADAPTER_INFO IsaCatalogue[] = {
    {1000, u"MSORVMPISA", u"Orvell 16/4 AT Tokencard/Bridgecard", MANUFACTURER_NAME, PORT_PARAMETER_LIST_C, 0, 902},
    {1100, u"MSORVMPATE", u"Orvell 16/4 ATE Tokencard", MANUFACTURER_NAME, PORT_PARAMETER_LIST_B, 0, 902},
    {1200, u"MSORVMPISAD", u"Orvell 16/4 ISA Desk Tokencard", MANUFACTURER_NAME, PORT_PARAMETER_LIST_A, 0, 902},
    {1300, u"MSORVMPISADP", u"Orvell 16/4 ISA Desk Plus Tokencard", MANUFACTURER_NAME, PORT_PARAMETER_LIST_B, 0, 902},
    {1400, u"MSORVMPPC", u"Orvell 16/4 PC Tokencard", MANUFACTURER_NAME, PORT_PARAMETER_LIST_C, 0, 902},
};

constexpr uint32_t AtInterrupts[] = {3, 2, 5, 7, 10, 11, 12, 15, LIST_END};
constexpr uint32_t AtDmaChannels[] = {5, 1, 3, 0, 6, LIST_END};
constexpr uint32_t AteInterrupts[] = {3, 2, 5, 7, 10, 11, 12, 15, LIST_END};
constexpr uint32_t AteDmaChannels[] = {5, 3, 0, 6, LIST_END};
constexpr uint32_t DeskInterrupts[] = {3, 2, 5, 7, 10, 11, 12, 15, LIST_END};
constexpr uint32_t DeskDmaChannels[] = {0, LIST_END};
constexpr uint32_t DeskPlusInterrupts[] = {3, 2, 5, 7, 10, 11, 12, 15, LIST_END};
constexpr uint32_t DeskPlusDmaChannels[] = {0, LIST_END};
constexpr uint32_t PcInterrupts[] = {3, 2, 5, 7, LIST_END};
constexpr uint32_t PcDmaChannels[] = {0, LIST_END};

const TYPE_VALUE_LISTS IsaValueLists[] = {
    {nullptr, AtInterrupts, AtDmaChannels},
    {nullptr, AteInterrupts, AteDmaChannels},
    {nullptr, DeskInterrupts, DeskDmaChannels},
    {nullptr, DeskPlusInterrupts, DeskPlusDmaChannels},
    {nullptr, PcInterrupts, PcDmaChannels},
};

SEARCH_STATE IsaSearchState[5];

}  // namespace

extern const BUS_MODULE IsaModule = {
    PLACE_PORT,
    InterfaceBit(INTERFACE_ISA) | InterfaceBit(INTERFACE_EISA),
    0,
    IsaCatalogue,
    5,
    IsaValueLists,
    IsaIoBases,
    ISA_IO_BASE_COUNT,
    IsaSearchState,
    {VALUE_FROM_PROBE, NO_VALUE},
    {VALUE_FROM_PROBE, NO_VALUE},
    nullptr,
    nullptr,
};
