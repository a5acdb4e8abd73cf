// The fixed table of bus modules. Its order gives each module its index and the global type numbers.
#include "detect/module_entries.h"
#include "detect/module_table.h"

constinit DETECT_MODULE DetectModules[DETECT_MODULE_COUNT] = {
    DetectModuleOf<EisaModule>(),     DetectModuleOf<IsaModule>(), DetectModuleOf<Nimble16Module>(),
    DetectModuleOf<IsaPnpModule>(),   DetectModuleOf<McaModule>(), DetectModuleOf<PciModule>(),
    DetectModuleOf<PcmciaModule>(),
};
