// ncdetect.exe --compare A.dll B.dll --machine FILE...: both libraries run the setup's detection on each
// machine (a profile or a recording; a directory stands for its .toml files), and every place where they
// answer differently is named with what each answered and how each explains it.
#pragma once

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

// Runs the comparison; each library on each machine gets a platform of its own from `makePlatform`. Answers
// 0 when every machine gives the same, 1 when any differs, 2 for a usage or profile error.
int RunCompare(const std::vector<std::string>& args, const std::function<std::unique_ptr<ToolPlatform>()>& makePlatform,
               std::ostream& out, std::ostream& err);
