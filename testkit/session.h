// One case's conversation with the library through its exports, as the case tables hold it: searches,
// handles, configurations and their verification, each checked against what the case expects.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <source_location>
#include <string>
#include <vector>

#include "testkit/careful_caller.h"
#include "testkit/conformance.h"
#include "machine/registry_writer.h"

using Strings = std::vector<std::u16string>;

// Modules write tokens with bit 15 clear, so a token still holding it was not written by the module.
constexpr uint32_t TOKEN_NOT_WRITTEN = 0x8000;
constexpr uint32_t UNTOUCHED = 0xA5A5A5A5;

// What one FirstNext answered: its result, and the token and confidence it wrote (or the sentinels).
struct SearchAnswer {
    uint32_t result;
    uint32_t token;
    uint32_t confidence;
};

// Room QueryCfg needs for a list: each value is given room 8 (or its text's length) after its name, and
// the closing empty string one more.
inline int32_t MinimumRoom(const Strings& list) {
    int32_t used = 0, needed = 0;
    for (size_t i = 0; i + 1 < list.size(); i += 2) {
        const int32_t name = static_cast<int32_t>(list[i].size()) + 1;
        const int32_t value = static_cast<int32_t>(list[i + 1].size()) + 1;
        needed = std::max(needed, used + name + std::max(8, value));
        used += name + value;
    }
    return std::max(needed, used + 1);
}

inline std::string Show(const Strings& strings) {
    std::string shown;
    for (const std::u16string& s : strings) {
        if (!shown.empty()) shown += ' ';
        shown += Narrow(s);
    }
    return shown;
}

inline std::u16string W(const std::string& s) { return Widen(s); }

inline Strings SlotConfig(uint32_t slot, uint32_t dma, uint32_t multiprocessor) {
    return {u"SLOTNUMBER", W(Hex(slot)), u"DMACHANNEL", W(Hex(dma)), u"MULTIPROCESSOR", W(Hex(multiprocessor))};
}

inline Strings PortConfig(uint32_t base, uint32_t dma, uint32_t irq, uint32_t multiprocessor) {
    return {u"IOLOCATION", W(Hex(base)), u"DMACHANNEL", W(Hex(dma)), u"INTERRUPTNUMBER", W(Hex(irq)),
            u"MULTIPROCESSOR", W(Hex(multiprocessor))};
}

