// The comparison of two libraries over many machines, for the commands that compare (--compare) and judge
// (--certify): what each machine's two runs gave, where they differ and what changed, the counts and the groups
// of changes, and the comparison made. Apart from compare.h, which ncdetect.exe's entry includes beside the
// system's headers. Its JSON and its page are in comparison_page.h.
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "explain/explain.h"
#include "ncdetect/compare.h"
#include "ncdetect/tool_facts.h"
#include "setup/detection.h"
#include "text/json.h"

// One library's detection of one machine, and its explanation.
struct ComparedRun {
    Detection detection;
    Explanation explanation;
    int status = 0;       // the exit status this run alone would give
    std::string version;  // the library's file version, "2.04.02", as --version reads it
    std::string forDriver;
};

// One thing a difference changed, from A's to B's: a value of the configuration ("INTERRUPTNUMBER", "0xb",
// "0xc"), the answer at a place ("the answer", "found 1200 MSORVMPATE", "nothing found"), the verification, what
// the place read, a search's answers, the run's end.
struct ComparedChange {
    std::string what, from, to;
    bool operator==(const ComparedChange&) const = default;
};

// Where the two libraries answer differently: a place of a search, or a search, or the whole run.
struct ComparedDifference {
    int32_t typeNumber = 0;  // 0: the whole run
    std::string optionName;
    BUS_ID bus{};
    std::string place;  // "0x1a20", "slot 3"; "" for the search or the run as a whole
    std::string answered[2];
    std::string explained[2];
    Json findings[2];  // each library's finding at the place as data: null for a search or the run, or a place not examined
    std::vector<ComparedChange> changes;  // what changed there, at least one
};
// What changed at a difference; one that does not say is a change of its answer.
std::vector<ComparedChange> ChangesOf(const ComparedDifference& difference);

struct ComparedMachine {
    std::string file;
    std::string refused;  // why the machine could not be compared (a profile error); "" when it was
    ComparedRun runs[2];
    std::vector<ComparedDifference> differences;
    bool Same() const { return refused.empty() && differences.empty(); }
};

// A library compared: its file as given, and its versions as --version reads them.
struct ComparedLibrary {
    std::string file;
    std::string version = "?", forDriver = "?";
    std::string versionText;  // "OrvNcDet 2.04.02 (for OrvRIdur 2.04.30), library id 0x10920301, interface 0x0"
    std::string sha256;       // where the platform can work it out; "" where not
};

// The counts of a comparison.
struct ComparisonCounts {
    size_t machines = 0, same = 0, different = 0, refused = 0;
};
ComparisonCounts CountComparison(const std::vector<ComparedMachine>& machines);

// How a comparison ended: the machines it was given, and whether Ctrl-C stopped it before the last.
struct ComparisonEnd {
    size_t given = 0;
    bool stopped = false;
};
// "stopped by Ctrl-C after 37 of 108 machines"; "" when it was not stopped.
std::string StoppedText(const ComparisonEnd& end, size_t compared);

// The differences of every machine grouped by what changed: one search type on one bus family, one thing that
// changed there, each way it went (from what to what) with the machines and places it went so. One change in a
// build is one group, however many machines show it.
struct ChangeGroup {
    int32_t typeNumber = 0;  // 0: the whole run
    std::string optionName;
    std::optional<uint32_t> interfaceType;  // the bus family; none for the whole run
    std::string what;
    struct Way {
        std::string from, to;
        std::vector<std::string> machines;  // the files, in the order compared
        size_t places = 0;
    };
    std::vector<Way> ways;  // the way most machines went first
    std::vector<std::string> machines;
    size_t places = 0;
};
std::vector<ChangeGroup> GroupChanges(const std::vector<ComparedMachine>& machines);
// "1700 MSORVMPPNP on Isa: INTERRUPTNUMBER went from 0xb to 0xc on 1 machine, 1 place".
std::string ChangeGroupLine(const ChangeGroup& group);
// The machines that differ, in the order compared.
std::vector<std::string> DifferingMachines(const std::vector<ComparedMachine>& machines);

// "1700 MSORVMPPNP on Isa 0 at 0x0a60", "... , the search", "the whole run".
std::string DifferenceWhere(const ComparedDifference& difference);

// "2 adapters found, exit status 0".
std::string RunSummary(const ComparedRun& run);

// The first call where a replay left its recording, in the report's words; "" when it did not.
std::string LeftRecordingText(const ComparedRun& run);

// The machines a list of files stands for, each directory for its .toml files in name order: "" or, for a
// directory without any, what is wrong.
std::string MachinesOfFiles(const std::vector<std::string>& files, std::vector<std::string>* machines);

// Two libraries compared on every machine, each run on a platform of its own from `makePlatform`; a machine
// that cannot be compared is named on `err` and listed as refused. `watch` as for RunCompare; `name` starts
// the progress line ("ncdetect --compare").
struct MachinesCompared {
    ComparedLibrary libraries[2];
    std::vector<ComparedMachine> machines;
    ComparisonEnd end;

    // How the comparison ends: stopped, a machine refused, a machine that differs, or alike.
    int Status() const {
        const ComparisonCounts counts = CountComparison(machines);
        return end.stopped ? EXIT_STOPPED : counts.refused > 0 ? EXIT_USAGE : counts.different > 0 ? EXIT_DIFFERENT : EXIT_SAME;
    }
};
MachinesCompared CompareMachines(const std::string libraries[2], const std::vector<std::string>& machines,
                                 const std::function<std::unique_ptr<ToolPlatform>()>& makePlatform, std::ostream& err,
                                 const CompareWatch& watch, const std::string& name);

// The comparison's text: both libraries, a line per machine with its differences, what changed, the counts.
void PrintComparisonText(std::ostream& out, const MachinesCompared& compared);
