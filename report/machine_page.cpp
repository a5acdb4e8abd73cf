// The picture of a machine as one HTML page. The page's only inputs are the detection's records and the
// explanation's, and every text on it is theirs, put into words by report.h, detection.h and words.h; what
// this file adds is the layout: which search goes in which grid, the columns' order, the bars' lengths.
#include "report/machine_page.h"

#include <algorithm>
#include <iomanip>
#include <iterator>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "explain/words.h"
#include "report/setup_report.h"
#include "text/utf8.h"

namespace {

// The seven outcomes in the legend's order, each with the mark its cells carry besides their colour, for
// readers who do not tell the colours apart and for prints in black and white. Another board has a second
// mark: the maker's ISA PnP board, by its signature, whose serial EEPROM cannot be read.
struct OutcomeMark {
    // Together with `eepromUnread` this is the key MarkOf looks up, so no two entries may share
    // the same pair; the second would never be found.
    PlaceOutcome outcome;
    const char* mark;
    bool eepromUnread = false;
};
// NOT_EXAMINED must stay the last entry, because MarkOf falls back to it. The one entry with
// `eepromUnread` set is the second mark of OTHER_BOARD, which is why eight marks stand for seven
// outcomes.
constexpr OutcomeMark MARKS[] = {
    {PlaceOutcome::FOUND, "F"},         {PlaceOutcome::PASSED_OVER, "D"},     {PlaceOutcome::PORTS_IN_USE, "U"},
    {PlaceOutcome::OTHER_BOARD, "B"},   {PlaceOutcome::OTHER_BOARD, "E", true}, {PlaceOutcome::NOTHING_ANSWERS, "·"},
    {PlaceOutcome::CALL_FAILED, "!"},   {PlaceOutcome::NOT_EXAMINED, "–"},
};

// Both parts must match. OTHER_BOARD gives "B", and with `eepromUnread` it gives "E". A pair that
// is not in the table, such as FOUND with `eepromUnread`, ends at the last entry and shows as not
// examined.
const OutcomeMark& MarkOf(PlaceOutcome outcome, bool eepromUnread = false) {
    for (const OutcomeMark& m : MARKS)
        if (m.outcome == outcome && m.eepromUnread == eepromUnread) return m;
    return MARKS[std::size(MARKS) - 1];
}

const OutcomeMark& MarkOf(const PlaceStory& place) { return MarkOf(place.outcome, EepromUnread(place)); }

// The class that paints a mark's cells: the outcome's kind, or the second mark's own.
std::string Paint(const OutcomeMark& m) { return m.eepromUnread ? "eeprom-unread" : OutcomeKind(m.outcome); }

std::string MarkWords(const OutcomeMark& m) { return m.eepromUnread ? EepromUnreadWords() : OutcomeWords(m.outcome); }

// A place of a grid: a location, and how often the same search had examined it before (a search that came
// back to a place gets a column for each visit).
struct Column {
    // The number the columns are matched and sorted by; the name is only what the column's head
    // shows.
    uint32_t location = 0;
    // 0 for the first visit, 1 for the second and so on, counted within one search.
    size_t visit = 0;
    std::string name;
    // Sorts by location first and visit second, so a repeated visit stands right beside the first
    // one: (0x300, 0), (0x300, 1), (0x320, 0).
    bool operator<(const Column& o) const { return std::pair(location, visit) < std::pair(o.location, o.visit); }
    // The name is left out on purpose of the match: searches that examined the same location on
    // the same visit share a column, headed by the name the first of them gave it.
    bool Same(const Column& o) const { return location == o.location && visit == o.visit; }
};

// The searches of one bus whose places are of one kind (I/O bases, or slots), against those places.
struct Grid {
    bool byPort = true;
    std::vector<Column> columns;
    // Indexes into the explanation's searches, not copies, so a grid can only be written with the
    // explanation it was arranged from. The ids of the links are made from the same indexes.
    std::vector<size_t> searches;
};

struct BusPicture {
    BUS_ID bus{};
    std::vector<Grid> grids;
    std::vector<size_t> quiet;  // the searches of the bus that examined no place
};

// Gives exactly one column for each place, in the same order, so column n belongs to place n.
// WriteGrid relies on this when it turns a column's position back into a place.
std::vector<Column> ColumnsOf(const SearchStory& s) {
    std::vector<Column> columns;
    for (const PlaceStory& p : s.places) {
        // Counts the columns already made for this location. Places at 0x300, 0x320 and 0x300 get
        // the visits 0, 0 and 1, and the last one's name ends in "(again)". A third visit has the
        // same name as the second but stays a column of its own, as its visit is 2.
        const size_t visit = static_cast<size_t>(std::count_if(columns.begin(), columns.end(), [&](const Column& c) { return c.location == p.location; }));
        columns.push_back({p.location, visit, visit == 0 ? p.place : p.place + " (again)"});
    }
    return columns;
}

// Sorts the searches by bus, and within a bus by the kind of their places. Buses stand in the
// order in which the searches first name them, and so do the searches within a grid. The result
// holds indexes into `e.searches`.
std::vector<BusPicture> Arrange(const Detection& d, const Explanation& e) {
    std::vector<BusPicture> buses;
    for (size_t i = 0; i < e.searches.size(); ++i) {
        const SearchStory& s = e.searches[i];
        auto bus = std::find_if(buses.begin(), buses.end(), [&](const BusPicture& b) { return SameBus(b.bus, s.bus); });
        // Inserting may move the vector's elements, so the iterator is taken anew from what insert
        // returns. The bus is entered before its places are looked at, so a bus whose searches all
        // stayed quiet is in the result too.
        if (bus == buses.end()) bus = buses.insert(buses.end(), BusPicture{s.bus, {}, {}});
        if (s.places.empty()) {
            bus->quiet.push_back(i);
            continue;
        }
        // A type the catalogue does not know is counted as searching by port, so its places still
        // land in a grid.
        const CatalogueType* type = d.catalogue.Type(s.typeNumber);
        const bool byPort = type == nullptr || type->ByPort();
        // A bus gets at most two grids, one for I/O bases and one for slots, and each is made only
        // when a search needs it.
        auto grid = std::find_if(bus->grids.begin(), bus->grids.end(), [&](const Grid& g) { return g.byPort == byPort; });
        if (grid == bus->grids.end()) grid = bus->grids.insert(bus->grids.end(), Grid{byPort, {}, {}});
        grid->searches.push_back(i);
        // The grid's columns are the union of what its searches visited. If one search visits
        // 0x300 and 0x320, and another 0x320 and 0x340, the grid has three columns.
        for (const Column& c : ColumnsOf(s))
            if (std::none_of(grid->columns.begin(), grid->columns.end(), [&](const Column& o) { return o.Same(c); })) grid->columns.push_back(c);
    }
    // Sorting has to wait until every search has added its columns. It disturbs no row, since
    // WriteGrid finds the cells by location and visit and not by position.
    for (BusPicture& bus : buses)
        for (Grid& grid : bus.grids) std::sort(grid.columns.begin(), grid.columns.end());
    return buses;
}

// ---- markup ----

std::string Attribute(const std::string& name, const std::string& value) { return " " + name + "=\"" + HtmlEscape(value) + "\""; }

// The links in the grids and the quiet lists, and the anchors in the stories, are both made by
// these two functions. Search 2 has the id "s2" and its place 5 has "s2-p5", both counted from 0.
std::string SearchId(size_t search) { return "s" + std::to_string(search); }
std::string PlaceId(size_t search, size_t place) { return SearchId(search) + "-p" + std::to_string(place); }

// Plain text, not yet markup: it goes into a cell's title, where Attribute escapes it.
std::string PlaceLine(const PlaceStory& p) {
    std::string line = p.place + ": " + PlaceWords(p);
    if (!p.calls.Empty()) line += "   [" + ShowCalls(p.calls) + "]";
    return line;
}

std::string SearchName(const SearchStory& s) { return std::to_string(s.typeNumber) + " " + s.optionName; }

// Decides both whether WriteStories writes a section for the search and whether WriteQuiet links
// to one. The two must agree, or a link would lead nowhere. A search with places passes, so the
// rows of a grid can link without asking.
bool HasStory(const SearchStory& s) { return !s.places.empty() || !s.notes.empty() || !s.calls.Empty(); }

// A cell in the mark's colour with its mark and the outcome's kind; `title` is what hovering and assistive
// software show.
std::string Cell(const OutcomeMark& m, const std::string& title, const std::string& extra, const std::string& link) {
    // The class comes from the mark and `data-kind` from the outcome: a board with an unread
    // EEPROM is painted in its own colour but still has the kind of another board. `extra` is put
    // in as it stands and must be finished attributes, each with a leading blank; the title is
    // escaped here.
    std::string cell = "<td class=\"c k-" + Paint(m) + "\" data-kind=\"" + OutcomeKind(m.outcome) + "\"" + extra + Attribute("title", title) + ">";
    // An empty link leaves the bare mark in the cell, with no anchor around it.
    cell += link.empty() ? std::string(m.mark) : "<a href=\"#" + link + "\">" + m.mark + "</a>";
    return cell + "</td>";
}

// `longest` must be the largest time of all the searches drawn for comparison, so that bars can be
// compared across grids and none is longer than its frame.
std::string Bar(const SearchStory& s, int longest) {
    const int microseconds = s.calls.portAccesses * MICROSECONDS_PER_PORT_ACCESS;
    std::ostringstream width;
    // The frame is 100 units wide, so the width is a percentage: 250 µs against a longest of 1000
    // gives 25.00. When no search accessed a port `longest` is 0, and the bar gets width 0 instead
    // of a division by zero.
    width << std::fixed << std::setprecision(2) << (longest > 0 ? 100.0 * microseconds / longest : 0.0);
    return "<td class=\"time\"" + Attribute("title", ShowCalls(s.calls)) + " data-microseconds=\"" + std::to_string(microseconds) +
           "\"><svg class=\"bar\" viewBox=\"0 0 100 10\" preserveAspectRatio=\"none\" aria-hidden=\"true\"><rect width=\"" + width.str() +
           "\" height=\"10\"/></svg> <span>" + HtmlEscape(HardwareTime(s.calls)) + "</span></td>";
}

// With `marks` (another page's grids), the row heads and the cells link to nothing of the machine page: a marked
// cell links where its mark says and carries data-mark, a marked search's row head data-mark.
void WriteGrid(std::ostream& out, const Explanation& e, const BusPicture& bus, const Grid& grid, int longest,
               const std::vector<GridMark>* marks = nullptr) {
    // Finds the mark of one place, or with no place given the mark of the search's row head. If
    // several marks fit, the first in the list counts. Without a list the answer is null.
    const auto markOf = [&](size_t search, std::optional<size_t> place) -> const GridMark* {
        if (marks == nullptr) return nullptr;
        for (const GridMark& m : *marks)
            if (m.search == search && m.place == place) return &m;
        return nullptr;
    };
    out << "<table class=\"grid\"" << Attribute("data-bus", BusLabel(bus.bus)) << ">\n<caption>" << HtmlEscape(BusName(bus.bus)) << ": "
        << (grid.byPort ? "I/O bases" : "slots") << "</caption>\n<thead><tr><th scope=\"col\" class=\"type\">type</th>";
    // `data-col` is the column's position after sorting. The cells below carry the same number,
    // and the page's script uses it to outline a column from its head down.
    for (size_t c = 0; c < grid.columns.size(); ++c)
        out << "<th scope=\"col\" class=\"col\" data-col=\"" << c << "\">" << HtmlEscape(grid.columns[c].name) << "</th>";
    out << "<th scope=\"col\" class=\"time\">hardware time</th></tr></thead>\n<tbody>\n";
    for (size_t i : grid.searches) {
        const SearchStory& s = e.searches[i];
        // The script puts this label before a cell's title in the info line, because the title
        // names the place but not the search.
        out << "<tr" << Attribute("data-label", SearchName(s) + " on " + BusLabel(s.bus));
        // Having a list is what counts, not whether it holds anything: with an empty list the row
        // heads and cells are written without links.
        if (marks != nullptr) {
            const GridMark* mark = markOf(i, std::nullopt);
            out << "><th scope=\"row\" class=\"type\"" << (mark ? Attribute("data-mark", mark->link) : "") << ">"
                << (mark ? "<a href=\"#" + HtmlEscape(mark->link) + "\">" + HtmlEscape(SearchName(s)) + "</a>" : HtmlEscape(SearchName(s)))
                << " <small>" << HtmlEscape(FoundWords(s)) << "</small></th>";
        } else {
            out << "><th scope=\"row\" class=\"type\"><a href=\"#" << SearchId(i) << "\">" << HtmlEscape(SearchName(s)) << "</a> <small>"
                << HtmlEscape(FoundWords(s)) << "</small></th>";
        }
        // These columns are in the order of the search's places, whereas the grid's are sorted and
        // may include places only other searches visited. Each cell is therefore looked up by
        // location and visit.
        const std::vector<Column> visits = ColumnsOf(s);
        for (size_t c = 0; c < grid.columns.size(); ++c) {
            const auto visit = std::find_if(visits.begin(), visits.end(), [&](const Column& v) { return v.Same(grid.columns[c]); });
            const std::string col = " data-col=\"" + std::to_string(c) + "\"";
            // Another search of the grid came here but this one did not. The cell gets no
            // `data-search` or `data-place`, since no place of this search stands behind it.
            if (visit == visits.end()) {
                out << Cell(MarkOf(PlaceOutcome::NOT_EXAMINED), grid.columns[c].name + ": " + OutcomeWords(PlaceOutcome::NOT_EXAMINED), col, "");
                continue;
            }
            // The position among the visits is the index of the place, as ColumnsOf makes one
            // column for each place in order.
            const size_t p = static_cast<size_t>(visit - visits.begin());
            const std::string at = col + " data-search=\"" + std::to_string(i) + "\" data-place=\"" + std::to_string(p) + "\"";
            if (marks != nullptr) {
                const GridMark* mark = markOf(i, p);
                out << Cell(MarkOf(s.places[p]), PlaceLine(s.places[p]), at + (mark ? Attribute("data-mark", mark->link) : ""), mark ? mark->link : "");
                continue;
            }
            // On the machine page the cell leads to the place's row in the stories, whose id comes
            // from the same two indexes.
            out << Cell(MarkOf(s.places[p]), PlaceLine(s.places[p]), at, PlaceId(i, p));
        }
        out << Bar(s, longest) << "</tr>\n";
    }
    out << "</tbody>\n</table>\n";
}

// The searches of a bus that examined no place, those with the same words together.
void WriteQuiet(std::ostream& out, const Explanation& e, const BusPicture& bus) {
    if (bus.quiet.empty()) return;
    // A list of pairs rather than a map, so that the groups appear in the order of their first
    // search instead of alphabetically.
    std::vector<std::pair<std::string, std::vector<size_t>>> groups;
    for (size_t i : bus.quiet) {
        const SearchStory& s = e.searches[i];
        // The words for the search's end come first. Only when there are none do its notes stand
        // in, joined by "; ".
        std::string words = EndWords(s.end);
        if (words.empty())
            for (const SearchNote& note : s.notes) words += (words.empty() ? "" : "; ") + NoteWords(note);
        // Searches are grouped by the exact text: two that ended with the same sentence share one
        // line, and a different number in the words makes another line.
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == words; });
        if (group == groups.end()) group = groups.insert(groups.end(), {words, {}});
        group->second.push_back(i);
    }
    out << "<p class=\"quiet\">" << HtmlEscape("Searches of " + BusName(bus.bus) + " that examined no place") << "</p>\n<ul class=\"quiet\">\n";
    for (const auto& [words, searches] : groups) {
        out << "<li>";
        for (size_t k = 0; k < searches.size(); ++k) {
            const SearchStory& s = e.searches[searches[k]];
            out << (k == 0 ? "" : ", ");
            // A search without places, notes and calls has no section among the stories, so its
            // name is written without a link.
            if (HasStory(s)) out << "<a href=\"#" << SearchId(searches[k]) << "\">" << HtmlEscape(SearchName(s)) << "</a>";
            else out << HtmlEscape(SearchName(s));
        }
        out << ": " << HtmlEscape(words) << "</li>\n";
    }
    out << "</ul>\n";
}

