/*
 * Runs one certification from the command line to its exit status. RunCertify parses the options
 * and refuses early whatever would spoil a run. It then takes two independent results: the
 * contract program's output, which ReadContractOutput turns into a ContractResult, and the
 * comparison of both libraries over the machines. Judge folds the two into a Verdict, and the same
 * verdict line goes to the text or JSON output and to the optional HTML page. The order matters:
 * the page is opened before the long work starts and committed only after the verdict has been
 * written out.
 */
#include "ncdetect/certify.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "machine/files.h"
#include "machine/profile.h"
#include "ncdetect/cli.h"
#include "ncdetect/comparison_page.h"
#include "ncdetect/machines_compared.h"
#include "ncdetect/tool_facts.h"
#include "report/machine_page.h"
#include "report/setup_report.h"
#include "setup/detection.h"
#include "text/numbers.h"

namespace {

// Filled by the parser from the command line. After a failed parse the members may not reflect
// what was typed, which is why RunCertify looks for --json itself in that case.
struct CertifyOptions {
    std::string library;
    std::vector<std::string> recordings;
    std::string corpus;  // in place of the one beside ncdetect.exe
    bool json = false;
    std::string html;
    bool prefixNamed = false;  // ncdetect.exe reads it itself
};

const char* const CERTIFY_DESCRIPTION =
    "ncdetect --certify: holds a build of the detection library to the contract's cases and to every machine of the corpus, "
    "and gives one verdict";

// The parser keeps references to the members of `o` and writes through them later, so `o` has to
// outlive the parse.
void AddCertifyOptions(CLI::App& app, CertifyOptions& o) {
    app.allow_windows_style_options(false);  // paths under Wine start with a slash
    app.add_option("--certify", o.library, "the library to certify")->required()->type_name("OTHER.dll");
    // One or more values may follow the option. They are added to the corpus and never replace it.
    app.add_option("--recordings", o.recordings,
                   "folders (or files) of recordings to replay besides the corpus; a folder stands for its .toml files")
        ->expected(1, -1)
        ->type_name("DIR...");
    app.add_option("--corpus", o.corpus, "the corpus to replay in place of the one beside ncdetect.exe (corpus\\)")->type_name("DIR");
    app.add_flag("--json", o.json, "print the verdict as JSON: the contract's counts and failures, and the comparison as --compare --json gives it");
    app.add_option("--html", o.html, "write the verdict and the comparison as one self-contained HTML page")->type_name("FILE");
    // Declared so that the parser accepts the flag and the help lists it; nothing here reads the
    // value.
    app.add_flag("--write-registry-of-this-prefix", o.prefixNamed,
                 "under Wine: write the machines and the contract's fixtures into this prefix although ncdetect-wine did not make it");
    app.footer("The contract: conformance.exe (beside ncdetect.exe or in its wine folder) runs every case of its tables against "
               "OTHER.dll. The machines: the shipped OrvNcDet.dll beside ncdetect.exe and OTHER.dll each replay every machine, "
               "and every difference is named as --compare names it.\n"
               "Exit status: 0 certified (every case holds, every machine the same), 1 a case fails or a machine differs, "
               "2 a usage error, a machine refused or a contract program that cannot run, 3 stopped by Ctrl-C");
}

int Refuse(std::ostream& out, std::ostream& err, bool json, const std::string& kind, const std::string& message) {
    return RefuseRun(out, err, json, kind, message);
}

// A count as a program prints it: decimal digits, not too many for an int.
bool Digits(const std::string& text) {
    // Nine digits reach at most 999999999, which fits a 32-bit int, so the std::stoul calls and
    // casts that follow this test can neither throw nor overflow. An empty text is no number.
    return !text.empty() && text.size() <= 9 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "tests/conformance/registry_cases.cpp:212: a key left open: what" as file, line, case and what.
bool ReadFailureLine(const std::string& text, ContractFailure* failure) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    const size_t after = text.find(": ", colon + 1);
    if (after == std::string::npos) return false;
    const std::string line = text.substr(colon + 1, after - colon - 1);
    // `failure` is written only past this point, so a refused line leaves it as it was.
    if (!Digits(line)) return false;
    failure->file = text.substr(0, colon);
    failure->line = static_cast<uint32_t>(std::stoul(line));
    const std::string rest = text.substr(after + 2);
    // The case name ends at the first ": " of the rest, and later ones stay inside `what`. Without
    // one, the whole rest is the case name and `what` is empty.
    const size_t named = rest.find(": ");
    failure->caseName = named == std::string::npos ? rest : rest.substr(0, named);
    failure->what = named == std::string::npos ? "" : rest.substr(named + 2);
    return true;
}

// The last "N passed, N failed" line of a program without --json, and its FAILED lines.
bool ReadContractText(const std::string& output, ContractResult* result) {
    // Failures are appended as they are met, even if no count line follows; the answer says only
    // whether a count was found.
    std::istringstream lines(output);
    bool counted = false;
    for (std::string line; std::getline(lines, line);) {
        // Output with Windows line ends keeps its carriage return after getline, and that would
        // defeat the ends_with test below.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ContractFailure failure;
        // The 8 is the length of "FAILED: ". A line that starts so but cannot be split is not
        // dropped: it goes on to the count test like any other.
        if (line.starts_with("FAILED: ") && ReadFailureLine(line.substr(8), &failure)) {
            result->failures.push_back(failure);
            continue;
        }
        const size_t comma = line.find(" passed, ");
        // 9 is the length of " passed, " and 7 that of " failed". In "12 passed, 0 failed" the
        // comma index is 2 and the size 19, so the failed count starts at 11 and is 19 - 7 - 2 - 9
        // = 1 character long. In "3 passed, failed" the two words share a space, 10 exceeds 9, and
        // this test keeps the length from wrapping below zero.
        if (comma != std::string::npos && line.ends_with(" failed") && comma + 9 <= line.size() - 7) {
            const std::string passed = line.substr(0, comma), failed = line.substr(comma + 9, line.size() - 7 - comma - 9);
            if (Digits(passed) && Digits(failed)) {
                // A later count line overwrites an earlier one, so the program's closing total is
                // the one that stays.
                result->passed = static_cast<int>(std::stoul(passed));
                result->failed = static_cast<int>(std::stoul(failed));
                counted = true;
            }
        }
    }
    return counted;
}

bool ReadContractJson(const std::string& output, ContractResult* result) {
    // With exceptions turned off, text that is not JSON gives a discarded value, which is no
    // object. Both counts are checked before `result` is touched, so the text reader can start
    // afresh after a refusal here.
    const Json doc = Json::parse(output, nullptr, false);
    if (!doc.is_object() || !doc.contains("passed") || !doc["passed"].is_number_integer() || !doc.contains("failed") ||
        !doc["failed"].is_number_integer())
        return false;
    result->passed = doc["passed"].get<int>();
    result->failed = doc["failed"].get<int>();
    if (doc.contains("failures") && doc["failures"].is_array())
        for (const Json& f : doc["failures"]) {
            if (!f.is_object()) continue;
            ContractFailure failure;
            // A member that is missing or of another type reads as an empty string; a malformed
            // failure is still listed and not lost.
            const auto text = [&](const char* name) { return f.contains(name) && f[name].is_string() ? f[name].get<std::string>() : ""; };
            failure.caseName = text("case");
            failure.file = text("file");
            failure.what = text("what");
            // A negative or fractional line number is passed over and the member keeps its initial
            // value.
            if (f.contains("line") && f["line"].is_number_unsigned()) failure.line = f["line"].get<uint32_t>();
            result->failures.push_back(failure);
        }
    return true;
}

std::string FailureText(const ContractFailure& f) {
    return f.caseName + (f.what.empty() ? "" : ": " + f.what) + " (" + f.file + ":" + std::to_string(f.line) + ")";
}

// An empty problem is written as null, so a reader can tell "no problem" without comparing
// strings.
Json ContractJson(const ContractResult& c, const std::string& program) {
    Json failures = Json::array();
    for (const ContractFailure& f : c.failures) failures.push_back({{"case", f.caseName}, {"file", f.file}, {"line", f.line}, {"what", f.what}});
    return Json{{"program", program},
                {"holds", c.Holds()},
                {"problem", c.problem.empty() ? Json(nullptr) : Json(c.problem)},
                {"passed", c.passed},
                {"failed", c.failed},
                {"failures", failures}};
}

std::string ContractLine(const ContractResult& c) {
    // The counts mean nothing unless the cases ran, so the problem is given in their place.
    if (!c.ran) return "could not be run: " + c.problem;
    return std::to_string(c.passed) + " passed, " + std::to_string(c.failed) + " failed";
}

// The verdict and each of its reasons, in words.
struct Verdict {
    // Judge raises the status in step with `reasons`: each reason it adds comes with a status
    // other than EXIT_CERTIFIED. An empty list therefore means certified, and the printing code
    // relies on that.
    int status = EXIT_CERTIFIED;
    std::vector<std::string> reasons;  // none when certified
};

Verdict Judge(const ContractResult& contract, const MachinesCompared& compared) {
    Verdict v;
    // Keeps the gravest status whatever order the findings come in: stopped outranks a usage
    // error, which outranks not certified. In the help text's numbers, a differing machine gives
    // 1, a refused one then raises it to 2 and a stop to 3; a difference found after a usage error
    // leaves 2 in place.
    const auto worst = [&](int status) {
        if (v.status == EXIT_STOPPED || status == EXIT_CERTIFIED) return;
        if (status == EXIT_STOPPED || status == EXIT_USAGE || v.status == EXIT_CERTIFIED) v.status = status;
    };
    if (!contract.ran) {
        v.reasons.push_back("the contract program " + contract.problem);
        worst(EXIT_USAGE);
    } else if (!contract.Holds()) {
        // The count and the list come from separate parts of the output and may disagree, so the
        // larger is named: 0 counted with 2 listed says 2 cases, 3 counted with 1 listed says 3.
        v.reasons.push_back("the contract fails " + Plural(static_cast<size_t>(std::max<int>(contract.failed, static_cast<int>(contract.failures.size()))),
                                                          "case", "cases"));
        worst(EXIT_NOT_CERTIFIED);
    }
    const ComparisonCounts counts = CountComparison(compared.machines);
    if (counts.different > 0) {
        std::string names;
        for (const std::string& file : DifferingMachines(compared.machines)) names += (names.empty() ? "" : ", ") + FileNameOf(file);
        v.reasons.push_back(Plural(counts.different, "machine differs", "machines differ") + " from the shipped library's answers: " + names);
        worst(EXIT_NOT_CERTIFIED);
    }
    if (counts.refused > 0) {
        v.reasons.push_back(Plural(counts.refused, "machine", "machines") + " could not be replayed");
        worst(EXIT_USAGE);
    }
    if (compared.end.stopped) {
        v.reasons.push_back(StoppedText(compared.end, compared.machines.size()));
        worst(EXIT_STOPPED);
    }
    // An empty comparison has no differences, and without this test it would pass as certified. A
    // stopped run is left out because its own reason already explains the missing machines.
    if (compared.machines.empty() && !compared.end.stopped) {
        v.reasons.push_back("no machine was replayed");
        worst(EXIT_USAGE);
    }
    return v;
}

std::string VerdictLine(const std::string& library, const Verdict& v) {
    if (v.reasons.empty()) return library + " is certified: the contract holds and every machine gives the shipped library's answers";
    std::string line = library + " is not certified: ";
    for (size_t k = 0; k < v.reasons.size(); ++k) line += (k == 0 ? "" : "; ") + v.reasons[k];
    return line;
}

// The page's first section: the verdict, the contract's counts and each failure by its case.
std::string VerdictSection(const std::string& verdict, bool certified, const ContractResult& contract, const std::string& program) {
    // Program output and file names reach the page as text and as attribute values, so each passes
    // through HtmlEscape first.
    std::ostringstream html;
    html << "<section id=\"certification\" data-certified=\"" << (certified ? "true" : "false") << "\">\n<h1>" << HtmlEscape(verdict) << "</h1>\n"
         << "<p class=\"contract\" data-passed=\"" << contract.passed << "\" data-failed=\"" << contract.failed << "\">"
         << HtmlEscape("The contract (" + program + "): " + ContractLine(contract)) << "</p>\n";
    if (!contract.failures.empty()) {
        html << "<ol class=\"contract-failures\">\n";
        for (const ContractFailure& f : contract.failures)
            html << "<li" << " data-case=\"" << HtmlEscape(f.caseName) << "\">" << HtmlEscape(FailureText(f)) << "</li>\n";
        html << "</ol>\n";
    }
    html << "</section>\n";
    return html.str();
}

}  // namespace

