// The comparison's counts, groups of changes and words, which its text, JSON, page and the verdict of --certify share.
#include "ncdetect/machines_compared.h"

#include <algorithm>

#include "report/setup_report.h"
#include "text/buses.h"
#include "text/numbers.h"

// A difference with no itemized changes yields one made from its two answers, so each difference
// gives GroupChanges at least one change to group.
std::vector<ComparedChange> ChangesOf(const ComparedDifference& d) {
    if (!d.changes.empty()) return d.changes;
    return {{"the answer", d.answered[0], d.answered[1]}};
}

// Each machine falls into exactly one of three counts, so refused, same and different add up to
// machines. Refusal is tested first, as a refused machine with no differences would otherwise
// count as the same.
ComparisonCounts CountComparison(const std::vector<ComparedMachine>& machines) {
    ComparisonCounts counts;
    counts.machines = machines.size();
    for (const ComparedMachine& m : machines) {
        if (!m.refused.empty()) ++counts.refused;
        else if (m.differences.empty()) ++counts.same;
        else ++counts.different;
    }
    return counts;
}

// Type number 0 marks a difference of the run itself, so its option, bus and place are left out.
// For other types an empty place means the difference lies in the search.
std::string DifferenceWhere(const ComparedDifference& d) {
    if (d.typeNumber == 0) return "the whole run";
    return std::to_string(d.typeNumber) + " " + d.optionName + " on " + BusLabel(d.bus) + (d.place.empty() ? ", the search" : " at " + d.place);
}

std::string RunSummary(const ComparedRun& run) { return AdaptersFoundText(run.detection) + ", exit status " + std::to_string(run.status); }

std::string LeftRecordingText(const ComparedRun& run) { return run.detection.leftRecording ? run.detection.leftRecording->Text() : ""; }

// The noun follows the number given, not the number compared: 1 of 3 reads "1 of 3 machines".
std::string StoppedText(const ComparisonEnd& end, size_t compared) {
    if (!end.stopped) return "";
    return "stopped by Ctrl-C after " + std::to_string(compared) + " of " + Plural(end.given, "machine", "machines");
}

// Uses the same test as CountComparison's `different`, so the list is as long as that count; files
// stay in input order.
std::vector<std::string> DifferingMachines(const std::vector<ComparedMachine>& machines) {
    std::vector<std::string> files;
    for (const ComparedMachine& m : machines)
        if (m.refused.empty() && !m.differences.empty()) files.push_back(m.file);
    return files;
}

// Groups by type number, option name, interface type and what changed. The bus number is not part
// of the key, so the same change on two buses of one type shares a group. Inside a group, each
// distinct from/to pair is a way.
std::vector<ChangeGroup> GroupChanges(const std::vector<ComparedMachine>& machines) {
    std::vector<ChangeGroup> groups;
    // Adds a file once however many changes it shows, since the list's size serves as the machine
    // count.
    const auto add = [](std::vector<std::string>& files, const std::string& file) {
        if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
    };
    for (const ComparedMachine& m : machines) {
        if (!m.refused.empty()) continue;
        for (const ComparedDifference& d : m.differences) {
            // Empty exactly when the type number is 0; ChangeGroupLine relies on this when it
            // dereferences interfaceType.
            const std::optional<uint32_t> family = d.typeNumber == 0 ? std::nullopt : std::optional<uint32_t>(d.bus.interfaceType);
            const size_t places = d.place.empty() ? 0 : 1;
            for (const ComparedChange& c : ChangesOf(d)) {
                auto g = std::find_if(groups.begin(), groups.end(), [&](const ChangeGroup& x) {
                    return x.typeNumber == d.typeNumber && x.optionName == d.optionName && x.interfaceType == family && x.what == c.what;
                });
                if (g == groups.end()) {
                    groups.push_back({d.typeNumber, d.optionName, family, c.what, {}, {}, 0});
                    // The push may have moved the vector's storage, so the iterator is taken
                    // afresh.
                    g = groups.end() - 1;
                }
                auto way = std::find_if(g->ways.begin(), g->ways.end(), [&](const ChangeGroup::Way& w) { return w.from == c.from && w.to == c.to; });
                if (way == g->ways.end()) {
                    g->ways.push_back({c.from, c.to, {}, 0});
                    way = g->ways.end() - 1;
                }
                // One machine with the same change at two places adds 1 machine and 2 places. A
                // machine that went two ways is listed under both, but once in the group.
                add(way->machines, m.file);
                way->places += places;
                add(g->machines, m.file);
                g->places += places;
            }
        }
    }
    // The change most machines show first; among equals, the one met first.
    const auto byMachines = [](const auto& a, const auto& b) { return a.machines.size() > b.machines.size(); };
    for (ChangeGroup& g : groups) std::stable_sort(g.ways.begin(), g.ways.end(), byMachines);
    std::stable_sort(groups.begin(), groups.end(), byMachines);
    return groups;
}

std::string ChangeGroupLine(const ChangeGroup& g) {
    const auto on = [](const std::vector<std::string>& machines, size_t places) {
        return "on " + Plural(machines.size(), "machine", "machines") + (places > 0 ? ", " + Plural(places, "place", "places") : "");
    };
    const auto went = [](const ChangeGroup::Way& w) { return "from " + w.from + " to " + w.to; };
    std::string line = g.typeNumber == 0 ? "the whole run" : std::to_string(g.typeNumber) + " " + g.optionName + " on " + InterfaceTypeName(*g.interfaceType);
    line += ": " + g.what;
    // With a single way, the group's totals are that way's own, so they are given once.
    if (g.ways.size() == 1) return line + " went " + went(g.ways[0]) + " " + on(g.machines, g.places);
    line += " went " + std::to_string(g.ways.size()) + " ways " + on(g.machines, g.places) + ":";
    // A line stays a line: the ways most machines went, and how many more (the JSON has every one).
    constexpr size_t WAYS_NAMED = 5;
    // The ways come sorted by GroupChanges, so the first five are the commonest; with 7 ways, the
    // line ends by counting 2 others.
    for (size_t k = 0; k < g.ways.size() && k < WAYS_NAMED; ++k)
        line += (k == 0 ? " " : "; ") + went(g.ways[k]) + " " + on(g.ways[k].machines, g.ways[k].places);
    if (g.ways.size() > WAYS_NAMED) line += "; and " + Plural(g.ways.size() - WAYS_NAMED, "other way", "other ways");
    return line;
}
