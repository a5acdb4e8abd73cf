// The platform's calls answered by the simulated machine on the host: its registry (a tree of keys with
// Win32's semantics), the runtime's allocator, the wide formatter and the module look-ups, each counted, logged
// and failed on demand; the port and PCI calls go on to the hardware (sim/hardware.cpp).
#include "sim/sim.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <type_traits>

#include "base/byte_order.h"
#include "base/codes.h"
#include "platform/platform.h"
#include "text/names.h"
#include "sim/fault_injector.h"
#include "sim/hardware.h"

namespace sim {
namespace {

// Blocks come from malloc uncleared; the simulator fills them with this so stale bytes show.
constexpr uint8_t UNCLEARED_BYTE = 0xCD;

// The detection library as a loaded module, and the handle of the program itself (GetModuleHandleA(NULL)).
constexpr PLATFORM_MODULE DETECTION_LIBRARY_HANDLE = 0x6E640000;
constexpr PLATFORM_MODULE PROGRAM_HANDLE = 0x00400000;
// Either spelling finds the module, in upper or lower case; a path in front of the name matches
// neither.
constexpr const char* DETECTION_LIBRARY_NAMES[] = {"NETDTECT", "NETDTECT.DLL"};
constexpr char PCI_READ_ENTRY[] = "DetectReadPciSlotInformation";

// FindProc casts the function's address to a general pointer type, and the cast would hide a
// changed signature; with this check the build stops instead.
static_assert(std::is_same_v<decltype(&ReadPciSlotInformation), PCI_SLOT_READER>,
              "the simulated PCI read is what the library's entry point is called as");

// The bytes are kept as they were set: a string has a terminator only if one was put in `data`.
// The value with the empty name is the one a query with a null name finds.
struct Value {
    std::string name;
    uint32_t type;
    std::vector<uint8_t> data;
};

// A key owns its subkeys through pointers, so a Key stays at its address while the vector around
// it grows or shifts. Open handles rely on that, since they hold plain pointers to keys.
struct Key {
    std::string name;
    std::vector<std::unique_ptr<Key>> subkeys;  // in the registry's enumeration order: by name, case ignored
    // In the order they were first set; setting a value again leaves it in its place.
    std::vector<Value> values;
};

bool SameName(std::string_view a, std::string_view b) { return SameNameIgnoringCase(a, b); }
bool NameBefore(std::string_view a, std::string_view b) { return NameBeforeIgnoringCase(a, b); }

// Calls `visit` with each part of a path, parts separated by '\\'; an empty path has no parts. Stops early,
// answering false, when `visit` does.
template <typename Visit>
bool ForEachPart(std::string_view path, Visit visit) {
    if (path.empty()) return true;
    // "A\B" gives "A" from position 0 and "B" from position 2. A leading, doubled or trailing
    // backslash gives an empty part, which is left to `visit` to accept or refuse.
    for (size_t start = 0;;) {
        const size_t end = path.find('\\', start);
        if (!visit(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start))) return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

// What a handle stands for. The key belongs to the tree under Machine::root, so closing the handle
// drops this entry and leaves the key.
struct OpenKey {
    Key* key;
    std::string path;  // as it was asked for, below HKEY_LOCAL_MACHINE; kept for the log, only while it is on
};

struct Machine {
    Key root;
    std::map<REG_KEY, OpenKey> openKeys;
    // Counts up and is not set back by Reset, so a handle kept from before a Reset is unknown
    // afterwards and does not name a newly opened key.
    REG_KEY nextKey = 0x1000;
    // Each block with the size that was asked for, which may be 0.
    std::map<void*, uint32_t> liveBlocks;
    // By kind; the hardware's own calls are counted and failed by the hardware.
    int calls[CALL_KINDS] = {};
    // Indexed by kind like `calls`; the entries of the hardware's kinds are never armed, because
    // the Fail functions pass those kinds on.
    FaultInjector faults[CALL_KINDS];
    bool libraryLoaded = true;       // the module NETDTECT is loaded
    bool libraryHasPciEntry = true;  // and exports DetectReadPciSlotInformation
};

// Outlives Reset, as the hardware's logging switch does.
bool callLogging = false;

// Built on first use, so the machine is ready even for a call made while other static objects are
// being set up.
Machine& TheMachine() {
    static Machine machine;
    return machine;
}

// Counts the call and answers whether it is to fail.
bool CallFails(CallKind kind) {
    Machine& m = TheMachine();
    // Counted before the fault is asked about, so a call made to fail still shows in the count.
    // The entry points come here once and first, so a call failed on demand has changed nothing
    // else in the machine.
    ++m.calls[kind];
    return m.faults[kind].Fails();
}

Key* FindSubkey(Key* key, std::string_view name) {
    for (auto& sub : key->subkeys)
        if (SameName(sub->name, name)) return sub.get();
    return nullptr;
}

// Follows `path` down from `from` and answers the last key, or null when a part is missing and
// `create` is false. An empty path answers `from` itself. With `create`, missing keys are made on
// the way down, and existing ones are used under the spelling they already have.
Key* Walk(Key* from, std::string_view path, bool create) {
    Key* key = from;
    const bool found = ForEachPart(path, [&key, create](std::string_view part) {
        // Refused even when creating, so no key gets an empty name and "A\" does not find "A".
        if (part.empty()) return false;
        Key* next = FindSubkey(key, part);
        if (next == nullptr) {
            if (!create) return false;
            auto fresh = std::make_unique<Key>();
            fresh->name = part;
            // Taken before the move below empties `fresh`; the key itself stays where it is, so
            // the pointer remains good.
            next = fresh.get();
            // Finds the first subkey that sorts after the new name: with "Alpha" and "Gamma"
            // present, "beta" goes in at index 1. The search needs a sorted list, so a subkey must
            // not be added in any other way. EnumKey's indexes follow this order.
            auto at = std::upper_bound(key->subkeys.begin(), key->subkeys.end(), part,
                                       [](std::string_view n, const std::unique_ptr<Key>& k) { return NameBefore(n, k->name); });
            key->subkeys.insert(at, std::move(fresh));
        }
        key = next;
        return true;
    });
    return found ? key : nullptr;
}

// The predefined root has no entry in openKeys, so it needs no opening, does not count as open and
// cannot be closed. An unknown or closed handle gives null.
Key* KeyOfHandle(REG_KEY handle) {
    Machine& m = TheMachine();
    if (handle == REG_LOCAL_MACHINE) return &m.root;
    auto it = m.openKeys.find(handle);
    return it == m.openKeys.end() ? nullptr : it->second.key;
}

// Empty for the root, for an unknown handle and for one opened while the log was off, so it serves
// to describe a key and not to find it.
std::string PathOfHandle(REG_KEY handle) {
    const Machine& m = TheMachine();
    const auto it = m.openKeys.find(handle);
    return it == m.openKeys.end() ? std::string() : it->second.path;
}

// "A\B" and "C" give "A\B\C". With no parent path the result is "C" alone, without a leading
// backslash, and with no path it is the parent's.
std::string JoinPath(const std::string& parent, const char* path) {
    if (path == nullptr || *path == 0) return parent;
    return parent.empty() ? path : parent + "\\" + path;
}

// Logs the call when the log is on; the record is made only then, since building its strings costs more
// than the call itself.
template <typename MakeRecord>
uint32_t Logged(uint32_t result, MakeRecord makeRecord) {
    if (callLogging && !CallLogOutOfMemory()) {
        // Running out of memory for the record must not change the call being recorded: the
        // exception ends here, the loss is noted, and the caller still gets its result.
        try {
            PlatformCall record = makeRecord();
            record.result = result;
            LogCall(record);
        } catch (const std::bad_alloc&) {
            NoteCallLogOutOfMemory();
        }
    }
    return result;
}

}  // namespace

// Brings back the starting machine, except that the logging switch and the handle counter stay as
// they are. Blocks the program still holds are freed, so pointers to them are dead after this.
void Reset() {
    Machine& m = TheMachine();
    // Has to come before liveBlocks is cleared, as that map is the only record of the blocks.
    for (auto& [block, size] : m.liveBlocks) free(block);
    m.root.subkeys.clear();
    m.root.values.clear();
    m.openKeys.clear();
    m.liveBlocks.clear();
    std::fill(std::begin(m.calls), std::end(m.calls), 0);
    for (FaultInjector& fault : m.faults) fault.Clear();
    m.libraryLoaded = true;
    m.libraryHasPciEntry = true;
    ResetHardware();
    ClearCallLog();
}

// The look-ups test both settings at each call, so a module handle obtained earlier yields no
// entry point once the library is set as not loaded.
void SetDetectionLibrary(bool loaded, bool withPciEntryPoint) {
    TheMachine().libraryLoaded = loaded;
    TheMachine().libraryHasPciEntry = withPciEntryPoint;
}

void CreateKey(const std::string& path) { Walk(&TheMachine().root, path, true); }

// Makes the keys of the path that are missing. A value of the same name, case ignored, gets the
// new type and data but keeps its first spelling.
void SetValue(const std::string& keyPath, const std::string& name, uint32_t type, const std::vector<uint8_t>& data) {
    Key* key = Walk(&TheMachine().root, keyPath, true);
    for (Value& value : key->values) {
        if (SameName(value.name, name)) {
            value.type = type;
            value.data = data;
            return;
        }
    }
    key->values.push_back(Value{name, type, data});
}

// "NIC" is stored as four bytes with the terminator and as three without, and a query reports that
// same size.
void SetString(const std::string& keyPath, const std::string& name, const std::string& text, bool withTerminator) {
    std::vector<uint8_t> data(text.begin(), text.end());
    if (withTerminator) data.push_back(0);
    SetValue(keyPath, name, REG_TYPE_SZ, data);
}

void SetDword(const std::string& keyPath, const std::string& name, uint32_t value) {
    std::vector<uint8_t> data(4);
    WriteLe32(data.data(), value);
    SetValue(keyPath, name, REG_TYPE_DWORD, data);
}

// A missing key or value is no error; there is just nothing to delete.
void DeleteValue(const std::string& keyPath, const std::string& name) {
    Key* key = Walk(&TheMachine().root, keyPath, false);
    if (key == nullptr) return;
    auto& values = key->values;
    values.erase(std::remove_if(values.begin(), values.end(), [&](const Value& v) { return SameName(v.name, name); }),
                 values.end());
}

void DeleteKey(const std::string& path) {
    // An empty path means the root, which has no parent to be removed from.
    if (path.empty()) return;
    // "A\B\C" splits into the parent "A\B" and the name "C"; without a backslash the parent is the
    // root.
    const size_t cut = path.rfind('\\');
    const std::string_view last = cut == std::string::npos ? std::string_view(path) : std::string_view(path).substr(cut + 1);
    Key* parent = cut == std::string::npos ? &TheMachine().root : Walk(&TheMachine().root, std::string_view(path).substr(0, cut), false);
    if (parent == nullptr) return;
    auto& subs = parent->subkeys;
    // Takes everything below the key along, since each key owns its subkeys.
    subs.erase(std::remove_if(subs.begin(), subs.end(), [&](const std::unique_ptr<Key>& k) { return SameName(k->name, last); }),
               subs.end());
}

// True for the empty path, which is the root.
bool KeyExists(const std::string& path) { return Walk(&TheMachine().root, path, false) != nullptr; }

// Reads the tree directly, without a handle, and is neither counted, logged nor failed. When it
// answers false, `type` and `data` are left as they were.
bool ReadValue(const std::string& keyPath, const std::string& name, uint32_t* type, std::vector<uint8_t>* data) {
    const Key* key = Walk(&TheMachine().root, keyPath, false);
    if (key == nullptr) return false;
    for (const Value& value : key->values) {
        if (!SameName(value.name, name)) continue;
        *type = value.type;
        *data = value.data;
        return true;
    }
    return false;
}

// In enumeration order. A missing key and a key without subkeys both give an empty list.
std::vector<std::string> SubkeyNames(const std::string& keyPath) {
    std::vector<std::string> names;
    if (const Key* key = Walk(&TheMachine().root, keyPath, false))
        for (const auto& sub : key->subkeys) names.push_back(sub->name);
    return names;
}

// Turning the log on does not give paths to handles already open: their later calls are logged
// with an empty key path.
void SetCallLogging(bool on) { callLogging = on; }

int OpenKeyCount() { return static_cast<int>(TheMachine().openKeys.size()); }
int LiveBlockCount() { return static_cast<int>(TheMachine().liveBlocks.size()); }
std::vector<void*> LiveBlocks() {
    std::vector<void*> blocks;
    for (const auto& [block, size] : TheMachine().liveBlocks) blocks.push_back(block);
    return blocks;
}
// In order of address, with sizes as asked for: a request for 0 bytes shows as 0, although one
// byte was allocated for it.
std::vector<std::pair<void*, uint32_t>> LiveBlockSizes() {
    return {TheMachine().liveBlocks.begin(), TheMachine().liveBlocks.end()};
}

namespace {

// Where `target` stands below `from`, whose path is `path`; false when it is not there.
bool FindKeyPath(const Key& from, const Key* target, const std::string& path, std::string* found) {
    // Compared by address, because keys under different parents may share a name.
    if (&from == target) {
        *found = path;
        return true;
    }
    // Depth first, building the path on the way down. Names directly below the root get no
    // backslash in front, as the root's own path is empty.
    for (const auto& sub : from.subkeys)
        if (FindKeyPath(*sub, target, path.empty() ? sub->name : path + "\\" + sub->name, found)) return true;
    return false;
}

}  // namespace

std::vector<std::pair<REG_KEY, std::string>> OpenKeyPaths() {
    const Machine& m = TheMachine();
    std::vector<std::pair<REG_KEY, std::string>> keys;
    for (const auto& [handle, open] : m.openKeys) {
        std::string path = open.path;
        // No path was kept if the log was off at the opening, so it is rebuilt from the tree, in
        // the tree's spelling. A second handle to the root stays empty either way.
        if (path.empty()) FindKeyPath(m.root, open.key, "", &path);
        keys.emplace_back(handle, path);
    }
    return keys;
}

namespace {

// The fault countdown of a kind the simulated platform answers itself; none for the hardware's calls and for
// a number that names no kind.
FaultInjector* PlatformFaultOf(CallKind kind) {
    // The range is tested first because `kind` becomes an array index; the comparison is unsigned,
    // so one test covers both ends.
    return kind < static_cast<uint32_t>(CALL_KINDS) && !IsHardwareCall(kind) ? &TheMachine().faults[kind] : nullptr;
}

}  // namespace

// Calls that were made to fail are included for the platform's own kinds; a number that names no
// kind counts 0.
int CallCount(CallKind kind) {
    if (IsHardwareCall(kind)) return HardwareCallCount(kind);
    return kind < static_cast<uint32_t>(CALL_KINDS) ? TheMachine().calls[kind] : 0;
}

// Here and in the three functions below, a hardware kind goes to the hardware's own injector and
// another kind to the one in Machine. A number that names no kind is ignored.
void FailNthCall(CallKind kind, int n) {
    if (IsHardwareCall(kind)) FailNthHardwareCall(kind, n);
    else if (FaultInjector* fault = PlatformFaultOf(kind)) fault->FailNth(n);
}

void FailFromNthCall(CallKind kind, int n) {
    if (IsHardwareCall(kind)) FailFromNthHardwareCall(kind, n);
    else if (FaultInjector* fault = PlatformFaultOf(kind)) fault->FailFromNth(n);
}

void FailCallBurst(CallKind kind, int n, int length) {
    if (IsHardwareCall(kind)) FailHardwareCallBurst(kind, n, length);
    else if (FaultInjector* fault = PlatformFaultOf(kind)) fault->FailBurst(n, length);
}

void FailEveryCall(CallKind kind) {
    if (IsHardwareCall(kind)) FailEveryHardwareCall(kind);
    else if (FaultInjector* fault = PlatformFaultOf(kind)) fault->FailEvery();
}

// The hardware's bytes come first, then SAVED_BYTES for each platform kind in rising order. Of
// this part of the machine only the fault countdowns are saved: the registry, open handles, blocks
// and call counts are not.
std::vector<uint8_t> SaveState() {
    std::vector<uint8_t> state = SaveHardwareState();
    for (int kind = 0; kind < CALL_KINDS; ++kind) {
        if (IsHardwareCall(static_cast<CallKind>(kind))) continue;
        uint8_t bytes[FaultInjector::SAVED_BYTES];
        TheMachine().faults[kind].SaveCountdown(bytes);
        state.insert(state.end(), bytes, bytes + sizeof bytes);
    }
    return state;
}

bool RestoreState(const std::vector<uint8_t>& state) {
    // The length of the tail SaveState appends. The hardware's part has no stored length, so it is
    // found by taking this off the end; HARDWARE_CALL_KINDS must therefore agree with
    // IsHardwareCall.
    constexpr size_t REGISTRY_PART = (CALL_KINDS - HARDWARE_CALL_KINDS) * FaultInjector::SAVED_BYTES;
    // Must come before the subtraction below, which would otherwise point in front of the vector's
    // start.
    if (state.size() < REGISTRY_PART) return false;
    // Done first, so that when the hardware refuses its part the countdowns here are still
    // untouched.
    if (!RestoreHardwareState(std::vector<uint8_t>(state.begin(), state.end() - REGISTRY_PART))) return false;
    const uint8_t* at = state.data() + state.size() - REGISTRY_PART;
    // Must visit the same kinds in the same order as SaveState, since the bytes carry no kind.
    for (int kind = 0; kind < CALL_KINDS; ++kind) {
        if (IsHardwareCall(static_cast<CallKind>(kind))) continue;
        TheMachine().faults[kind].RestoreCountdown(at);
        at += FaultInjector::SAVED_BYTES;
    }
    return true;
}

int FaultsFired(CallKind kind) {
    if (IsHardwareCall(kind)) return HardwareFaultsFired(kind);
    const FaultInjector* fault = PlatformFaultOf(kind);
    return fault != nullptr ? fault->Fired() : 0;
}

}  // namespace sim

using sim::CallFails;
using sim::KeyOfHandle;
using sim::TheMachine;

namespace {

// Checks the fault, then the parent handle, then the path, and the first that fails decides the
// result. Each success makes a new entry, so a key opened twice has two handles and needs two
// closes.
uint32_t OpenKey(REG_KEY parent, const char* path, REG_KEY* key) {
    if (CallFails(CallKind::REG_OPEN)) return ERROR_NOT_ENOUGH_MEMORY_RESULT;
    sim::Key* from = KeyOfHandle(parent);
    if (from == nullptr) return ERROR_INVALID_HANDLE_RESULT;
    // A null or empty path opens the parent key again under a new handle. Walk is told not to
    // create, so opening never adds to the tree.
    sim::Key* found = (path == nullptr || *path == 0) ? from : sim::Walk(from, path, false);
    if (found == nullptr) return REG_FILE_NOT_FOUND;
    sim::Machine& m = TheMachine();
    *key = m.nextKey++;
    m.openKeys[*key] = sim::OpenKey{found, sim::callLogging ? sim::JoinPath(sim::PathOfHandle(parent), path) : std::string()};
    return REG_SUCCESS;
}

uint32_t EnumKey(REG_KEY key, uint32_t index, char* name, uint32_t* nameSize) {
    if (CallFails(CallKind::REG_ENUM)) return ERROR_NOT_ENOUGH_MEMORY_RESULT;
    sim::Key* from = KeyOfHandle(key);
    if (from == nullptr) return ERROR_INVALID_HANDLE_RESULT;
    // The index counts in the list as it stands now, so adding or deleting a subkey between calls
    // shifts the ones after it.
    if (index >= from->subkeys.size()) return REG_NO_MORE_ITEMS;
    const std::string& subName = from->subkeys[index]->name;
    // On entry the size is the room with the terminator, on success the length without it: "Net"
    // needs 4 and reports 3. With room for only 3 the call fails and leaves both the buffer and
    // the size alone.
    if (subName.size() + 1 > *nameSize) return REG_MORE_DATA;
    memcpy(name, subName.c_str(), subName.size() + 1);
    *nameSize = static_cast<uint32_t>(subName.size());
    return REG_SUCCESS;
}

uint32_t QueryValue(REG_KEY key, const char* valueName, uint8_t* data, uint32_t* dataSize) {
    if (CallFails(CallKind::REG_QUERY)) return ERROR_NOT_ENOUGH_MEMORY_RESULT;
    sim::Key* from = KeyOfHandle(key);
    if (from == nullptr) return ERROR_INVALID_HANDLE_RESULT;
    if (dataSize == nullptr) return ERROR_INVALID_PARAMETER_RESULT;
    const std::string name = valueName == nullptr ? "" : valueName;
    for (const sim::Value& value : from->values) {
        if (!sim::SameName(value.name, name)) continue;
        const uint32_t needed = static_cast<uint32_t>(value.data.size());
        // Without a buffer the call only asks for the size, and succeeds.
        if (data == nullptr) {
            *dataSize = needed;
            return REG_SUCCESS;
        }
        // A value of 6 bytes asked for with room for 4 copies nothing, sets the size to 6 and lets
        // the caller try again with enough room.
        if (needed > *dataSize) {
            *dataSize = needed;
            return REG_MORE_DATA;
        }
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (needed > 0) memcpy(data, value.data.data(), needed);
        *dataSize = needed;
        return REG_SUCCESS;
    }
    return REG_FILE_NOT_FOUND;
}

uint32_t CloseKey(REG_KEY key) {
    // The handle stays open after a failure on demand, and still shows in OpenKeyCount.
    if (CallFails(CallKind::REG_CLOSE)) return ERROR_INVALID_HANDLE_RESULT;
    // The erase finds nothing for a handle already closed, one never given out, or the predefined
    // root, and all three are reported as invalid.
    return TheMachine().openKeys.erase(key) == 1 ? NO_ERROR_RESULT : ERROR_INVALID_HANDLE_RESULT;
}

}  // namespace

uint32_t PlatformRegOpenKey(REG_KEY parent, const char* path, REG_KEY* key) {
    // Opened into a local, so the caller's handle is written only on success.
    REG_KEY opened = 0;
    const uint32_t result = OpenKey(parent, path, &opened);
    if (result == REG_SUCCESS) *key = opened;
    return sim::Logged(result, [&] {
        return PlatformCall{.kind = CallKind::REG_OPEN,
                            .key = sim::JoinPath(sim::PathOfHandle(parent), path),
                            .name = path == nullptr ? "" : path};
    });
}

uint32_t PlatformRegEnumKey(REG_KEY key, uint32_t index, char* name, uint32_t* nameSize) {
    // Kept now because a successful call overwrites the room with the name's length; the log shows
    // the length on success and the room on failure.
    const uint32_t room = *nameSize;
    const uint32_t result = EnumKey(key, index, name, nameSize);
    return sim::Logged(result, [&] {
        // After a failure the caller's buffer may never have been filled, so it is not read.
        const bool named = result == REG_SUCCESS;
        return PlatformCall{.kind = CallKind::REG_ENUM,
                            .key = sim::PathOfHandle(key),
                            .name = named ? std::string(name) : std::string(),
                            .index = index,
                            .size = named ? *nameSize : room};
    });
}

uint32_t PlatformRegQueryValue(REG_KEY key, const char* valueName, uint8_t* data, uint32_t* dataSize) {
    const uint32_t room = dataSize == nullptr ? 0 : *dataSize;
    const uint32_t result = QueryValue(key, valueName, data, dataSize);
    return sim::Logged(result, [&] {
        std::vector<uint8_t> returned;
        // On success the size is the number of bytes copied. A call that only asked for the size
        // has no bytes to log.
        if (result == REG_SUCCESS && data != nullptr) returned.assign(data, data + *dataSize);
        // The log's `index` carries the room the caller offered and `size` what the call left
        // there, such as 4 and 6 for a buffer that was too short.
        return PlatformCall{.kind = CallKind::REG_QUERY,
                            .key = sim::PathOfHandle(key),
                            .name = valueName == nullptr ? "" : valueName,
                            .index = room,
                            .size = dataSize == nullptr ? 0 : *dataSize,
                            .data = std::move(returned)};
    });
}

uint32_t PlatformRegCloseKey(REG_KEY key) {
    // Taken before the close, which removes the entry that holds the path.
    const std::string path = sim::callLogging ? sim::PathOfHandle(key) : std::string();
    return sim::Logged(CloseKey(key), [&] { return PlatformCall{.kind = CallKind::REG_CLOSE, .key = path}; });
}

void* PlatformMalloc(uint32_t size) {
    if (CallFails(CallKind::MALLOC)) return nullptr;
    // malloc(0) may answer null, which the caller would take for a failure, so an empty request
    // still gets a byte and an address of its own.
    void* block = malloc(size == 0 ? 1 : size);
    if (block == nullptr) return nullptr;
    memset(block, sim::UNCLEARED_BYTE, size);
    TheMachine().liveBlocks[block] = size;
    return block;
}

// Not counted, logged or failed on demand; a free shows only in the list of live blocks.
void PlatformFree(void* block) {
    if (block == nullptr) return;
    TheMachine().liveBlocks.erase(block);
    free(block);
}

// Answers the number of characters written, the terminator not counted. The buffer's size is not
// passed, so the caller must provide enough room for the longest result.
int32_t PlatformFormatWide(char16_t* buffer, const char16_t* format, uint32_t value) {
    if (CallFails(CallKind::FORMAT)) return -1;
    // The two conversions the system formats with, as wsprintfW does them: %d signed decimal, %x lower-case
    // hexadecimal without leading zeros. Everything else is copied.
    int32_t written = 0;
    for (const char16_t* f = format; *f != 0; ++f) {
        // Looking one character ahead stays inside the string: after a '%' comes at worst the
        // terminator. A '%' before anything but d or x is copied as it is.
        if (f[0] == u'%' && (f[1] == u'd' || f[1] == u'x')) {
            // The longest result is "-2147483648", 11 characters and a terminator.
            char digits[16];
            // The same 32 bits read two ways: 0xFFFFFFFF gives "-1" for %d and "ffffffff" for %x.
            // Each conversion in a format prints this one value.
            const int n = f[1] == u'd' ? snprintf(digits, sizeof digits, "%d", static_cast<int32_t>(value))
                                       : snprintf(digits, sizeof digits, "%x", value);
            for (int i = 0; i < n; ++i) buffer[written++] = static_cast<char16_t>(digits[i]);
            // Steps onto the conversion letter, and the loop's own step then passes it.
            ++f;
        } else {
            buffer[written++] = *f;
        }
    }
    buffer[written] = 0;
    return written;
}

// This and the two port calls below do not go through CallFails, because the hardware does its own
// counting and failing.
uint32_t PlatformCheckPortUsage(uint32_t interfaceType, uint32_t busNumber, uint32_t port, uint32_t length) {
    return sim::CheckPortUsage(interfaceType, busNumber, port, length);
}

uint32_t PlatformReadPortUchar(uint32_t interfaceType, uint32_t busNumber, uint32_t port, uint8_t* value) {
    return sim::ReadPortUchar(interfaceType, busNumber, port, value);
}

uint32_t PlatformWritePortUchar(uint32_t interfaceType, uint32_t busNumber, uint32_t port, uint32_t value) {
    return sim::WritePortUchar(interfaceType, busNumber, port, value);
}

namespace {

PLATFORM_MODULE FindModule(const char* name) {
    if (CallFails(CallKind::FIND_MODULE)) return 0;
    // A null name means the running program, so it is answered before the library's state is
    // looked at.
    if (name == nullptr) return sim::PROGRAM_HANDLE;
    if (!TheMachine().libraryLoaded) return 0;
    for (const char* libraryName : sim::DETECTION_LIBRARY_NAMES)
        if (sim::SameName(name, libraryName)) return sim::DETECTION_LIBRARY_HANDLE;
    return 0;
}

PLATFORM_PROC FindProc(PLATFORM_MODULE module, const char* name) {
    if (CallFails(CallKind::FIND_PROC)) return nullptr;
    const sim::Machine& m = TheMachine();
    // Export names compare exactly, case included.
    if (module != sim::DETECTION_LIBRARY_HANDLE || !m.libraryLoaded || !m.libraryHasPciEntry || name == nullptr ||
        strcmp(name, sim::PCI_READ_ENTRY) != 0)
        return nullptr;
    // The pointer has lost its real type, so the caller must cast it back to PCI_SLOT_READER
    // before calling through it.
    return reinterpret_cast<PLATFORM_PROC>(&sim::ReadPciSlotInformation);
}

}  // namespace

PLATFORM_MODULE PlatformGetModuleHandle(const char* name) {
    const PLATFORM_MODULE module = FindModule(name);
    // The look-up answers a handle and not a result code, so the log gets 1 for not found and 0
    // for found; what Logged returns is not needed.
    sim::Logged(module == 0 ? 1u : 0u, [&] { return PlatformCall{.kind = CallKind::FIND_MODULE, .name = name == nullptr ? "" : name}; });
    return module;
}

PLATFORM_PROC PlatformGetProcAddress(PLATFORM_MODULE module, const char* name) {
    const PLATFORM_PROC proc = FindProc(module, name);
    sim::Logged(proc == nullptr ? 1u : 0u, [&] { return PlatformCall{.kind = CallKind::FIND_PROC, .name = name == nullptr ? "" : name}; });
    return proc;
}
