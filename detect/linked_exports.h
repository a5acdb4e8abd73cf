// The exports of the library linked into a host program.
#pragma once

#include "detect/export_table.h"

inline NCDETECT_EXPORTS LinkedExports() {
    return NCDETECT_EXPORTS{NcDetectInitialInit, NcDetectIdentify,  NcDetectFirstNext,  NcDetectOpenHandle,
                            NcDetectCreateHandle, NcDetectCloseHandle, NcDetectQueryCfg, NcDetectVerifyCfg,
                            NcDetectQueryMask,   NcDetectParamRange, NcDetectQueryParameterName};
}
