/*
 * Runs the search-and-configure contract for a bus module, reading what differs between modules
 * from its BUS_MODULE record. ContractFirstNext searches and makes a token, which
 * ContractOpenHandle turns into a bound handle; ContractCreateHandle makes an unbound one, which
 * ContractQueryCfg binds by searching and ContractVerifyCfg by probing the configured place. The
 * token leaves out the place, which stays in the type's shared search state, so a token has to be
 * opened before another search of that type moves the cursor. Handles are heap records that
 * ModuleCloseHandle gives back.
 */
#include "detect/contract.h"

#include "common/hardware_description.h"
#include "common/installed_check.h"
#include "common/memory.h"
#include "common/param_strings.h"
#include "detect/catalogue.h"

namespace {

// Token layout below the module index: bits 8 to 14 keep the bus number, bits 0 to 7 the type index in
// slot modules; port modules keep the type index in bits 1 to 7 and whether the bus is EISA in bit 0.
constexpr uint32_t TOKEN_BUS_SHIFT = 8;
constexpr uint32_t TOKEN_BUS_MASK = 0x7F;
constexpr uint32_t SLOT_TOKEN_TYPE_MASK = 0xFF;
constexpr uint32_t PORT_TOKEN_TYPE_SHIFT = 1;
constexpr uint32_t PORT_TOKEN_TYPE_MASK = 0x7F;
constexpr uint32_t PORT_TOKEN_EISA_BIT = 0x1;

bool Serves(const BUS_MODULE& module, uint32_t interfaceType) {
    // The range test has to come first: shifting a 32-bit 1 by 32 or more is undefined.
    return interfaceType < 32 && (module.servedInterfaces & InterfaceBit(interfaceType)) != 0;
}

// Bus 1 and type index 2 give 0x102 in a slot module; in a port module on EISA they give 0x100 | 2
// << 1 | 1 = 0x105. Bus bits above the low seven are dropped.
uint32_t MakeToken(const BUS_MODULE& module, int32_t typeIndex, uint32_t busNumber, uint32_t interfaceType) {
    const uint32_t bus = (busNumber & TOKEN_BUS_MASK) << TOKEN_BUS_SHIFT;
    if (module.placeKind == PLACE_SLOT) return bus | static_cast<uint32_t>(typeIndex);
    const uint32_t eisa = interfaceType == INTERFACE_EISA ? PORT_TOKEN_EISA_BIT : 0;
    return bus | static_cast<uint32_t>(typeIndex) << PORT_TOKEN_TYPE_SHIFT | eisa;
}

// The cursor is itself the slot in slot modules but an index into `places` in port modules, where
// it has to be below `placeCount`.
uint32_t PlaceAtCursor(const BUS_MODULE& module, const SEARCH_STATE& state) {
    return module.placeKind == PLACE_SLOT ? state.cursor : module.places[state.cursor];
}

uint32_t ValueFrom(const HANDLE_VALUE& source, uint32_t probed, VALUE_LIST dmaChannels) {
    switch (source.source) {
        case VALUE_FROM_PROBE: return probed;
        case VALUE_FIRST_OF_DMA_LIST: return dmaChannels[0];
        case VALUE_FIXED: break;
    }
    return source.fixed;
}

// Gives a handle the interrupt and DMA values of its module, taking the probe's where the module does.
void SetHandleValues(const BUS_MODULE& module, int32_t typeIndex, ADAPTER_HANDLE& handle, uint32_t probedIrq,
                     uint32_t probedDma) {
    const VALUE_LIST dmaChannels = module.valueLists[typeIndex].dmaChannels;
    handle.dma = ValueFrom(module.dmaValue, probedDma, dmaChannels);
    handle.irq = ValueFrom(module.irqValue, probedIrq, dmaChannels);
}

ADAPTER_HANDLE* NewHandle() { return static_cast<ADAPTER_HANDLE*>(AllocZeroed(sizeof(ADAPTER_HANDLE))); }

// Where a configured value must match: the handle's own value, or any member of the type's list while the
// handle does not know it.
bool ValueFits(uint32_t configured, uint32_t handleValue, VALUE_LIST members) {
    // With a handle value of 5 just 5 passes; with NO_VALUE, 3 passes too if the list holds it.
    if (handleValue == NO_VALUE) return IsInValueList(configured, members) != 0;
    return configured == handleValue;
}

// Finds a parameter in a configuration list and parses the text after its name.
bool ReadParam(const char16_t* configuration, const char16_t* name, uint32_t* value, uint8_t* recognised) {
    const char16_t* found = FindParamName(configuration, name);
    if (found == nullptr) return false;
    ParseParamValue(found + WideStrLen(name) + 1, value, recognised);
    return true;
}

// Unlike ReadParam, fails for a text that is no number as well as for a missing name.
bool ReadNumericParam(const char16_t* configuration, const char16_t* name, uint32_t* value) {
    uint8_t recognised = 0;
    return ReadParam(configuration, name, value, &recognised) && recognised != 0;
}

}  // namespace

