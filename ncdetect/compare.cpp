#include "ncdetect/compare.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <sstream>
#include <tuple>

#include "explain/explain.h"
#include "explain/words.h"
#include "ncdetect/recording.h"
#include "report/setup_report.h"

namespace {

constexpr int EXIT_SAME = 0;
constexpr int EXIT_DIFFERENT = 1;

// One library's detection of one machine, and its explanation.
struct LibraryRun {
    Detection detection;
    Explanation explanation;
    int status = EXIT_FOUND;
};

// Where the two libraries answer differently: a place of a search, or a search, or the whole run.
struct Difference {
    int32_t typeNumber = 0;
    std::string optionName;
    BUS_ID bus{};
    std::string place;  // "0x1a20", "slot 3"; "" for the search or the run as a whole
    std::string answered[2];
    std::string explained[2];
};

struct MachineComparison {
    std::string file;
    LibraryRun runs[2];
    std::vector<Difference> differences;
};

// The detection of the machine in `file` by the library `dll`: "" or what went wrong, as a profile error.
std::string RunOne(ToolPlatform& platform, const std::string& dll, const std::string& file, LibraryRun* run) {
    if (const std::string why = platform.CanWriteMachine(); !why.empty()) return why;
    MachineProfile profile;
    RegFileProblem problem;
    if (!LoadMachineProfile(file, &profile, &problem)) return problem.Describe();
    if (const std::string why = platform.Load(dll); !why.empty()) return why;
    if (const std::string wrong = platform.WriteMachine(&profile); !wrong.empty()) {
        platform.Finish();
        return wrong;
    }
    const MachineRegistry registry = ReadMachineRegistry(platform.Registry());
    MachineView machine;
    machine.label = machine.file = file;
    machine.description = profile.description;
    machine.processors = registry.processors;
    machine.buses = BusesOfMachine(&profile, registry);
    const RecordedAnswers* replay = platform.Replayed();
    std::string unseen;
    CallRecorder* recorder = platform.StartRecording(&unseen);
    const size_t from = recorder != nullptr ? recorder->Position() : 0;
    run->detection = RunDetection(platform.Exports(), machine, recorder);
    run->detection.notes = HardwareNoSearchFinds(profile, run->detection);
    const std::vector<PlatformCall> calls = recorder != nullptr ? recorder->Calls() : std::vector<PlatformCall>();
    if (replay != nullptr && replay->Left()) run->detection.leftRecording = WhereLeft(*replay->Left(), calls, from, run->detection);
    if (replay != nullptr) run->detection.unrecorded = UnrecordedPlaces(calls, from, run->detection);
    if (recorder != nullptr) run->explanation = Explain(run->detection, calls);
    run->explanation.unseen = unseen;
    run->status = run->detection.Status();
    platform.Finish();
    return "";
}

// What the library answered at a place: the adapter it found there with its configuration, or nothing.
std::string AnsweredAt(const LibraryRun& run, const PlaceStory* place) {
    if (place == nullptr) return "not examined";
    if (!place->adapter || *place->adapter >= run.detection.adapters.size()) return "nothing found";
    const FoundAdapter& a = run.detection.adapters[*place->adapter];
    std::ostringstream text;
    text << "found " << a.typeNumber << " " << a.optionName << ":";
    PrintConfigurationText(text, a.configuration);
    text << (a.verified ? "  (verified)" : "  (not verified: NcDetectVerifyCfg answered " + ShowResult(a.verifyResult) + ")");
    return text.str();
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
        if (s.typeNumber == story.typeNumber && s.bus.interfaceType == story.bus.interfaceType && s.bus.number == story.bus.number)
            return &s;
    return nullptr;
}

const SearchStory* StoryOf(const Explanation& explanation, const SearchStory& like) {
    for (const SearchStory& s : explanation.searches)
        if (s.typeNumber == like.typeNumber && s.bus.interfaceType == like.bus.interfaceType && s.bus.number == like.bus.number)
            return &s;
    return nullptr;
}

std::string RunText(const LibraryRun& run) {
    std::string text = "exit status " + std::to_string(run.status);
    if (run.detection.leftRecording) text += ": " + run.detection.leftRecording->Text();
    for (const std::string& problem : run.detection.problems) text += "; " + problem;
    return text;
}

// Every place of every search, in the first library's order and then the second's, where the two differ.
void Compare(MachineComparison& m) {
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
            Difference d{like.typeNumber, like.optionName, like.bus, place, {}, {}};
            for (int i = 0; i < 2; ++i) {
                const PlaceStory* at = nullptr;
                if (stories[i] != nullptr)
                    for (const PlaceStory& p : stories[i]->places)
                        if (p.place == place) at = &p;
                d.answered[i] = AnsweredAt(m.runs[i], at);
                d.explained[i] = at != nullptr ? PlaceWords(*at) : "not examined";
            }
            if (d.answered[0] != d.answered[1] || d.explained[0] != d.explained[1]) m.differences.push_back(d);
        }
        if (m.differences.size() != before) continue;
        // No place tells them apart: the search's own answers or its end may still.
        Difference d{like.typeNumber, like.optionName, like.bus, "", {}, {}};
        for (int i = 0; i < 2; ++i) {
            d.answered[i] = ResultsOf(stories[i] != nullptr ? SearchOf(m.runs[i].detection, *stories[i]) : nullptr);
            d.explained[i] = stories[i] != nullptr ? FoundWords(*stories[i]) + (EndWords(stories[i]->end).empty() ? "" : "; " + EndWords(stories[i]->end))
                                                   : "not searched";
        }
        if (d.answered[0] != d.answered[1] || d.explained[0] != d.explained[1]) m.differences.push_back(d);
    }
    if (m.differences.empty() && RunText(m.runs[0]) != RunText(m.runs[1])) {
        Difference d;
        for (int i = 0; i < 2; ++i) {
            d.answered[i] = RunText(m.runs[i]);
            d.explained[i] = std::to_string(m.runs[i].detection.adapters.size()) + " adapters";
        }
        m.differences.push_back(d);
    }
}

