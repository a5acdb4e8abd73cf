// Registry exports in the syntax of the Windows registry editor ("REGEDIT4", or "Windows Registry Editor
// Version 5.00"), so that a real machine's export can be dropped into a machine profile.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/machine/registry_writer.h"

struct RegOperation {
    enum Kind { CREATE_KEY, DELETE_KEY, SET_VALUE, DELETE_VALUE };
    Kind kind;
    std::string key;   // below HKEY_LOCAL_MACHINE, without the root's name
    std::string name;  // the value's name; empty for the key's default value
    uint32_t type = 0;
    Bytes data;
    int line = 0;  // where the operation stands in its file
};

struct RegFileProblem {
    std::string file;
    int line = 0;
    std::string what;

    std::string Describe() const { return file + ":" + std::to_string(line) + ": " + what; }
};

// Parses an export. `firstLine` is the line of the file on which `text` starts (a profile may hold the
// export inline). On a problem nothing is returned but the problem: the first one found.
bool ParseRegFile(const std::string& text, const std::string& file, int firstLine, std::vector<RegOperation>* operations,
                  RegFileProblem* problem);

void ApplyRegOperations(const std::vector<RegOperation>& operations, RegistryWriter& registry);
