// ncdetect.exe: plays the network setup against the real OrvNcDet.dll, loaded with LoadLibrary so that the
// loader calls its entry point. Without --machine it runs on the machine it finds (NT, or Wine's registry);
// with --machine (only under Wine, in a prefix made for ncdetect: win32_machine_registry.h) the profile's
// registry is written into the prefix's registry first, and its boards into the stand-in netdtect.dll that
// OrvNcDet.dll loaded.
#include <windows.h>

#include <io.h>
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <memory>

#include "machine/files.h"
#include "machine/standin_hardware_writer.h"
#include "machine/win32_registry_writer.h"
#include "ncdetect/cli.h"
#include "ncdetect/certify.h"
#include "ncdetect/compare.h"
#include "ncdetect/contract_program_win32.h"
#include "ncdetect/tool_facts.h"
#include "ncdetect/load_library_win32.h"
#include "ncdetect/win32_import_hooks.h"
#include "ncdetect/win32_machine_registry.h"
#include "text/numbers.h"
#include "text/utf8.h"

namespace {

class Win32RegistryReader : public RegistryReader {
public:
    std::vector<std::string> Subkeys(const std::string& key) override {
        std::vector<std::string> names;
        HKEY opened;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return names;
        for (DWORD i = 0;; ++i) {
            char name[MAX_PATH];
            DWORD size = sizeof name;
            if (RegEnumKeyExA(opened, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            names.push_back(name);
        }
        RegCloseKey(opened);
        return names;
    }

    bool Value(const std::string& key, const std::string& name, std::vector<uint8_t>* data) override {
        HKEY opened;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
        DWORD size = 0;
        LONG result = RegQueryValueExA(opened, name.c_str(), nullptr, nullptr, nullptr, &size);
        if (result == ERROR_SUCCESS) {
            data->resize(size);
            result = RegQueryValueExA(opened, name.c_str(), nullptr, nullptr, data->data(), &size);
            data->resize(size);
        }
        RegCloseKey(opened);
        return result == ERROR_SUCCESS;
    }
};

// "2.04.02" from the version resource's 2,4,2,0.
std::string VersionNumber(DWORD high, DWORD low) {
    char text[32];
    wsprintfA(text, "%u.%02u.%02u", HIWORD(high), LOWORD(high), HIWORD(low));
    return text;
}

// The SHA-256 of a file in hexadecimal, from the system's cryptographic provider, or "" where it has none
// with SHA-256 (NT 4.0's has not). Looked up at run time, so that ncdetect.exe still starts without it.
std::string Sha256OfFile(const std::string& path) {
    using AcquireEntry = BOOL(WINAPI*)(ULONG_PTR*, LPCSTR, LPCSTR, DWORD, DWORD);
    using CreateHashEntry = BOOL(WINAPI*)(ULONG_PTR, unsigned, ULONG_PTR, DWORD, ULONG_PTR*);
    using HashDataEntry = BOOL(WINAPI*)(ULONG_PTR, const BYTE*, DWORD, DWORD);
    using GetHashParamEntry = BOOL(WINAPI*)(ULONG_PTR, DWORD, BYTE*, DWORD*, DWORD);
    using DestroyHashEntry = BOOL(WINAPI*)(ULONG_PTR);
    using ReleaseEntry = BOOL(WINAPI*)(ULONG_PTR, DWORD);
    constexpr DWORD RSA_AES_PROVIDER = 24;        // PROV_RSA_AES
    constexpr DWORD NO_KEYS = 0xF0000000;         // CRYPT_VERIFYCONTEXT
    constexpr unsigned SHA_256 = 0x800C;          // CALG_SHA_256
    constexpr DWORD HASH_VALUE = 2;               // HP_HASHVAL
    HMODULE advapi = GetModuleHandleA("advapi32.dll");
    if (advapi == nullptr) return "";
    const auto find = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(advapi, name)); };
    const auto acquire = reinterpret_cast<AcquireEntry>(find("CryptAcquireContextA"));
    const auto createHash = reinterpret_cast<CreateHashEntry>(find("CryptCreateHash"));
    const auto hashData = reinterpret_cast<HashDataEntry>(find("CryptHashData"));
    const auto getHashParam = reinterpret_cast<GetHashParamEntry>(find("CryptGetHashParam"));
    const auto destroyHash = reinterpret_cast<DestroyHashEntry>(find("CryptDestroyHash"));
    const auto release = reinterpret_cast<ReleaseEntry>(find("CryptReleaseContext"));
    if (!acquire || !createHash || !hashData || !getHashParam || !destroyHash || !release) return "";
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) return "";
    ULONG_PTR provider = 0, hash = 0;
    std::string hex;
    if (acquire(&provider, nullptr, nullptr, RSA_AES_PROVIDER, NO_KEYS)) {
        if (createHash(provider, SHA_256, 0, 0, &hash)) {
            BYTE block[4096];
            bool good = true;
            for (size_t got; good && (got = fread(block, 1, sizeof block, file)) > 0;)
                good = hashData(hash, block, static_cast<DWORD>(got), 0) != FALSE;
            BYTE digest[32];
            DWORD size = sizeof digest;
            if (good && !ferror(file) && getHashParam(hash, HASH_VALUE, digest, &size, 0) && size == sizeof digest)
                hex = HexOfBytes(digest, sizeof digest);
            destroyHash(hash);
        }
        release(provider, 0);
    }
    fclose(file);
    return hex;
}