// One case's session: it begins the case with the careful caller (testkit/careful_caller.h) and ends it
// when the session ends, so that every call the case makes is held to what it may write, and every
// handle, block and registry key the case leaves behind fails it, named. A handle left open is closed
// then: the next case, on a machine set up afresh, would otherwise find it in the library's list of
// handles, pointing at freed memory.
class Session {
public:
    Session(CarefulCaller& caller, RegistryWriter& writer, CheckReport& out, const std::string& caseName)
        : x(caller.Exports()), registry(writer), careful(caller), report(out), name(caseName) {
        careful.BeginCase(name);
    }
    ~Session() { End(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const NCDETECT_EXPORTS& x;
    RegistryWriter& registry;

    // Each check names the line it was called from; the helpers below take their caller's and pass it on.
    void Check(bool ok, const std::string& what, std::source_location at = std::source_location::current()) {
        report.CheckCase(name, ok, what, at);
    }

    SearchAnswer FirstNext(int32_t type, uint32_t interfaceType, uint32_t bus, bool first) {
        SearchAnswer s{0, TOKEN_NOT_WRITTEN, UNTOUCHED};
        s.result = x.FirstNext(type, interfaceType, bus, first ? 1 : 0, &s.token, &s.confidence);
        return s;
    }

    // A search that answers 0 with the given confidence and token.
    void ExpectSearch(int32_t type, uint32_t interfaceType, uint32_t bus, bool first, uint32_t confidence,
                      uint32_t token, std::source_location at = std::source_location::current()) {
        const SearchAnswer s = FirstNext(type, interfaceType, bus, first);
        Check(s.result == 0 && s.confidence == confidence && s.token == token,
              "FirstNext(" + std::to_string(type) + ", " + std::to_string(interfaceType) + ", bus " +
                  std::to_string(bus) + (first ? ", first" : ", next") + ") gave result " + std::to_string(s.result) +
                  " confidence " + std::to_string(s.confidence) + " token " + Hex(s.token) + ", expected confidence " +
                  std::to_string(confidence) + " token " + Hex(token),
              at);
    }

    // Ends the case: the handles it left open are closed and named, then what the library still holds.
    void End() { careful.EndCase(); }

    void* Open(uint32_t token, std::source_location at = std::source_location::current()) {
        void* handle = &handleSentinel;
        const uint32_t r = x.OpenHandle(token, &handle);
        Check(r == 0 && handle != nullptr && handle != &handleSentinel,
              "OpenHandle(" + Hex(token) + ") gave " + std::to_string(r), at);
        return r == 0 ? handle : nullptr;
    }

    // OpenHandle refuses the token with the given result and hands out no handle.
    void ExpectOpenRefused(uint32_t token, uint32_t expected,
                           std::source_location at = std::source_location::current()) {
        void* handle = &handleSentinel;
        const uint32_t r = x.OpenHandle(token, &handle);
        Check(r == expected && handle == nullptr,
              "OpenHandle(" + Hex(token) + ") gave " + std::to_string(r) + ", expected " + std::to_string(expected),
              at);
        Close(r == 0 && handle != &handleSentinel ? handle : nullptr, at);
    }

    void* Create(int32_t type, uint32_t interfaceType, uint32_t bus, uint32_t expected = 0,
                 std::source_location at = std::source_location::current()) {
        void* handle = &handleSentinel;
        const uint32_t r = x.CreateHandle(type, interfaceType, bus, &handle);
        Check(r == expected && (r == 0 ? handle != nullptr : handle == nullptr),
              "CreateHandle(" + std::to_string(type) + ", " + std::to_string(interfaceType) + ") gave " +
                  std::to_string(r) + ", expected " + std::to_string(expected),
              at);
        return r == 0 ? handle : nullptr;
    }

    // QueryCfg answers the list at its exact minimum room and 122 one short of it.
    void ExpectConfig(void* handle, const Strings& expected,
                      std::source_location at = std::source_location::current()) {
        if (handle == nullptr) return;
        const int32_t room = MinimumRoom(expected);
        char16_t buffer[256];
        uint32_t r = x.QueryCfg(handle, buffer, room - 1);
        Check(r == ERROR_INSUFFICIENT_BUFFER_RESULT,
              "QueryCfg size " + std::to_string(room - 1) + " gave " + std::to_string(r), at);
        for (char16_t& c : buffer) c = 0x7777;
        r = x.QueryCfg(handle, buffer, room);
        const Strings got = SplitMultiString(buffer, room);
        Check(r == 0 && got == expected,
              "QueryCfg size " + std::to_string(room) + " gave " + std::to_string(r) + " '" + Show(got) +
                  "', expected '" + Show(expected) + "'",
              at);
        Check(buffer[room] == 0x7777, "QueryCfg wrote past its room", at);
    }

    void ExpectQueryResult(void* handle, int32_t size, uint32_t expected,
                           std::source_location at = std::source_location::current()) {
        if (handle == nullptr) return;
        char16_t buffer[256];
        const uint32_t r = x.QueryCfg(handle, buffer, size);
        Check(r == expected,
              "QueryCfg size " + std::to_string(size) + " gave " + std::to_string(r) + ", expected " +
                  std::to_string(expected),
              at);
    }

    void ExpectVerify(void* handle, const Strings& configuration, uint32_t expected,
                      std::source_location at = std::source_location::current()) {
        if (handle == nullptr) return;
        const std::u16string list = ConfigList(configuration);
        const uint32_t r = x.VerifyCfg(handle, list.c_str());
        Check(r == expected,
              "VerifyCfg '" + Show(configuration) + "' gave " + std::to_string(r) + ", expected " +
                  std::to_string(expected),
              at);
    }

    void Close(void* handle, std::source_location at = std::source_location::current()) {
        if (handle == nullptr) return;
        const uint32_t r = x.CloseHandle(handle);
        Check(r == 0, "CloseHandle gave " + std::to_string(r), at);
    }

private:
    CarefulCaller& careful;
    CheckReport& report;
    std::string name;
    int handleSentinel = 0;
};
