// The caller a careful setup would be: every export of the library reached through a table that stands
// between the cases and the library and holds each call to what the library may write and what it may
// leave behind.
//
// - Every buffer, array, count, token, confidence and handle the library writes into is replaced, for the
//   call, by one of the same room and a tail past it, all filled with a sentinel (a count keeps the value
//   it carries in). After the call every unit past what the call may write must still hold what it held:
//   past the terminated text or list on success, past the values the count says were written, and past
//   nothing (or the room, for a list refused half written) on refusal. What the call wrote within the room
//   is given back to the case's own buffer, so the case sees what it would have seen without the guard.
// - Every handle the library gives out is counted until it is closed; a case that ends with handles open
//   has them closed for it and is told.
// - What the library holds through its imports (blocks from malloc, keys from RegOpenKeyExA) is counted by
//   an ImportCounter, on the host from the simulated platform and under Wine from hooks on the DLL's
//   imports; whatever a case leaves held is named in its failure.
//
// One caller stands at a time: the table's entries find it through one pointer.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <source_location>
#include <string>
#include <type_traits>
#include <vector>

#include "testkit/conformance.h"

// One thing the library holds through an import: its identity (the block's address, the key's handle) and
// how a failure names it.
struct HeldItem {
    uintptr_t id = 0;
    std::string what;  // "a block of 24 bytes", "HKLM\\Hardware\\Description\\System\\EisaAdapter"
};

struct HeldThroughImports {
    std::vector<HeldItem> blocks;  // allocated and not freed
    std::vector<HeldItem> keys;    // opened and not closed
};

// What the library holds through its imports at this moment.
class ImportCounter {
public:
    virtual ~ImportCounter() = default;
    virtual HeldThroughImports Held() = 0;
};

namespace careful_detail {

// Bytes no export writes as a unit of its answers: no text holds U+FDFD, no value, count, token or
// handle is 0xFDFDFDFD.
template <typename Unit>
Unit Sentinel() {
    if constexpr (sizeof(Unit) == 2) return static_cast<Unit>(0xFDFD);
    else if constexpr (sizeof(Unit) == 4 && !std::is_pointer_v<Unit>) return static_cast<Unit>(0xFDFDFDFDu);
    else return reinterpret_cast<Unit>(static_cast<uintptr_t>(0xFDFDFDFDu));
}

inline std::string UnitText(char16_t unit) { return "U+" + HexCapitals(unit, 4).substr(2); }
inline std::string UnitText(uint32_t unit) { return Hex(unit); }
inline std::string UnitText(int32_t unit) { return std::to_string(unit); }
inline std::string UnitText(void* unit) { return Hex(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(unit))); }

}  // namespace careful_detail

// Units checked past the room a caller gives: a write this far past it is caught here, one farther by the
// host's sanitized build.
constexpr int32_t GUARDED_TAIL = 32;
// Rooms above this are handed on as they are: no case gives one, and no guard is allocated for it.
constexpr int32_t GUARDED_ROOM_LIMIT = 1 << 16;

// A caller's output of `room` units, replaced for one call by the guard's own: the room and its tail, all
// holding the sentinel, but for unit 0 when the output carries the caller's value in (a count; a token,
// which the exports add the module's number to; a confidence or a handle, which a call may leave as the
// caller set it).
template <typename Unit>
class Guarded {
public:
    Guarded(Unit* caller, int32_t callerRoom, bool carriesIn = false) : callerUnits(caller) {
        if (caller == nullptr || callerRoom > GUARDED_ROOM_LIMIT) return;
        room = std::max(callerRoom, 0);
        before.assign(static_cast<size_t>(room + GUARDED_TAIL), careful_detail::Sentinel<Unit>());
        if (carriesIn && room > 0) before[0] = caller[0];
        units = before;
    }

    // What the library is given in place of the caller's output.
    Unit* Pointer() { return units.empty() ? callerUnits : units.data(); }
    bool Guarding() const { return !units.empty(); }
    int32_t Room() const { return room; }
    const Unit* Units() const { return units.data(); }

