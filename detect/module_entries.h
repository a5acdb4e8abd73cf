// Turns a module's BUS_MODULE record into its DETECT_MODULE entries: one small function per entry, each
// bound at compile time to the record, so the module table is constant data.
#pragma once

#include "detect/catalogue.h"
#include "detect/contract.h"

template <const BUS_MODULE& M>
uint32_t EntryIdentify(int32_t localType, char16_t* buffer, int32_t size) {
    return CatalogueIdentify(M, localType, buffer, size);
}
template <const BUS_MODULE& M>
uint32_t EntryQueryMask(int32_t localType, char16_t* buffer, int32_t size) {
    return CatalogueQueryMask(M, localType, buffer, size);
}
template <const BUS_MODULE& M>
uint32_t EntryParamRange(int32_t localType, const char16_t* name, uint32_t* values, int32_t* count) {
    return CatalogueParamRange(M, localType, name, values, count);
}
template <const BUS_MODULE& M>
uint32_t EntryFirstNext(int32_t localType, uint32_t interfaceType, uint32_t busNumber, uint32_t first,
                        uint32_t* token, uint32_t* confidence) {
    return ContractFirstNext(M, localType, interfaceType, busNumber, first, token, confidence);
}
template <const BUS_MODULE& M>
uint32_t EntryOpenHandle(uint32_t token, void** handle) {
    return ContractOpenHandle(M, token, handle);
}
template <const BUS_MODULE& M>
uint32_t EntryCreateHandle(int32_t localType, uint32_t interfaceType, uint32_t busNumber, void** handle) {
    return ContractCreateHandle(M, localType, interfaceType, busNumber, handle);
}
template <const BUS_MODULE& M>
uint32_t EntryQueryCfg(void* handle, char16_t* buffer, int32_t size) {
    return ContractQueryCfg(M, handle, buffer, size);
}
template <const BUS_MODULE& M>
uint32_t EntryVerifyCfg(void* handle, const char16_t* configuration) {
    return ContractVerifyCfg(M, handle, configuration);
}

template <const BUS_MODULE& M>
constexpr DETECT_MODULE DetectModuleOf() {
    return DETECT_MODULE{
        EntryIdentify<M>,  EntryFirstNext<M>, EntryOpenHandle<M>,  EntryCreateHandle<M>,
        ModuleCloseHandle, EntryQueryCfg<M>,  EntryVerifyCfg<M>,   EntryQueryMask<M>,
        EntryParamRange<M>, ModuleQueryParameterName, 0,
    };
}
