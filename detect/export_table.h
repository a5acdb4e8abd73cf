// The eleven exports as a caller of the library holds them: one entry each, in the order the names stand.
// Programs that load OrvNcDet.dll fill it with GetProcAddress; host programs with the linked functions.
#pragma once

#include "detect/orvncdet.h"

struct NCDETECT_EXPORTS {
    decltype(&NcDetectInitialInit) InitialInit;
    decltype(&NcDetectIdentify) Identify;
    decltype(&NcDetectFirstNext) FirstNext;
    decltype(&NcDetectOpenHandle) OpenHandle;
    decltype(&NcDetectCreateHandle) CreateHandle;
    decltype(&NcDetectCloseHandle) CloseHandle;
    decltype(&NcDetectQueryCfg) QueryCfg;
    decltype(&NcDetectVerifyCfg) VerifyCfg;
    decltype(&NcDetectQueryMask) QueryMask;
    decltype(&NcDetectParamRange) ParamRange;
    decltype(&NcDetectQueryParameterName) QueryParameterName;
};

constexpr const char* NCDETECT_EXPORT_NAMES[] = {
    "NcDetectInitialInit",  "NcDetectIdentify",    "NcDetectFirstNext", "NcDetectOpenHandle",
    "NcDetectCreateHandle", "NcDetectCloseHandle", "NcDetectQueryCfg",  "NcDetectVerifyCfg",
    "NcDetectQueryMask",    "NcDetectParamRange",  "NcDetectQueryParameterName",
};
