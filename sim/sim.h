// The simulated machine behind the platform seam on the host: a registry with Win32's semantics, the
// runtime's allocator and the wide formatter, each call counted and able to fail on demand.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "sim/hardware.h"

namespace sim {

// Registry value types the fixtures write.
enum : uint32_t {
    REG_TYPE_NONE = 0,
    REG_TYPE_SZ = 1,
    REG_TYPE_BINARY = 3,
    REG_TYPE_DWORD = 4,
    REG_TYPE_FULL_RESOURCE_DESCRIPTOR = 9,
};

// Forgets everything: registry contents, open keys, live blocks, the hardware, counters and faults. The
// detection library is loaded again, with its PCI entry point.
void Reset();

// Whether the module "NETDTECT" is loaded, and whether it has the entry point DetectReadPciSlotInformation.
void SetDetectionLibrary(bool loaded, bool withPciEntryPoint);

// Registry contents, under HKEY_LOCAL_MACHINE. Paths are relative, parts separated by '\'; missing keys
// along a path are created.
void CreateKey(const std::string& path);
void SetValue(const std::string& keyPath, const std::string& name, uint32_t type, const std::vector<uint8_t>& data);
void SetString(const std::string& keyPath, const std::string& name, const std::string& text, bool withTerminator = true);
void SetDword(const std::string& keyPath, const std::string& name, uint32_t value);
void DeleteValue(const std::string& keyPath, const std::string& name);
void DeleteKey(const std::string& path);  // with everything below it
bool KeyExists(const std::string& path);

// What the system left behind.
int OpenKeyCount();
int LiveBlockCount();
std::vector<void*> LiveBlocks();  // the blocks allocated and not freed, by address
std::vector<std::pair<void*, uint32_t>> LiveBlockSizes();  // the same blocks, each with its size in bytes
// The keys open, each by its handle and its path below HKEY_LOCAL_MACHINE (the path it was opened by while
// the call log was on, else where the key stands in the registry; "" for HKEY_LOCAL_MACHINE itself, or for
// a key deleted since).
std::vector<std::pair<REG_KEY, std::string>> OpenKeyPaths();
int CallCount(CallKind kind);

// Each call of a kind (calls/platform_calls.h) is counted and can be made to fail; the detection library's
// calls are counted and failed by the simulated hardware (sim/hardware.h).
//
// Faults (sim/fault_injector.h): the Nth call of a kind from now on (1 = the next one) fails; or the Nth and
// every later one; or a burst of `length` calls from the Nth, after which the calls pass again; or every call
// of the kind. A new countdown replaces the kind's earlier one. FaultsFired counts the calls of the kind that
// failed since the last Reset.
void FailNthCall(CallKind kind, int n);
void FailFromNthCall(CallKind kind, int n);
void FailCallBurst(CallKind kind, int n, int length);
void FailEveryCall(CallKind kind);
int FaultsFired(CallKind kind);

// What the library's calls change in the simulated machine and a later call can see, beyond the keys it
// holds open and the blocks it holds: the boards' states and the faults' countdowns (not the registry, which
// no call changes, nor the counts and logs, which no call sees). Saved at a point of a detection where the
// library holds no key and no block, and restored there, it lets a test start many runs from that point
// without setting the machine up again; two runs at the same point with equal states go on alike. A
// machine answered from a recording (sim/hardware.h) keeps its place in the recording outside it. Restoring
// answers false, and changes nothing, when the state is not of the boards placed now.
std::vector<uint8_t> SaveState();
bool RestoreState(const std::vector<uint8_t>& state);

// The registry as it stands, read without a platform call: nothing is counted, logged or failed.
bool ReadValue(const std::string& keyPath, const std::string& name, uint32_t* type, std::vector<uint8_t>* data);
std::vector<std::string> SubkeyNames(const std::string& keyPath);  // in enumeration order; none for a missing key

// The registry calls and module look-ups are logged, as the platform answered them, in the machine's one log
// of platform calls (sim::CallLog, sim/hardware.h), among the hardware's calls in the order they were made.
// Their log is off until switched on; the setting outlives Reset, the log itself does not. A key's path is
// kept only while the log is on: switch it on before the keys it is to name are opened.
void SetCallLogging(bool on);

}  // namespace sim
