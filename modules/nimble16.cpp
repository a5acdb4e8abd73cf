// The Nimble 16 module: the maker's second ISA family, at four fixed I/O bases of its own.
#include "detect/catalogue.h"
#include "detect/contract.h"

namespace {

constexpr int32_t NIMBLE16_IO_BASE_COUNT = 4;
constexpr uint32_t Nimble16IoBases[NIMBLE16_IO_BASE_COUNT] = {0x4A20, 0x4E20, 0x6A20, 0x6E20};

const ADAPTER_INFO Nimble16Catalogue[] = {
    {1000, u"MSORVMPNB16", u"Orvell Nimble 16 Tokencard", MANUFACTURER_NAME, PORT_PARAMETER_LIST_A, 0, 901},
};

constexpr uint32_t Nimble16Interrupts[] = {3, 2, 7, LIST_END};
constexpr uint32_t Nimble16DmaChannels[] = {0, LIST_END};

const TYPE_VALUE_LISTS Nimble16ValueLists[] = {{nullptr, Nimble16Interrupts, Nimble16DmaChannels}};

SEARCH_STATE Nimble16SearchState[1];

}  // namespace

extern const BUS_MODULE Nimble16Module = {
    PLACE_PORT,
    InterfaceBit(INTERFACE_ISA) | InterfaceBit(INTERFACE_EISA),
    0,
    Nimble16Catalogue,
    1,
    Nimble16ValueLists,
    Nimble16IoBases,
    NIMBLE16_IO_BASE_COUNT,
    Nimble16SearchState,
    {VALUE_FIXED, 0},
    {VALUE_FIXED, NO_VALUE},
    nullptr,
    nullptr,
};