std::string Where(const Difference& d) {
    if (d.typeNumber == 0) return "the whole run";
    return std::to_string(d.typeNumber) + " " + d.optionName + " on " + BusLabel(d.bus) + (d.place.empty() ? ", the search" : " at " + d.place);
}

std::string Summary(const LibraryRun& run) {
    return std::to_string(run.detection.adapters.size()) + " adapters, exit status " + std::to_string(run.status);
}

void PrintText(std::ostream& out, const std::string libraries[2], const std::vector<MachineComparison>& machines) {
    out << "A: " << libraries[0] << "\nB: " << libraries[1] << "\n";
    size_t differing = 0;
    for (const MachineComparison& m : machines) {
        if (m.differences.empty()) {
            out << "same     " << m.file << ": " << Summary(m.runs[0]) << "\n";
            continue;
        }
        ++differing;
        out << "differs  " << m.file << ": " << m.differences.size() << (m.differences.size() == 1 ? " difference" : " differences")
            << " (A " << Summary(m.runs[0]) << "; B " << Summary(m.runs[1]) << ")\n";
        for (const Difference& d : m.differences) {
            out << "  " << Where(d) << "\n";
            out << "    A answered: " << d.answered[0] << "\n    B answered: " << d.answered[1] << "\n";
            out << "    A explains: " << d.explained[0] << "\n    B explains: " << d.explained[1] << "\n";
        }
    }
    out << machines.size() << (machines.size() == 1 ? " machine: " : " machines: ") << machines.size() - differing
        << " the same, " << differing << " different\n";
}