// Written from the same table the cells take their marks from, so a mark added there is explained
// here as well. The sample is hidden from assistive software because the words beside it say the
// same.
void WriteLegend(std::ostream& out) {
    out << "<ul class=\"legend\" aria-label=\"what the colours and marks say\">\n";
    for (const OutcomeMark& m : MARKS)
        out << "<li data-kind=\"" << OutcomeKind(m.outcome) << "\"><span class=\"c k-" << Paint(m) << "\" aria-hidden=\"true\">" << m.mark
            << "</span> " << HtmlEscape(MarkWords(m)) << "</li>\n";
    out << "</ul>\n";
}

// Writes two blocks, the header with the machine and the section with what was found. The section
// stands even when no adapter was found; its heading then says so and the table is left out.
void WriteHeader(std::ostream& out, const Detection& d, const std::string& library) {
    const MachineView& m = d.machine;
    out << "<header>\n<h1>" << HtmlEscape(m.label) << "</h1>\n";
    if (!m.description.empty()) out << "<p class=\"description\">" << HtmlEscape(m.description) << "</p>\n";
    out << "<dl class=\"machine\">\n<dt>processors</dt><dd>" << m.processors << "</dd>\n<dt>buses searched</dt><dd>";
    for (size_t i = 0; i < m.buses.size(); ++i) out << (i == 0 ? "" : ", ") << HtmlEscape(BusLabel(m.buses[i]));
    out << "</dd>\n<dt>library</dt><dd>" << HtmlEscape(library) << ", " << d.catalogue.types.size() << " adapter types</dd>\n</dl>\n</header>\n";

    out << "<section id=\"found\">\n<h2>" << HtmlEscape(AdaptersFoundText(d)) << "</h2>\n";
    if (!d.adapters.empty()) {
        out << "<table class=\"adapters\">\n<thead><tr><th scope=\"col\">type</th><th scope=\"col\">option</th><th scope=\"col\">adapter</th>"
               "<th scope=\"col\">bus</th><th scope=\"col\">configuration</th><th scope=\"col\">verified</th></tr></thead>\n<tbody>\n";
        for (const FoundAdapter& a : d.adapters) {
            const AdapterText text = WordAdapter(d, a);
            out << "<tr><td>" << a.typeNumber << "</td><td class=\"mono\">" << HtmlEscape(a.optionName) << "</td><td>" << HtmlEscape(a.description)
                << "</td><td>" << HtmlEscape(BusName(a.bus)) << "</td><td class=\"mono\">" << HtmlEscape(text.configuration);
            // The notes go below the configuration in the same cell, so an adapter stays one row
            // however many notes it has.
            for (const std::string& note : text.notes) out << "<br><small>" << HtmlEscape(note) << "</small>";
            out << "</td><td>" << HtmlEscape(text.verified) << "</td></tr>\n";
        }
        out << "</tbody>\n</table>\n";
    }
    // Collects the searches that were stopped and then the detection's problems, before anything
    // is written, so that no empty list appears when there are none.
    std::vector<std::string> troubles;
    for (const Search& s : d.searches)
        if (!s.stopped.empty()) troubles.push_back(StoppedSearchText(s));
    for (const std::string& problem : d.problems) troubles.push_back("problem: " + problem);
    if (!troubles.empty()) {
        out << "<ul class=\"troubles\">\n";
        for (const std::string& t : troubles) out << "<li>" << HtmlEscape(t) << "</li>\n";
        out << "</ul>\n";
    }
    out << "</section>\n";
}

