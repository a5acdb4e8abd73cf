// What the setup learns from the library before it touches hardware, and how ncdetect shows it; and the
// words and numbers every part of ncdetect's output shares.
#pragma once

#include <stdint.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "detect/export_table.h"
#include "machine/text_format.h"

using Json = nlohmann::ordered_json;

// Every JSON document ncdetect prints carries this; docs/ncdetect-json.md describes each version.
constexpr int JSON_SCHEMA_VERSION = 1;
constexpr const char* NCDETECT_VERSION = "1.0";

// The exit status, as --help documents it.
enum ExitStatus : int {
    EXIT_FOUND = 0,       // at least one adapter found and verified; a configuration accepted
    EXIT_NOTHING = 1,     // the detection ran and found nothing; a configuration refused
    EXIT_USAGE = 2,       // a usage or profile error
    EXIT_MISBEHAVED = 3,  // the library broke its interface's rules
    EXIT_LEFT_RECORDING = 4,  // a replayed library made a call its recording does not hold
};

// "ERROR_INVALID_PARAMETER" for 87; the name of each Win32 result the library and the registry give.
std::string ResultName(uint32_t result);
// "87 ERROR_INVALID_PARAMETER", or the number alone when it has no name here.
std::string ShowResult(uint32_t result);
Json ResultJson(uint32_t result);

// A number as a person writes it: 0x1a20 or 6714.
std::optional<uint32_t> ParseNumber(const std::string& text);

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

void PrintCatalogueText(std::ostream& out, const Catalogue& catalogue);
Json LibraryJson(const Catalogue& catalogue);
Json CatalogueJson(const Catalogue& catalogue);
// A value as the library's lists give it: I/O bases in hexadecimal, everything else in decimal.
std::string ShowListValue(const std::string& parameter, uint32_t value);
std::string ShowValues(const std::string& parameter, const std::vector<uint32_t>& values);