class WindowsPlatform : public ToolPlatform {
public:
    // `prefixNamed`: the person named the prefix for ncdetect (WRITE_THIS_PREFIX_OPTION).
    explicit WindowsPlatform(bool named) : prefixNamed(named) {}
    ~WindowsPlatform() override {
        Finish();  // on every way out of the run
        if (dll != nullptr) FreeLibrary(dll);
        if (standIn != nullptr) FreeLibrary(standIn);
    }

    std::string ThisMachine() const override { return "(this machine)"; }
    bool LoadsLibrary() const override { return true; }

    std::string Load(const std::string& dllPath) override {
        standIn = LoadArchiveStandIn(RunningUnderWine());
        dll = LoadLibraryA(dllPath.c_str());
        const DWORD error = GetLastError();
        if (dll != nullptr && ResolveExports(dll, exports)) return "";
        const std::string code = " (error " + std::to_string(dll != nullptr ? ERROR_PROC_NOT_FOUND : error) + ")";
        if (dll != nullptr) return dllPath + " lacks some of the eleven exports of the detection library" + code;
        char found[MAX_PATH];
        if (SearchPathA(nullptr, dllPath.c_str(), nullptr, sizeof found, found, nullptr) == 0)
            return "cannot load " + dllPath + ": there is no such file beside ncdetect.exe, in the current folder or on "
                   "the system's path (--dll FILE names another)" + code;
        if (const std::string missing = MissingImportOf(found); !missing.empty()) {
            const std::string needs = "cannot load " + dllPath + ": it needs " + missing + ", which this system does not have";
            if (RunningUnderWine())
                return needs + "; under Wine, the release archive's stand-in is wine\\netdtect.dll beside ncdetect.exe, "
                               "which ncdetect.exe loads from there (or put netdtect.dll beside ncdetect.exe)" + code;
            return needs + ": netdtect.dll comes with the NT network setup, in the system folder; the stand-in of the "
                           "release archive's wine folder is for Wine alone, never for a real machine" + code;
        }
        return "cannot load " + dllPath + code;
    }

    const NCDETECT_EXPORTS& Exports() const override { return exports; }

    LibraryVersion Version() override {
        HRSRC found = FindResourceA(dll, MAKEINTRESOURCEA(VS_VERSION_INFO), MAKEINTRESOURCEA(16));
        HGLOBAL loaded = found ? LoadResource(dll, found) : nullptr;
        const BYTE* data = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
        const DWORD size = found ? SizeofResource(dll, found) : 0;
        for (DWORD at = 0; data != nullptr && at + sizeof(VS_FIXEDFILEINFO) <= size; at += 4) {
            const auto* info = reinterpret_cast<const VS_FIXEDFILEINFO*>(data + at);
            if (info->dwSignature == 0xFEEF04BD)
                return {VersionNumber(info->dwFileVersionMS, info->dwFileVersionLS),
                        VersionNumber(info->dwProductVersionMS, info->dwProductVersionLS)};
        }
        return {"?", "?"};
    }

    std::string CanWriteMachine() override { return machine_registry::CanWrite(prefixNamed); }

    RegFileProblem WriteMachine(const MachineProfile* profile) override {
        if (!guard.Take()) return machine_registry::ANOTHER_RUN;
        // A run stopped while the registry held its machine left a record of what it had saved: that is put
        // back before anything reads the registry, with or without a profile.
        if (const std::string wrong = machine_registry::ApplyLeftRecord(std::cerr); !wrong.empty()) return wrong;
        if (profile == nullptr) return "";
        hardware = std::make_unique<StandInHardwareWriter>();
        if (!hardware->Ready()) return "--machine needs the stand-in netdtect.dll beside the library: " + hardware->Problem();
        if (RegFileProblem refused = SetUpMachineHardware(*profile, *hardware); !refused.Empty()) return refused;
        // The hooks catch every call at the library's imports: the stand-in keeps no log of its own.
        hardware->SetLogging(false);
        held = std::make_unique<machine_registry::HeldMachine>();
        if (const std::string wrong = held->Write(*profile); !wrong.empty()) return wrong;
        if (hardware->failures != 0) return "the machine could not be written in full (FIXTURE lines say where)";
        // A recording is the hardware back-end in place of netdtect.dll: the hooks at the library's imports
        // reach it. What they cannot catch is told again by StartCatchingCalls, which a replay always calls.
        if (RecordedAnswers* answers = ReplayOf(profile)) {
            hooks.Install(dll);
            import_hooks::UseHardware(answers);
        }
        return "";
    }

