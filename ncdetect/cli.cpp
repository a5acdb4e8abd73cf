#include "ncdetect/cli.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>

#include "explain/explain.h"
#include "report/explanation_report.h"
#include "report/machine_page.h"
#include "ncdetect/compare.h"
#include "ncdetect/recording.h"
#include "report/setup_report.h"

namespace {

const char* const EXIT_STATUS_HELP =
    "Exit status:\n"
    "  0  at least one adapter found and verified; with --verify: the configuration accepted\n"
    "  1  the detection ran and found nothing; with --verify: the configuration refused\n"
    "  2  a usage or profile error (the message names it; with --json an error object on stdout)\n"
    "  3  the library broke its interface's rules: an export failed that must not (the report names it)\n"
    "  4  replaying a recording, the library made a call off what the recording holds for its port or slot (the report\n"
    "     names the first; a port or slot the recording holds nothing for is absent hardware)\n"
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

struct Options {
    std::string machine;
    std::string dll = "OrvNcDet.dll";
    bool json = false;
    bool catalogue = false;
    bool explain = false;
    bool trace = false;
    bool version = false;
    std::string html;  // the page to write, when --html is given
    bool withHtml = false;
    std::string record;  // the recording to write, when --record is given
    bool withRecord = false;
    std::string verify;
    std::string bus;
    std::vector<std::string> values;
    bool withMachine = false;  // --machine given
    BUS_ID verifyBus{};
};

// A usage or profile error: the message on stderr, and with --json an error object on stdout.
int Fail(std::ostream& out, std::ostream& err, bool json, const std::string& kind, const std::string& message,
         const std::string& file = "", int line = 0) {
    err << "ncdetect: " << message << "\n";
    if (json) {
        Json error{{"kind", kind}, {"message", message}, {"status", EXIT_USAGE}};
        if (!file.empty()) error["file"] = file;
        if (line > 0) error["line"] = line;
        out << Json{{"schemaVersion", JSON_SCHEMA_VERSION}, {"error", error}}.dump(2) << "\n";
    }
    return EXIT_USAGE;
}

std::string VersionText(const LibraryVersion& v, const Catalogue& c) {
    return "OrvNcDet " + v.file + " (for OrvRIdur " + v.product + "), library id " + c.libraryId + ", interface " +
           c.interfaceVersion;
}

// Reading the options: the command line parsed and checked. Answers the exit status when ncdetect is done
// already (help, or a usage error), else nothing.
std::optional<int> ReadOptions(const std::vector<std::string>& args, ToolPlatform& platform, std::ostream& out, std::ostream& err,
                               Options& o) {
    CLI::App app{"ncdetect: plays the network setup against the OrvNcDet detection library and shows what it finds, and why"};
    CLI::Option* machineOption = app.add_option("--machine", o.machine,
                   "machine profile (TOML: processors, buses, registry, hardware) written into the machine first; without it " +
                       platform.ThisMachine())
        ->type_name("FILE");
    if (platform.LoadsLibrary()) app.add_option("--dll", o.dll, "the detection library to load")->type_name("FILE");
    app.add_flag("--json", o.json, "print the answers as JSON, for scripts (docs/ncdetect-json.md)");
    app.add_flag("--catalogue", o.catalogue, "print only the catalogue of adapter types");
    app.add_flag("--explain", o.explain,
                 "say why: every search, each place it examined in order, what the platform answered there, the calls made "
                 "and their time on real hardware");
    CLI::Option* htmlOption =
        app.add_option("--html", o.html,
                       "also write a picture of the machine to FILE: one HTML page with, per bus, every search against the places it "
                       "examined, coloured by what each answered, and each search's hardware time (it records the calls as --explain does)")
            ->type_name("FILE");
    CLI::Option* recordOption =
        app.add_option("--record", o.record,
                       "also write FILE: a recording of this machine, the machine profile of everything the library was told "
                       "here (the registry keys and values it read, every hardware call and its answer), which --machine FILE "
                       "replays anywhere")
            ->type_name("FILE");
    app.add_flag("--trace", o.trace, "print every platform call the library made, export by export");
    app.add_flag("--version", o.version, "print ncdetect's and the library's versions");
    app.add_option("--verify", o.verify,
                   "check a configuration as the setup does when a person types one in: NcDetectCreateHandle for TYPE "
                   "(number or option name) on --bus, then NcDetectVerifyCfg with the NAME=VALUE pairs given")
        ->type_name("TYPE");
    app.add_option("--bus", o.bus, "with --verify: the bus, FAMILY:NUMBER (Isa:0, Eisa:0, MicroChannel:0, PCIBus:1)")
        ->type_name("FAMILY:NUMBER");
    app.add_option("values", o.values, "with --verify: the configuration, NAME=VALUE (IOLOCATION=0x2a20 INTERRUPTNUMBER=9)")
        ->type_name("NAME=VALUE");
    app.footer(EXIT_STATUS_HELP);

    std::string wrong;
    switch (ParseArguments(app, args, &wrong)) {
        case ParsedArguments::HELP: out << app.help(); return EXIT_FOUND;
        case ParsedArguments::WRONG: {
            const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
            return Fail(out, err, json, "usage", wrong + " (ncdetect --help tells the options)");
        }
        case ParsedArguments::PARSED: break;
    }
    // An empty path names no machine: it is refused, not taken for this one.
    o.withMachine = machineOption->count() > 0;
    o.withHtml = htmlOption->count() > 0;
    o.withRecord = recordOption->count() > 0;

    const bool verifying = !o.verify.empty();
    // A file's name where NAME=VALUE pairs stand is a profile given without its option.
    const auto notAPair = std::find_if(o.values.begin(), o.values.end(), [](const std::string& v) {
        return v.find('=') == std::string::npos &&
               (v.ends_with(".toml") || v.find('/') != std::string::npos || v.find('\\') != std::string::npos);
    });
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
    if (o.withRecord && (verifying || o.catalogue))
        return Fail(out, err, o.json, "usage", "--record records the whole detection: it does not go with --verify or --catalogue");
    if (o.withRecord && o.record.empty()) return Fail(out, err, o.json, "usage", "--record needs the name of the file to write");
    if (verifying && !ParseBus(o.bus, &o.verifyBus))
        return Fail(out, err, o.json, "usage",
                    o.bus.empty() ? "--verify needs --bus FAMILY:NUMBER (Isa:0, Eisa:0, MicroChannel:0, PCIBus:0)"
                                  : "--bus " + o.bus + ": not FAMILY:NUMBER with FAMILY Isa, Eisa, MicroChannel or PCIBus");
    return std::nullopt;
}

// What needs no machine: the versions, or the catalogue alone.
int ShowLibrary(const Options& o, ToolPlatform& platform, const NCDETECT_EXPORTS& exports, std::ostream& out) {
    const Catalogue catalogue = ReadCatalogue(exports);
    if (o.catalogue) {
        if (o.json) out << CatalogueJson(catalogue).dump(2) << "\n";
        else PrintCatalogueText(out, catalogue);
        return catalogue.complete ? EXIT_FOUND : EXIT_MISBEHAVED;
    }
    const LibraryVersion v = platform.Version();
    if (o.json) {
        Json library = LibraryJson(catalogue);
        library["version"] = v.file;
        library["forDriver"] = v.product;
        out << Json{{"schemaVersion", JSON_SCHEMA_VERSION},
                    {"tool", {{"name", "ncdetect"}, {"version", NCDETECT_VERSION}}},
                    {"library", library}}
                   .dump(2)
            << "\n";
    } else {
        out << "ncdetect " << NCDETECT_VERSION << "\n" << VersionText(v, catalogue) << "\n";
    }
    return catalogue.complete ? EXIT_FOUND : EXIT_MISBEHAVED;
}

// Loading the machine: the profile written into it, then what the setup reads of its registry. "" or what
// went wrong with the profile.
std::string LoadMachine(const Options& o, const MachineProfile& profile, ToolPlatform& platform, MachineView* machine) {
    if (const std::string wrong = platform.WriteMachine(o.withMachine ? &profile : nullptr); !wrong.empty()) return wrong;
    const MachineRegistry registry = ReadMachineRegistry(platform.Registry());
    machine->label = o.withMachine ? o.machine : platform.ThisMachine();
    machine->file = o.machine;
    machine->description = profile.description;
    machine->processors = registry.processors;
    machine->buses = BusesOfMachine(o.withMachine ? &profile : nullptr, registry);
    return "";
}

// What the platform's calls were, when --explain, --trace, --html or --record asked for them or a recording
// is replayed; the detection's calls begin at `from`.
struct Watch {
    CallRecorder* recorder = nullptr;
    size_t from = 0;
    const RecordedAnswers* replay = nullptr;
    std::string unseen;
    std::vector<PlatformCall> Calls() const { return recorder ? recorder->Calls() : std::vector<PlatformCall>(); }
};

// Running and rendering the check of a typed-in configuration. "" and the status, or a usage error.
std::string VerifyAndRender(const Options& o, const NCDETECT_EXPORTS& exports, const MachineView& machine, const Watch& watch,
                            std::ostream& out, int* status) {
    Verification verification;
    if (std::string wrong = RunVerification(exports, machine, {o.verify, o.verifyBus, o.values}, watch.recorder, &verification);
        !wrong.empty())
        return wrong;
    const std::vector<PlatformCall> calls = watch.Calls();
    VerificationStory story;
    if (o.explain) {
        story = ExplainVerification(verification, calls);
        story.unseen = watch.unseen;
    }
    if (o.json) {
        Json doc = VerificationJson(verification);
        if (o.explain) doc["explanation"] = VerificationStoryJson(story);
        if (o.trace) doc["trace"] = TraceJson(verification.exports, calls);
        out << doc.dump(2) << "\n";
    } else {
        PrintVerificationText(out, verification);
        if (o.explain) PrintVerificationStoryText(out, story);
        if (o.trace) PrintTraceText(out, verification.exports, calls);
    }
    *status = verification.Status();
    return "";
}

// "cannot write the page x.html: No such file or directory".
std::string CannotWrite(const std::string& file, int error, const char* what = "page") {
    return std::string("cannot write the ") + what + " " + file + ": " + (error != 0 ? std::strerror(error) : "the file cannot be written");
}

// Running and rendering the setup's whole detection; with --html, its page written first. "" and the status,
// or why the page cannot be written.
std::string DetectAndRender(const Options& o, const MachineProfile& profile, const NCDETECT_EXPORTS& exports,
                            const MachineView& machine, const Watch& watch, ToolPlatform& platform,
                            const LibraryVersion& version, std::ostream& out, int* status, std::string* file) {
    // Opened before the detection runs, so that a page that cannot be written stops ncdetect before it reports.
    std::ofstream page, record;
    if (o.withHtml) {
        errno = 0;
        page.open(o.html, std::ios::binary | std::ios::trunc);
        *file = o.html;
        if (!page) return CannotWrite(o.html, errno);
    }
    if (o.withRecord) {
        errno = 0;
        record.open(o.record, std::ios::binary | std::ios::trunc);
        *file = o.record;
        if (!record) return CannotWrite(o.record, errno, "recording");
    }
    Detection detection = RunDetection(exports, machine, watch.recorder);
    if (o.withMachine) detection.notes = HardwareNoSearchFinds(profile, detection);
    const std::vector<PlatformCall> calls = watch.Calls();
    if (watch.replay != nullptr && watch.replay->Left())
        detection.leftRecording = WhereLeft(*watch.replay->Left(), calls, watch.from, detection);
    if (watch.replay != nullptr) detection.unrecorded = UnrecordedPlaces(calls, watch.from, detection);
    if (o.withRecord) {
        RecordingHeader header = platform.Recorder();
        header.tool = std::string("ncdetect ") + NCDETECT_VERSION;
        header.from = o.withMachine ? o.machine : "";
        header.libraryVersion = version.file;
        header.libraryProductVersion = version.product;
        errno = 0;
        record << RecordingText(RecordingOf(machine, calls, watch.from, header));
        record.close();
        *file = o.record;
        if (record.fail()) return CannotWrite(o.record, errno, "recording");
    }
    Explanation explanation;
    if (o.explain || o.withHtml) {
        if (watch.recorder != nullptr) explanation = Explain(detection, calls);
        explanation.unseen = watch.unseen;
    }
    if (o.withHtml) {
        errno = 0;
        WriteMachinePage(page, detection, explanation, VersionText(version, detection.catalogue));
        page.close();
        *file = o.html;
        if (page.fail()) return CannotWrite(o.html, errno);
    }
    if (o.json) {
        Json doc = DetectionJson(detection);
        if (o.explain) doc["explanation"] = ExplanationJson(explanation);
        if (o.trace) doc["trace"] = TraceJson(detection.exports, calls);
        out << doc.dump(2) << "\n";
    } else {
        PrintDetectionText(out, detection);
        if (o.explain) PrintExplanationText(out, explanation);
        if (o.trace) PrintTraceText(out, detection.exports, calls);
    }
    *status = detection.Status();
    return "";
}

}  // namespace

