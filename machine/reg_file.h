// Registry exports in the syntax of the Windows registry editor ("REGEDIT4", or "Windows Registry Editor
// Version 5.00"), so that a real machine's export can be dropped into a machine profile.
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/names.h"
#include "machine/registry_writer.h"

struct RegOperation {
    enum Kind { CREATE_KEY, DELETE_KEY, SET_VALUE, DELETE_VALUE };
    Kind kind;
    std::string key;   // below HKEY_LOCAL_MACHINE, without the root's name
    std::string name;  // the value's name; empty for the key's default value
    uint32_t type = 0;
    Bytes data;
    int line = 0;  // where the operation stands in its file
};

// A problem with a profile or a registry export, and where it stands; also what went wrong setting up a
// machine, which names no file. No problem when `what` is empty.
struct RegFileProblem {
    std::string file;
    int line = 0;
    std::string what;

    RegFileProblem() = default;
    RegFileProblem(std::string inFile, int atLine, std::string problem)
        : file(std::move(inFile)), line(atLine), what(std::move(problem)) {}
    // A problem that names no file ("" for none).
    RegFileProblem(std::string problem) : what(std::move(problem)) {}
    RegFileProblem(const char* problem) : what(problem) {}

    bool Empty() const { return what.empty(); }

    // file:line: what, or file: what for a problem with the whole file (line 0).
    std::string Describe() const {
        const std::string where = file + (line > 0 ? ":" + std::to_string(line) : "");
        return where.empty() ? what : where + ": " + what;
    }
};

// Parses an export: single-byte or UTF-8 text, or UTF-16 with its byte-order mark (what the registry
// editor saves by default), which is read as UTF-8. `firstLine` is the line of the file on which `text` starts (a profile may hold the
// export inline). On a problem nothing is returned but the problem: the first one found.
bool ParseRegFile(const std::string& text, const std::string& file, int firstLine, std::vector<RegOperation>* operations,
                  RegFileProblem* problem);

void ApplyRegOperations(const std::vector<RegOperation>& operations, RegistryWriter& registry);

// True when `key` is `ancestor` or lies below it.
bool RegistryKeyAtOrBelow(std::string_view key, std::string_view ancestor);

// Text from a file, quoted for a message: printable ASCII and well-formed UTF-8 as they are, every other
// byte as \xNN, cut after a few dozen characters, so that a binary file never lands raw on a terminal.
std::string QuotedForMessage(std::string_view text);

// The line on which the first byte that is no well-formed UTF-8 stands (lines count from `firstLine`), or
// 0 when all of `text` is UTF-8.
int FirstLineNotUtf8(std::string_view text, int firstLine, uint8_t* badByte);
