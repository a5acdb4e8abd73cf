#include "ncdetect/compare.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <tuple>

#include "explain/explain.h"
#include "explain/words.h"
#include "machine/files.h"
#include "ncdetect/cli.h"
#include "ncdetect/comparison_page.h"
#include "ncdetect/machines_compared.h"
#include "ncdetect/run.h"
#include "report/explanation_report.h"
#include "report/setup_report.h"

namespace {

// The detection of the machine in `file` by the library `dll`: "" or what went wrong, as a profile error.
// With `header`, the library's SHA-256 where the platform works it out.
std::string RunOne(ToolPlatform& platform, const std::string& dll, const std::string& file, ComparedRun* run, bool header,
                   std::string* sha256, std::vector<CheckRun>* checks) {
    if (const std::string why = platform.CanWriteMachine(); !why.empty()) return why;
    MachineProfile profile;
    RegFileProblem problem;
    if (!LoadMachineProfile(file, &profile, &problem)) return problem.Describe();
    if (const std::string why = platform.Load(dll); !why.empty()) return why;
    RunOrder order;
    order.profile = &profile;
    order.label = file;
    order.watch = order.explain = order.readVersion = true;
    order.fillRecordingHeader = header;
    SetupRun setup = RunSetup(platform, order);
    if (setup.refused) return setup.refused->message;
    run->status = setup.Status();
    // A recording of checks alone makes no detection: its run is its checks.
    if (setup.detection) run->detection = std::move(*setup.detection);
    else run->detection.catalogue = setup.checks.front().verification.catalogue;
    run->explanation = std::move(setup.explanation);
    *checks = std::move(setup.checks);
    run->version = setup.version.file;
    run->forDriver = setup.version.product;
    if (header) *sha256 = setup.header.librarySha256;
    return "";
}

// What the library answered at a place: the adapter it found there with its configuration, or nothing.
std::string AnsweredAt(const ComparedRun& run, const PlaceStory* place) {
    if (place == nullptr) return "not examined";
    if (!place->adapter || *place->adapter >= run.detection.adapters.size()) return "nothing found";
    const FoundAdapter& a = run.detection.adapters[*place->adapter];
    const AdapterText text = WordAdapter(run.detection, a);
    return "found " + std::to_string(a.typeNumber) + " " + a.optionName + ": " + text.configuration +
           (text.verified.empty() ? "" : "  (" + text.verified + ")");
}

std::string ResultsOf(const Search* search) {
    if (search == nullptr) return "not searched";
    std::string text;
    for (const SearchStep& step : search->steps)
        text += (text.empty() ? "" : ", ") + ShowResult(step.result) + (step.adapter ? " (found)" : "");
    if (!search->stopped.empty()) text += "; " + search->stopped;
    return "NcDetectFirstNext answered " + text;
}

const Search* SearchOf(const Detection& detection, const SearchStory& story) {
    for (const Search& s : detection.searches)
        if (s.typeNumber == story.typeNumber && SameBus(s.bus, story.bus)) return &s;
    return nullptr;
}

const SearchStory* StoryOf(const Explanation& explanation, const SearchStory& like) {
    for (const SearchStory& s : explanation.searches)
        if (s.typeNumber == like.typeNumber && SameBus(s.bus, like.bus)) return &s;
    return nullptr;
}

std::string RunText(const ComparedRun& run) {
    std::string text = "exit status " + std::to_string(run.status);
    if (run.detection.leftRecording) text += ": " + run.detection.leftRecording->Text();
    for (const std::string& problem : run.detection.problems) text += "; " + problem;
    return text;
}

// A place's finding as data: what the place answered and the record its words come from, without the words.
Json FindingAt(const PlaceStory* place) {
    if (place == nullptr) return nullptr;
    return Json{{"kind", OutcomeKind(place->outcome)}, {"finding", FindingJson(*place)}};
}

// How a search's walk ended, as data.
bool SameEnd(const SearchEnd& a, const SearchEnd& b) {
    const auto note = [](const std::optional<SearchNote>& n) {
        return n ? std::tuple(static_cast<int>(n->kind), n->subkey, n->result, n->bytes) : std::tuple(-1, std::string(), 0u, 0u);
    };
    return a.kind == b.kind && a.eisa == b.eisa && SameBus(a.bus, b.bus) && a.bases == b.bases && a.slot == b.slot && a.bytes == b.bytes &&
           a.needed == b.needed && a.left == b.left && a.stopped == b.stopped && note(a.busNote) == note(b.busNote);
}

const PlaceStory* PlaceOf(const SearchStory* story, const std::string& place) {
    const PlaceStory* at = nullptr;
    if (story != nullptr)
        for (const PlaceStory& p : story->places)
            if (p.place == place) at = &p;
    return at;
}

const FoundAdapter* AdapterAt(const ComparedRun& run, const PlaceStory* place) {
    if (place == nullptr || !place->adapter || *place->adapter >= run.detection.adapters.size()) return nullptr;
    return &run.detection.adapters[*place->adapter];
}

// What a place answered, without its values: "found 1200 MSORVMPATE", "nothing found", "not examined".
std::string AnswerKind(const ComparedRun& run, const PlaceStory* place) {
    if (place == nullptr) return "not examined";
    const FoundAdapter* a = AdapterAt(run, place);
    return a == nullptr ? "nothing found" : "found " + std::to_string(a->typeNumber) + " " + a->optionName;
}

// What changed at a place from A's answer to B's: the answer itself, or each value of the configuration that
// changed, and the verification; where both answered alike, what the place read.
std::vector<ComparedChange> PlaceChanges(const ComparedMachine& m, const PlaceStory* const at[2], const ComparedDifference& d) {
    std::vector<ComparedChange> changes;
    const std::string kind[2] = {AnswerKind(m.runs[0], at[0]), AnswerKind(m.runs[1], at[1])};
    const FoundAdapter* found[2] = {AdapterAt(m.runs[0], at[0]), AdapterAt(m.runs[1], at[1])};
    if (kind[0] != kind[1]) {
        changes.push_back({"the answer", kind[0], kind[1]});
    } else if (found[0] != nullptr && found[1] != nullptr) {
        std::vector<std::string> names;
        for (const FoundAdapter* a : found)
            for (const ConfigValue& v : a->configuration)
                if (std::find(names.begin(), names.end(), v.name) == names.end()) names.push_back(v.name);
        for (const std::string& name : names) {
            std::string value[2];
            for (int i = 0; i < 2; ++i) {
                const auto v = std::find_if(found[i]->configuration.begin(), found[i]->configuration.end(),
                                            [&](const ConfigValue& c) { return c.name == name; });
                value[i] = v == found[i]->configuration.end() ? "absent" : v->text;
            }
            if (value[0] != value[1]) changes.push_back({name, value[0], value[1]});
        }
        const AdapterText text[2] = {WordAdapter(m.runs[0].detection, *found[0]), WordAdapter(m.runs[1].detection, *found[1])};
        if (changes.empty() && text[0].configuration != text[1].configuration)
            changes.push_back({"the configuration", text[0].configuration, text[1].configuration});
        if (text[0].verified != text[1].verified)
            changes.push_back({"the verification", text[0].verified.empty() ? "none" : text[0].verified, text[1].verified.empty() ? "none" : text[1].verified});
    }
    if (changes.empty() && d.answered[0] != d.answered[1]) changes.push_back({"the answer", d.answered[0], d.answered[1]});
    if (changes.empty()) {
        std::string read[2];
        for (int i = 0; i < 2; ++i) read[i] = d.findings[i].is_null() ? "not examined" : d.findings[i]["kind"].get<std::string>();
        if (read[0] == read[1]) read[0] = d.explained[0], read[1] = d.explained[1];
        changes.push_back({"what the place read", read[0], read[1]});
    }
    return changes;
}

// Every place of every search, in the first library's order and then the second's, where the two builds' findings
// differ or the library answered differently: a place both answered alike is the same, whatever its words.
void Compare(ComparedMachine& m) {
    std::vector<SearchStory> searches = m.runs[0].explanation.searches;
    for (const SearchStory& s : m.runs[1].explanation.searches)
        if (StoryOf(m.runs[0].explanation, s) == nullptr) searches.push_back(s);
    for (const SearchStory& like : searches) {
        const SearchStory* stories[2] = {StoryOf(m.runs[0].explanation, like), StoryOf(m.runs[1].explanation, like)};
        std::vector<std::string> places;
        for (const SearchStory* story : stories)
            if (story != nullptr)
                for (const PlaceStory& p : story->places)
                    if (std::find(places.begin(), places.end(), p.place) == places.end()) places.push_back(p.place);
        size_t before = m.differences.size();
        for (const std::string& place : places) {
            ComparedDifference d{like.typeNumber, like.optionName, like.bus, place, {}, {}, {}, {}};
            for (int i = 0; i < 2; ++i) {
                const PlaceStory* at = PlaceOf(stories[i], place);
                d.answered[i] = AnsweredAt(m.runs[i], at);
                d.explained[i] = at != nullptr ? PlaceWords(*at) : "not examined";
                d.findings[i] = FindingAt(at);
            }
            if (d.answered[0] == d.answered[1] && d.findings[0] == d.findings[1]) continue;
            const PlaceStory* at[2] = {PlaceOf(stories[0], place), PlaceOf(stories[1], place)};
            d.changes = PlaceChanges(m, at, d);
            m.differences.push_back(d);
        }
        if (m.differences.size() != before) continue;
        // No place tells them apart: the search's own answers, what it found, or where its walk ended may still.
        ComparedDifference d{like.typeNumber, like.optionName, like.bus, "", {}, {}, {}, {}};
        for (int i = 0; i < 2; ++i) {
            d.answered[i] = ResultsOf(stories[i] != nullptr ? SearchOf(m.runs[i].detection, *stories[i]) : nullptr);
            d.explained[i] = stories[i] != nullptr ? FoundWords(*stories[i]) + (EndWords(stories[i]->end).empty() ? "" : "; " + EndWords(stories[i]->end))
                                                   : "not searched";
        }
        const bool sameWalk = stories[0] != nullptr && stories[1] != nullptr && stories[0]->found == stories[1]->found &&
                              SameEnd(stories[0]->end, stories[1]->end);
        if (d.answered[0] == d.answered[1] && sameWalk) continue;
        if (d.answered[0] != d.answered[1]) d.changes.push_back({"the search's answers", d.answered[0], d.answered[1]});
        else d.changes.push_back({"the search's walk", d.explained[0], d.explained[1]});
        m.differences.push_back(d);
    }
    if (m.differences.empty() && RunText(m.runs[0]) != RunText(m.runs[1])) {
        ComparedDifference d;
        for (int i = 0; i < 2; ++i) {
            d.answered[i] = RunText(m.runs[i]);
            d.explained[i] = AdaptersFoundText(m.runs[i].detection);
            d.findings[i] = nullptr;
        }
        d.changes.push_back({"the run", d.answered[0], d.answered[1]});
        m.differences.push_back(d);
    }
}

// The checks a recording carries, made by both libraries: each whose answers differ (the check made or not, what
// NcDetectCreateHandle, NcDetectVerifyCfg and NcDetectQueryCfg answered, the configuration the query gave) is a
// difference at the check, named by the order as it was typed.
std::string CheckAnswers(const CheckRun& check) {
    if (!check.refused.empty()) return "not made: " + check.refused;
    const Verification& v = check.verification;
    std::string text = "NcDetectCreateHandle answered " + ShowResult(v.createResult);
    if (v.createResult != NO_ERROR_RESULT) return text;
    text += ", NcDetectVerifyCfg " + ShowResult(v.verifyResult) + " (" + (v.Accepted() ? "accepted" : "refused") + ")" +
            ", NcDetectQueryCfg " + ShowResult(v.queryResult);
    if (v.queryResult == NO_ERROR_RESULT) {
        text += ":";
        for (const ConfigValue& value : v.adapterConfiguration) text += " " + value.name + " " + value.text;
    }
    return text;
}

void CompareCheckAnswers(ComparedMachine& m, const std::vector<CheckRun> checks[2]) {
    // The whole run's difference that stands only for the exit status goes where a check tells the builds apart.
    const bool runAlone = m.differences.size() == 1 && m.differences[0].typeNumber == 0;
    const size_t before = m.differences.size();
    for (size_t k = 0; k < std::max(checks[0].size(), checks[1].size()); ++k) {
        const CheckRun* made[2] = {k < checks[0].size() ? &checks[0][k] : nullptr, k < checks[1].size() ? &checks[1][k] : nullptr};
        const CheckRun& either = made[0] != nullptr ? *made[0] : *made[1];
        ComparedDifference d;
        d.typeNumber = either.verification.type.typeNumber != 0 ? either.verification.type.typeNumber : -1;
        d.optionName = either.verification.type.optionName.empty() ? either.request.type : either.verification.type.optionName;
        d.bus = either.request.bus;
        std::string values;
        for (const std::string& value : either.request.values) values += (values.empty() ? "" : " ") + value;
        d.place = "the check of " + (values.empty() ? std::string("no values") : values);
        for (int i = 0; i < 2; ++i) {
            d.answered[i] = made[i] != nullptr ? CheckAnswers(*made[i]) : "not made";
            d.explained[i] = made[i] != nullptr && made[i]->refused.empty() ? TestWords(made[i]->story) : "";
            d.findings[i] = nullptr;
        }
        if (d.answered[0] != d.answered[1]) m.differences.push_back(d);
    }
    if (runAlone && m.differences.size() > before) m.differences.erase(m.differences.begin());
}

// A library as its run of the first machine compared names it.
ComparedLibrary LibraryOf(const std::string& dll, const ComparedRun& run, const std::string& sha256) {
    ComparedLibrary library;
    library.file = dll;
    library.version = run.version;
    library.forDriver = run.forDriver;
    library.versionText = LibraryVersionText(run.version, run.forDriver, run.detection.catalogue);
    library.sha256 = sha256;
    return library;
}

void PrintText(std::ostream& out, const ComparedLibrary libraries[2], const std::vector<ComparedMachine>& machines) {
    for (int i = 0; i < 2; ++i)
        out << (i == 0 ? "A: " : "B: ") << libraries[i].file << ": " << libraries[i].versionText << "\n"
            << (libraries[i].sha256.empty() ? "" : "   SHA-256 " + libraries[i].sha256 + "\n");
    for (const ComparedMachine& m : machines) {
        if (!m.refused.empty()) {
            out << "refused  " << m.file << ": " << m.refused << "\n";
            continue;
        }
        if (m.differences.empty()) {
            out << "same     " << m.file << ": " << RunSummary(m.runs[0]) << "\n";
            continue;
        }
        out << "differs  " << m.file << ": " << Plural(m.differences.size(), "difference", "differences")
            << " (A " << RunSummary(m.runs[0]) << "; B " << RunSummary(m.runs[1]) << ")\n";
        for (const ComparedDifference& d : m.differences) {
            out << "  " << DifferenceWhere(d) << "\n";
            out << "    A answered: " << d.answered[0] << "\n    B answered: " << d.answered[1] << "\n";
            out << "    A explains: " << d.explained[0] << "\n    B explains: " << d.explained[1] << "\n";
        }
    }
    if (const std::vector<ChangeGroup> groups = GroupChanges(machines); !groups.empty()) {
        out << "What changed:\n";
        for (const ChangeGroup& g : groups) out << "  " << ChangeGroupLine(g) << "\n";
    }
    const ComparisonCounts counts = CountComparison(machines);
    out << Plural(counts.machines, "machine", "machines") << ": " << counts.same << " the same, " << counts.different << " different"
        << (counts.refused > 0 ? ", " + std::to_string(counts.refused) + " refused" : "") << "\n";
}

// What the command line of a comparison gives.
struct CompareOptions {
    std::vector<std::string> libraries, files;
    bool json = false;
    std::string html;  // the page to write, with --html
    bool prefixNamed = false;  // ncdetect.exe reads it itself
};

// The comparison's usage line: its two libraries and its machines, which CLI11 would give as "[OPTIONS]".
class CompareUsage : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App*, std::string) const override {
        return "Usage: ncdetect.exe --compare A.dll B.dll --machine FILE... [--json] [--html FILE] [--write-registry-of-this-prefix]\n";
    }
};

