// ncdetect.exe and the registry it runs on, while a run holds a profile's machine there. Where it may write one
// (under Wine, in a prefix made for ncdetect or one a person names for it), one run at a time, what it saves
// and writes down before its first change, and how it gives the registry back: at the end of the run, or, when
// a run was stopped, at the start of the next one, which keeps what a person changed since.
#pragma once

#include <windows.h>

#include <ctype.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "machine/profile.h"
#include "machine/win32_registry_writer.h"
#include "ncdetect/win32_restore_record.h"

// The option that lets --machine and --compare write the registry of a Wine prefix not made for ncdetect.
inline const std::string WRITE_THIS_PREFIX_OPTION = "--write-registry-of-this-prefix";

namespace machine_registry {

// The Windows folder of the system (under Wine, of the prefix) whose registry it is.
inline std::string WindowsFolder() {
    char folder[MAX_PATH];
    const UINT length = GetWindowsDirectoryA(folder, sizeof folder);
    return std::string(folder, length < sizeof folder ? length : 0);
}

// Where a run keeps the record of what it saved while the registry holds its machine.
inline std::string RecordPath() { return WindowsFolder() + "\\ncdetect-registry-restore.txt"; }

// The file ncdetect-wine puts into a prefix it made, once the prefix is ready: ncdetect.exe writes machines
// into that prefix's registry.
inline std::string PrefixMarkerPath() { return WindowsFolder() + "\\ncdetect-prefix.txt"; }

// A volatile key that lives while the session a run wrote its machine in lives (a Wine server, an NT boot):
// the run's restore record names it with a token, so that the next run can tell whether the volatile keys
// the run wrote are still there or went with their session.
inline const wchar_t SESSION_KEY[] = L"Hardware\\ncdetect: a run has written its machine in this session";
inline const wchar_t SESSION_VALUE[] = L"Run";

inline std::wstring WideOf(const std::string& text) { return std::wstring(text.begin(), text.end()); }

inline bool MarksSession(const std::string& token) {
    HKEY key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, SESSION_KEY, 0, nullptr, REG_OPTION_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const std::wstring wide = WideOf(token);
    const LONG r = RegSetValueExW(key, SESSION_VALUE, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                                  static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

inline bool SessionMarked(const std::string& token) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SESSION_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    wchar_t text[128] = L"";
    DWORD size = sizeof text - sizeof(wchar_t), type = 0;
    const LONG r = RegQueryValueExW(key, SESSION_VALUE, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS && type == REG_SZ && WideOf(token) == text;
}

inline void UnmarkSession() { RegDeleteKeyW(HKEY_LOCAL_MACHINE, SESSION_KEY); }

// A token no other run has: the time to the millisecond and the thread.
inline std::string NewSessionToken() {
    SYSTEMTIME now;
    GetSystemTime(&now);
    char text[64];
    wsprintfA(text, "%04u-%02u-%02u %02u:%02u:%02u.%03u thread %lu", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
              now.wSecond, now.wMilliseconds, GetCurrentThreadId());
    return text;
}

// "" when --machine (or --compare) may write a profile's machine into this registry, else the refusal, which
// names the safe way. Under Wine: a prefix ncdetect-wine made (its marker file is there), or any prefix when
// the person names it with WRITE_THIS_PREFIX_OPTION. On Windows NT never: the registry is that of the machine
// in use, whose setup reads its network cards there, and a profile's boards need the stand-in netdtect.dll,
// which is for Wine alone.
inline std::string CanWrite(bool prefixNamed) {
    if (!RunningUnderWine())
        return "--machine rewrites the registry's hardware description; it runs only under Wine, in a prefix made for ncdetect "
               "(sh ncdetect-wine makes one), never on the machine itself";
    if (prefixNamed || GetFileAttributesA(PrefixMarkerPath().c_str()) != INVALID_FILE_ATTRIBUTES) return "";
    const char* named = getenv("WINEPREFIX");
    const std::string prefix = named != nullptr && *named != '\0' ? std::string("the Wine prefix ") + named
                                                                  : std::string("this Wine prefix (~/.wine, as WINEPREFIX is not set)");
    // Run by ncdetect-wine, the prefix is the one the script was given or found: the way out is another one.
    const char* wrapped = getenv("NCDETECT_WINE_WRAPPER");
    if (wrapped != nullptr && *wrapped != '\0')
        return "--machine writes the profile's registry into the registry of the prefix it runs in, and " + prefix +
               " was not made for ncdetect: set NCDETECT_WINEPREFIX to a folder not there yet, in which ncdetect-wine makes "
               "a prefix of its own, or, for a prefix you keep for ncdetect on purpose, add " + WRITE_THIS_PREFIX_OPTION;
    return "--machine writes the profile's registry into the registry of the prefix it runs in, and " + prefix +
           " was not made for ncdetect: run it through ncdetect-wine (sh ncdetect-wine --machine ...), which makes a prefix "
           "of its own (NCDETECT_WINEPREFIX may name another, in a folder not there yet), or, for a prefix you keep for "
           "ncdetect on purpose, add " + WRITE_THIS_PREFIX_OPTION;
}

// One run at a time on one registry: a run's record is another's to apply only once the run is gone. The
// system gives a stopped run's mutex to the next waiter, abandoned.
class RegistryGuard {
public:
    RegistryGuard() = default;
    RegistryGuard(const RegistryGuard&) = delete;
    RegistryGuard& operator=(const RegistryGuard&) = delete;
    ~RegistryGuard() {
        if (mutex != nullptr) {
            ReleaseMutex(mutex);
            CloseHandle(mutex);
        }
    }

    // Whether this run holds the registry (from now to the guard's end); false while another run holds it.
    bool Take() {
        if (mutex != nullptr) return true;
        mutex = CreateMutexA(nullptr, FALSE, "OrvNcDet ncdetect registry");
        const DWORD waited = mutex != nullptr ? WaitForSingleObject(mutex, 0) : WAIT_FAILED;
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return true;
        if (mutex != nullptr) CloseHandle(mutex);
        mutex = nullptr;
        return false;
    }

private:
    HANDLE mutex = nullptr;
};

inline const char* const ANOTHER_RUN =
    "another ncdetect runs on this machine's registry (with --machine it holds a machine there): wait for it to end, then "
    "run again";

inline void SayKept(const std::vector<std::string>& kept, std::ostream& err) {
    for (const std::string& line : kept) err << "ncdetect: kept " << line << "\n";
}

inline void SayGiven(const std::vector<std::string>& given, std::ostream& err) {
    for (const std::string& line : given) err << "ncdetect: " << line << "\n";
}

// Applies the record a stopped run left, and says so on `err`: "" or why it could not. The caller holds the
// registry.
inline std::string ApplyLeftRecord(std::ostream& err) {
    const std::string path = RecordPath();
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return "";
    RegistryBackup earlier;
    if (const std::string wrong = earlier.ReadRecord(path); !wrong.empty())
        return path + ": " + wrong + "; an earlier run of ncdetect left it to put the registry back: read it, put back by hand "
               "what it names, and delete it";
    const bool sameSession = SessionMarked(earlier.Session());
    const RegistryBackup::GivenBack given = earlier.GiveBack(sameSession, {"the stopped run", "after the stopped run"});
    if (given.failures != 0)
        return path + ": " + std::to_string(given.failures) + " keys or values an earlier run saved could not be put back";
    UnmarkSession();
    DeleteFileA(path.c_str());
    err << "ncdetect: an earlier run was stopped before it gave the registry back what its machine replaced; put back what it "
           "had saved (" << path << ")";
    if (!sameSession)
        err << ", but for the volatile keys (those below HKLM\\Hardware, and those Wine makes for a session alone), which "
               "went with the session it wrote them in";
    if (!given.kept.empty()) err << ", except where a person changed the registry since:";
    err << "\n";
    SayGiven(given.given, err);
    SayKept(given.kept, err);
    return "";
}

// At the start of every run of ncdetect.exe, whatever it is asked: the record a stopped run left is applied
// first, unless another run holds the registry (the record is then that run's). A record that cannot be
// applied is named with what to do; the runs that read or write the registry refuse until it is.
inline void ApplyLeftRecordFirst(std::ostream& err) {
    if (GetFileAttributesA(RecordPath().c_str()) == INVALID_FILE_ATTRIBUTES) return;
    RegistryGuard guard;
    if (!guard.Take()) return;
    if (const std::string wrong = ApplyLeftRecord(err); !wrong.empty())
        err << "ncdetect: " << wrong << " (until it is, ncdetect writes no machine and reads no registry)\n";
}

// The service keys a profile's registry writes: "System\\CurrentControlSet\\Services\\OrvRIdur1".
inline std::vector<std::string> ServicesWritten(const MachineProfile& profile) {
    const std::string services = "system\\currentcontrolset\\services\\";
    std::vector<std::string> written;
    for (const RegOperation& op : profile.registry) {
        std::string lower = op.key;
        for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        if (lower.rfind(services, 0) != 0) continue;
        const size_t end = op.key.find('\\', services.size());
        const std::string key = op.key.substr(0, end);
        if (key.size() > services.size() && std::find(written.begin(), written.end(), key) == written.end()) written.push_back(key);
    }
    return written;
}

// A profile's machine in the registry, from its writing to its giving back.
class HeldMachine {
public:
    HeldMachine() = default;
    HeldMachine(const HeldMachine&) = delete;
    HeldMachine& operator=(const HeldMachine&) = delete;
    ~HeldMachine() { GiveBack(nullptr); }

    // Saves what writing the profile changes, writes the restore record (what was there and what the run
    // writes), then writes the profile's registry: "" or what went wrong (the caller gives back then).
    std::string Write(const MachineProfile& profile) {
        // The services a profile writes are its own: none of the registry's values may stay behind in them.
        const std::vector<std::string> services = ServicesWritten(profile);
        const auto write = [&](RegistryWriter& into) {
            for (const std::string& service : services) into.DeleteTree(service);
            ApplyMachineProfile(profile, into);
        };
        backup = std::make_unique<RegistryBackup>();
        for (const std::string& service : services) backup->SaveTree(service);
        for (const RegistryChange& change : RegistryChangesOf(profile)) {
            switch (change.kind) {
            case RegistryChange::TREE:
                backup->SaveTree(change.key);
                break;
            case RegistryChange::VALUE:
                backup->SaveValue(change.key, change.name);
                break;
            case RegistryChange::KEY:
                backup->SaveKey(change.key);
                break;
            }
        }
        backup->TakeBefore(NewSessionToken());
        backup->Foresee(write);
        if (const std::string why = backup->WriteRecord(RecordPath()); !why.empty()) {
            backup.reset();
            return "--machine saves what it changes in the registry before it changes it, and " + why;
        }
        if (!MarksSession(backup->Session())) {
            DeleteFileA(RecordPath().c_str());
            backup.reset();
            return "--machine cannot make the volatile key below HKLM\\Hardware that tells the session its restore record "
                   "belongs to";
        }
        registry = std::make_unique<Win32RegistryWriter>(false);
        write(*registry);
        // The record holds what the run wrote as the registry keeps it.
        if (backup->TakeWritten())
            if (const std::string why = backup->WriteRecord(RecordPath()); !why.empty())
                return "--machine notes what it wrote in the registry, and " + why;
        if (registry->failures != 0) return "the machine could not be written in full (FIXTURE lines say where)";
        return "";
    }

    // Gives back every key and value the writing changed, as they were, and keeps (naming it on `err`) what a
    // person changed meanwhile; drops the record.
    void GiveBack(std::ostream* err) {
        registry.reset();
        if (!backup) return;
        const RegistryBackup::GivenBack given = backup->GiveBack(true, {"this run", "while ncdetect ran"});
        if (err != nullptr) SayKept(given.kept, *err);
        if (given.failures != 0) {
            if (err != nullptr)
                *err << "ncdetect: " << given.failures << " keys or values of the registry could not be put back; the record of "
                     << "what they were stays in " << RecordPath() << ", and the next run tries again\n";
        } else {
            UnmarkSession();
            DeleteFileA(RecordPath().c_str());
        }
        backup.reset();
    }

private:
    std::unique_ptr<RegistryBackup> backup;
    std::unique_ptr<Win32RegistryWriter> registry;
};

}  // namespace machine_registry