void WriteCards(std::ostream& out, const Explanation& e) {
    // Leaves out the whole section when there is nothing for it. Below, the cards and the notes
    // are each left out on their own, with their heading.
    if (e.cards.empty() && e.notes.empty()) return;
    out << "<section id=\"cards\">\n";
    if (!e.cards.empty()) {
        out << "<h2>Network cards in the registry, as the installed-driver checks read them</h2>\n<table class=\"cards\">\n<thead><tr>"
               "<th scope=\"col\">card</th><th scope=\"col\">manufacturer</th><th scope=\"col\">service</th><th scope=\"col\">what the checks make of it</th>"
               "</tr></thead>\n<tbody>\n";
        for (const CardStory& c : e.cards)
            out << "<tr><td>" << HtmlEscape(c.card) << "</td><td>" << HtmlEscape(c.manufacturer) << "</td><td class=\"mono\">" << HtmlEscape(c.service)
                << "</td><td>" << HtmlEscape(CardWords(c)) << "</td></tr>\n";
        out << "</tbody>\n</table>\n";
    }
    if (!e.notes.empty()) {
        out << "<h2>As the setup sees it</h2>\n<ul>\n";
        for (const SameCardNote& note : e.notes) out << "<li>" << HtmlEscape(SameCardWords(note)) << "</li>\n";
        out << "</ul>\n";
    }
    out << "</section>\n";
}

