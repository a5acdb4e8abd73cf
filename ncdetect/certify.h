// ncdetect.exe --certify OTHER.dll: one verdict on any build of the library, from everything the release
// archive carries: the contract program's cases (conformance.exe, run as a program of its own against OTHER.dll)
// and every machine of the corpus (and of any folders of recordings given), each replayed by the shipped
// OrvNcDet.dll and by OTHER.dll and compared as --compare compares them.
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ncdetect/compare.h"

// Whether the arguments ask for a certification.
bool AsksToCertify(const std::vector<std::string>& args);

// What the contract program gave: its exit status and what it printed; or, where it could not be run, why.
struct ContractOutput {
    int status = -1;
    std::string output;
    std::string problem;  // "" when it ran
};

// The contract's cases as the program counted them, each failure named by its case.
struct ContractFailure {
    std::string caseName, file, what;
    uint32_t line = 0;
};
struct ContractResult {
    bool ran = false;     // the program ran and gave its counts
    std::string problem;  // why not: it is missing, could not load the library, gave no counts
    int passed = 0, failed = 0;
    std::vector<ContractFailure> failures;
    bool Holds() const { return ran && failed == 0 && failures.empty(); }
};
// Reads the program's output: its JSON document ({passed, failed, failures: [{case, file, line, what}]}) or,
// from a program without --json, its lines "FAILED: file:line: case: what" and "N passed, N failed".
ContractResult ReadContractOutput(const ContractOutput& output);

// What a certification needs of the system it runs on, beyond the platform a run of the library takes.
struct CertifyPlace {
    std::string shippedLibrary;  // the OrvNcDet.dll shipped beside ncdetect.exe
    std::string corpus;          // the folder of the archive's corpus, or "" where there is none
    std::string contractProgram; // conformance.exe, for the words; "" where there is none
    std::function<ContractOutput(const std::string& library)> runContract;
};

// Runs the certification. Answers 0 when the contract holds and every machine gives the same, 1 when a case
// fails or a machine differs, 2 for a usage error, a machine refused or a contract program that cannot run,
// 3 when stopped by Ctrl-C.
int RunCertify(const std::vector<std::string>& args, const std::function<std::unique_ptr<ToolPlatform>()>& makePlatform,
               const CertifyPlace& place, std::ostream& out, std::ostream& err, const CompareWatch& watch = {});