    // The first unit at or past `mayWrite` that the call changed, or -1; then what the call wrote within
    // the room goes back to the caller.
    int32_t Settle(int32_t mayWrite) {
        if (!Guarding()) return -1;
        int32_t changed = -1;
        for (int32_t i = std::max(mayWrite, 0); i < static_cast<int32_t>(units.size()) && changed < 0; ++i)
            if (units[static_cast<size_t>(i)] != before[static_cast<size_t>(i)]) changed = i;
        for (int32_t i = 0; i < room; ++i)
            if (units[static_cast<size_t>(i)] != before[static_cast<size_t>(i)]) callerUnits[i] = units[static_cast<size_t>(i)];
        return changed;
    }

    bool Changed(int32_t i) const { return Guarding() && units[static_cast<size_t>(i)] != before[static_cast<size_t>(i)]; }

    std::string UnitAt(int32_t i) const { return careful_detail::UnitText(units[static_cast<size_t>(i)]); }

private:
    Unit* callerUnits;
    int32_t room = 0;
    std::vector<Unit> before;
    std::vector<Unit> units;
};

class CarefulCaller {
public:
    CarefulCaller(const NCDETECT_EXPORTS& library, CheckReport& out, ImportCounter* counter = nullptr)
        : real(library), report(out), imports(counter) {
        Current() = this;
        guarded = NCDETECT_EXPORTS{InitialInit, Identify, FirstNext, OpenHandle, CreateHandle, CloseHandle,
                                   QueryCfg,    VerifyCfg, QueryMask, ParamRange, QueryParameterName};
    }
    ~CarefulCaller() {
        EndCase();
        if (Current() == this) Current() = nullptr;
    }
    CarefulCaller(const CarefulCaller&) = delete;
    CarefulCaller& operator=(const CarefulCaller&) = delete;

    // The exports as the cases call them.
    const NCDETECT_EXPORTS& Exports() const { return guarded; }

    // A case starts: what the library holds now is not its doing.
    void BeginCase(const std::string& name) {
        EndCase();
        caseName = name;
        report.currentCase = name;
        inCase = true;
        if (imports != nullptr) atStart = imports->Held();
    }

    // The case ends: the handles it left open are closed and named, then whatever the library still holds
    // through its imports that it did not hold when the case began.
    void EndCase() {
        if (!inCase) return;
        inCase = false;
        if (!given.empty()) {
            const std::vector<GivenHandle> left = std::move(given);
            given.clear();
            std::string named;
            for (const GivenHandle& h : left) {
                real.CloseHandle(h.handle);
                named += (named.empty() ? "" : ", ") + h.from;
            }
            Fail(Counted(left.size(), "handle the library gave out", "handles the library gave out") +
                 " left open, and closed now: " + named);
        }
        if (imports != nullptr) {
            const HeldThroughImports now = imports->Held();
            ReportHeld(atStart.keys, now.keys, "registry key left open", "registry keys left open");
            ReportHeld(atStart.blocks, now.blocks, "block left allocated", "blocks left allocated");
        }
        report.currentCase.clear();
    }

    const std::string& CaseName() const { return caseName; }

private:
    struct GivenHandle {
        void* handle;
        std::string from;  // the call that gave it
    };

    const NCDETECT_EXPORTS real;
    NCDETECT_EXPORTS guarded{};
    CheckReport& report;
    ImportCounter* imports;
    std::string caseName;
    bool inCase = false;
    HeldThroughImports atStart;
    std::vector<GivenHandle> given;

    static CarefulCaller*& Current() {
        static CarefulCaller* current = nullptr;
        return current;
    }

    static std::string Counted(size_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    }

    void Fail(const std::string& what, std::source_location at = std::source_location::current()) {
        report.CheckCase(caseName, false, what, at);
    }

    void ReportHeld(const std::vector<HeldItem>& before, const std::vector<HeldItem>& now, const char* one,
                    const char* many) {
        std::vector<const HeldItem*> left;
        for (const HeldItem& item : now) {
            const bool held = std::any_of(before.begin(), before.end(), [&](const HeldItem& b) { return b.id == item.id; });
            if (!held) left.push_back(&item);
        }
        // Named once each, with how many times it is held: a leak on a path a search takes at every
        // place leaves the same key or block many times.
        std::vector<std::pair<std::string, size_t>> kinds;
        for (const HeldItem* item : left) {
            auto kind = std::find_if(kinds.begin(), kinds.end(), [item](const auto& k) { return k.first == item->what; });
            if (kind == kinds.end())
                kinds.emplace_back(item->what, 1);
            else
                ++kind->second;
        }
        std::string named;
        for (const auto& [what, n] : kinds)
            named += (named.empty() ? "" : ", ") + what + (n > 1 ? " (" + std::to_string(n) + " times)" : "");
        report.CheckCase(caseName, left.empty(), Counted(left.size(), one, many) + ": " + named);
    }

