// The ISA PnP module: the maker's ISA PnP adapter at seventeen candidate I/O bases.
#include "detect/catalogue.h"
#include "detect/contract.h"
#include "modules/io_base_lists.h"

namespace {

const ADAPTER_INFO IsaPnpCatalogue[] = {
    {1000, u"MSORVMPPNP", u"Orvell 16/4 ISA PnP Tokencard", MANUFACTURER_NAME, PORT_PARAMETER_LIST_A, 0, 903},
};

constexpr uint32_t IsaPnpInterrupts[] = {3, 2, 7, 9, 10, 11, 15, LIST_END};
constexpr uint32_t IsaPnpDmaChannels[] = {0, LIST_END};

const TYPE_VALUE_LISTS IsaPnpValueLists[] = {{nullptr, IsaPnpInterrupts, IsaPnpDmaChannels}};

SEARCH_STATE IsaPnpSearchState[1];

}  // namespace

extern const BUS_MODULE IsaPnpModule = {
    PLACE_PORT,
    InterfaceBit(INTERFACE_ISA) | InterfaceBit(INTERFACE_EISA),
    0,
    IsaPnpCatalogue,
    1,
    IsaPnpValueLists,
    IsaPnpIoBases,
    ISA_PNP_IO_BASE_COUNT,
    IsaPnpSearchState,
    {VALUE_FIXED, 0},
    {VALUE_FROM_PROBE, NO_VALUE},
    nullptr,
    nullptr,
};