// Compares whole arguments, so the option is recognised only as a word of its own, with the
// library in the argument after it.
bool AsksToCertify(const std::vector<std::string>& args) { return std::find(args.begin(), args.end(), "--certify") != args.end(); }

ContractResult ReadContractOutput(const ContractOutput& output) {
    ContractResult result;
    // A problem reported by whoever ran the program goes first; its output is then not read at
    // all.
    if (!output.problem.empty()) {
        result.problem = output.problem;
        return result;
    }
    // JSON is tried first and plain text second, so contract programs with and without --json are
    // both understood.
    if (ReadContractJson(output.output, &result) || ReadContractText(output.output, &result)) {
        // A program whose cases could not run says why ("cannot load ... (error 126)").
        if (const Json doc = Json::parse(output.output, nullptr, false); doc.is_object() && doc.contains("error") && doc["error"].is_string()) {
            result.problem = doc["error"].get<std::string>() + " (exit status " + std::to_string(output.status) + ")";
            return result;
        }
        result.ran = true;
        // A program that counts no failure and still ends with another status has not held its cases.
        if (output.status != 0 && result.failed == 0 && result.failures.empty()) {
            // A crash after the count was printed would otherwise look like a pass: "40 passed, 0
            // failed" with exit status 5 becomes a problem and not a result.
            result.ran = false;
            result.problem = "ended with exit status " + std::to_string(output.status) + " and no failure named";
        }
        return result;
    }
    // Without a line break, find gives npos and substr takes the whole output, so a single
    // unfinished line is quoted too.
    std::string first = output.output.substr(0, output.output.find('\n'));
    if (!first.empty() && first.back() == '\r') first.pop_back();
    result.problem = "ended with exit status " + std::to_string(output.status) + " without counting its cases" + (first.empty() ? "" : ": " + first);
    return result;
}

