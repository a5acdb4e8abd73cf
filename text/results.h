// A result code as people read it: its number, and the name the platform's headers give it (base/codes.h).
#pragma once

#include <stdint.h>

#include <string>

#include "base/codes.h"
#include "text/numbers.h"

// "ERROR_INVALID_PARAMETER" for 87; "" for a result that has no name here.
inline std::string ResultName(uint32_t result) {
    const char* name = ResultCodeName(result);
    return name == nullptr ? "" : name;
}

// "87 ERROR_INVALID_PARAMETER", "0xc0000001 STATUS_UNSUCCESSFUL", or the number alone when it has no name here.
inline std::string ShowResult(uint32_t result) {
    const std::string name = ResultName(result);
    const std::string number = result >= 0x10000 ? Hex(result) : std::to_string(result);
    return name.empty() ? number : number + " " + name;
}