// Answers -1 for a code that is no type of this module. The index is used for the catalogue, the
// value lists and the search states alike, so all three need the same order.
int32_t ModuleTypeIndex(const BUS_MODULE& module, int32_t localType) {
    const int32_t typeIndex = (localType - FIRST_TYPE_NUMBER) / TYPE_NUMBER_STEP;
    if (typeIndex < 0 || typeIndex >= module.typeCount || localType % TYPE_NUMBER_STEP != 0) return -1;
    return typeIndex;
}

uint32_t ContractFirstNext(const BUS_MODULE& module, int32_t localType, uint32_t interfaceType, uint32_t busNumber,
                           uint32_t first, uint32_t* token, uint32_t* confidence) {
    // An interface the module doesn't serve counts as a search that found nothing, not as an
    // error; `*token` stays as it was.
    if (!Serves(module, interfaceType)) {
        *confidence = CONFIDENCE_NONE;
        return NO_ERROR_RESULT;
    }
    const int32_t typeIndex = ModuleTypeIndex(module, localType);
    if (typeIndex < 0) return ERROR_INVALID_PARAMETER_RESULT;

    const uint32_t result =
        module.search(module, typeIndex, busNumber, interfaceType, static_cast<uint8_t>(first), localType, confidence);
    // A token is made even when the search found nothing, so the caller has to look at
    // `*confidence` before opening it.
    if (result != NO_ERROR_RESULT) return result;
    *token = MakeToken(module, typeIndex, busNumber, interfaceType);
    return NO_ERROR_RESULT;
}

uint32_t ContractOpenHandle(const BUS_MODULE& module, uint32_t token, void** handle) {
    int32_t typeIndex;
    uint32_t interfaceType;
    // Undoes MakeToken: in a port module 0x105 gives type index 0x105 >> 1 & 0x7F = 2, EISA and
    // bus 1. Slot tokens carry no interface type, so the module's own is used.
    if (module.placeKind == PLACE_SLOT) {
        typeIndex = static_cast<int32_t>(token & SLOT_TOKEN_TYPE_MASK);
        interfaceType = module.ownInterfaceType;
    } else {
        typeIndex = static_cast<int32_t>(token >> PORT_TOKEN_TYPE_SHIFT & PORT_TOKEN_TYPE_MASK);
        interfaceType = (token & PORT_TOKEN_EISA_BIT) != 0 ? INTERFACE_EISA : INTERFACE_ISA;
    }
    const uint32_t busNumber = token >> TOKEN_BUS_SHIFT & TOKEN_BUS_MASK;

    // A token that no search of this module made may name no type, or a port cursor past the list; neither
    // may lead outside the module's tables.
    if (typeIndex >= module.typeCount) return ERROR_INVALID_PARAMETER_RESULT;
    const SEARCH_STATE& state = module.searchState[typeIndex];
    if (module.placeKind == PLACE_PORT && state.cursor >= static_cast<uint32_t>(module.placeCount))
        return ERROR_INVALID_PARAMETER_RESULT;

    ADAPTER_HANDLE* adapter = NewHandle();
    if (adapter == nullptr) return ERROR_NOT_ENOUGH_MEMORY_RESULT;
    adapter->bound = 1;
    adapter->typeCode = module.catalogue[typeIndex].typeCode;
    adapter->interfaceType = interfaceType;
    adapter->busNumber = busNumber;
    adapter->place = PlaceAtCursor(module, state);
    SetHandleValues(module, typeIndex, *adapter, state.irq, state.dma);
    *handle = adapter;
    return NO_ERROR_RESULT;
}