ParsedArguments ParseArguments(CLI::App& app, const std::vector<std::string>& args, std::string* wrong) {
    std::vector<std::string> argv{"ncdetect"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<const char*> pointers;
    for (const std::string& a : argv) pointers.push_back(a.c_str());
    try {
        app.parse(static_cast<int>(pointers.size()), pointers.data());
    } catch (const CLI::CallForHelp&) {
        return ParsedArguments::HELP;
    } catch (const CLI::ParseError& e) {
        *wrong = e.what();
        return ParsedArguments::WRONG;
    }
    return ParsedArguments::PARSED;
}

int RunNcdetect(const std::vector<std::string>& args, ToolPlatform& platform, std::ostream& out, std::ostream& err) {
    if (AsksToCompare(args)) return RunCompare(args, [&] { return std::unique_ptr<ToolPlatform>(); }, out, err);
    Options o;
    if (const std::optional<int> done = ReadOptions(args, platform, out, err, o)) return *done;

    MachineProfile profile;
    if (o.withMachine && !o.version && !o.catalogue) {
        if (const std::string why = platform.CanWriteMachine(); !why.empty()) return Fail(out, err, o.json, "usage", why);
        RegFileProblem problem;
        if (!LoadMachineProfile(o.machine, &profile, &problem))
            return Fail(out, err, o.json, "profile", problem.Describe(), problem.file, problem.line);
    }
    if (const std::string why = platform.Load(o.dll); !why.empty()) return Fail(out, err, o.json, "library", why);
    const NCDETECT_EXPORTS& exports = platform.Exports();
    if (o.version || o.catalogue) return ShowLibrary(o, platform, exports, out);

    MachineView machine;
    if (const std::string wrong = LoadMachine(o, profile, platform, &machine); !wrong.empty()) {
        platform.Finish();
        return Fail(out, err, o.json, "profile", wrong);
    }
    // The page and the recording name the library's version; it is read before the library's calls are watched.
    const LibraryVersion version = o.withHtml || o.withRecord ? platform.Version() : LibraryVersion{};
    Watch watch;
    // A recording answers the library's hardware calls in place of the machine's.
    watch.replay = platform.Replayed();
    if (o.explain || o.trace || o.withHtml || o.withRecord || watch.replay) {
        watch.recorder = platform.StartRecording(&watch.unseen);
        if (watch.recorder != nullptr) watch.from = watch.recorder->Position();
    }
    int status = EXIT_FOUND;
    if (!o.verify.empty()) {
        if (const std::string wrong = VerifyAndRender(o, exports, machine, watch, out, &status); !wrong.empty()) {
            platform.Finish();
            return Fail(out, err, o.json, "usage", wrong);
        }
    } else if (std::string file, wrong = DetectAndRender(o, profile, exports, machine, watch, platform, version, out, &status, &file);
               !wrong.empty()) {
        platform.Finish();
        return Fail(out, err, o.json, "output", wrong, file);
    }
    platform.Finish();
    return status;
}
