// What the setup learns from the library before it touches hardware, and how ncdetect shows it.
#pragma once

#include <stdint.h>

#include <ostream>
#include <string>
#include <vector>

#include "detect/export_table.h"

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
};

struct Catalogue {
    std::string interfaceVersion;  // NcDetectIdentify(0)
    std::string libraryId;         // NcDetectIdentify(1)
    bool initialised = false;
    std::vector<CatalogueType> types;
    std::vector<std::string> problems;  // answers that broke the interface's rules
    bool complete = true;
};

// Asks, in the setup's order: initialisation, the fixed identify answers, then each type's texts, its
// parameter list and every parameter's legal values.
Catalogue ReadCatalogue(const NCDETECT_EXPORTS& exports);

void PrintCatalogueText(std::ostream& out, const Catalogue& catalogue);
void PrintCatalogueJson(std::ostream& out, const Catalogue& catalogue);
