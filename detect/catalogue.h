// The adapter catalogue: the shared strings of every module's rows, and the three operations that answer
// from the rows without hardware.
#pragma once

#include <stdint.h>

#include "detect/bus_module.h"

// Parameter names, shared by the catalogue and by every module's configuration lists.
extern const char16_t PARAM_INTERRUPTNUMBER[];
extern const char16_t PARAM_IOLOCATION[];
extern const char16_t PARAM_DMACHANNEL[];
extern const char16_t PARAM_ADAPTERTYPE[];
extern const char16_t PARAM_SLOTNUMBER[];
extern const char16_t PARAM_MULTIPROCESSOR[];

extern const char16_t MANUFACTURER_NAME[];

// The four parameter lists the rows share.
extern const char16_t SLOT_PARAMETER_LIST[];
extern const char16_t PORT_PARAMETER_LIST_A[];
extern const char16_t PORT_PARAMETER_LIST_B[];
extern const char16_t PORT_PARAMETER_LIST_C[];

// The row of a local type code, or null.
const ADAPTER_INFO* CatalogueRow(const BUS_MODULE& module, int32_t typeCode);

uint32_t CatalogueIdentify(const BUS_MODULE& module, int32_t localType, char16_t* buffer, int32_t size);
uint32_t CatalogueQueryMask(const BUS_MODULE& module, int32_t localType, char16_t* buffer, int32_t size);
uint32_t CatalogueParamRange(const BUS_MODULE& module, int32_t localType, const char16_t* name, uint32_t* values,
                             int32_t* count);
