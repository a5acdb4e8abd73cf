// Plays another run of ncdetect.exe on the prefix's registry while it runs a program: it holds the guard that
// lets one run at a time write a machine there, or leaves it as a run killed while it held it leaves it
// (abandoned: its owner gone without giving it up, the mutex still there because another program has it
// open, as a waiting run has). A test tool, run only under Wine.
// usage: hold_guard held|abandoned PROGRAM [ARGS...]   (exits with PROGRAM's exit status, or 100 on its own failure)
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>

namespace {

// The guard's name, as ncdetect/win32_machine_registry.h gives it: a test that runs ncdetect.exe while the guard
// is held shows that the two agree.
constexpr char GUARD[] = "OrvNcDet ncdetect registry";

// Takes the guard and ends without giving it up: the system hands it to the next waiter abandoned.
DWORD WINAPI TakeAndEnd(LPVOID mutex) { return WaitForSingleObject(static_cast<HANDLE>(mutex), 0); }

// One argument of a command line as the C runtime reads it back: quoted, its quotes and the backslashes before
// them escaped.
std::string Quoted(const char* arg) {
    std::string out = "\"";
    size_t backslashes = 0;
    for (const char* c = arg; *c != '\0'; ++c) {
        if (*c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(*c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += *c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || (strcmp(argv[1], "held") != 0 && strcmp(argv[1], "abandoned") != 0)) {
        printf("usage: hold_guard held|abandoned PROGRAM [ARGS...]\n");
        return 100;
    }
    HANDLE mutex = CreateMutexA(nullptr, FALSE, GUARD);
    if (mutex == nullptr) {
        printf("hold_guard: cannot make the guard (error %lu)\n", GetLastError());
        return 100;
    }
    if (strcmp(argv[1], "held") == 0) {
        if (WaitForSingleObject(mutex, 0) != WAIT_OBJECT_0) {
            printf("hold_guard: another program holds the guard already\n");
            return 100;
        }
    } else {
        HANDLE thread = CreateThread(nullptr, 0, TakeAndEnd, mutex, 0, nullptr);
        DWORD taken = WAIT_FAILED;
        if (thread == nullptr || WaitForSingleObject(thread, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeThread(thread, &taken) ||
            taken != WAIT_OBJECT_0) {
            printf("hold_guard: the thread could not take the guard\n");
            return 100;
        }
        CloseHandle(thread);
    }
    std::string line;
    for (int i = 2; i < argc; ++i) line += (i > 2 ? " " : "") + Quoted(argv[i]);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The program writes where this one does.
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        printf("hold_guard: cannot run %s (error %lu)\n", argv[2], GetLastError());
        return 100;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 100;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(mutex);
    return static_cast<int>(status);
}
