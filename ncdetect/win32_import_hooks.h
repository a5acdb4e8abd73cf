// Catches the platform calls OrvNcDet.dll makes, at its own imports: each entry of its import address table
// that names a registry read, a module look-up or a detection-library call is pointed at a function here
// that calls the platform's own and records the call with its answer. The library runs unchanged and logs
// nothing; the calls are seen as they cross into the platform, on NT with the platform's netdtect.dll as
// under Wine with the stand-in. The detection library's calls are answered by the hardware back-end
// (calls/hardware_calls.h) chosen when the machine was written: netdtect.dll itself unless another is used.
#pragma once

#include <windows.h>

#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "base/codes.h"
#include "calls/call_log.h"
#include "calls/hardware_calls.h"
#include "calls/platform_calls.h"
#include "ncdetect/win32_import_table.h"

namespace import_hooks {

using OpenKeyEntry = LONG(WINAPI*)(HKEY, LPCSTR, DWORD, REGSAM, PHKEY);
using EnumKeyEntry = LONG(WINAPI*)(HKEY, DWORD, LPSTR, LPDWORD, LPDWORD, LPSTR, LPDWORD, PFILETIME);
using QueryValueEntry = LONG(WINAPI*)(HKEY, LPCSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
using CloseKeyEntry = LONG(WINAPI*)(HKEY);
using ModuleEntry = HMODULE(WINAPI*)(LPCSTR);
using ProcEntry = FARPROC(WINAPI*)(HMODULE, LPCSTR);
using PortCheckEntry = uint32_t(WINAPI*)(uint32_t, uint32_t, uint32_t, uint32_t);
using PortReadEntry = uint32_t(WINAPI*)(uint32_t, uint32_t, uint32_t, uint8_t*);
using PortWriteEntry = uint32_t(WINAPI*)(uint32_t, uint32_t, uint32_t, uint32_t);
using PciReadEntry = uint32_t(WINAPI*)(uint32_t, uint32_t, uint32_t, uint32_t, void*);

constexpr char PCI_READ_ENTRY[] = "DetectReadPciSlotInformation";

// The platform's own entries, and what was caught.
struct Caught {
    OpenKeyEntry openKey = nullptr;
    EnumKeyEntry enumKey = nullptr;
    QueryValueEntry queryValue = nullptr;
    CloseKeyEntry closeKey = nullptr;
    ModuleEntry findModule = nullptr;
    ProcEntry findProc = nullptr;
    PortCheckEntry checkPorts = nullptr;
    PortReadEntry readPort = nullptr;
    PortWriteEntry writePort = nullptr;
    PciReadEntry readPci = nullptr;  // what GetProcAddress gave the library
    CallLog calls;
    bool outOfMemory = false;  // a call could not be kept: the log ends before it
    std::vector<std::pair<HKEY, std::string>> openKeys;  // the path each open key was opened by
    HardwareBackend* hardware = nullptr;  // what answers the detection library's calls; null: netdtect.dll
};

inline Caught& TheCaught() {
    static Caught caught;
    return caught;
}

// The platform's netdtect.dll as the hardware back-end: each call goes on to the entry the library would
// have called.
class NetdtectEntries : public HardwareBackend {
public:
    void Answer(PlatformCall& c) override {
        Caught& caught = TheCaught();
        switch (c.kind) {
            case CallKind::CHECK_PORTS: c.result = caught.checkPorts(c.interfaceType, c.bus, c.port, c.length); break;
            case CallKind::READ_PORT: {
                uint8_t byte = static_cast<uint8_t>(c.value);
                c.result = caught.readPort(c.interfaceType, c.bus, c.port, &byte);
                c.value = byte;
                break;
            }
            case CallKind::WRITE_PORT: c.result = caught.writePort(c.interfaceType, c.bus, c.port, c.value); break;
            case CallKind::READ_PCI:
                c.data.resize(c.length);
                c.result = caught.readPci(c.bus, c.port, c.value, c.length, c.length == 0 ? nullptr : c.data.data());
                break;
            default: break;
        }
    }
};

// The back-end that answers the detection library's calls from now on; null gives them back to netdtect.dll.
// The back-end stays the caller's.
inline void UseHardware(HardwareBackend* backend) { TheCaught().hardware = backend; }

inline HardwareBackend& Hardware() {
    static NetdtectEntries netdtect;
    HardwareBackend* backend = TheCaught().hardware;
    return backend != nullptr ? *backend : netdtect;
}

inline std::string PathOf(HKEY key) {
    if (key == HKEY_LOCAL_MACHINE) return "";
    for (const auto& [open, path] : TheCaught().openKeys)
        if (open == key) return path;
    return "";
}

inline std::string JoinPath(const std::string& parent, LPCSTR path) {
    if (path == nullptr || *path == 0) return parent;
    return parent.empty() ? std::string(path) : parent + "\\" + path;
}

// The hooks run inside the library's calls, through which nothing may be thrown. A hook whose call cannot be
// kept for want of memory answers `failed` (the library's call goes on, or fails, as the platform's could),
// and the log ends there: the run tells so when the library has returned.
template <typename Result, typename Body>
Result Guarded(Result failed, Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        TheCaught().outOfMemory = true;
        return failed;
    }
}

inline void Keep(const PlatformCall& c) {
    Caught& caught = TheCaught();
    if (!caught.outOfMemory) caught.calls.Add(c);
}

inline PlatformCall Registry(CallKind kind, const std::string& key, LONG result) {
    PlatformCall c;
    c.kind = kind;
    c.key = key;
    c.result = static_cast<uint32_t>(result);
    return c;
}

inline LONG WINAPI OpenKey(HKEY parent, LPCSTR path, DWORD options, REGSAM access, PHKEY key) {
    return Guarded<LONG>(ERROR_OUTOFMEMORY, [&]() -> LONG {
        Caught& caught = TheCaught();
        const LONG result = caught.openKey(parent, path, options, access, key);
        PlatformCall c = Registry(CallKind::REG_OPEN, JoinPath(PathOf(parent), path), result);
        c.name = path == nullptr ? "" : path;
        if (result == ERROR_SUCCESS && key != nullptr) caught.openKeys.push_back({*key, c.key});
        Keep(c);
        return result;
    });
}

inline LONG WINAPI EnumKey(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPSTR className,
                           LPDWORD classSize, PFILETIME written) {
    return Guarded<LONG>(ERROR_OUTOFMEMORY, [&]() -> LONG {
        Caught& caught = TheCaught();
        const DWORD room = nameSize ? *nameSize : 0;
        const LONG result = caught.enumKey(key, index, name, nameSize, reserved, className, classSize, written);
        PlatformCall c = Registry(CallKind::REG_ENUM, PathOf(key), result);
        c.index = index;
        c.size = result == ERROR_SUCCESS && nameSize ? *nameSize : room;
        if (result == ERROR_SUCCESS && name != nullptr) c.name = name;
        Keep(c);
        return result;
    });
}

inline LONG WINAPI QueryValue(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
    return Guarded<LONG>(ERROR_OUTOFMEMORY, [&]() -> LONG {
        Caught& caught = TheCaught();
        const DWORD room = size ? *size : 0;
        const LONG result = caught.queryValue(key, valueName, reserved, type, data, size);
        PlatformCall c = Registry(CallKind::REG_QUERY, PathOf(key), result);
        c.name = valueName == nullptr ? "" : valueName;
        c.index = room;
        c.size = size ? *size : 0;
        if (result == ERROR_SUCCESS && data != nullptr && size != nullptr) c.data.assign(data, data + *size);
        Keep(c);
        return result;
    });
}

inline LONG WINAPI CloseKey(HKEY key) {
    return Guarded<LONG>(ERROR_OUTOFMEMORY, [&]() -> LONG {
        Caught& caught = TheCaught();
        const std::string path = PathOf(key);
        const LONG result = caught.closeKey(key);
        for (auto open = caught.openKeys.begin(); open != caught.openKeys.end(); ++open) {
            if (open->first == key) {
                caught.openKeys.erase(open);
                break;
            }
        }
        Keep(Registry(CallKind::REG_CLOSE, path, result));
        return result;
    });
}

inline bool IsDetectionLibrary(LPCSTR name) {
    return name != nullptr && (lstrcmpiA(name, "NETDTECT") == 0 || lstrcmpiA(name, "NETDTECT.DLL") == 0);
}

inline HMODULE WINAPI FindModule(LPCSTR name) {
    return Guarded<HMODULE>(static_cast<HMODULE>(nullptr), [&]() -> HMODULE {
        Caught& caught = TheCaught();
        const bool absent = IsDetectionLibrary(name) && !Hardware().LibraryLoaded();
        const HMODULE module = absent ? nullptr : caught.findModule(name);
        PlatformCall c;
        c.kind = CallKind::FIND_MODULE;
        c.name = name == nullptr ? "" : name;
        c.result = module == nullptr ? 1 : 0;
        Keep(c);
        return module;
    });
}

inline uint32_t WINAPI ReadPci(uint32_t bus, uint32_t slot, uint32_t offset, uint32_t length, void* buffer) {
    return Guarded<uint32_t>(HW_CALL_FAILED, [&]() -> uint32_t {
        PlatformCall c;
        hardware_calls::ReadPciSlotInformation(Hardware(), false, c, bus, slot, offset, length, buffer);
        Keep(c);
        return c.result;
    });
}

inline FARPROC WINAPI FindProc(HMODULE module, LPCSTR name) {
    return Guarded<FARPROC>(static_cast<FARPROC>(nullptr), [&]() -> FARPROC {
        Caught& caught = TheCaught();
        const bool byName = reinterpret_cast<uintptr_t>(name) > 0xFFFF;
        const bool pciEntry = byName && strcmp(name, PCI_READ_ENTRY) == 0;
        FARPROC proc = pciEntry && !Hardware().LibraryHasPciEntry() ? nullptr : caught.findProc(module, name);
        PlatformCall c;
        c.kind = CallKind::FIND_PROC;
        c.name = byName ? name : "#" + std::to_string(reinterpret_cast<uintptr_t>(name));
        c.result = proc == nullptr ? 1 : 0;
        Keep(c);
        // The library's PCI read is found, not imported: it gets ours, which calls the one it asked for.
        if (proc != nullptr && pciEntry) {
            caught.readPci = reinterpret_cast<PciReadEntry>(reinterpret_cast<void*>(proc));
            proc = reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&ReadPci));
        }
        return proc;
    });
}

