// The contract program (conformance.exe) run by ncdetect.exe --certify as a process of its own: found beside
// ncdetect.exe (a build's folder) or in its wine folder (the release archive's, beside the stand-in
// netdtect.dll whose boards its hardware cases place), started with the library as its one argument, quoted as
// the C runtime reads a command line, and no shell between; what it prints is read whole.
#pragma once

#include <windows.h>

#include <string>

#include "ncdetect/certify.h"
#include "ncdetect/load_library_win32.h"

namespace contract_program {

// The program, or "" where neither folder holds it.
inline std::string Find() {
    for (const char* folder : {"", "wine\\"}) {
        const std::string path = ProgramFolder() + folder + "conformance.exe";
        if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return path;
    }
    return "";
}

// One argument as the C runtime splits a command line: in quotes, each quote and the backslashes before it
// escaped, so that any path reaches the program as it was given.
inline std::string Quoted(const std::string& argument) {
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

inline ContractOutput Run(const std::string& program, const std::string& library) {
    ContractOutput result;
    if (program.empty()) {
        result.problem = "conformance.exe is neither beside ncdetect.exe nor in its wine folder";
        return result;
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        result.problem = "cannot start " + program + ": no pipe (error " + std::to_string(GetLastError()) + ")";
        return result;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // The library as this program would load it: the contract program's own folder is another one.
    std::string path = library;
    char found[MAX_PATH];
    if (!library.starts_with("/")) {
        const DWORD length = SearchPathA(nullptr, library.c_str(), nullptr, sizeof found, found, nullptr);
        if (length > 0 && length < sizeof found) path = found;
    }
    std::string commandLine = Quoted(program) + " " + Quoted(path) + " --json";
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    const DWORD startError = GetLastError();
    CloseHandle(writeEnd);  // the child's copy is the one left: reading ends when it ends
    if (!started) {
        CloseHandle(readEnd);
        result.problem = "cannot start " + program + " (error " + std::to_string(startError) + ")";
        return result;
    }
    char block[4096];
    for (DWORD got = 0; ReadFile(readEnd, block, sizeof block, &got, nullptr) && got > 0;) result.output.append(block, got);
    CloseHandle(readEnd);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    result.status = static_cast<int>(status);
    return result;
}

}  // namespace contract_program
