// What the setup learns from the library before it touches hardware, and how ncdetect shows it; and the
// words and numbers every part of ncdetect's output shares.
#pragma once

#include <stdint.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "setup/catalogue.h"
#include "setup/detection.h"
#include "text/json.h"

Json ResultJson(uint32_t result);

void PrintCatalogueText(std::ostream& out, const Catalogue& catalogue);
Json LibraryJson(const Catalogue& catalogue);
// The library's versions (its file and product version, read from its resources or its marker) with its identify
// answers, as --version and --compare name them: "OrvNcDet 2.04.02 (for OrvRIdur 2.04.30), library id 0x10920301,
// interface 0x0".
std::string LibraryVersionText(const std::string& fileVersion, const std::string& productVersion, const Catalogue& catalogue);
Json CatalogueJson(const Catalogue& catalogue);

void PrintDetectionText(std::ostream& out, const Detection& detection);
// An adapter found, in the words the text report, the page and --compare share.
struct AdapterText {
    // "IOLOCATION 0xa20 DMACHANNEL not known ...", or why there is none: "no handle: NcDetectOpenHandle answered ..."
    std::string configuration;
    std::string verified;  // "verified", "verification answered 13 ERROR_INVALID_DATA"; "" without a configuration
    // A line for each value not known with the type's legal values, and what a repeated PC Card is.
    std::vector<std::string> notes;
};
AdapterText WordAdapter(const Detection& detection, const FoundAdapter& adapter);
std::string AdaptersFoundText(const Detection& detection);  // "14 adapters found, 13 cards", "1 adapter found"
std::string StoppedSearchText(const Search& search);       // "1100 on Isa 0: the search answered 87 ERROR_..."
// `status`: the exit status the run ends with, which the tool decides.
Json DetectionJson(const Detection& detection, int status);
// With `searched` false (a verification), the buses are left out: no search runs.
void PrintMachineText(std::ostream& out, const MachineView& machine, const Catalogue& catalogue, bool searched = true);
Json MachineJson(const MachineView& machine);

void PrintVerificationText(std::ostream& out, const Verification& verification);
Json VerificationJson(const Verification& verification, int status);

Json ConfigurationJson(const std::vector<ConfigValue>& configuration);
Json BusJson(const BUS_ID& bus);
