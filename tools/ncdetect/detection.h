// A whole detection as the setup runs it: every adapter type searched on every bus of the machine, each
// adapter found opened, its configuration queried and verified, and its handle closed.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "detect/export_table.h"
#include "tools/machine/profile.h"
#include "tools/ncdetect/report.h"

struct ConfigValue {
    std::string name;
    std::string text;  // as the library wrote it
};

struct FoundAdapter {
    int32_t typeNumber;
    std::string optionName;
    std::string description;
    BUS_ID bus;
    uint32_t token;
    uint32_t queryResult;   // NcDetectQueryCfg
    uint32_t verifyResult;  // NcDetectVerifyCfg of the configuration it answered, with `chosen` put in
    std::vector<ConfigValue> configuration;
    // Values the library did not know (0xffff), chosen as the setup's user would: the first legal value.
    std::vector<ConfigValue> chosen;
};

// A search that did not end in the usual way: an error, or more adapters than the walk allows.
struct SearchNote {
    int32_t typeNumber;
    BUS_ID bus;
    std::string what;
};

// An installed card of the maker that the profile's registry lists: every search passes over its place.
struct InstalledDriver {
    std::string card;
    std::string service;
    std::optional<uint32_t> slotNumber;
    std::optional<uint32_t> ioLocation;
    std::optional<uint32_t> busNumber;
};

struct Detection {
    std::string machineFile;
    std::string machineDescription;
    int processors = 1;
    std::vector<BUS_ID> buses;
    Catalogue catalogue;
    std::vector<FoundAdapter> adapters;
    std::vector<SearchNote> notes;
    std::vector<InstalledDriver> installed;
};

Detection RunDetection(const NCDETECT_EXPORTS& exports, const MachineProfile& profile);

void PrintDetectionText(std::ostream& out, const Detection& detection);
void PrintDetectionJson(std::ostream& out, const Detection& detection);