    // Holds one output to what the call may write of it: `mayWrite` units from its start.
    template <typename Unit>
    void Hold(Guarded<Unit>& output, int32_t mayWrite, const std::string& call, const char* output_name) {
        const int32_t changed = output.Settle(mayWrite);
        if (changed < 0) return;
        const bool inRoom = changed < output.Room();
        Fail(call + " wrote " + output_name + " unit " + std::to_string(changed) + " (" + output.UnitAt(changed) +
             ")" + (inRoom ? "" : ", past its room of " + std::to_string(output.Room())) + ", where it may write " +
             (mayWrite <= 0 ? std::string("nothing") : "units 0 to " + std::to_string(mayWrite - 1)));
    }

    // The units a text answer takes, terminator included; past the room when it has none there.
    int32_t TextLength(const Guarded<char16_t>& text, const std::string& call) {
        for (int32_t i = 0; i < text.Room(); ++i)
            if (text.Units()[i] == 0) return i + 1;
        Fail(call + " gave 0 and no terminator within its room of " + std::to_string(text.Room()));
        return text.Room();
    }

    // The units a list answer takes: its strings and the closing empty string.
    int32_t ListLength(const Guarded<char16_t>& list, const std::string& call) {
        for (int32_t i = 0; i < list.Room(); ++i)
            if (list.Units()[i] == 0 && (i == 0 || list.Units()[i - 1] == 0)) return i + 1;
        Fail(call + " gave 0 and no closing empty string within its room of " + std::to_string(list.Room()));
        return list.Room();
    }

    // A handle the call wrote with 0, counted until it is closed.
    void Given(uint32_t result, const Guarded<void*>& handle, const std::string& from) {
        if (result != 0 || !handle.Changed(0)) return;
        void* const written = handle.Units()[0];
        if (written != nullptr) given.push_back({written, from});
    }

    static std::string Sized(const std::string& call, int32_t size) { return call + " size " + std::to_string(size); }

    static uint32_t NCDETECT_API InitialInit(void* instance, uint32_t reason, void* reserved) {
        return Current()->real.InitialInit(instance, reason, reserved);
    }

    static uint32_t NCDETECT_API Identify(int32_t index, char16_t* buffer, int32_t size) {
        CarefulCaller& c = *Current();
        Guarded<char16_t> text(buffer, size);
        const uint32_t r = c.real.Identify(index, text.Pointer(), size);
        const std::string call = Sized("Identify(" + std::to_string(index) + ")", size) + " (" + std::to_string(r) + ")";
        if (text.Guarding()) c.Hold(text, r == 0 ? c.TextLength(text, call) : 0, call, "text");
        return r;
    }

    static uint32_t NCDETECT_API FirstNext(int32_t type, uint32_t interfaceType, uint32_t bus, uint32_t first,
                                           uint32_t* token, uint32_t* confidence) {
        CarefulCaller& c = *Current();
        Guarded<uint32_t> tokenOut(token, 1, true), confidenceOut(confidence, 1, true);
        const uint32_t r = c.real.FirstNext(type, interfaceType, bus, first, tokenOut.Pointer(), confidenceOut.Pointer());
        const std::string call = "FirstNext(" + std::to_string(type) + ", " + std::to_string(interfaceType) + ", bus " +
                                 std::to_string(bus) + (first ? ", first" : ", next") + ") (" + std::to_string(r) + ")";
        // A refusal sets the token to 0 or leaves it; the confidence is written only with 0.
        c.Hold(tokenOut, 1, call, "token");
        c.Hold(confidenceOut, r == 0 ? 1 : 0, call, "confidence");
        return r;
    }