uint32_t ContractCreateHandle(const BUS_MODULE& module, int32_t localType, uint32_t interfaceType,
                              uint32_t busNumber, void** handle) {
    if (!Serves(module, interfaceType)) return ERROR_INVALID_PARAMETER_RESULT;
    // This lookup also has to rule out unknown codes for the type index further down, whose -1
    // isn't tested there.
    if (CatalogueRow(module, localType) == nullptr) return ERROR_INVALID_PARAMETER_RESULT;

    ADAPTER_HANDLE* adapter = NewHandle();
    if (adapter == nullptr) return ERROR_NOT_ENOUGH_MEMORY_RESULT;
    // Until a search or a probe binds the handle, its place is a mere default: the first slot or
    // the first port.
    adapter->bound = 0;
    adapter->typeCode = localType;
    adapter->busNumber = busNumber;
    if (module.placeKind == PLACE_SLOT) {
        adapter->interfaceType = module.ownInterfaceType;
        adapter->place = FIRST_SLOT;
    } else {
        adapter->interfaceType = interfaceType;
        adapter->place = module.places[0];
    }
    // Nothing has been probed for this handle yet.
    SetHandleValues(module, ModuleTypeIndex(module, localType), *adapter, NO_VALUE, NO_VALUE);
    *handle = adapter;
    return NO_ERROR_RESULT;
}

uint32_t ContractQueryCfg(const BUS_MODULE& module, void* handle, char16_t* buffer, int32_t size) {
    if (handle == nullptr) return ERROR_INVALID_PARAMETER_RESULT;
    ADAPTER_HANDLE& adapter = *static_cast<ADAPTER_HANDLE*>(handle);
    if (!Serves(module, adapter.interfaceType)) return ERROR_INVALID_PARAMETER_RESULT;

    if (!adapter.bound) {
        // The first adapter of the type on the bus, whichever one the caller had in mind.
        const int32_t typeIndex = (adapter.typeCode - FIRST_TYPE_NUMBER) / TYPE_NUMBER_STEP;
        uint32_t confidence = CONFIDENCE_NONE;
        // The 1 for `first` asks for a new search. It moves the type's shared cursor too, so a
        // token of this type opened afterwards gets the place found here.
        const uint32_t result = module.search(module, typeIndex, adapter.busNumber, adapter.interfaceType, 1,
                                              adapter.typeCode, &confidence);
        // A search can succeed without finding anything, so both answers are tested. On failure
        // the handle stays unbound and a later call searches again.
        if (result != NO_ERROR_RESULT || confidence != CONFIDENCE_FOUND) return ERROR_INVALID_PARAMETER_RESULT;
        const SEARCH_STATE& state = module.searchState[typeIndex];
        adapter.bound = 1;
        adapter.place = PlaceAtCursor(module, state);
        SetHandleValues(module, typeIndex, adapter, state.irq, state.dma);
    }

    char16_t* position = buffer;
    int32_t room = size;
    uint32_t result;
    // These are the names ContractVerifyCfg looks for, so it can read the list back. Each append
    // depends on the one before, since a failed one may have moved `position` already.
    if (module.placeKind == PLACE_SLOT) {
        result = AppendParam(&position, &room, PARAM_SLOTNUMBER, adapter.place);
        if (result == NO_ERROR_RESULT) result = AppendParam(&position, &room, PARAM_DMACHANNEL, adapter.dma);
    } else {
        result = AppendParam(&position, &room, PARAM_IOLOCATION, adapter.place);
        if (result == NO_ERROR_RESULT) result = AppendParam(&position, &room, PARAM_DMACHANNEL, adapter.dma);
        if (result == NO_ERROR_RESULT) result = AppendParam(&position, &room, PARAM_INTERRUPTNUMBER, adapter.irq);
    }
    if (result == NO_ERROR_RESULT) result = AppendParam(&position, &room, PARAM_MULTIPROCESSOR, IsMultiprocessor());
    if (result != NO_ERROR_RESULT) return ERROR_INSUFFICIENT_BUFFER_RESULT;

    // One more unit is needed for the empty string that ends the list; AppendParam doesn't reserve
    // it.
    if (room < 1) return ERROR_INSUFFICIENT_BUFFER_RESULT;
    *position = 0;
    return NO_ERROR_RESULT;
}

