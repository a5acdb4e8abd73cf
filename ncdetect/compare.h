// ncdetect.exe --compare A.dll B.dll --machine FILE...: both libraries run the setup's detection on each
// machine (a profile or a recording; a directory stands for its .toml files), and every place where they
// answer differently is named with what each answered and how each explains it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ncdetect/cli.h"

// Whether the arguments ask for a comparison.
bool AsksToCompare(const std::vector<std::string>& args);

// The comparison's command line, with every option it knows and its help.
std::unique_ptr<CLI::App> CompareCommandLine();

// What a comparison of many machines is told while it runs: whether to show its progress on stderr (a
// terminal), and a flag Ctrl-C sets, read between machines: the machine being compared finishes (each of its
// runs gives its machine back when it is let go) and the comparison stops there.
struct CompareWatch {
    bool progress = false;
    const std::atomic<bool>* stop = nullptr;
};

// Runs the comparison; each library on each machine gets a platform of its own from `makePlatform`. Answers
// 0 when every machine gives the same, 1 when any differs, 2 for a usage error or a machine refused (the others
// are compared all the same), 3 when stopped by Ctrl-C.
int RunCompare(const std::vector<std::string>& args, const std::function<std::unique_ptr<ToolPlatform>()>& makePlatform,
               std::ostream& out, std::ostream& err, const CompareWatch& watch = {});