// Every option of the comparison's command line, bound to `o`, and its help's footer.
void AddCompareOptions(CLI::App& app, CompareOptions& o) {
    app.formatter(std::make_shared<CompareUsage>());
    // Paths under Wine start with a slash, which is no option here.
    app.allow_windows_style_options(false);
    app.add_option("--compare", o.libraries, "the two libraries, A and B")->expected(2)->required()->type_name("A.dll B.dll");
    app.add_option("--machine", o.files, "machine profiles or recordings; a directory stands for its .toml files")
        ->expected(1, -1)
        ->required()
        ->type_name("FILE...");
    app.add_flag("--json", o.json, "print the comparison as JSON (docs/ncdetect-json.md)");
    app.add_option("--html", o.html,
                   "write the comparison as one self-contained HTML page: the summary, every machine, and both builds' grids where "
                   "they differ")
        ->type_name("FILE");
    app.add_flag("--write-registry-of-this-prefix", o.prefixNamed,
                 "under Wine: write the machines into this prefix although ncdetect-wine did not make it");
    app.footer("On a terminal, the machines compared so far and the differences show on stderr as it runs; Ctrl-C lets the machine "
               "being compared finish, gives its registry back, and stops there with what was compared.\n"
               "Exit status: 0 every machine gives the same, 1 one or more differ, 2 a usage or profile error (a machine refused: "
               "the others are compared all the same), 3 stopped by Ctrl-C before the last machine");
}

