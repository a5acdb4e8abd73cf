// ncdetect's command line, the same for the host program (the library linked in, the simulated machine) and
// ncdetect.exe (OrvNcDet.dll loaded, on Windows NT or under Wine). Each program supplies its platform; every
// detection or check it asks for is one run (ncdetect/run.h).
#pragma once

#include <exception>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ncdetect/tool_facts.h"
#include "ncdetect/tool_platform.h"

namespace CLI {
class App;
}

// The arguments (the program's name not among them) parsed with `app`: parsed, a call for help, or wrong and
// why.
enum class ParsedArguments { PARSED, HELP, WRONG };
ParsedArguments ParseArguments(CLI::App& app, const std::vector<std::string>& args, std::string* wrong);

// ncdetect's command line on `platform` (ncdetect.exe's has --dll), with every option it knows and its help;
// --compare's is CompareCommandLine's (ncdetect/compare.h).
std::unique_ptr<CLI::App> NcdetectCommandLine(ToolPlatform& platform);

// What an exception that ends ncdetect says, after "ncdetect itself failed: ": its own words, or for memory that
// ran out, that it did.
std::string WhatFailed(const std::exception& e);

// How ncdetect refuses a run or tells that it failed, whichever command was given: the message on `err`, made
// readable, and with --json the error object on `out` (its kind, message, status, and where in which file when
// a file is at fault). Answers the status.
int RefuseRun(std::ostream& out, std::ostream& err, bool json, const std::string& kind, const std::string& message,
              const std::string& file = "", int line = 0, int status = EXIT_USAGE);

// Runs ncdetect with its arguments (the program's name not among them); answers the exit status.
int RunNcdetect(const std::vector<std::string>& args, ToolPlatform& platform, std::ostream& out, std::ostream& err);