    static uint32_t NCDETECT_API OpenHandle(uint32_t token, void** handle) {
        CarefulCaller& c = *Current();
        Guarded<void*> handleOut(handle, 1, true);
        const uint32_t r = c.real.OpenHandle(token, handleOut.Pointer());
        const std::string call = "OpenHandle(" + Hex(token) + ") (" + std::to_string(r) + ")";
        c.Hold(handleOut, 1, call, "handle");
        c.Given(r, handleOut, "OpenHandle(" + Hex(token) + ")");
        return r;
    }

    static uint32_t NCDETECT_API CreateHandle(int32_t type, uint32_t interfaceType, uint32_t bus, void** handle) {
        CarefulCaller& c = *Current();
        Guarded<void*> handleOut(handle, 1, true);
        const uint32_t r = c.real.CreateHandle(type, interfaceType, bus, handleOut.Pointer());
        const std::string from = "CreateHandle(" + std::to_string(type) + ", " + std::to_string(interfaceType) +
                                 ", bus " + std::to_string(bus) + ")";
        c.Hold(handleOut, 1, from + " (" + std::to_string(r) + ")", "handle");
        c.Given(r, handleOut, from);
        return r;
    }

    static uint32_t NCDETECT_API CloseHandle(void* handle) {
        CarefulCaller& c = *Current();
        c.given.erase(std::remove_if(c.given.begin(), c.given.end(), [handle](const GivenHandle& h) { return h.handle == handle; }),
                      c.given.end());
        return c.real.CloseHandle(handle);
    }

    static uint32_t NCDETECT_API QueryCfg(void* handle, char16_t* buffer, int32_t size) {
        CarefulCaller& c = *Current();
        Guarded<char16_t> list(buffer, size);
        const uint32_t r = c.real.QueryCfg(handle, list.Pointer(), size);
        const std::string call = Sized("QueryCfg", size) + " (" + std::to_string(r) + ")";
        // Refused for room, the list may stand half written anywhere within the room.
        const int32_t mayWrite = r == 0 ? c.ListLength(list, call) : r == ERROR_INSUFFICIENT_BUFFER_RESULT ? list.Room() : 0;
        if (list.Guarding()) c.Hold(list, mayWrite, call, "list");
        return r;
    }

    static uint32_t NCDETECT_API VerifyCfg(void* handle, const char16_t* configuration) {
        return Current()->real.VerifyCfg(handle, configuration);
    }

    static uint32_t NCDETECT_API QueryMask(int32_t type, char16_t* buffer, int32_t size) {
        CarefulCaller& c = *Current();
        Guarded<char16_t> list(buffer, size);
        const uint32_t r = c.real.QueryMask(type, list.Pointer(), size);
        const std::string call = Sized("QueryMask(" + std::to_string(type) + ")", size) + " (" + std::to_string(r) + ")";
        if (list.Guarding()) c.Hold(list, r == 0 ? c.ListLength(list, call) : 0, call, "list");
        return r;
    }

    static uint32_t NCDETECT_API ParamRange(int32_t type, const char16_t* name, uint32_t* values, int32_t* count) {
        CarefulCaller& c = *Current();
        const int32_t room = count != nullptr ? *count : 0;
        Guarded<uint32_t> valuesOut(values, room);
        Guarded<int32_t> countOut(count, 1, true);
        const uint32_t r = c.real.ParamRange(type, name, valuesOut.Pointer(), countOut.Pointer());
        const std::string call = "ParamRange(" + std::to_string(type) + ", " + (name ? Narrow(name) : "null") +
                                 ") count " + std::to_string(room) + " (" + std::to_string(r) + ")";
        int32_t written = 0;
        if (r == 0 && count != nullptr) {
            written = countOut.Pointer()[0];
            if (written < 0 || written > room) {
                c.Fail(call + " set the count to " + std::to_string(written) + ", outside its room");
                written = std::clamp(written, 0, room);
            }
        }
        c.Hold(valuesOut, written, call, "values");
        c.Hold(countOut, r == 0 ? 1 : 0, call, "count");
        return r;
    }

    static uint32_t NCDETECT_API QueryParameterName(const char16_t* name, char16_t* buffer, int32_t size) {
        CarefulCaller& c = *Current();
        Guarded<char16_t> text(buffer, size);
        const uint32_t r = c.real.QueryParameterName(name, text.Pointer(), size);
        c.Hold(text, 0, Sized("QueryParameterName", size) + " (" + std::to_string(r) + ")", "text");
        return r;
    }
};