// Every search's places in the explanation's words: what the grid's cells link to, and the page's text for
// a reader without a pointer to hover with.
void WriteStories(std::ostream& out, const Explanation& e) {
    out << "<section id=\"stories\">\n<h2>Every search, each place it examined in order</h2>\n";
    for (size_t i = 0; i < e.searches.size(); ++i) {
        const SearchStory& s = e.searches[i];
        // A skipped search still uses up its index. The ids are thus positions in the explanation,
        // as the links in the grids expect, and not a count of the sections written.
        if (!HasStory(s)) continue;
        out << "<section class=\"story\" id=\"" << SearchId(i) << "\">\n<h3>" << HtmlEscape(SearchName(s) + " on " + BusLabel(s.bus) + ": " + FoundWords(s))
            << " <small>" << HtmlEscape("[" + ShowCalls(s.calls) + "]") << "</small></h3>\n";
        for (const SearchNote& note : s.notes) out << "<p class=\"note\">" << HtmlEscape(NoteWords(note)) << "</p>\n";
        if (!s.places.empty()) {
            out << "<table class=\"places\">\n<tbody>\n";
            for (size_t p = 0; p < s.places.size(); ++p) {
                const PlaceStory& place = s.places[p];
                // The row's id is the target of the matching grid cell, and the style highlights
                // the row once the link is followed. The mark comes from MarkOf as in the grid, so
                // both show the same sign and colour.
                out << "<tr id=\"" << PlaceId(i, p) << "\"><td class=\"c k-" << Paint(MarkOf(place)) << "\">" << MarkOf(place).mark
                    << "</td><td class=\"mono\">" << HtmlEscape(place.place) << "</td><td>" << HtmlEscape(PlaceWords(place)) << "</td><td class=\"calls\">"
                    << (place.calls.Empty() ? "" : HtmlEscape(ShowCalls(place.calls))) << "</td></tr>\n";
            }
            out << "</tbody>\n</table>\n";
        }
        if (const std::string end = EndWords(s.end); !end.empty()) out << "<p class=\"end\">end: " << HtmlEscape(end) << "</p>\n";
        out << "</section>\n";
    }
    out << "</section>\n";
}

