// The search-and-configure operations every bus module shares, run over the module's BUS_MODULE record.
#pragma once

#include <stdint.h>

#include "detect/bus_module.h"

uint32_t ContractFirstNext(const BUS_MODULE& module, int32_t localType, uint32_t interfaceType, uint32_t busNumber,
                           uint32_t first, uint32_t* token, uint32_t* confidence);
uint32_t ContractOpenHandle(const BUS_MODULE& module, uint32_t token, void** handle);
uint32_t ContractCreateHandle(const BUS_MODULE& module, int32_t localType, uint32_t interfaceType,
                              uint32_t busNumber, void** handle);
uint32_t ContractQueryCfg(const BUS_MODULE& module, void* handle, char16_t* buffer, int32_t size);
uint32_t ContractVerifyCfg(const BUS_MODULE& module, void* handle, const char16_t* configuration);

// Shared by every module's table entries.
uint32_t ModuleCloseHandle(void* handle);
uint32_t ModuleQueryParameterName(const char16_t* name, char16_t* buffer, int32_t size);

// The type index of a local type number that names one of the module's types, or -1.
int32_t ModuleTypeIndex(const BUS_MODULE& module, int32_t localType);
