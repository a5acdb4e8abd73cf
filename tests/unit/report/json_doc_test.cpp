// docs/ncdetect-json.md describes every field of ncdetect's JSON, field for field: each document kind's output,
// over runs that between them give every field a value, holds exactly the fields its tables name. A field the
// output gains without a row, or a row for a field the output no longer has, fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "detect/orvncdet.h"
#include "ncdetect/compare.h"
#include "testkit/ncdetect_run.h"
#include "testkit/two_builds.h"

namespace {

const std::string SOURCE_DIR = std::string(__FILE__).substr(0, std::string(__FILE__).rfind("/tests/"));
const std::string MACHINES = SOURCE_DIR + "/examples/machines/";

enum Kind { DETECTION, VERIFICATION, CATALOGUE, VERSION, ERROR, COMPARISON, CHECKS };
const char* const KIND_NAMES[] = {"detection", "verification", "catalogue", "version", "error", "comparison", "recorded checks"};
using Paths = std::set<std::string>;

// Which document, and where in it, the table after each lead line describes.
struct Context {
    const char* lead;
    std::vector<std::pair<Kind, std::string>> places;
};
const Context CONTEXTS[] = {
    {"## The detection (`ncdetect --json`)", {{DETECTION, ""}}},
    {"`library`:", {{DETECTION, "library."}, {VERIFICATION, "library."}, {CATALOGUE, "library."}, {VERSION, "library."}}},
    {"Each of `adapters`:", {{DETECTION, "adapters[]."}}},
    {"Each value of a configuration:", {{DETECTION, "adapters[].configuration[]."}}},
    {"Each stopped search:", {{DETECTION, "searchesStopped[]."}}},
    {"Each place not in the recording:", {{DETECTION, "unrecorded[]."}}},
    {"## The explanation (`--explain`)", {{DETECTION, "explanation."}}},
    {"Each search:", {{DETECTION, "explanation.searches[]."}}},
    {"Each place:", {{DETECTION, "explanation.searches[].places[]."}}},
    {"Each `finding`:", {{DETECTION, "explanation.searches[].places[].finding."}}},
    {"Each network card:", {{DETECTION, "explanation.networkCards[]."}}},
    {"## The trace (`--trace`)", {{DETECTION, "trace[]."}, {VERIFICATION, "trace[]."}}},
    {"## A configuration checked (`--verify ... --json`)", {{VERIFICATION, ""}}},
    {"## A recording's checks replayed (`checks`)", {{CHECKS, ""}}},
    {"Each check:", {{CHECKS, "checks[]."}}},
    {"## The catalogue (`--catalogue --json`)", {{CATALOGUE, ""}}},
    {"Each type:", {{CATALOGUE, "types[]."}}},
    {"Each parameter:", {{CATALOGUE, "types[].parameters[]."}}},
    {"## The versions (`--version --json`)", {{VERSION, ""}}},
    {"## Errors", {{ERROR, ""}}},
    {"## The comparison (`ncdetect.exe --compare A.dll B.dll --machine FILE... --json`)", {{COMPARISON, ""}}},
};
// The tables of the kinds of value that several fields share.
const std::pair<const char*, const char*> SHARED_TYPES[] = {{"A **result**:", "result"}, {"A **bus**:", "bus"}, {"The **calls** of", "calls"}};

std::vector<std::string> Cells(const std::string& row) {
    std::vector<std::string> cells;
    std::string cell;
    for (size_t i = 1; i < row.size(); ++i) {
        if (row[i] == '|') {
            cells.push_back(cell);
            cell.clear();
        } else {
            cell += row[i];
        }
    }
    for (std::string& c : cells) {
        c.erase(0, c.find_first_not_of(' '));
        c.erase(c.find_last_not_of(' ') + 1);
    }
    return cells;
}

// The names in backquotes of a table's first cell: "`type`, `option`".
std::vector<std::string> Quoted(const std::string& cell) {
    std::vector<std::string> names;
    for (size_t at = cell.find('`'); at != std::string::npos; at = cell.find('`', at + 1)) {
        const size_t end = cell.find('`', at + 1);
        if (end == std::string::npos) break;
        names.push_back(cell.substr(at + 1, end - at - 1));
        at = end;
    }
    return names;
}

struct Documented {
    std::map<Kind, Paths> paths;
    // Fields a row gives "as a place's": the output must hold them as the place's rows say, and the detection's
    // runs show them.
    std::map<Kind, Paths> borrowed;
    std::map<std::string, std::vector<std::string>> sharedTypes;  // "bus" -> its fields
};

Documented ReadReference() {
    std::ifstream file(SOURCE_DIR + "/docs/ncdetect-json.md");
    EXPECT_TRUE(file.good()) << "docs/ncdetect-json.md";
    struct Row {
        std::vector<std::pair<Kind, std::string>> places;
        std::string sharedType;
        std::vector<std::string> names;
        std::string type, meaning;
    };
    std::vector<Row> rows;
    std::vector<std::pair<Kind, std::string>> places;
    std::string sharedType, line;
    while (std::getline(file, line)) {
        if (line.starts_with("|")) {
            const std::vector<std::string> cells = Cells(line);
            if (cells.size() < 3 || cells[0] == "Field" || cells[0].starts_with("---")) continue;
            rows.push_back({places, sharedType, Quoted(cells[0]), cells[1], cells[2]});
            continue;
        }
        if (line.empty()) continue;
        for (const Context& c : CONTEXTS)
            if (line == c.lead) places = c.places, sharedType.clear();
        for (const auto& [lead, name] : SHARED_TYPES)
            if (line.starts_with(lead)) places.clear(), sharedType = name;
    }
    Documented d;
    for (const Row& row : rows)
        if (!row.sharedType.empty())
            for (const std::string& name : row.names) d.sharedTypes[row.sharedType].push_back(name);
    // A field of a shared type stands for its fields; "array of" makes it an array of them.
    const auto add = [&](Kind kind, const std::string& path, const std::string& type) {
        d.paths[kind].insert(path);
        const std::string element = type.starts_with("array of ") ? path + "[]" : path;
        for (const auto& [shared, fields] : d.sharedTypes)
            if (type == shared || type == shared + " or null" || type == "array of " + shared + (shared == "bus" ? "es" : "s"))
                for (const std::string& field : fields) d.paths[kind].insert(element + "." + field);
    };
    for (const Row& row : rows) {
        if (!row.sharedType.empty()) continue;
        std::vector<std::string> types;
        std::istringstream split(row.type);
        for (std::string t; std::getline(split, t, ',');) types.push_back(t.substr(t.find_first_not_of(' ')));
        for (size_t i = 0; i < row.names.size(); ++i) {
            const std::string type = types.size() == row.names.size() ? types[i] : row.type;
            for (const auto& [kind, prefix] : row.places) {
                add(kind, prefix + row.names[i], type);
                // "as for the detection": the detection's fields of that name.
                if (row.meaning.starts_with("as for the detection"))
                    for (const std::string& path : Paths(d.paths[DETECTION]))
                        if (path.starts_with(row.names[i] + ".")) d.paths[kind].insert(path);
                // "as for a configuration checked": the verification's field of that name and those below it,
                // which the runs of recorded checks need not all show.
                if (row.meaning.starts_with("as for a configuration checked"))
                    for (const std::string& path : Paths(d.paths[VERIFICATION]))
                        if (path == row.names[i] || path.starts_with(row.names[i] + ".")) {
                            d.paths[kind].insert(prefix + path);
                            d.borrowed[kind].insert(prefix + path);
                        }
                // "the detection's document": its fields below this one, those the detection's runs show (not its
                // explanation or trace), which the comparison's runs need not all show.
                if (row.meaning.starts_with("the detection's document"))
                    for (const std::string& path : Paths(d.paths[DETECTION]))
                        if (!path.starts_with("explanation") && !path.starts_with("trace")) {
                            d.paths[kind].insert(prefix + row.names[i] + "." + path);
                            d.borrowed[kind].insert(prefix + row.names[i] + "." + path);
                        }
                // "as a place's `finding`": the fields of a place's field of that name.
                if (row.meaning.starts_with("as a place's")) {
                    const std::string name = prefix + row.names[i];
                    const std::string place = "explanation.searches[].places[]." + name.substr(name.rfind('.') + 1);
                    for (const std::string& path : Paths(d.paths[DETECTION]))
                        if (path.starts_with(place + ".")) {
                            d.paths[kind].insert(name + path.substr(place.size()));
                            d.borrowed[kind].insert(name + path.substr(place.size()));
                        }
                }
            }
        }
    }
    return d;
}

// Every path of a document: "a.b" for an object's field, "a[]" for an array's elements.
// The walk reads only what is there.
void PathsOf(const Json& value, const std::string& path, Paths* paths) {
    if (!path.empty()) paths->insert(path);
    if (value.is_object())
        for (const auto& [key, field] : value.items()) PathsOf(field, path.empty() ? key : path + "." + key, paths);
    else if (value.is_array())
        for (const Json& element : value) PathsOf(element, path + "[]", paths);
}

// A field the tables name, or an object or an array element that holds one.
bool IsDocumented(const Paths& documented, const std::string& path) {
    if (documented.count(path)) return true;
    if (path.ends_with("[]") && documented.count(path.substr(0, path.size() - 2))) return true;
    const auto below = documented.lower_bound(path + ".");
    const auto element = documented.lower_bound(path + "[]");
    return (below != documented.end() && below->starts_with(path + ".")) ||
           (element != documented.end() && element->starts_with(path + "[]"));
}

uint32_t NCDETECT_API SearchAnswersAnError(int32_t type, uint32_t interfaceType, uint32_t busNumber, uint32_t first,
                                           uint32_t* token, uint32_t* confidence) {
    if (type == 1100) return ERROR_INVALID_PARAMETER_RESULT;
    return NcDetectFirstNext(type, interfaceType, busNumber, first, token, confidence);
}
uint32_t NCDETECT_API RangeRefused(int32_t type, const char16_t* name, uint32_t* values, int32_t* count) {
    if (type == 1200) return ERROR_INVALID_PARAMETER_RESULT;
    return NcDetectParamRange(type, name, values, count);
}

TEST(NcdetectJsonReference, DocumentsEveryFieldTheOutputHoldsAndNoOther) {
    const Documented reference = ReadReference();
    ASSERT_EQ(reference.sharedTypes.size(), 3u) << "the result, bus and calls tables";
    const ProfileFile notes("[[bus]]\ninterface = \"Isa\"\nnumber = 0\n[[board]]\nkind = \"AT\"\nbase = 0x0300\n");
    struct Run {
        Kind kind;
        std::vector<std::string> args;
        std::function<void(NCDETECT_EXPORTS&)> doctor;
    };
    const std::string isaDesktop = MACHINES + "isa-desktop.toml";
    // A read that fails, so that a place's finding names the access.
    const ProfileFile failing("[[board]]\nkind = \"AT\"\nbase = 0x0A20\n[[fault]]\nport = 0x0A28\n");
    // A recording of the ISA desktop cut short, so that its replay leaves it.
    const ProfileFile cut("");
    RunTool({"--machine", isaDesktop, "--record", cut.path});
    std::string recording;
    {
        std::ifstream in(cut.path);
        std::stringstream text;
        text << in.rdbuf();
        recording = text.str();
    }
    const std::string writes = "calls = [\"write 0x00 *5\"]";
    if (recording.find(writes) != std::string::npos) recording.replace(recording.find(writes), writes.size(), "calls = [\"write 0x00\"]");
    // and with a port it holds nothing for; and the PCI server's, with a PCI slot it holds nothing for.
    const std::string port = "port = 0x0A28\n";
    if (recording.find(port) != std::string::npos) recording.replace(recording.find(port), port.size(), "port = 0xFA28\n");

    std::ofstream(cut.path) << recording;
    const ProfileFile slotCut("");
    RunTool({"--machine", MACHINES + "pci-server.toml", "--record", slotCut.path});
    {
        std::ifstream in(slotCut.path);
        std::stringstream text;
        text << in.rdbuf();
        recording = text.str();
    }
    const std::string slot = "bus = 0\nslot = 4\n";
    if (recording.find(slot) != std::string::npos) recording.replace(recording.find(slot), slot.size(), "bus = 7\nslot = 4\n");
    std::ofstream(slotCut.path) << recording;
    // A recording of a check, replayed: as recorded; with one port cut out, a place not in the recording; with
    // another's calls changed, so that the check leaves the recording and answers otherwise than recorded; and
    // with a type the library does not have.
    const ProfileFile checked(""), checkCut(""), checkLeft(""), checkOfNoType("");
    RunTool({"--machine", isaDesktop, "--record", checked.path, "--verify", "MSORVMPATE", "--bus", "Isa:0", "IOLOCATION=0x1a20",
             "DMACHANNEL=6", "INTERRUPTNUMBER=3"});
    {
        std::ifstream in(checked.path);
        std::stringstream text;
        text << in.rdbuf();
        recording = text.str();
    }
    const auto changed = [&](const std::string& from, const std::string& to) {
        std::string text = recording;
        if (text.find(from) != std::string::npos) text.replace(text.find(from), from.size(), to);
        return text;
    };
    std::ofstream(checkCut.path) << changed("port = 0x1A36\n", "port = 0xFA36\n");
    std::ofstream(checkLeft.path) << changed("port = 0x1A2B\ncalls = [\"read 0xb7\"]", "port = 0x1A2B\ncalls = [\"write 0xb7\"]");
    const std::string type = "type = \"MSORVMPATE\"";
    std::string noType = recording;
    if (noType.find(type) != std::string::npos) noType.replace(noType.find(type), type.size(), "type = \"MSORVMPXYZ\"");
    std::ofstream(checkOfNoType.path) << noType;
    const Run runs[] = {
        {CHECKS, {"--machine", checked.path, "--explain"}, {}},
        {CHECKS, {"--machine", checkCut.path}, {}},
        {CHECKS, {"--machine", checkLeft.path}, {}},
        {CHECKS, {"--machine", checkOfNoType.path}, {}},
        {DETECTION, {"--machine", cut.path}, {}},
        {DETECTION, {"--machine", slotCut.path}, {}},
        {DETECTION, {"--machine", MACHINES + "showcase.toml", "--explain", "--trace"}, {}},
        {DETECTION, {"--machine", isaDesktop, "--explain"}, {}},
        {DETECTION, {"--machine", MACHINES + "isapnp-desktop.toml", "--explain"}, {}},
        {DETECTION, {"--machine", failing.path, "--explain"}, {}},
        {DETECTION, {"--machine", notes.path}, [](NCDETECT_EXPORTS& x) { x.FirstNext = SearchAnswersAnError; }},
        {VERIFICATION, {"--machine", isaDesktop, "--explain", "--trace", "--verify", "MSORVMPATE", "--bus", "Isa:0",
                        "IOLOCATION=0x1a20", "DMACHANNEL=6", "INTERRUPTNUMBER=9"}, {}},
        {VERIFICATION, {"--machine", isaDesktop, "--verify", "MSORVMPATE", "--bus", "Isa:0", "IOLOCATION=0x1a20", "DMA=6"}, {}},
        {VERIFICATION, {"--machine", MACHINES + "eisa-tower.toml", "--explain", "--verify", "1000", "--bus", "Eisa:0", "SLOTNUMBER=3",
                        "DMACHANNEL=500"}, {}},
        {CATALOGUE, {"--catalogue"}, [](NCDETECT_EXPORTS& x) { x.ParamRange = RangeRefused; }},
        {VERSION, {"--version"}, {}},
        {ERROR, {"--machine", SOURCE_DIR + "/tests/data/bad-bus.toml"}, {}},
    };
    std::map<Kind, Paths> seen;
    // The comparison: a machine refused, one that differs at a place and by a search as a whole, one the same.
    {
        const ProfileFile bad("[[board]]\nkind = \"ATE\"\nbase = 0x1A20\nirq = 9\ndma = 5\n");
        Leases leases;
        std::ostringstream out, err;
        RunCompare({"--compare", "OrvNcDet.dll", "variant.dll", "--machine", bad.path, isaDesktop, MACHINES + "pccard-notebook.toml", "--json"},
                   [&] { return std::unique_ptr<ToolPlatform>(new TwoBuilds(leases)); }, out, err);
        const Json doc = Json::parse(out.str(), nullptr, false);
        ASSERT_TRUE(doc.is_object()) << out.str();
        Paths paths;
        PathsOf(doc, "", &paths);
        for (const std::string& path : paths)
            EXPECT_TRUE(IsDocumented(reference.paths.at(COMPARISON), path)) << "the comparison field " << path << " has no row in docs/ncdetect-json.md";
        seen[COMPARISON].insert(paths.begin(), paths.end());
    }
    for (const Run& run : runs) {
        std::vector<std::string> args = run.args;
        args.push_back("--json");
        const ToolRun tool = RunTool(args, {}, run.doctor);
        Paths paths;
        PathsOf(tool.Doc().json(), "", &paths);
        for (const std::string& path : paths)
            EXPECT_TRUE(IsDocumented(reference.paths.at(run.kind), path))
                << "the " << KIND_NAMES[run.kind] << " field " << path << " has no row in docs/ncdetect-json.md ("
                << args[0] << " " << args[1] << ")";
        seen[run.kind].insert(paths.begin(), paths.end());
    }
    for (const auto& [kind, documented] : reference.paths)
        for (const std::string& path : documented)
            EXPECT_TRUE(seen[kind].count(path) || (reference.borrowed.count(kind) && reference.borrowed.at(kind).count(path)))
                << "docs/ncdetect-json.md documents the " << KIND_NAMES[kind] << " field " << path
                << ", which no output holds";
}

}  // namespace
