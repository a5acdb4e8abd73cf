// The picture of a machine: one self-contained HTML page (inline style sheet and SVG, a little plain script
// it does not need) of the detection and its explanation. Per bus, a grid of the searches against the places
// they examined, each cell coloured and lettered by what answered there, with the explanation's own line;
// the hardware time of each search as a bar; the report's table and the registry's network cards. Every
// text is the report's or the explanation's words (words.h); nothing is worked out again here.
#pragma once

#include <stddef.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "setup/detection.h"
#include "explain/explain.h"

// `library` names the library's version, as --version gives it.
void WriteMachinePage(std::ostream& out, const Detection& detection, const Explanation& explanation, const std::string& library);

// The text made readable (ReadableText: UTF-8, control characters shown) with every character that means
// something in HTML written as its reference: safe inside an element and inside a quoted attribute.
std::string HtmlEscape(const std::string& text);

// The machine page's pieces, for another page that shows a machine's grids (the comparison of two builds).
// The style sheet, and the legend of the seven outcomes.
const char* MachinePageStyle();
void WriteOutcomeLegend(std::ostream& out);
// The buses the page draws grids for, in its order.
std::vector<BUS_ID> BusesOfGrids(const Detection& detection, const Explanation& explanation);
// A cell (a search's place, by their indexes in the explanation) or a search's row (no place) that another page
// marks, with the page's anchor it links to.
struct GridMark {
    size_t search = 0;
    std::optional<size_t> place;
    std::string link;
};
// The grids of one bus as the machine page draws them, without its links to its own stories: the cells and row
// heads `marks` names carry data-mark and link to it.
void WriteBusGrids(std::ostream& out, const Detection& detection, const Explanation& explanation, const BUS_ID& bus,
                   const std::vector<GridMark>& marks);