Json ToJson(const std::string libraries[2], const std::vector<MachineComparison>& machines) {
    Json list = Json::array();
    bool anyDiffers = false;
    for (const MachineComparison& m : machines) {
        Json differences = Json::array();
        for (const Difference& d : m.differences) {
            Json entry{{"type", d.typeNumber == 0 ? Json(nullptr) : Json(d.typeNumber)},
                       {"option", d.typeNumber == 0 ? Json(nullptr) : Json(d.optionName)},
                       {"bus", d.typeNumber == 0 ? Json(nullptr) : BusJson(d.bus)},
                       {"place", d.place.empty() ? Json(nullptr) : Json(d.place)},
                       {"where", Where(d)},
                       {"answered", {d.answered[0], d.answered[1]}},
                       {"explained", {d.explained[0], d.explained[1]}}};
            differences.push_back(entry);
        }
        anyDiffers = anyDiffers || !m.differences.empty();
        Json runs = Json::array();
        for (const LibraryRun& run : m.runs)
            runs.push_back({{"adapters", run.detection.adapters.size()}, {"status", run.status},
                            {"report", DetectionJson(run.detection)}});
        list.push_back({{"file", m.file}, {"same", m.differences.empty()}, {"runs", runs}, {"differences", differences}});
    }
    return Json{{"schemaVersion", JSON_SCHEMA_VERSION},
                {"libraries", {libraries[0], libraries[1]}},
                {"machines", list},
                {"status", anyDiffers ? EXIT_DIFFERENT : EXIT_SAME}};
}

int Refuse(std::ostream& out, std::ostream& err, bool json, const std::string& kind, const std::string& message) {
    err << "ncdetect: " << message << "\n";
    if (json)
        out << Json{{"schemaVersion", JSON_SCHEMA_VERSION}, {"error", {{"kind", kind}, {"message", message}, {"status", EXIT_USAGE}}}}.dump(2)
            << "\n";
    return EXIT_USAGE;
}

}  // namespace

bool AsksToCompare(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--compare") != args.end();
}

int RunCompare(const std::vector<std::string>& args, const std::function<std::unique_ptr<ToolPlatform>()>& makePlatform,
               std::ostream& out, std::ostream& err) {
    CLI::App app{"ncdetect --compare: runs two builds of the detection library on every machine given and names where they differ"};
    std::vector<std::string> libraries, files;
    bool json = false;
    // Paths under Wine start with a slash, which is no option here.
    app.allow_windows_style_options(false);
    app.add_option("--compare", libraries, "the two libraries, A and B")->expected(2)->required()->type_name("A.dll B.dll");
    app.add_option("--machine", files, "machine profiles or recordings; a directory stands for its .toml files")
        ->expected(1, -1)
        ->required()
        ->type_name("FILE...");
    app.add_flag("--json", json, "print the comparison as JSON (docs/ncdetect-json.md)");
    app.footer("Exit status: 0 every machine gives the same, 1 one or more differ, 2 a usage or profile error");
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
    for (const std::string& file : files) {
        if (!IsProfileDirectory(file)) {
            machines.push_back(file);
            continue;
        }
        const std::vector<std::string> inside = ProfilesOfDirectory(file);
        if (inside.empty()) return Refuse(out, err, json, "profile", file + ": a directory without .toml files: no machine to compare on");
        machines.insert(machines.end(), inside.begin(), inside.end());
    }

    std::vector<MachineComparison> compared;
    for (const std::string& file : machines) {
        MachineComparison m;
        m.file = file;
        for (int i = 0; i < 2; ++i) {
            const std::unique_ptr<ToolPlatform> platform = makePlatform();
            if (const std::string wrong = RunOne(*platform, libraries[i], file, &m.runs[i]); !wrong.empty())
                return Refuse(out, err, json, "profile", wrong);
        }
        Compare(m);
        compared.push_back(std::move(m));
    }
    const std::string names[2] = {libraries[0], libraries[1]};
    const Json doc = ToJson(names, compared);
    if (json) out << doc.dump(2) << "\n";
    else PrintText(out, names, compared);
    return doc["status"].get<int>();
}
