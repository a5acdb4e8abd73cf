// The fixed table of bus modules. Its order gives each module its index and the global type numbers.
#include "detect/module_entries.h"

uint32_t NotBuiltFirstNext(int32_t, uint32_t, uint32_t, uint32_t, uint32_t*, uint32_t*) {
    return ERROR_INVALID_PARAMETER_RESULT;
}
uint32_t NotBuiltOpenHandle(uint32_t, void**) { return ERROR_INVALID_PARAMETER_RESULT; }
uint32_t NotBuiltCreateHandle(int32_t, uint32_t, uint32_t, void**) { return ERROR_INVALID_PARAMETER_RESULT; }
uint32_t NotBuiltQueryCfg(void*, char16_t*, int32_t) { return ERROR_INVALID_PARAMETER_RESULT; }
uint32_t NotBuiltVerifyCfg(void*, const char16_t*) { return ERROR_INVALID_PARAMETER_RESULT; }

constinit DETECT_MODULE DetectModules[DETECT_MODULE_COUNT] = {
    DetectModuleOf<EisaModule>(),
    CatalogueOnlyModuleOf<IsaModule>(),
    CatalogueOnlyModuleOf<Nimble16Module>(),
    CatalogueOnlyModuleOf<IsaPnpModule>(),
    DetectModuleOf<McaModule>(),
    CatalogueOnlyModuleOf<PciModule>(),
    DetectModuleOf<PcmciaModule>(),
};
