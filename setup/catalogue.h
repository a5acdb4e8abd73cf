// What the setup learns from the library before it touches hardware: the interface, the adapter types, their
// parameters and each parameter's legal values.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "detect/export_table.h"
#include "text/numbers.h"
#include "text/results.h"  // the names of the results the library and the registry give


struct ParameterRange {
    std::string name;
    std::vector<uint32_t> values;
    uint32_t result = 0;  // what NcDetectParamRange answered
};

struct CatalogueType {
    int32_t typeNumber = 0;
    std::string optionName;
    std::string description;
    std::string manufacturer;
    std::string searchOrder;
    std::vector<ParameterRange> parameters;  // in the order of the type's parameter list

    const ParameterRange* Parameter(const std::string& name) const;
    bool ByPort() const { return Parameter("IOLOCATION") != nullptr; }
    std::string LocationName() const { return ByPort() ? "IOLOCATION" : "SLOTNUMBER"; }
};

struct Catalogue {
    std::string interfaceVersion;  // NcDetectIdentify(0)
    std::string libraryId;         // NcDetectIdentify(1)
    bool initialised = false;
    std::vector<CatalogueType> types;
    std::vector<std::string> problems;  // answers that broke the interface's rules
    bool complete = true;

    const CatalogueType* Type(int32_t typeNumber) const;
    // By type number or option name (case ignored).
    const CatalogueType* Find(const std::string& typeOrOption) const;
};

// Asks, in the setup's order: initialisation, the fixed identify answers, then each type's texts, its
// parameter list and every parameter's legal values.
Catalogue ReadCatalogue(const NCDETECT_EXPORTS& exports);

// A value as the library's lists give it: I/O bases in hexadecimal, everything else in decimal.
std::string ShowListValue(const std::string& parameter, uint32_t value);
std::string ShowValues(const std::string& parameter, const std::vector<uint32_t>& values);
