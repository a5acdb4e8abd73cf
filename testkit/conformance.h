// Conformance cases that run unchanged against the library linked into a host test and against the real
// OrvNcDet.dll loaded under Wine. Both reach the library only through its eleven exports.
#pragma once

#include <stdint.h>

#include <source_location>
#include <string>
#include <vector>

#include "detect/export_table.h"
#include "text/numbers.h"

// One check that failed: where it is written, the case it belongs to, and what differed.
struct CheckFailure {
    std::string file;  // the source file, from its folder tests/ or testkit/ on
    uint32_t line = 0;
    std::string caseName;  // "" for a check of the program's own set-up
    std::string what;

    std::string Text() const {
        return file + ":" + std::to_string(line) + ": " + (caseName.empty() ? "" : caseName + ": ") + what;
    }
};

// The part of a source file's path from its folder tests/ (or testkit/) on, as failures name it.
inline std::string SourceFile(const std::source_location& at) {
    const std::string path = at.file_name();
    for (const char* folder : {"tests/", "testkit/"}) {
        const size_t at_folder = path.rfind(folder);
        if (at_folder != std::string::npos) return path.substr(at_folder);
    }
    return path;
}

// Collects the outcome of every check; a failure names the file and line of the check, the case and what
// differed. The line is the caller's: helpers that check for their callers pass theirs on.
struct CheckReport {
    int passed = 0;
    int failed = 0;
    std::vector<CheckFailure> failures;
    std::string currentCase;  // the case that plain Check calls belong to

    void Check(bool ok, const std::string& what, std::source_location at = std::source_location::current()) {
        CheckCase(currentCase, ok, what, at);
    }

    void CheckCase(const std::string& caseName, bool ok, const std::string& what,
                   std::source_location at = std::source_location::current()) {
        if (ok) {
            ++passed;
        } else {
            ++failed;
            failures.push_back(CheckFailure{SourceFile(at), static_cast<uint32_t>(at.line()), caseName, what});
        }
    }
};

std::string Describe(const std::vector<uint32_t>& values);

// Splits a wide multi-string (strings ended by 0, the whole ended by an empty string) into its strings.
std::vector<std::u16string> SplitMultiString(const char16_t* list, int32_t room);

// Builds a configuration list from its strings; the closing empty string is added.
std::u16string ConfigList(const std::vector<std::u16string>& strings);

class RegistryWriter;
class HardwareWriter;
class ImportCounter;

// Every case reaches the library through a careful caller (testkit/careful_caller.h): what each call
// writes past what it may, the handles a case leaves open and, given an ImportCounter, the blocks and
// registry keys the library still holds when the case ends fail the case, named.

// Detection from the registry alone (EISA, Micro Channel, PC Card), the installed-adapter check and the
// processor count, each case on a machine it writes first.
void RunRegistryCases(const NCDETECT_EXPORTS& exports, RegistryWriter& registry, CheckReport& report,
                      ImportCounter* imports = nullptr);

// The catalogue as the setup reads it: counting, identify texts and their thresholds, parameter lists,
// value ranges, and the numbering's refusals.
void RunCatalogueCases(const NCDETECT_EXPORTS& exports, CheckReport& report, ImportCounter* imports = nullptr);

// Detection by port probes and PCI reads (ISA, Nimble 16, ISA PnP with its serial EEPROM, PCI), each case on
// boards it places first; the access counts and sequences the library made are part of the cases.
void RunHardwareCases(const NCDETECT_EXPORTS& exports, RegistryWriter& registry, HardwareWriter& hardware,
                      CheckReport& report, ImportCounter* imports = nullptr);