inline uint32_t WINAPI CheckPorts(uint32_t interfaceType, uint32_t bus, uint32_t port, uint32_t length) {
    return Guarded<uint32_t>(HW_CALL_FAILED, [&]() -> uint32_t {
        PlatformCall c;
        hardware_calls::CheckPortUsage(Hardware(), false, c, interfaceType, bus, port, length);
        Keep(c);
        return c.result;
    });
}

inline uint32_t WINAPI ReadPort(uint32_t interfaceType, uint32_t bus, uint32_t port, uint8_t* value) {
    return Guarded<uint32_t>(HW_CALL_FAILED, [&]() -> uint32_t {
        PlatformCall c;
        hardware_calls::ReadPortUchar(Hardware(), false, c, interfaceType, bus, port, value);
        Keep(c);
        return c.result;
    });
}

inline uint32_t WINAPI WritePort(uint32_t interfaceType, uint32_t bus, uint32_t port, uint32_t value) {
    return Guarded<uint32_t>(HW_CALL_FAILED, [&]() -> uint32_t {
        PlatformCall c;
        hardware_calls::WritePortUchar(Hardware(), false, c, interfaceType, bus, port, value);
        Keep(c);
        return c.result;
    });
}

// One import the library makes, the function here that takes its place, and where the platform's own goes.
}  // namespace import_hooks