const char* const COMPARE_DESCRIPTION =
    "ncdetect --compare: runs two builds of the detection library on every machine given and names where they differ";

// The command line with storage of its own for the options, for looking at what it knows.
struct CompareCommandLineWithOptions : CLI::App {
    CompareOptions options;
    CompareCommandLineWithOptions() : CLI::App(COMPARE_DESCRIPTION) { AddCompareOptions(*this, options); }
};

int Refuse(std::ostream& out, std::ostream& err, bool json, const std::string& kind, const std::string& message) {
    return RefuseRun(out, err, json, kind, message);
}

}  // namespace

std::unique_ptr<CLI::App> CompareCommandLine() { return std::make_unique<CompareCommandLineWithOptions>(); }

bool AsksToCompare(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--compare") != args.end();
}

int RunCompare(const std::vector<std::string>& args, const std::function<std::unique_ptr<ToolPlatform>()>& makePlatform,
               std::ostream& out, std::ostream& err, const CompareWatch& watch) {
    CLI::App app{COMPARE_DESCRIPTION};
    CompareOptions o;
    AddCompareOptions(app, o);
    const std::vector<std::string>& libraries = o.libraries;
    const std::vector<std::string>& files = o.files;
    bool& json = o.json;
    // A call for help is answered before the arguments are read: CLI11 would take --compare --help for
    // --compare without its two libraries.
    if (std::find_if(args.begin(), args.end(), [](const std::string& a) { return a == "--help" || a == "-h"; }) != args.end()) {
        out << app.help();
        return EXIT_SAME;
    }
    std::string unparsed;
    switch (ParseArguments(app, args, &unparsed)) {
        case ParsedArguments::HELP: out << app.help(); return EXIT_SAME;
        case ParsedArguments::WRONG:
            json = std::find(args.begin(), args.end(), "--json") != args.end();
            return Refuse(out, err, json, "usage", unparsed + " (ncdetect --compare --help tells the options)");
        case ParsedArguments::PARSED: break;
    }
    if (const std::unique_ptr<ToolPlatform> probe = makePlatform(); probe == nullptr || !probe->LoadsLibrary())
        return Refuse(out, err, json, "usage", "--compare loads two library files: ncdetect.exe compares them, this ncdetect has its library built in");

    std::vector<std::string> machines;
    if (const std::string wrong = MachinesOfFiles(files, &machines); !wrong.empty()) return Refuse(out, err, json, "profile", wrong);

    // The page is begun beside its file now, so that a file that cannot be written stops the comparison before
    // it starts, and is moved over its file only when whole.
    WholeFile page;
    if (!o.html.empty())
        if (const std::string why = page.Open(o.html); !why.empty())
            return Refuse(out, err, json, "output", "cannot write the page " + o.html + ": " + why);

    const std::string both[2] = {libraries[0], libraries[1]};
    const MachinesCompared compared = CompareMachines(both, machines, makePlatform, err, watch, "ncdetect --compare");
    const bool stopped = compared.end.stopped;
    const int status = compared.Status();
    if (json) WriteJson(out, ComparisonJson(compared));
    else PrintComparisonText(out, compared);
    if (stopped) err << "ncdetect: " << StoppedText(compared.end, compared.machines.size()) << "\n";
    if (page.IsOpen()) {
        {
            WholeFileBuffer buffer(page);
            std::ostream text(&buffer);
            WriteComparisonPage(text, compared);
        }
        const std::string why = page.Commit();
        if (!why.empty()) return Refuse(out, err, false, "output", "cannot write the page " + o.html + ": " + why);
    }
    return status;
}

