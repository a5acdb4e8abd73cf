/*
 * Turns one ncdetect command line into a run of the detection library, its report and an exit
 * status. RunNcdetect is the outer shell: it filters the report text and turns exceptions into a
 * status, while RunOnce does the work inside it. There the arguments become an Options, the
 * profile and the library are loaded, the output files are opened, RunSetup does the run, and a
 * Render function prints what came of it. That order matters: what can be refused early is refused
 * before the run, and files are moved into place before the report is printed. Refusals go through
 * RefuseRun.
 */
#include "ncdetect/cli.h"

#include <CLI/CLI.hpp>
#include <memory>
#include <new>
#include <optional>
#include <ostream>

#include "explain/explain.h"
#include "machine/files.h"
#include "report/explanation_report.h"
#include "report/machine_page.h"
#include "ncdetect/certify.h"
#include "ncdetect/compare.h"
#include "ncdetect/run_recording.h"
#include "report/setup_report.h"
#include "text/json.h"
#include "text/utf8.h"

namespace {

const char* const DESCRIPTION =
    "ncdetect: plays the network setup against the OrvNcDet detection library and shows what it finds, and why";

// --compare has a command line of its own (ncdetect/compare.cpp); the main help names it and its options.
const char* const COMPARE_HELP =
    "  --compare A.dll B.dll --machine FILE... [--json] [--html FILE] [--write-registry-of-this-prefix]\n"
    "      run two builds of the library, A and B, on every machine profile or recording given (under Wine, as\n"
    "      every --machine; a directory stands for its .toml files) and name each place where they answer\n"
    "      differently, with what each answered and both explanation lines (--html: as a page); exit status 0\n"
    "      all the same, 1 any differs, 2 a usage or profile error, 3 stopped by Ctrl-C (ncdetect --compare --help)\n"
    "  --certify OTHER.dll [--recordings DIR...] [--json] [--html FILE]\n"
    "      hold OTHER.dll to the contract's cases (conformance.exe) and to the shipped OrvNcDet.dll's answers on every\n"
    "      machine of the corpus and of the recordings given: one verdict; exit status 0 certified (ncdetect --certify --help)\n"
    "\n";

// The numbers are typed here by hand, so a change to the EXIT_ constants or to what a status
// stands for has to be made in this text too.
const char* const EXIT_STATUS_HELP =
    "Exit status:\n"
    "  0  at least one adapter found and verified; with --verify: the configuration accepted\n"
    "  1  the detection ran and found nothing; with --verify: the configuration refused\n"
    "  2  a usage or profile error (the message names it; with --json an error object on stdout)\n"
    "  3  the library broke its interface's rules: an export failed that must not (the report names it)\n"
    "  4  replaying a recording, the library made a call off what the recording holds for its port or slot (the report\n"
    "     names the first; a port or slot the recording holds nothing for is absent hardware)\n"
    "  5  ncdetect itself failed: an internal error, which the message names (with --json an error object on stdout)\n"
    "\n"
    "Examples:\n"
    "  ncdetect --machine examples/machines/isa-desktop.toml --explain\n"
    "  ncdetect --machine examples/machines/showcase.toml --html showcase.html\n"
    "  ncdetect --machine examples/machines/isa-desktop.toml --record isa-desktop.rec.toml\n"
    "  ncdetect --machine isa-desktop.rec.toml --explain           (the recording replayed)\n"
    "  ncdetect.exe --compare OrvNcDet.dll new\\OrvNcDet.dll --machine recordings   (two builds on every machine)\n"
    "  ncdetect --machine examples/machines/isa-desktop.toml --verify MSORVMPATE --bus Isa:0 \\\n"
    "           IOLOCATION=0x1a20 DMACHANNEL=6 INTERRUPTNUMBER=3            (accepted: the ATE's jumpers)\n"
    "  ncdetect --machine examples/machines/isa-desktop.toml --verify MSORVMPATE --bus Isa:0 \\\n"
    "           IOLOCATION=0x1a20 DMACHANNEL=6 INTERRUPTNUMBER=9 --explain  (refused, and why)\n";

// Filled in two steps: the parser writes the fields that AddOptions binds by reference, then
// ReadOptions sets the with... flags and verifyBus. An Options must therefore stay in place for as
// long as the CLI::App bound to it may parse.
struct Options {
    std::string machine;
    std::string dll = "OrvNcDet.dll";
    bool json = false;
    bool catalogue = false;
    bool explain = false;
    bool trace = false;
    bool version = false;
    std::string html;  // the page to write, when --html is given
    // Kept apart from the name because an empty string cannot tell "--html not given" from "--html
    // with an empty FILE"; ReadOptions refuses the second. withRecord does the same for --record.
    bool withHtml = false;
    std::string record;  // the recording to write, when --record is given
    bool withRecord = false;
    std::string verify;
    std::string bus;
    std::vector<std::string> values;
    bool withMachine = false;  // --machine given
    // Parsed from `bus` by ParseBus when --verify is given; without --verify it keeps its zero
    // value and the run is handed no request.
    BUS_ID verifyBus{};
};

// A usage or profile error: the message on stderr, and with --json an error object on stdout.
int Fail(std::ostream& out, std::ostream& err, bool json, const std::string& kind, const std::string& message,
         const std::string& file = "", int line = 0) {
    // The status is EXIT_USAGE whatever the kind: "usage", "profile", "library" and "output" are
    // told apart by the "kind" of the JSON error object, not by the exit status.
    return RefuseRun(out, err, json, kind, message, file, line, EXIT_USAGE);
}

// One wording for both places that show the versions, the --version text and the page of --html.
std::string VersionText(const LibraryVersion& v, const Catalogue& c) { return LibraryVersionText(v.file, v.product, c); }

// Every option of the command line on `platform`, bound to `o`, and the help's footer.
void AddOptions(CLI::App& app, ToolPlatform& platform, Options& o) {
    // The help names what a run without --machine works on, so the platform is asked for those
    // words while the options are being added, not when the help is printed.
    app.add_option("--machine", o.machine,
                   "machine profile (TOML: processors, buses, registry, hardware) written into the machine first; without it " +
                       platform.ThisMachine())
        ->type_name("FILE");
    // --dll is known to the parser on either kind of platform. Were it left out where the library
    // is built in, the parser would call it an unknown argument, and ReadOptions could not give
    // its own message saying which program takes it.
    if (platform.LoadsLibrary()) app.add_option("--dll", o.dll, "the detection library to load")->type_name("FILE");
    else
        app.add_option("--dll", o.dll,
                       "ncdetect.exe only, which loads the detection library from FILE: this ncdetect has its library built in "
                       "and refuses --dll")
            ->type_name("FILE");
    bool prefixNamed = false;  // ncdetect.exe reads it itself (win32_machine_registry.h)
    if (platform.LoadsLibrary())
        app.add_flag("--write-registry-of-this-prefix", prefixNamed,
                     "with --machine under Wine: write the profile into the registry of this prefix although ncdetect-wine did "
                     "not make it (what the run changes is given back afterwards; --compare takes it too)");
    app.add_flag("--json", o.json, "print the answers as JSON, for scripts (docs/ncdetect-json.md)");
    app.add_flag("--catalogue", o.catalogue, "print only the catalogue of adapter types");
    app.add_flag("--explain", o.explain,
                 "say why: every search, each place it examined in order, what the platform answered there, the calls made "
                 "and their time on real hardware");
    app.add_option("--html", o.html,
                   "also write a picture of the machine to FILE: one HTML page with, per bus, every search against the places it "
                   "examined, coloured by what each answered, and each search's hardware time (it records the calls as --explain does)")
        ->type_name("FILE");
    app.add_option("--record", o.record,
                   "also write FILE: a recording of this machine, the machine profile of everything the library was told "
                   "here (the registry keys and values it read, every hardware call and its answer; with --verify, the check "
                   "as typed and answered), which --machine FILE replays anywhere")
        ->type_name("FILE");
    app.add_flag("--trace", o.trace, "print every platform call the library made, export by export");
    app.add_flag("--version", o.version, "print ncdetect's and the library's versions");
    app.add_option("--verify", o.verify,
                   "check a configuration as the setup does when a person types one in: NcDetectCreateHandle for TYPE "
                   "(number or option name) on --bus, then NcDetectVerifyCfg with the NAME=VALUE pairs given")
        ->type_name("TYPE");
    app.add_option("--bus", o.bus, "with --verify: the bus, FAMILY:NUMBER (Isa:0, Eisa:0, MicroChannel:0, PCIBus:1)")
        ->type_name("FAMILY:NUMBER");
    // A positional option: words on the command line that belong to no other option land here.
    // That is how a profile typed without --machine ends up among the values, which ReadOptions
    // looks for.
    app.add_option("values", o.values, "with --verify: the configuration, NAME=VALUE (IOLOCATION=0x2a20 INTERRUPTNUMBER=9)")
        ->type_name("NAME=VALUE");
    app.footer(std::string(platform.LoadsLibrary() ? "Comparing two builds of the library:\n"
                                                   : "Comparing two builds of the library (ncdetect.exe only: this ncdetect has "
                                                     "its library built in and refuses --compare):\n") +
               COMPARE_HELP + EXIT_STATUS_HELP);
}

// The command line with storage of its own for the options, for looking at what it knows.
struct CommandLine : CLI::App {
    // Constructed after the CLI::App base and before the constructor's body, so the fields exist
    // when AddOptions binds to them, and they live exactly as long as the parser that refers to
    // them.
    Options options;
    explicit CommandLine(ToolPlatform& platform) : CLI::App(DESCRIPTION) { AddOptions(*this, platform, options); }
};

// Reading the options: the command line parsed and checked. Answers the exit status when ncdetect is done
// already (help, or a usage error), else nothing.
std::optional<int> ReadOptions(const std::vector<std::string>& args, ToolPlatform& platform, std::ostream& out, std::ostream& err,
                               Options& o) {
    // The parser is local and gone on return; what it read stays in `o`, which belongs to the
    // caller. Questions that need the parser itself, such as whether an option was typed at all,
    // have to be answered before this function ends.
    CLI::App app{DESCRIPTION};
    AddOptions(app, platform, o);

    std::string wrong;
    switch (ParseArguments(app, args, &wrong)) {
        case ParsedArguments::HELP: out << app.help(); return EXIT_FOUND;
        case ParsedArguments::WRONG: {
            // The parse broke off, so o.json cannot be relied on. The raw arguments are searched
            // instead, so that a script that passed --json gets its error object even when another
            // argument was wrong.
            const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
            return Fail(out, err, json, "usage", wrong + " (ncdetect --help tells the options)");
        }
        case ParsedArguments::PARSED: break;
    }
    // Asked by count and not by value: o.dll starts as a default name, so its text is not empty
    // even when nobody typed --dll.
    if (!platform.LoadsLibrary() && app.get_option("--dll")->count() > 0)
        return Fail(out, err, o.json, "usage",
                    "--dll is for ncdetect.exe, which loads the detection library from a file (under Wine or on NT): this "
                    "ncdetect has its library built in");
    // An empty path names no machine: it is refused, not taken for this one.
    o.withMachine = app.get_option("--machine")->count() > 0;
    o.withHtml = app.get_option("--html")->count() > 0;
    o.withRecord = app.get_option("--record")->count() > 0;

    // A non-empty TYPE is what asks for a check. RunOnce makes the same test on o.verify when it
    // decides whether to hand RunSetup a request, so the two have to stay in step.
    const bool verifying = !o.verify.empty();
    // A file's name where NAME=VALUE pairs stand is a profile given without its option.
    const auto notAPair = std::find_if(o.values.begin(), o.values.end(), [](const std::string& v) {
        // An '=' settles it as a pair, even if the value holds a slash. Without one,
        // "isa-desktop.toml" or "machines/isa" is taken for a file, while a bare word such as
        // "IOLOCATION" is not and falls to the more general refusal below.
        return v.find('=') == std::string::npos &&
               (v.ends_with(".toml") || v.find('/') != std::string::npos || v.find('\\') != std::string::npos);
    });
    // Stands before the next check, which would refuse the same arguments with a message that does
    // not mention --machine.
    if (!verifying && notAPair != o.values.end())
        return Fail(out, err, o.json, "usage",
                    *notAPair + ": a machine profile is given with --machine FILE (ncdetect --machine " + *notAPair +
                        "); NAME=VALUE pairs go with --verify TYPE");
    if (!verifying && (!o.bus.empty() || !o.values.empty()))
        return Fail(out, err, o.json, "usage", "--bus and NAME=VALUE pairs go with --verify TYPE");
    if (o.catalogue && (verifying || o.explain || o.trace))
        return Fail(out, err, o.json, "usage", "--catalogue stands alone: no detection runs, so nothing to verify, explain or trace");
    if (o.withHtml && (verifying || o.catalogue))
        return Fail(out, err, o.json, "usage", "--html pictures the whole detection: it does not go with --verify or --catalogue");
    if (o.withHtml && o.html.empty()) return Fail(out, err, o.json, "usage", "--html needs the name of the file to write");
    if (o.withRecord && o.catalogue)
        return Fail(out, err, o.json, "usage", "--record records a detection or a check: it does not go with --catalogue");
    if (o.withRecord && o.record.empty()) return Fail(out, err, o.json, "usage", "--record needs the name of the file to write");
    // Fills o.verifyBus as well as judging the text. An empty --bus fails here too, and the
    // message then asks for the option instead of quoting an empty name.
    if (verifying && !ParseBus(o.bus, &o.verifyBus))
        return Fail(out, err, o.json, "usage",
                    o.bus.empty() ? "--verify needs --bus FAMILY:NUMBER (Isa:0, Eisa:0, MicroChannel:0, PCIBus:0)"
                                  : "--bus " + o.bus + ": not FAMILY:NUMBER with FAMILY Isa, Eisa, MicroChannel or PCIBus");
    // Nothing is answered when the run is to go on; a value, even EXIT_FOUND after --help, means
    // ncdetect is done.
    return std::nullopt;
}

// What needs no machine: the versions, or the catalogue alone.
int ShowLibrary(const Options& o, ToolPlatform& platform, const NCDETECT_EXPORTS& exports, std::ostream& out) {
    // An incomplete catalogue is still shown, with whatever was read of it; the exit status alone
    // turns to EXIT_MISBEHAVED. With both --catalogue and --version given, the catalogue is
    // printed and the versions are not, as it is tested first.
    const Catalogue catalogue = ReadCatalogue(exports);
    if (o.catalogue) {
        if (o.json) WriteJson(out, CatalogueJson(catalogue));
        else PrintCatalogueText(out, catalogue);
        return catalogue.complete ? EXIT_FOUND : EXIT_MISBEHAVED;
    }
    const LibraryVersion v = platform.Version();
    if (o.json) {
        Json library = LibraryJson(catalogue);
        library["version"] = v.file;
        library["forDriver"] = v.product;
        WriteJson(out, Json{{"tool", {{"name", "ncdetect"}, {"version", NCDETECT_VERSION}}},
                            {"library", library}});
    } else {
        out << "ncdetect " << NCDETECT_VERSION << "\n" << VersionText(v, catalogue) << "\n";
    }
    return catalogue.complete ? EXIT_FOUND : EXIT_MISBEHAVED;
}

// "cannot write the page x.html: No such file or directory".
std::string CannotWrite(const std::string& file, const std::string& why, const char* what = "page") {
    // `what` is "page" unless the caller says otherwise, so a message about the recording has to
    // pass "recording" itself.
    return std::string("cannot write the ") + what + " " + file + ": " + why;
}

// The page and the recording, each begun beside its file before the run, so that a file that cannot be written
// stops ncdetect before anything runs; neither file is touched until it is whole. "" or why one cannot be written
// (its name in `file`).
std::string OpenOutputs(const Options& o, WholeFile& page, WholeFile& record, std::string* file) {
    // `file` is set before each attempt, so on failure it names the output that was refused. After
    // success it merely holds the last name tried and means nothing.
    if (o.withHtml) {
        *file = o.html;
        if (const std::string why = page.Open(o.html); !why.empty()) return CannotWrite(o.html, why);
    }
    if (o.withRecord) {
        *file = o.record;
        if (const std::string why = record.Open(o.record); !why.empty()) return CannotWrite(o.record, why, "recording");
    }
    return "";
}

// The recording of the run, with the check of --verify when one was asked for, written beside its file (the
// caller moves it over the file once every output is whole). "" or why it cannot be written.
std::string WriteRecording(const Options& o, const SetupRun& run, const VerifyRequest* verify, WholeFile& record, std::string* file) {
    // A null `verify` gives a recording without a typed check, as RenderDetection asks for;
    // RunOnce passes the request after a --verify run. Nothing is committed here: a caller that
    // returns without calling Commit has not put the recording in place.
    const MachineRecording recording = RecordingOfRun(run, verify);
    *file = o.record;
    // Asked before the text is made, so a recording that cannot be expressed is refused with its
    // reason instead of being written.
    if (const std::string why = RecordingUnwritable(recording); !why.empty()) return CannotWrite(o.record, why, "recording");
    if (const std::string why = record.Write(RecordingText(recording)); !why.empty()) return CannotWrite(o.record, why, "recording");
    return "";
}

// Needs run.verification to be set, which RunOnce tests before calling. The explanation and the
// trace are added on request, in JSON as further keys of the one document, in text as further
// sections after the result.
void RenderVerification(const Options& o, const SetupRun& run, std::ostream& out) {
    const Verification& verification = *run.verification;
    if (o.json) {
        Json doc = VerificationJson(verification, run.Status());
        if (o.explain) doc["explanation"] = VerificationStoryJson(run.story);
        if (o.trace) doc["trace"] = TraceJson(verification.exports, run.calls);
        WriteJson(out, doc);
    } else {
        PrintVerificationText(out, verification);
        if (o.explain) PrintVerificationStoryText(out, run.story);
        if (o.trace) PrintTraceText(out, verification.exports, run.calls);
    }
}

// A run of checks alone (a recording of checks replayed): each as --verify reports its check.
void RenderChecksAlone(const Options& o, const SetupRun& run, std::ostream& out) {
    // The text form leaves all of it to PrintChecksText. The JSON form below also gathers the
    // problems of the separate checks into one list at the top level, in the order of the checks.
    if (!o.json) {
        PrintChecksText(out, run, o.explain);
        return;
    }
    Json problems = Json::array();
    for (const CheckRun& check : run.checks)
        for (const std::string& problem : check.verification.problems) problems.push_back(problem);
    // Needs a run with at least one check, as front() of an empty vector is undefined. The first
    // check's catalogue is the one reported for the library.
    const Catalogue& catalogue = run.checks.front().verification.catalogue;
    WriteJson(out, Json{{"machine", MachineJson(run.machine)},
                        {"library", LibraryJson(catalogue)},
                        {"checks", ChecksJson(run, o.explain)},
                        {"problems", problems},
                        {"status", run.Status()}});
}

// The recording and the page written, then the report. Both files are written whole before either is moved over
// its target, so that a refusal of either leaves both as they were. "" or why a file cannot be written (its name
// in `file`).
std::string RenderDetection(const Options& o, const SetupRun& run, WholeFile& page, WholeFile& record, std::ostream& out,
                            std::string* file) {
    // Written but not yet moved into place: the refusals further down can still return, and the
    // Commit calls come after them.
    if (o.withRecord)
        if (const std::string wrong = WriteRecording(o, run, nullptr, record, file); !wrong.empty()) return wrong;
    // Neither a detection nor, since RunOnce has dealt with that case, a typed check: what is left
    // is a replay of recorded checks. RunOnce refuses --html for a profile marked as holding no
    // detection; this test goes by what the run really gave.
    if (!run.detection) {
        if (o.withHtml) {
            *file = o.html;
            return CannotWrite(o.html, "the recording holds checks alone, and the page pictures a detection");
        }
        if (o.withRecord) {
            *file = o.record;
            if (const std::string why = record.Commit(); !why.empty()) return CannotWrite(o.record, why, "recording");
        }
        RenderChecksAlone(o, run, out);
        return "";
    }
    const Detection& detection = *run.detection;
    if (o.withHtml) {
        {
            // The inner block ends the stream and then its buffer before page.Write("") asks
            // whether anything failed. Asked inside the block, the question could come while text
            // was still on its way to the file.
            WholeFileBuffer buffer(page);
            std::ostream text(&buffer);
            WriteMachinePage(text, detection, run.explanation, VersionText(run.version, detection.catalogue));
        }
        *file = o.html;
        // A write that failed is told here, before the recording is moved over its file.
        if (const std::string why = page.Write(""); !why.empty()) return CannotWrite(o.html, why);
    }
    if (o.withRecord) {
        *file = o.record;
        if (const std::string why = record.Commit(); !why.empty()) return CannotWrite(o.record, why, "recording");
    }
    if (o.withHtml) {
        *file = o.html;
        if (const std::string why = page.Commit(); !why.empty()) return CannotWrite(o.html, why);
    }
    // The report comes after both commits on purpose. A failed commit makes the caller write an
    // error object to the same stream under --json, and a script would then find two documents
    // where it expects one.
    if (o.json) {
        // The status is the run's: with checks after the detection, theirs too.
        Json doc = DetectionJson(detection, run.Status());
        if (o.explain) doc["explanation"] = ExplanationJson(run.explanation);
        if (o.trace) doc["trace"] = TraceJson(detection.exports, run.calls);
        // "checks" is left out when the run had none, so a reader of the JSON has to treat a
        // missing key as no checks.
        if (!run.checks.empty()) doc["checks"] = ChecksJson(run, o.explain);
        WriteJson(out, doc);
    } else {
        PrintDetectionText(out, detection);
        if (o.explain) PrintExplanationText(out, run.explanation);
        if (o.trace) PrintTraceText(out, detection.exports, run.calls);
        PrintChecksText(out, run, o.explain);
    }
    return "";
}

}  // namespace