// The `k-` classes have to match what Paint returns, that is the names from OutcomeKind and
// "eeprom-unread"; a kind without a rule here is left without a colour. The text goes into the
// page unescaped, so it must not contain a closing style tag. The print rules ask for exact
// colours because browsers may drop backgrounds when printing.
const char* const STYLE = R"(
body { font: 14px/1.4 "DejaVu Sans", sans-serif; color: #111; margin: 1.2em 1.5em; }
h1 { font-size: 1.4em; margin: 0; word-break: break-all; }
h2 { font-size: 1.15em; margin: 1.2em 0 .4em; }
h3 { font-size: 1em; margin: 1em 0 .3em; }
small { color: #555; font-weight: normal; }
.description { margin: .2em 0 .4em; font-size: 1.1em; }
dl.machine { display: grid; grid-template-columns: max-content auto; gap: 0 1em; margin: .3em 0; }
dl.machine dt { color: #555; }
dl.machine dd { margin: 0; }
.mono, th.col, th.type { font-family: "DejaVu Sans Mono", monospace; }
table { border-collapse: collapse; }
table.adapters td, table.adapters th, table.cards td, table.cards th { border-bottom: 1px solid #ddd; padding: 2px 8px 2px 0;
  text-align: left; vertical-align: top; }
.troubles { color: #a00; }
.unseen { color: #a00; font-weight: bold; }
ul.legend { list-style: none; padding: 0; margin: .4em 0; display: flex; flex-wrap: wrap; gap: .3em 1.4em; }
ul.legend li { display: flex; align-items: center; gap: .4em; }
table.grid { border-collapse: separate; border-spacing: 1px; margin: .6em 0 .2em; }
table.grid caption { text-align: left; font-weight: bold; padding: .2em 0; }
table.grid th.col { writing-mode: vertical-rl; transform: rotate(180deg); font-size: 11px; font-weight: normal; padding: 3px 0;
  white-space: nowrap; }
table.grid th.type { text-align: left; font-size: 12px; white-space: nowrap; padding-right: .6em; }
table.grid th.type a { color: inherit; text-decoration: none; }
table.grid th.time { font-size: 11px; font-weight: normal; text-align: left; padding-left: .6em; }
table.grid tbody tr:hover th.type { background: #eef; }
.c { width: 1.5em; min-width: 1.5em; height: 1.5em; padding: 0; text-align: center; vertical-align: middle;
  font: bold 12px/1.5em "DejaVu Sans Mono", monospace; box-sizing: border-box; }
span.c { display: inline-block; }
.c a { display: block; color: inherit; text-decoration: none; }
.c.lit { box-shadow: inset 0 0 0 2px #000; }
.k-found { background: #1a9850; color: #fff; }
.k-passed-over { background: repeating-linear-gradient(45deg, #c6dbef 0 3px, #e8f0f9 3px 6px); color: #08306b; border: 1px solid #2166ac; }
.k-ports-in-use { background: repeating-linear-gradient(0deg, #e08214 0 3px, #fdb863 3px 6px); color: #000; }
.k-other-board { background: #8e4fb0; color: #fff; }
.k-eeprom-unread { background: #ead9f3; color: #4a1466; border: 1px solid #8e4fb0; }
.k-nothing-answers { background: #e0e0e0; color: #333; }
.k-call-failed { background: repeating-linear-gradient(-45deg, #c51b1b 0 2px, #f07070 2px 4px); color: #fff; }
.k-not-examined { background: #fff; color: #aaa; border: 1px solid #e4e4e4; }
td.time { padding-left: .6em; white-space: nowrap; font-size: 12px; }
svg.bar { width: 9em; height: .8em; vertical-align: middle; background: #f2f2f2; }
svg.bar rect { fill: #444; }
p.quiet { font-size: 12px; margin: .4em 0 0; }
ul.quiet { font-size: 12px; color: #444; margin: .1em 0 .8em; padding-left: 1.2em; }
.info { position: sticky; top: 0; background: #ffffe0; border: 1px solid #cc9; padding: .3em .6em; margin: .4em 0; font-size: 13px; }
table.places { font-size: 12px; margin-bottom: .3em; }
table.places td { padding: 1px 8px 1px 0; vertical-align: top; }
table.places td.c { padding: 0; }
table.places td.calls { color: #555; }
table.places tr:target td { background-color: #ffffb0; }
p.note, p.end { font-size: 12px; margin: .1em 0 .1em 1.6em; color: #333; }
@page { size: A4 landscape; margin: 10mm; }
@media print {
  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
  body { font-size: 8pt; margin: 0; }
  .info { display: none; }
  a { color: inherit; text-decoration: none; }
  h2, h3 { break-after: avoid; }
  tr, ul.legend li, section.story p { break-inside: avoid; }
  table.grid, ul.legend { break-inside: avoid; }
  table.grid th.col { font-size: 6.5pt; }
  table.grid th.type, table.grid th.time, td.time { font-size: 7pt; }
  .c { width: 4.4mm; min-width: 4.4mm; height: 4.2mm; font-size: 7pt; line-height: 4.2mm; }
  svg.bar { width: 28mm; }
  table.places, p.quiet, ul.quiet, p.note, p.end { font-size: 7pt; }
}
)";

// Not needed to read the page: hovering or focusing a cell outlines its column and shows its line above
// the grids, where a title takes a moment to appear.
const char* const SCRIPT = R"(
(function () {
  var info = document.getElementById('info'), lit = [];
  function show(event) {
    var cell = event.target.closest && event.target.closest('table.grid td.c');
    if (!cell) return;
    lit.forEach(function (c) { c.classList.remove('lit'); });
    lit = Array.prototype.slice.call(cell.closest('table').querySelectorAll('.c[data-col="' + cell.getAttribute('data-col') + '"]'));
    lit.forEach(function (c) { c.classList.add('lit'); });
    info.textContent = cell.closest('tr').getAttribute('data-label') + ', ' + cell.title;
    info.hidden = false;
  }
  document.addEventListener('mouseover', show);
  document.addEventListener('focusin', show);
})();
)";

}  // namespace

// Points to a constant that lives as long as the program; the caller does not free it. A page that
// uses WriteBusGrids needs these rules for the cells' colours.
const char* MachinePageStyle() { return STYLE; }

void WriteOutcomeLegend(std::ostream& out) { WriteLegend(out); }

// Also lists buses whose searches examined no place; WriteBusGrids then writes nothing for them.
// The order is that of the sections on the machine page.
std::vector<BUS_ID> BusesOfGrids(const Detection& detection, const Explanation& explanation) {
    std::vector<BUS_ID> buses;
    for (const BusPicture& bus : Arrange(detection, explanation)) buses.push_back(bus.bus);
    return buses;
}

// The search and place in each mark are indexes into this same explanation. Quiet searches are not
// written here, and a bus that no search names gives no output.
void WriteBusGrids(std::ostream& out, const Detection& detection, const Explanation& explanation, const BUS_ID& bus,
                   const std::vector<GridMark>& marks) {
    int longest = 0;
    // Taken over all searches, not just those of this bus, so that the bars of grids written by
    // separate calls have one scale, the same as on the machine page.
    for (const SearchStory& s : explanation.searches) longest = std::max(longest, s.calls.portAccesses * MICROSECONDS_PER_PORT_ACCESS);
    // Passing the list's address, even when the list is empty, keeps WriteGrid from writing links
    // to stories that the other page does not have.
    for (const BusPicture& picture : Arrange(detection, explanation))
        if (SameBus(picture.bus, bus))
            for (const Grid& grid : picture.grids) WriteGrid(out, explanation, picture, grid, longest, &marks);
}

// The text goes through ReadableText first and is escaped afterwards, in a single pass, so the "&"
// of an entity just written is not escaped again: "a<b" becomes "a&lt;b". Both kinds of quotes are
// replaced, which makes the result fit for attribute values too. Going byte by byte does not harm
// UTF-8, as these five characters never occur inside a longer sequence.
std::string HtmlEscape(const std::string& raw) {
    const std::string text = ReadableText(raw);
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&#39;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

// The sections refer to each other by index: the grids link into the stories, so both must be
// written from the same explanation. The page declares UTF-8, which its marks and the "µ" need.
void WriteMachinePage(std::ostream& out, const Detection& d, const Explanation& e, const std::string& library) {
    // Nothing outside the page may load: its style and script stand in it, and no other source is allowed.
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>"
        << HtmlEscape("OrvNcDet: " + d.machine.label) << "</title>\n<style>" << STYLE << "</style>\n</head>\n<body>\n";
    WriteHeader(out, d, library);

    const std::vector<BusPicture> buses = Arrange(d, e);
    // One scale for all the buses: the search with the most port accesses on the whole machine
    // gets the full bar.
    int longest = 0;
    for (const SearchStory& s : e.searches) longest = std::max(longest, s.calls.portAccesses * MICROSECONDS_PER_PORT_ACCESS);
    out << "<section id=\"grids\">\n<h2>Where every search looked, and what each place answered</h2>\n";
    // Stands before the grids because they may then show less than what really happened.
    if (!e.unseen.empty()) out << "<p class=\"unseen\">" << HtmlEscape("not every call could be seen: " + e.unseen) << "</p>\n";
    WriteLegend(out);
    out << "<p class=\"help\"><small>" << HtmlEscape("each cell's line, its calls and their time (" + std::to_string(MICROSECONDS_PER_PORT_ACCESS) +
                                                    " µs per port access on real hardware) show when pointed at, and below; the bar is the search's "
                                                    "port accesses in time")
        << "</small></p>\n<p id=\"info\" class=\"info\" hidden aria-live=\"polite\"></p>\n";
    for (const BusPicture& bus : buses) {
        out << "<section class=\"bus\"" << Attribute("data-bus", BusLabel(bus.bus)) << ">\n";
        // Called without marks, so the row heads and cells link to the stories further down the
        // page.
        for (const Grid& grid : bus.grids) WriteGrid(out, e, bus, grid, longest);
        WriteQuiet(out, e, bus);
        out << "</section>\n";
    }
    out << "</section>\n";
    WriteCards(out, e);
    WriteStories(out, e);
    // The script comes last because it looks up the info line as soon as it runs, and that element
    // must have been read by then. It goes in unescaped, as entities are not decoded inside a
    // script element.
    out << "<script>" << SCRIPT << "</script>\n</body>\n</html>\n";
}