int RunCertify(const std::vector<std::string>& args, const std::function<std::unique_ptr<ToolPlatform>()>& makePlatform,
               const CertifyPlace& place, std::ostream& out, std::ostream& err, const CompareWatch& watch) {
    CLI::App app{CERTIFY_DESCRIPTION};
    CertifyOptions o;
    AddCertifyOptions(app, o);
    // Looked for before parsing, so help is given even when the library is missing or another
    // option is wrong.
    if (std::find_if(args.begin(), args.end(), [](const std::string& a) { return a == "--help" || a == "-h"; }) != args.end()) {
        out << app.help();
        return EXIT_CERTIFIED;
    }
    std::string unparsed;
    switch (ParseArguments(app, args, &unparsed)) {
        case ParsedArguments::HELP: out << app.help(); return EXIT_CERTIFIED;
        case ParsedArguments::WRONG:
            // The parse failed, so the flag is read from the raw arguments; a caller who asked for
            // JSON then gets the refusal in that form.
            o.json = std::find(args.begin(), args.end(), "--json") != args.end();
            return Refuse(out, err, o.json, "usage", unparsed + " (ncdetect --certify --help tells the options)");
        case ParsedArguments::PARSED: break;
    }
    {
        // This platform serves only for the questions here and is destroyed at the end of the
        // block, before the libraries are tried.
        const std::unique_ptr<ToolPlatform> probe = makePlatform();
        if (probe == nullptr || !probe->LoadsLibrary() || !place.runContract)
            return Refuse(out, err, o.json, "usage", "--certify loads a library file: ncdetect.exe certifies one, this ncdetect has its library built in");
        // The contract's fixtures and the machines are written into the registry: only where a run may write.
        if (const std::string why = probe->CanWriteMachine(); !why.empty()) return Refuse(out, err, o.json, "usage", why);
    }
    // A library that cannot be loaded is said once, not by every machine.
    for (const std::string& library : {place.shippedLibrary, o.library}) {
        // Each library is tried on a fresh platform that is gone before the next one is made.
        const std::unique_ptr<ToolPlatform> probe = makePlatform();
        if (const std::string why = probe->Load(library); !why.empty()) return Refuse(out, err, o.json, "library", why);
    }
    const std::string corpus = o.corpus.empty() ? place.corpus : o.corpus;
    if (corpus.empty()) return Refuse(out, err, o.json, "usage", "there is no corpus beside ncdetect.exe (corpus\\): --corpus DIR names one");
    std::vector<std::string> files{corpus};
    files.insert(files.end(), o.recordings.begin(), o.recordings.end());
    std::vector<std::string> machines;
    if (const std::string wrong = MachinesOfFiles(files, &machines); !wrong.empty()) return Refuse(out, err, o.json, "profile", wrong);

    // Begun beside its file, and moved over it only when whole.
    WholeFile page;
    // Opened before any case runs, so a path that cannot be written is refused at once and not
    // after the whole comparison.
    if (!o.html.empty())
        if (const std::string why = page.Open(o.html); !why.empty())
            return Refuse(out, err, o.json, "output", "cannot write the page " + o.html + ": " + why);

    const std::string program = place.contractProgram.empty() ? "conformance.exe" : place.contractProgram;
    // Progress goes to `err`, which leaves `out` with nothing but the verdict and its details.
    if (watch.progress) err << "ncdetect --certify: the contract's cases against " << o.library << "\n";
    const ContractResult contract = ReadContractOutput(place.runContract(o.library));
    // The shipped library must come first: the text output below names the first as A and the
    // certified one as B.
    const std::string both[2] = {place.shippedLibrary, o.library};
    const MachinesCompared compared = CompareMachines(both, machines, makePlatform, err, watch, "ncdetect --certify");

    const Verdict verdict = Judge(contract, compared);
    const std::string line = VerdictLine(o.library, verdict);
    if (o.json) {
        WriteJson(out, Json{{"certified", verdict.reasons.empty()},
                            {"verdict", line},
                            {"reasons", verdict.reasons},
                            {"library", o.library},
                            {"shipped", place.shippedLibrary},
                            {"contract", ContractJson(contract, program)},
                            {"comparison", ComparisonJson(compared)},
                            {"status", verdict.status}});
    } else {
        out << "The contract (" << program << " against " << o.library << "): " << ContractLine(contract) << "\n";
        for (const ContractFailure& f : contract.failures) out << "  FAILED " << FailureText(f) << "\n";
        out << "The machines (the shipped library as A, " << o.library << " as B):\n";
        PrintComparisonText(out, compared);
        out << line << "\n";
    }
    if (compared.end.stopped) err << "ncdetect: " << StoppedText(compared.end, compared.machines.size()) << "\n";
    // The inner block destroys the stream and its buffer before Commit is called, so nothing can
    // still write to the page when it replaces the old file.
    if (page.IsOpen()) {
        {
            WholeFileBuffer buffer(page);
            std::ostream text(&buffer);
            WriteComparisonPage(text, compared, VerdictSection(line, verdict.reasons.empty(), contract, program));
        }
        // The verdict is already on `out` here, as JSON if that was asked for, so this refusal
        // passes false for `json`. Its status takes the place of the verdict's.
        if (const std::string why = page.Commit(); !why.empty())
            return Refuse(out, err, false, "output", "cannot write the page " + o.html + ": " + why);
    }
    return verdict.status;
}
