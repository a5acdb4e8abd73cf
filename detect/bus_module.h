// A bus module as constant tables plus two hardware routines.
//
// The catalogue operations and the search-and-configure contract are written once (detect/catalogue.cpp,
// detect/contract.cpp) and read everything a module differs in from its BUS_MODULE record: its catalogue
// rows and value lists, how it addresses an adapter, which interface types it serves, how it searches and
// how it tests one place.
#pragma once

#include <stdint.h>

#include "common/param_strings.h"
#include "detect/module_table.h"
#include "detect/orvncdet.h"

// Slot modules (EISA, MCA, PCI) address an adapter by slot number, port modules by I/O base.
enum PLACE_KIND : uint8_t { PLACE_SLOT, PLACE_PORT };

// The value lists of one adapter type; null where the type has no such list.
struct TYPE_VALUE_LISTS {
    VALUE_LIST slots;
    VALUE_LIST interrupts;
    VALUE_LIST dmaChannels;
};

// Per adapter type, process-wide: the place the type's search examined last and, in modules whose probe
// reads them, the interrupt and DMA values read there.
struct SEARCH_STATE {
    uint32_t cursor;
    uint32_t irq;
    uint32_t dma;
};

// Where a handle's interrupt or DMA value comes from when a search or a test binds it.
enum VALUE_SOURCE : uint8_t {
    VALUE_FIXED,                // the module's constant
    VALUE_FROM_PROBE,           // what the probe read; NO_VALUE in a handle that is not bound yet
    VALUE_FIRST_OF_DMA_LIST,    // the first entry of the type's DMA list
};

struct HANDLE_VALUE {
    VALUE_SOURCE source;
    uint32_t fixed;
};

struct BUS_MODULE;

// The module's search: moves the type's cursor and walks its places (the common shape lives with the
// contract). Answers 0, or an error the contract passes on; the confidence says whether it found one.
typedef uint32_t (*SEARCH_ROUTINE)(const BUS_MODULE& module, int32_t typeIndex, uint32_t busNumber,
                                   uint32_t interfaceType, uint8_t first, int32_t typeCode, uint32_t* confidence);

// Tests one place with the module's own test, no installed-adapter check: answers the type code of the
// adapter recognised there, or 0. Port modules store what the probe read through irq and dma.
typedef int32_t (*PROBE_ROUTINE)(uint32_t busNumber, uint32_t interfaceType, uint32_t place, uint32_t* irq,
                                 uint32_t* dma);

// Written with designated initializers, so that each module's record names what it sets; slot modules
// leave the I/O base list out.
struct BUS_MODULE {
    PLACE_KIND placeKind;
    uint32_t servedInterfaces;  // bit n set: the module serves interface type n
    uint32_t ownInterfaceType;  // slot modules: the interface type every handle carries
    const ADAPTER_INFO* catalogue;
    int32_t typeCount;
    const TYPE_VALUE_LISTS* valueLists;  // one per type
    // The places a search walks, in order: a port module's I/O bases (its IOLOCATION values too), or the
    // PCI slots. Slot-record modules walk the slots their records hold instead.
    const uint32_t* places = nullptr;
    uint32_t placeCount = 0;
    SEARCH_STATE* searchState;  // one per type
    HANDLE_VALUE dmaValue;
    HANDLE_VALUE irqValue;
    SEARCH_ROUTINE search;
    PROBE_ROUTINE probe;
};

constexpr uint32_t InterfaceBit(uint32_t interfaceType) { return 1u << interfaceType; }

// Slot modules' first slot, and the slot of a handle made without a search.
constexpr uint32_t FIRST_SLOT = 1;

// The module records, one per bus family (modules/).
extern const BUS_MODULE EisaModule;
extern const BUS_MODULE IsaModule;
extern const BUS_MODULE Nimble16Module;
extern const BUS_MODULE IsaPnpModule;
extern const BUS_MODULE McaModule;
extern const BUS_MODULE PciModule;
extern const BUS_MODULE PcmciaModule;