std::string MachinesOfFiles(const std::vector<std::string>& files, std::vector<std::string>* machines) {
    for (const std::string& file : files) {
        if (!IsProfileDirectory(file)) {
            machines->push_back(file);
            continue;
        }
        const std::vector<std::string> inside = ProfilesOfDirectory(file);
        if (inside.empty()) return file + ": a directory without .toml files: no machine to compare on";
        machines->insert(machines->end(), inside.begin(), inside.end());
    }
    return "";
}

MachinesCompared CompareMachines(const std::string libraries[2], const std::vector<std::string>& machines,
                                 const std::function<std::unique_ptr<ToolPlatform>()>& makePlatform, std::ostream& err,
                                 const CompareWatch& watch, const std::string& name) {
    MachinesCompared result;
    std::vector<ComparedMachine>& compared = result.machines;
    result.end.given = machines.size();
    std::string sha256[2];
    size_t differing = 0;
    // One line, rewritten in place: padded past the widest one written so far and written again, so that the
    // last leaves nothing of an earlier, longer one, nor of the "^C" a terminal echoes where the cursor stood.
    size_t widest = 0;
    const auto progress = [&](bool last) {
        if (!watch.progress) return;
        const std::string line = name + ": " + std::to_string(compared.size()) + " of " + std::to_string(machines.size()) +
                                 " machines compared, " + Plural(differing, "differs", "differ");
        widest = std::max(widest, line.size());
        err << "\r" << line << std::string(widest - line.size() + 4, ' ') << "\r" << line << (last ? "\n" : "") << std::flush;
    };
    for (const std::string& file : machines) {
        // Ctrl-C is read between machines: the machine being compared finishes and gives its registry back.
        if (watch.stop != nullptr && watch.stop->load()) {
            result.end.stopped = true;
            break;
        }
        ComparedMachine m;
        m.file = file;
        std::vector<CheckRun> checks[2];
        for (int i = 0; i < 2; ++i) {
            const std::unique_ptr<ToolPlatform> platform = makePlatform();
            if (const std::string wrong = RunOne(*platform, libraries[i], file, &m.runs[i], compared.empty(), &sha256[i], &checks[i]);
                !wrong.empty()) {
                m.refused = wrong;
                break;
            }
        }
        if (!m.refused.empty()) {
            if (watch.progress) err << "\n";
            err << "ncdetect: " << m.refused << "\n";
            m.runs[0] = m.runs[1] = ComparedRun{};
        } else {
            Compare(m);
            CompareCheckAnswers(m, checks);
            // A machine that gives the same shows on the page and in the JSON by its detections alone: its
            // explanations go, so that a large folder holds only those of the machines that differ.
            if (m.differences.empty())
                for (ComparedRun& run : m.runs) run.explanation = Explanation{};
        }
        if (!m.differences.empty()) ++differing;
        compared.push_back(std::move(m));
        progress(false);
    }
    progress(true);
    // Each library's versions and identify answers, from its run of the first machine compared.
    const auto first = std::find_if(compared.begin(), compared.end(), [](const ComparedMachine& m) { return m.refused.empty(); });
    ComparedLibrary* both = result.libraries;
    for (int i = 0; i < 2; ++i) {
        both[i].file = libraries[i];
        if (first != compared.end()) both[i] = LibraryOf(libraries[i], first->runs[i], first == compared.begin() ? sha256[i] : "");
    }
    return result;
}

void PrintComparisonText(std::ostream& out, const MachinesCompared& compared) {
    PrintText(out, compared.libraries, compared.machines);
    if (compared.end.stopped) out << StoppedText(compared.end, compared.machines.size()) << "\n";
}
