// The comparison of two libraries over many machines (machines_compared.h) as data and as one page.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "ncdetect/machines_compared.h"
#include "text/json.h"

// The comparison as JSON (docs/ncdetect-json.md): the libraries, the summary, every machine.
// The summary comes first, with the groups of changes (`changes`) and the machines that differ; the status last.
Json ComparisonJson(const MachinesCompared& compared);

// The page: one self-contained HTML document in the machine page's style and words. A summary, a table of every
// machine, and for each machine that differs both builds' grids side by side for the buses where they differ,
// the differing cells marked and linked to the difference's entry, which gives both builds' answers and
// explanation lines. `preface`, HTML already escaped, stands first in the page's body (a certification's verdict).
void WriteComparisonPage(std::ostream& out, const MachinesCompared& compared, const std::string& preface = "");