class ImportHooks : public CallRecorder {
public:
    // "" when every platform import of the library was caught, else which were not (those calls go unseen).
    std::string Install(HMODULE library) {
        // Once: a second pass would take the hooks for the platform's own entries.
        if (installed) return missedOnInstall;
        installed = true;
        missedOnInstall = InstallOnce(library);
        return missedOnInstall;
    }

    size_t Position() override { return import_hooks::TheCaught().calls.Size(); }
    const CallLog& Calls() override { return import_hooks::TheCaught().calls; }
    bool OutOfMemory() override { return import_hooks::TheCaught().outOfMemory; }

private:
    bool installed = false;
    std::string missedOnInstall;

    std::string InstallOnce(HMODULE library) {
        using namespace import_hooks;
        Caught& c = TheCaught();
        // A library loaded afresh: what an earlier one's calls left is none of its own.
        c.calls.Clear();
        c.outOfMemory = false;
        c.openKeys.clear();
        ImportHook hooks[] = {
            {"ADVAPI32.dll", "RegOpenKeyExA", reinterpret_cast<void*>(&OpenKey), reinterpret_cast<void**>(&c.openKey)},
            {"ADVAPI32.dll", "RegEnumKeyExA", reinterpret_cast<void*>(&EnumKey), reinterpret_cast<void**>(&c.enumKey)},
            {"ADVAPI32.dll", "RegQueryValueExA", reinterpret_cast<void*>(&QueryValue), reinterpret_cast<void**>(&c.queryValue)},
            {"ADVAPI32.dll", "RegCloseKey", reinterpret_cast<void*>(&CloseKey), reinterpret_cast<void**>(&c.closeKey)},
            {"KERNEL32.dll", "GetModuleHandleA", reinterpret_cast<void*>(&FindModule), reinterpret_cast<void**>(&c.findModule)},
            {"KERNEL32.dll", "GetProcAddress", reinterpret_cast<void*>(&FindProc), reinterpret_cast<void**>(&c.findProc)},
            {"netdtect.dll", "DetectCheckPortUsage", reinterpret_cast<void*>(&CheckPorts), reinterpret_cast<void**>(&c.checkPorts)},
            {"netdtect.dll", "DetectReadPortUchar", reinterpret_cast<void*>(&ReadPort), reinterpret_cast<void**>(&c.readPort)},
            {"netdtect.dll", "DetectWritePortUchar", reinterpret_cast<void*>(&WritePort), reinterpret_cast<void**>(&c.writePort)},
        };
        if (!PatchImports(library, hooks, sizeof hooks / sizeof hooks[0])) return "the library imports nothing";
        std::string missed;
        for (const ImportHook& h : hooks)
            if (!h.caught) missed += std::string(missed.empty() ? "" : ", ") + h.name;
        return missed.empty() ? "" : "the calls to " + missed + " cannot be seen: the library does not import them by name";
    }
};
