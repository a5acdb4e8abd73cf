// The comparison of two libraries over many machines as data, for the commands that compare (--compare) and
// judge (--certify). Apart from compare.h, which ncdetect.exe's entry includes beside the system's headers.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ncdetect/compare.h"
#include "setup/detection.h"
#include "report/comparison_page.h"

// The exit statuses of a comparison of two builds, --compare's and --certify's alike; a usage error is
// EXIT_USAGE, as for every run.
constexpr int EXIT_SAME = 0;       // every machine answered alike (--certify: and every case held)
constexpr int EXIT_DIFFERENT = 1;  // a machine answered otherwise (--certify: or a case failed)
constexpr int EXIT_STOPPED = 3;    // stopped by Ctrl-C between machines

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