uint32_t ContractVerifyCfg(const BUS_MODULE& module, void* handle, const char16_t* configuration) {
    if (handle == nullptr || configuration == nullptr) return ERROR_INVALID_DATA_RESULT;
    ADAPTER_HANDLE& adapter = *static_cast<ADAPTER_HANDLE*>(handle);
    if (!Serves(module, adapter.interfaceType)) return ERROR_INVALID_DATA_RESULT;

    const bool bySlot = module.placeKind == PLACE_SLOT;
    uint32_t place = 0, dma = 0, irq = 0, multiprocessor = 0;
    uint8_t ignored = 0;
    // Place, DMA and, in port modules, interrupt must all be present as numbers; this is settled
    // before the probe below touches any hardware.
    if (!ReadNumericParam(configuration, bySlot ? PARAM_SLOTNUMBER : PARAM_IOLOCATION, &place) ||
        !ReadNumericParam(configuration, PARAM_DMACHANNEL, &dma) ||
        (!bySlot && !ReadNumericParam(configuration, PARAM_INTERRUPTNUMBER, &irq)) ||
        // A MULTIPROCESSOR text that is no number counts as 0.
        !ReadParam(configuration, PARAM_MULTIPROCESSOR, &multiprocessor, &ignored))
        return ERROR_INVALID_DATA_RESULT;

    // The index isn't range-checked, so the handle has to be one this module made: both ways of
    // making one tie its type code to the catalogue.
    const int32_t typeIndex = (adapter.typeCode - FIRST_TYPE_NUMBER) / TYPE_NUMBER_STEP;
    if (!adapter.bound) {
        // The configured place is tested directly: no search, no installed-adapter check.
        uint32_t probedIrq = NO_VALUE, probedDma = NO_VALUE;
        if (module.probe(adapter.busNumber, adapter.interfaceType, place, &probedIrq, &probedDma) != adapter.typeCode)
            return ERROR_INVALID_DATA_RESULT;
        // Binding comes before the values are compared, so a refused configuration can still leave
        // the handle bound to this place; later calls then compare against it without probing.
        adapter.bound = 1;
        adapter.place = place;
        SetHandleValues(module, typeIndex, adapter, probedIrq, probedDma);
    }

    const TYPE_VALUE_LISTS& lists = module.valueLists[typeIndex];
    if (place != adapter.place || multiprocessor != IsMultiprocessor() ||
        !ValueFits(dma, adapter.dma, lists.dmaChannels) || (!bySlot && !ValueFits(irq, adapter.irq, lists.interrupts)))
        return ERROR_INVALID_DATA_RESULT;
    return NO_ERROR_RESULT;
}

// Ends the life of a handle, whether bound or not; null is accepted, as FreeMem ignores it.
uint32_t ModuleCloseHandle(void* handle) {
    FreeMem(handle);
    return NO_ERROR_RESULT;
}

// Gives the same error whatever it is passed and writes nothing to the buffer.
uint32_t ModuleQueryParameterName(const char16_t*, char16_t*, int32_t) { return ERROR_INVALID_PARAMETER_RESULT; }