// Made on the heap, so the address of its options, to which the parser is bound, does not change
// when the pointer is handed on. The platform is used during construction and is not kept.
std::unique_ptr<CLI::App> NcdetectCommandLine(ToolPlatform& platform) { return std::make_unique<CommandLine>(platform); }

// Turns CLI11's exceptions into a plain answer. `wrong` is written for WRONG alone and must not be
// null; for HELP the caller prints the help itself.
ParsedArguments ParseArguments(CLI::App& app, const std::vector<std::string>& args, std::string* wrong) {
    // CLI11 takes the first entry for the program's name and not for an argument, so a name is put
    // in front: {"--json"} becomes {"ncdetect", "--json"}, a count of 2. Without it the first real
    // argument would be lost.
    std::vector<std::string> argv{"ncdetect"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<const char*> pointers;
    // The pointers lead into the strings of argv, so argv must not grow or change from here until
    // the parse is over.
    for (const std::string& a : argv) pointers.push_back(a.c_str());
    try {
        // CallForHelp is itself a kind of ParseError, so its handler has to come first; the other
        // way round, --help would be reported as a usage error.
        app.parse(static_cast<int>(pointers.size()), pointers.data());
    } catch (const CLI::CallForHelp&) {
        return ParsedArguments::HELP;
    } catch (const CLI::ParseError& e) {
        *wrong = e.what();
        return ParsedArguments::WRONG;
    }
    return ParsedArguments::PARSED;
}

namespace {

int RunOnce(const std::vector<std::string>& args, ToolPlatform& platform, std::ostream& out, std::ostream& err) {
    // These two are handed on before ReadOptions, whose parser does not know --compare or
    // --certify and would refuse them. The factory passed along yields a null platform, and
    // `platform` is not used for either.
    if (AsksToCompare(args)) return RunCompare(args, [&] { return std::unique_ptr<ToolPlatform>(); }, out, err);
    if (AsksToCertify(args)) return RunCertify(args, [&] { return std::unique_ptr<ToolPlatform>(); }, CertifyPlace{}, out, err);
    Options o;
    if (const std::optional<int> done = ReadOptions(args, platform, out, err, o)) return *done;

    MachineProfile profile;
    // --version and --catalogue look at the library alone, so a --machine given with them is not
    // read, and a mistake in its file does not stop them.
    if (o.withMachine && !o.version && !o.catalogue) {
        if (const std::string why = platform.CanWriteMachine(); !why.empty()) return Fail(out, err, o.json, "usage", why);
        RegFileProblem problem;
        if (!LoadMachineProfile(o.machine, &profile, &problem))
            return Fail(out, err, o.json, "profile", problem.Describe(), problem.file, problem.line);
    }
    // Comes before ShowLibrary and RunSetup, which both need the library. A platform with its
    // library built in gets the default name here, since ReadOptions has refused a typed --dll.
    if (const std::string why = platform.Load(o.dll); !why.empty()) return Fail(out, err, o.json, "library", why);
    if (o.version || o.catalogue) return ShowLibrary(o, platform, platform.Exports(), out);

    // Asked before the page is opened, so that nothing is lost to it.
    if (o.withHtml && o.withMachine && !profile.detectionRecorded)
        return Fail(out, err, o.json, "usage", o.machine + ": the recording holds checks alone, and --html pictures a detection");
    WholeFile page, record;
    std::string file;
    if (const std::string wrong = OpenOutputs(o, page, record, &file); !wrong.empty())
        return Fail(out, err, o.json, "output", wrong, file);
    const VerifyRequest request{o.verify, o.verifyBus, o.values};
    RunOrder order;
    // The order holds pointers to `profile` and `request`, locals of this function, which outlive
    // the run. A null profile means no --machine was given, and a null verify means no check was
    // typed.
    order.profile = o.withMachine ? &profile : nullptr;
    order.label = o.withMachine ? o.machine : platform.ThisMachine();
    order.verify = o.verify.empty() ? nullptr : &request;
    // Each output asks for what it draws on. --trace alone sets watch and nothing more; --record
    // alone adds the version and the recording header; --html alone also sets explain, because the
    // page is drawn from run.explanation, although o.explain stays false and no explanation is
    // printed.
    order.watch = o.explain || o.trace || o.withHtml || o.withRecord;
    order.explain = o.explain || o.withHtml;
    order.readVersion = order.fillRecordingHeader = o.withHtml || o.withRecord;
    const SetupRun run = RunSetup(platform, order);
    // Tested before anything else of the run is looked at: a refused run has no result to render,
    // and the outputs opened above are left uncommitted.
    if (run.refused) return Fail(out, err, o.json, run.refused->kind, run.refused->message, run.refused->file, run.refused->line);
    // With --verify the recording is the one file there can be, as ReadOptions refuses --html
    // beside it. It is committed before the report is printed, for the same reason as in
    // RenderDetection.
    if (run.verification) {
        if (o.withRecord) {
            if (const std::string wrong = WriteRecording(o, run, &request, record, &file); !wrong.empty())
                return Fail(out, err, o.json, "output", wrong, file);
            if (const std::string why = record.Commit(); !why.empty())
                return Fail(out, err, o.json, "output", CannotWrite(o.record, why, "recording"), o.record);
        }
        RenderVerification(o, run, out);
    } else if (const std::string wrong = RenderDetection(o, run, page, record, out, &file); !wrong.empty()) {
        return Fail(out, err, o.json, "output", wrong, file);
    }
    return run.Status();
}

}  // namespace

// The cast goes by the object's real type, so whatever derives from std::bad_alloc, such as
// std::bad_array_new_length, gets the plain wording too instead of the library's terse what().
std::string WhatFailed(const std::exception& e) {
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return "out of memory: the run needed more memory than ncdetect could get";
    return e.what();
}

// The report leaves through one point, where text from the machine is made readable (ReadableText); an
// internal error ends the run with its own status and a message, never with an abort.
int RunNcdetect(const std::vector<std::string>& args, ToolPlatform& platform, std::ostream& out, std::ostream& err) {
    ReadableLines readable(out);
    std::ostream report(&readable);
    std::string failed;
    // Replaced when RunOnce returns, so a run cut short by an exception cannot end with a status
    // that reads as success.
    int status = EXIT_INTERNAL;
    try {
        status = RunOnce(args, platform, report, err);
    } catch (const std::exception& e) {
        failed = WhatFailed(e);
    } catch (...) {
        failed = "an exception that names nothing";
    }
    // Pushes out what was reported so far before RefuseRun writes to `out` directly, past this
    // stream; otherwise the error object could land ahead of earlier text.
    report.flush();
    if (failed.empty()) return status;
    platform.Finish();
    // The Options went with the exception, so --json is looked for among the raw arguments, as
    // after a failed parse.
    const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
    return RefuseRun(out, err, json, "internal", "ncdetect itself failed: " + failed, "", 0, EXIT_INTERNAL);
}

// The message goes to `err` in either mode, and to `out` as an object under --json. "file" and
// "line" appear when known: an empty name or a line of 0 leaves its key out. The status is handed
// back so that callers can return it in the same statement.
int RefuseRun(std::ostream& out, std::ostream& err, bool json, const std::string& kind, const std::string& message,
              const std::string& file, int line, int status) {
    err << "ncdetect: " << ReadableText(message) << "\n";
    if (json) {
        Json error{{"kind", kind}, {"message", message}, {"status", status}};
        if (!file.empty()) error["file"] = file;
        if (line > 0) error["line"] = line;
        WriteJson(out, Json{{"error", error}});
    }
    return status;
}