    RegistryReader& Registry() override { return reader; }

    RecordingHeader HeaderOfARecordingHere() override {
        RecordingHeader header;
        if (RunningUnderWine()) {
            header.on = "Wine";
        } else {
            const DWORD version = GetVersion();
            header.on = "Windows NT " + std::to_string(LOBYTE(LOWORD(version))) + "." + std::to_string(HIBYTE(LOWORD(version)));
        }
        char path[MAX_PATH];
        const DWORD length = GetModuleFileNameA(dll, path, sizeof path);
        if (length > 0 && length < sizeof path) {
            header.library = FileNameOf(path);  // the folders it was loaded from stay on this machine
            header.librarySha256 = Sha256OfFile(path);
        }
        SYSTEMTIME now;
        GetSystemTime(&now);
        char made[40];
        wsprintfA(made, "%04u-%02u-%02u %02u:%02u:%02u UTC", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                  now.wSecond);
        header.made = made;
        return header;
    }

    CallRecorder* StartCatchingCalls(std::string* why) override {
        *why = hooks.Install(dll);
        return &hooks;
    }

    // Puts back every key and value the machine's writing changed, as they were, and drops the record.
    void Finish() override {
        import_hooks::UseHardware(nullptr);
        if (held) held->GiveBack(&std::cerr);
        held.reset();
        EndReplay();
    }

private:
    bool prefixNamed;
    machine_registry::RegistryGuard guard;  // held from the first look at the registry to the end of the run
    std::unique_ptr<machine_registry::HeldMachine> held;  // the profile's machine, while the registry holds it
    HMODULE standIn = nullptr;  // the release archive's wine\netdtect.dll, when loaded from there
    HMODULE dll = nullptr;
    NCDETECT_EXPORTS exports{};
    std::unique_ptr<StandInHardwareWriter> hardware;
    Win32RegistryReader reader;
    ImportHooks hooks;
};

std::atomic<bool> ctrlC{false};

BOOL WINAPI NoteCtrlC(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    ctrlC = true;
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Every run gives the registry back what a stopped run left in it first, whatever it is asked.
    machine_registry::ApplyLeftRecordFirst(std::cerr);
    const bool prefixNamed = std::find(args.begin(), args.end(), WRITE_THIS_PREFIX_OPTION) != args.end();
    if (AsksToCompare(args) || AsksToCertify(args)) {
        try {
            // Ctrl-C stops a comparison between machines, never within one, so that every machine written into the
            // registry is given back: the handler only notes it.
            SetConsoleCtrlHandler(NoteCtrlC, TRUE);
            CompareWatch watch;
            watch.progress = _isatty(_fileno(stderr)) != 0;
            watch.stop = &ctrlC;
            ReadableLines readable(std::cout);  // the machines' names as every report shows them
            std::ostream out(&readable);
            const auto platform = [&] { return std::make_unique<WindowsPlatform>(prefixNamed); };
            if (AsksToCompare(args)) return RunCompare(args, platform, out, std::cerr, watch);
            // The release archive's corpus, the shipped library and the contract program, all beside ncdetect.exe.
            CertifyPlace place;
            place.shippedLibrary = ProgramFolder() + "OrvNcDet.dll";
            if (IsDirectory(ProgramFolder() + "corpus")) place.corpus = ProgramFolder() + "corpus";
            place.contractProgram = contract_program::Find();
            place.runContract = [&](const std::string& library) { return contract_program::Run(place.contractProgram, library); };
            return RunCertify(args, platform, place, out, std::cerr, watch);
        } catch (const std::exception& e) {
            std::cerr << "ncdetect: ncdetect itself failed: " << WhatFailed(e) << "\n";
            return EXIT_INTERNAL;
        }
    }
    WindowsPlatform platform(prefixNamed);
    try {
        return RunNcdetect(args, platform, std::cout, std::cerr);
    } catch (const std::exception& e) {
        // RunNcdetect ends an internal error itself; what escapes it still gives the registry back.
        std::cerr << "ncdetect: ncdetect itself failed: " << WhatFailed(e) << "\n";
        platform.Finish();
        return EXIT_INTERNAL;
    }
}
