// The comparison of two builds as data and as one page. The page takes the machine page's style, legend and grids
// (machine_page.h) and the report's words; what it adds is the summary, the table of machines, the two builds'
// grids side by side and the marks on the cells where they differ.
#include "ncdetect/comparison_page.h"

#include <algorithm>

#include "explain/words.h"
#include "report/explanation_report.h"
#include "report/machine_page.h"
#include "report/setup_report.h"
#include "text/buses.h"
#include "text/numbers.h"

namespace {

std::string Escaped(const std::string& text) { return HtmlEscape(text); }

// The result begins with a space, so calls can be chained straight after a tag's name:
// Attr("data-state", "same") gives ` data-state="same"`. Only the value is escaped; the name goes
// out as it is given.
std::string Attr(const std::string& name, const std::string& value) { return " " + name + "=\"" + HtmlEscape(value) + "\""; }

// The number is the machine's index among all the machines compared, the same and the refused ones
// counted too. With machine 0 the same, 1 refused and 2 differing, the page's only such section is
// m2, and the links to it must count the same way.
std::string MachineId(size_t m) { return "m" + std::to_string(m); }
// The second number is the index in the machine's list of differences: the first difference of
// machine 2 is m2-d0. MarksOf puts this id on the grid cells and WriteDifferences on the list
// items, so both must number the differences alike.
std::string DifferenceId(size_t m, size_t d) { return MachineId(m) + "-d" + std::to_string(d); }

// The index of the search of `d`'s type and bus in an explanation.
std::optional<size_t> SearchIndex(const Explanation& e, const ComparedDifference& d) {
    for (size_t i = 0; i < e.searches.size(); ++i)
        if (e.searches[i].typeNumber == d.typeNumber && SameBus(e.searches[i].bus, d.bus)) return i;
    // Nothing is found where this build did not make the search, as when only the other build's
    // explanation has it. MarksOf then leaves the difference unmarked on this side.
    return std::nullopt;
}

// The marks of one build's grids: every place difference at each place the build examined there, and every
// difference of a search as a whole on its row.
std::vector<GridMark> MarksOf(const ComparedRun& run, const ComparedMachine& m, size_t machine) {
    std::vector<GridMark> marks;
    // The differences passed over still count in k, because k becomes part of the id that the
    // marks link to.
    for (size_t k = 0; k < m.differences.size(); ++k) {
        const ComparedDifference& d = m.differences[k];
        // Type 0 is the difference of the run as a whole, made when no search told the builds
        // apart; it belongs to no row or cell.
        if (d.typeNumber == 0) continue;
        // The index is looked up in this build's own explanation: the same difference may stand at
        // another index in the other build's, so the marks of A cannot serve for B.
        const std::optional<size_t> search = SearchIndex(run.explanation, d);
        if (!search) continue;
        if (d.place.empty()) {
            // An empty place means that the search differs as a whole, so the mark names no cell
            // and stands for the row.
            marks.push_back({*search, std::nullopt, DifferenceId(machine, k)});
            continue;
        }
        const std::vector<PlaceStory>& places = run.explanation.searches[*search].places;
        // There is no break after a match: a place that the search came to more than once is
        // marked each time. A difference whose place this build has not got, or a check's, whose
        // place reads like "the check of no values", matches by name or gets no mark.
        for (size_t p = 0; p < places.size(); ++p)
            if (places[p].place == d.place) marks.push_back({*search, p, DifferenceId(machine, k)});
    }
    return marks;
}

// The buses where the two builds differ, in A's order of grids and then B's.
std::vector<BUS_ID> DifferingBuses(const ComparedMachine& m) {
    std::vector<BUS_ID> buses;
    // The grids' buses are the outer loop and the differences the inner one, which gives the order
    // of the grids and not that of the differences. If A shows buses X and Y, B shows Y and Z, and
    // there are differences on Z and Y, the answer is Y, Z; the none_of keeps Y from coming twice.
    for (int i = 0; i < 2; ++i)
        for (const BUS_ID& bus : BusesOfGrids(m.runs[i].detection, m.runs[i].explanation))
            for (const ComparedDifference& d : m.differences)
                if (d.typeNumber != 0 && SameBus(d.bus, bus) &&
                    std::none_of(buses.begin(), buses.end(), [&](const BUS_ID& b) { return SameBus(b, bus); }))
                    buses.push_back(bus);
    return buses;
}

std::string Found(const ComparedRun& run) { return AdaptersFoundText(run.detection); }

// What changed, first: one line per group of changes, then the machines that differ, each linked to its section.
void WriteChanges(std::ostream& out, const std::vector<ComparedMachine>& machines) {
    const std::vector<ChangeGroup> groups = GroupChanges(machines);
    if (groups.empty()) return;
    out << "<section id=\"changes\">\n<h2>What changed</h2>\n<ul class=\"changes\">\n";
    for (const ChangeGroup& g : groups)
        out << "<li" << Attr("data-machines", std::to_string(g.machines.size())) << ">" << Escaped(ChangeGroupLine(g)) << "</li>\n";
    out << "</ul>\n<p class=\"differing\">" << Escaped("The machines that differ:");
    // This test must stay the same as the one in WriteComparisonPage that decides which machines
    // get a section, or a link here would lead nowhere.
    for (size_t k = 0; k < machines.size(); ++k)
        if (machines[k].refused.empty() && !machines[k].differences.empty())
            out << " <a class=\"mono\" href=\"#" << MachineId(k) << "\">" << Escaped(machines[k].file) << "</a>";
    out << "</p>\n</section>\n";
}

void WriteSummary(std::ostream& out, const ComparedLibrary libraries[2], const std::vector<ComparedMachine>& machines,
                  const ComparisonEnd& end) {
    const ComparisonCounts counts = CountComparison(machines);
    out << "<header>\n<h1>" << Escaped("Two builds of OrvNcDet on " + Plural(counts.machines, "machine", "machines")) << "</h1>\n";
    // After a stop, machines holds only those compared until then, while end.given is how many
    // were asked for: stopped after 3 of 10, the size is 3 and data-given is 10.
    if (end.stopped) out << "<p class=\"stopped\" data-given=\"" << end.given << "\">" << Escaped(StoppedText(end, machines.size())) << "</p>\n";
    out << "<dl class=\"machine summary\">\n";
    out << "<dt>machines</dt><dd data-count=\"machines\">" << counts.machines << "</dd>\n";
    out << "<dt>the same</dt><dd data-count=\"same\">" << counts.same << "</dd>\n";
    out << "<dt>different</dt><dd data-count=\"different\">" << counts.different << "</dd>\n";
    out << "<dt>refused</dt><dd data-count=\"refused\">" << counts.refused << "</dd>\n</dl>\n";
    WriteChanges(out, machines);
    out << "<table class=\"adapters libraries\">\n<thead><tr><th scope=\"col\">build</th><th scope=\"col\">file</th><th scope=\"col\">version</th>"
           "<th scope=\"col\">for driver</th><th scope=\"col\">as --version names it</th><th scope=\"col\">SHA-256</th></tr></thead>\n<tbody>\n";
    for (int i = 0; i < 2; ++i) {
        const ComparedLibrary& l = libraries[i];
        // CompareMachines has a hash only from the run of the first machine. It is empty where the
        // platform gave none, and also where that machine was refused and the versions were taken
        // from a later one; the cell then says so instead of staying blank.
        out << "<tr><td>" << (i == 0 ? "A" : "B") << "</td><td class=\"mono\">" << Escaped(l.file) << "</td><td>" << Escaped(l.version) << "</td><td>"
            << Escaped(l.forDriver) << "</td><td>" << Escaped(l.versionText) << "</td><td class=\"mono sha\">"
            << Escaped(l.sha256.empty() ? "not known" : l.sha256) << "</td></tr>\n";
    }
    out << "</tbody>\n</table>\n</header>\n";
}

void WriteMachineTable(std::ostream& out, const std::vector<ComparedMachine>& machines) {
    out << "<section id=\"machines\">\n<h2>Every machine</h2>\n<table class=\"adapters machines\">\n<thead><tr><th scope=\"col\">machine</th>"
           "<th scope=\"col\">compared</th><th scope=\"col\">A found</th><th scope=\"col\">B found</th><th scope=\"col\">exit status A / B</th>"
           "<th scope=\"col\">left the recording</th></tr></thead>\n<tbody>\n";
    for (size_t k = 0; k < machines.size(); ++k) {
        const ComparedMachine& m = machines[k];
        // Refused is asked first: a refused machine was never compared, so its list of differences
        // is empty and it would otherwise count as the same. The style sheet selects rows by these
        // words.
        const std::string state = !m.refused.empty() ? "refused" : m.differences.empty() ? "same" : "differs";
        out << "<tr" << Attr("data-file", m.file) << Attr("data-state", state) << "><td class=\"mono\">" << Escaped(m.file) << "</td>";
        if (!m.refused.empty()) {
            // The reason spans the five columns after the machine's name. A column added to the
            // head must be added to this number as well.
            out << "<td class=\"refused\" colspan=\"5\">refused: " << Escaped(m.refused) << "</td></tr>\n";
            continue;
        }
        out << "<td>"
            << (m.differences.empty() ? "same"
                                      : "<a href=\"#" + MachineId(k) + "\">" + Escaped(Plural(m.differences.size(), "difference", "differences")) + "</a>")
            << "</td><td>" << Escaped(Found(m.runs[0])) << "</td><td>" << Escaped(Found(m.runs[1])) << "</td><td>" << m.runs[0].status << " / "
            << m.runs[1].status << "</td><td>";
        for (int i = 0; i < 2; ++i) {
            const std::string left = LeftRecordingText(m.runs[i]);
            // A build without such a text adds nothing, so the cell stays empty when neither has
            // one.
            if (!left.empty()) out << "<div class=\"left\">" << (i == 0 ? "A: " : "B: ") << Escaped(left) << "</div>";
        }
        out << "</td></tr>\n";
    }
    out << "</tbody>\n</table>\n</section>\n";
}

// Meant only for machines that differ: CompareMachines drops the explanations of those that give
// the same, and the grids and marks here are made from them.
void WriteDifferences(std::ostream& out, const ComparedMachine& m, size_t machine) {
    out << "<section class=\"compared\" id=\"" << MachineId(machine) << "\"" << Attr("data-file", m.file) << ">\n<h2>"
        << Escaped(m.file + ": " + Plural(m.differences.size(), "difference", "differences")) << "</h2>\n";
    // Both runs loaded the same machine file, so A's description serves for both.
    out << "<p class=\"description\">" << Escaped(m.runs[0].detection.machine.description) << "</p>\n";
    // When only the run as a whole differs there is no bus to show, and the section goes straight
    // to the list of differences.
    for (const BUS_ID& bus : DifferingBuses(m)) {
        out << "<div class=\"pair\"" << Attr("data-bus", BusLabel(bus)) << ">\n";
        for (int i = 0; i < 2; ++i) {
            out << "<div class=\"side\" data-build=\"" << (i == 0 ? "A" : "B") << "\">\n<h3>" << (i == 0 ? "A" : "B") << ": "
                << Escaped(Found(m.runs[i]) + ", exit status " + std::to_string(m.runs[i].status)) << "</h3>\n";
            // The marks are those of the whole machine, not of this bus alone; each one carries
            // the index of its search, which tells the bus it belongs to.
            WriteBusGrids(out, m.runs[i].detection, m.runs[i].explanation, bus, MarksOf(m.runs[i], m, machine));
            out << "</div>\n";
        }
        out << "</div>\n";
    }
    out << "<ol class=\"differences\">\n";
    // Every difference is listed, also those without a mark in any grid, such as that of the whole
    // run.
    for (size_t k = 0; k < m.differences.size(); ++k) {
        const ComparedDifference& d = m.differences[k];
        out << "<li id=\"" << DifferenceId(machine, k) << "\"" << Attr("data-where", DifferenceWhere(d)) << "><strong>" << Escaped(DifferenceWhere(d))
            << "</strong>\n<table class=\"answers\"><tbody>\n";
        // Two loops, so that the rows come as A answered, B answered, A explains, B explains, with
        // the two builds' answers directly under each other. An explanation can be empty, as for a
        // check that was not made.
        for (int i = 0; i < 2; ++i)
            out << "<tr><th scope=\"row\">" << (i == 0 ? "A" : "B") << " answered</th><td class=\"mono\">" << Escaped(d.answered[i]) << "</td></tr>\n";
        for (int i = 0; i < 2; ++i)
            out << "<tr><th scope=\"row\">" << (i == 0 ? "A" : "B") << " explains</th><td>" << Escaped(d.explained[i]) << "</td></tr>\n";
        out << "</tbody></table></li>\n";
    }
    out << "</ol>\n</section>\n";
}

// Written after the machine page's style in the same style element, so that of two equally
// specific rules the one here wins. The li:target rule highlights the difference whose link was
// followed from a grid.
const char* const COMPARISON_STYLE = R"(
dl.summary { grid-template-columns: max-content max-content; }
table.libraries td.sha { font-size: 11px; word-break: break-all; }
table.machines tr[data-state="differs"] td:first-child { font-weight: bold; }
table.machines tr[data-state="refused"] td.refused { color: #a00; }
table.machines div.left { font-size: 12px; color: #a00; }
p.stopped { font-weight: bold; color: #a00; }
ul.changes { font-size: 14px; padding-left: 1.4em; }
ul.changes li { margin: .2em 0; }
p.differing a { margin-right: .4em; }
div.pair { display: flex; flex-wrap: wrap; gap: .8em; align-items: flex-start; }
div.side { min-width: 0; }
div.side h3 { margin: .6em 0 0; }
div.side svg.bar { width: 3em; }
div.side table.grid th.type small { display: none; }
table.grid td.c[data-mark], table.grid th.type[data-mark] { outline: 3px solid #d7191c; outline-offset: -1px; }
table.grid th.type[data-mark] a { color: #d7191c; }
ol.differences { font-size: 13px; padding-left: 1.6em; }
ol.differences li { margin: .5em 0; }
ol.differences li:target { background: #ffffb0; }
table.answers th { text-align: left; font-weight: normal; color: #555; padding-right: .8em; white-space: nowrap; vertical-align: top; }
table.answers td { vertical-align: top; }
@media print {
  div.pair { display: block; }
  section.compared { break-before: page; }
  table.libraries td.sha { font-size: 6pt; }
  ol.differences { font-size: 7pt; }
}
)";

// Not needed to read the page: pointing at a cell shows its line above the grids, as on the machine page.
const char* const COMPARISON_SCRIPT = R"(
(function () {
  var info = document.getElementById('info');
  function show(event) {
    var cell = event.target.closest && event.target.closest('table.grid td.c');
    if (!cell) return;
    info.textContent = cell.closest('tr').getAttribute('data-label') + ', ' + cell.title;
    info.hidden = false;
  }
  document.addEventListener('mouseover', show);
  document.addEventListener('focusin', show);
})();
)";

// A's finding comes first, then B's; a build that did not examine the place has null there, so the
// array keeps its two entries.
Json FindingsJson(const ComparedDifference& d) { return Json::array({d.findings[0], d.findings[1]}); }

// ChangesOf is asked instead of reading d.changes, which CompareCheckAnswers leaves empty for the
// difference of a check.
Json ChangesJson(const ComparedDifference& d) {
    // Begun as an array, so that an empty list comes out as [] and not as null.
    Json changes = Json::array();
    for (const ComparedChange& c : ChangesOf(d)) changes.push_back({{"what", c.what}, {"from", c.from}, {"to", c.to}});
    return changes;
}

Json ChangeGroupJson(const ChangeGroup& g) {
    Json ways = Json::array();
    for (const ChangeGroup::Way& w : g.ways) ways.push_back({{"from", w.from}, {"to", w.to}, {"machines", w.machines}, {"places", w.places}});
    // Type 0 stands for the run as a whole, so type and option are null there and no reader takes
    // 0 for an adapter's type.
    return Json{{"line", ChangeGroupLine(g)},
                {"type", g.typeNumber == 0 ? Json(nullptr) : Json(g.typeNumber)},
                {"option", g.typeNumber == 0 ? Json(nullptr) : Json(g.optionName)},
                {"family", g.interfaceType ? Json(InterfaceTypeName(*g.interfaceType)) : Json(nullptr)},
                {"what", g.what},
                {"ways", ways},
                {"machines", g.machines},
                {"places", g.places}};
}

}  // namespace

Json ComparisonJson(const MachinesCompared& compared) {
    const ComparedLibrary* libraries = compared.libraries;
    const std::vector<ComparedMachine>& machines = compared.machines;
    const ComparisonEnd& end = compared.end;
    Json list = Json::array();
    for (const ComparedMachine& m : machines) {
        // Type and place together tell what differs: type null is the run as a whole, a type with
        // place null is a search as a whole, and both given is one place or one check.
        Json differences = Json::array();
        for (const ComparedDifference& d : m.differences)
            differences.push_back({{"type", d.typeNumber == 0 ? Json(nullptr) : Json(d.typeNumber)},
                                   {"option", d.typeNumber == 0 ? Json(nullptr) : Json(d.optionName)},
                                   {"bus", d.typeNumber == 0 ? Json(nullptr) : BusJson(d.bus)},
                                   {"place", d.place.empty() ? Json(nullptr) : Json(d.place)},
                                   {"where", DifferenceWhere(d)},
                                   {"answered", {d.answered[0], d.answered[1]}},
                                   {"explained", {d.explained[0], d.explained[1]}},
                                   {"findings", FindingsJson(d)},
                                   {"changes", ChangesJson(d)}});
        // A refused machine keeps an empty array: CompareMachines has reset its runs to blank
        // ones, and entries made from them would read as detections that found nothing. Otherwise
        // there are two entries, A's and then B's.
        Json runs = Json::array();
        if (m.refused.empty())
            for (const ComparedRun& run : m.runs) {
                const std::string left = LeftRecordingText(run);
                // The status here is the one the whole run gave; the report inside gets one worked
                // out from how its detection ended. Nothing is taken from the explanation, which
                // is gone for machines that give the same.
                runs.push_back({{"adapters", run.detection.adapters.size()},
                                {"status", run.status},
                                {"leftRecording", left.empty() ? Json(nullptr) : Json(left)},
                                {"report", DetectionJson(run.detection, ExitStatusOf(run.detection.End()))}});
            }
        list.push_back({{"file", m.file},
                        {"same", m.Same()},
                        {"refused", m.refused.empty() ? Json(nullptr) : Json(m.refused)},
                        {"runs", runs},
                        {"differences", differences}});
    }
    const ComparisonCounts counts = CountComparison(machines);
    Json versions = Json::array();
    // The entries stand in the same order as the file names under "libraries": index 0 is A, index
    // 1 is B.
    for (int i = 0; i < 2; ++i)
        versions.push_back({{"version", libraries[i].version},
                            {"forDriver", libraries[i].forDriver},
                            {"text", libraries[i].versionText},
                            {"sha256", libraries[i].sha256.empty() ? Json(nullptr) : Json(libraries[i].sha256)}});
    Json changes = Json::array();
    for (const ChangeGroup& g : GroupChanges(machines)) changes.push_back(ChangeGroupJson(g));
    // "given" counts the machines asked for and "stopped" is null when the comparison ran to its
    // end. "status" comes from the same call as the exit status in RunCompare, which answers
    // otherwise only if the page cannot be put in place after this was printed.
    return Json{{"summary",
                 {{"machines", counts.machines},
                  {"same", counts.same},
                  {"different", counts.different},
                  {"refused", counts.refused},
                  {"given", end.given},
                  {"stopped", end.stopped ? Json(StoppedText(end, machines.size())) : Json(nullptr)},
                  {"differing", DifferingMachines(machines)}}},
                {"changes", changes},
                {"libraries", {libraries[0].file, libraries[1].file}},
                {"versions", versions},
                {"machines", list},
                {"status", compared.Status()}};
}

void WriteComparisonPage(std::ostream& out, const MachinesCompared& compared, const std::string& preface) {
    const ComparedLibrary* libraries = compared.libraries;
    const std::vector<ComparedMachine>& machines = compared.machines;
    const ComparisonEnd& end = compared.end;
    const ComparisonCounts counts = CountComparison(machines);
    // The policy forbids loading anything from outside the page and allows only inline style and
    // script. An image, font or script file added to the page would be blocked until the policy
    // names it.
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>"
        << Escaped("OrvNcDet: two builds on " + Plural(counts.machines, "machine", "machines")) << "</title>\n<style>" << MachinePageStyle()
        << COMPARISON_STYLE << "</style>\n</head>\n<body>\n";
    // The preface goes out unescaped as the first thing in the body, so the caller must hand over
    // finished HTML with its texts already escaped.
    out << preface;
    WriteSummary(out, libraries, machines, end);
    WriteMachineTable(out, machines);
    if (counts.different > 0) {
        out << "<section id=\"grids\">\n<h2>Where the builds differ: both builds' grids of each bus that differs, the differing cells "
               "outlined</h2>\n";
        WriteOutcomeLegend(out);
        // The info line starts empty and hidden; the script finds it by its id, fills it with the
        // row's label and the cell's title, and shows it. Without the script it stays hidden.
        out << "<p class=\"help\"><small>" << Escaped("each cell's line, its calls and their time show when pointed at; an outlined cell or search "
                                                     "links to the difference below it, with both builds' answers and explanation lines")
            << "</small></p>\n<p id=\"info\" class=\"info\" hidden aria-live=\"polite\"></p>\n";
        // The index k is that of the whole list, with the machines passed over counted, because
        // the links in the summary and the table were made with it.
        for (size_t k = 0; k < machines.size(); ++k)
            if (machines[k].refused.empty() && !machines[k].differences.empty()) WriteDifferences(out, machines[k], k);
        out << "</section>\n";
    }
    // The script stands at the end of the body so that the info line exists when it is looked up.
    // It is written even when no grids are: its handler returns before touching the info line
    // unless a grid cell was pointed at.
    out << "<script>" << COMPARISON_SCRIPT << "</script>\n</body>\n</html>\n";
}
