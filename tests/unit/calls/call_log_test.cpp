// The compact log of a run's calls gives back every call as it was added, in order, however it is read: by
// number (forwards, backwards, at random), in turn, a run of equal calls at once, or kept in part; equal
// hardware calls in a row share one record, and an EEPROM's pacing reads cost next to nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include "base/codes.h"
#include "calls/call_log.h"

namespace {

PlatformCall Port(CallKind kind, uint32_t port, uint32_t value, uint32_t result = 0) {
    return HardwareCall(kind, INTERFACE_ISA, 0, port, value, 1, result);
}

PlatformCall Query(const std::string& key, const std::string& name, std::vector<uint8_t> data, uint32_t result) {
    PlatformCall c;
    c.kind = CallKind::REG_QUERY;
    c.key = key;
    c.name = name;
    c.index = 64;
    c.size = static_cast<uint32_t>(data.size());
    c.data = std::move(data);
    c.result = result;
    return c;
}

// Calls of every kind and field, with runs of equal calls and fields that change by large steps.
std::vector<PlatformCall> Calls(uint32_t seed) {
    std::mt19937 engine(seed);
    const auto below = [&](uint32_t n) { return static_cast<uint32_t>(engine() % n); };
    std::vector<PlatformCall> calls;
    for (int piece = 0; piece < 400; ++piece) {
        PlatformCall c;
        switch (below(6)) {
            case 0: c = Query("HARDWARE\\Description\\System\\EisaAdapter\\" + std::to_string(below(3)), "Configuration Data",
                              std::vector<uint8_t>(below(40), static_cast<uint8_t>(below(256))), below(3)); break;
            case 1: {
                c.kind = below(2) ? CallKind::FIND_MODULE : CallKind::FIND_PROC;
                c.name = below(2) ? "NETDTECT" : "DetectReadPciSlotInformation";
                c.result = below(2);
                break;
            }
            case 2: {
                c = HardwareCall(CallKind::READ_PCI, INTERFACE_PCI, below(256), below(32), below(256), 4, below(2) ? 0 : 0xC0000001);
                if (c.result == 0) c.data = {0x5C, 0x1D, static_cast<uint8_t>(below(3)), 0};
                break;
            }
            case 3: c = Port(CallKind::CHECK_PORTS, 0x1A20 + 0x20 * below(4), 32, below(4) ? 0 : 0xC0000043); break;
            default: c = Port(below(2) ? CallKind::READ_PORT : CallKind::WRITE_PORT, below(2) ? 0x0A40 : 0xFFFFFFF0u, below(3) ? 0xFF : below(256)); break;
        }
        c.unrecorded = below(8) == 0;
        c.bus = below(4) == 0 ? 0xFFFFFFFFu : c.bus;
        const uint32_t times = below(4) == 0 ? 1 + below(300) : 1;
        calls.insert(calls.end(), times, c);
    }
    return calls;
}

TEST(CallLog, GivesBackEveryCallAsItCameHoweverItIsRead) {
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::vector<PlatformCall> calls = Calls(seed);
        CallLog log;
        for (const PlatformCall& c : calls) log.Add(c);
        ASSERT_EQ(log.Size(), calls.size());
        EXPECT_LT(log.Records(), calls.size());
        // In turn, a run at once, and by number in every order.
        std::vector<PlatformCall> read;
        log.ForEach(0, log.Size(), [&](const PlatformCall& c) { read.push_back(c); });
        ASSERT_EQ(read, calls);
        std::vector<PlatformCall> runs;
        log.ForEachRun(0, log.Size(), [&](const PlatformCall& c, uint64_t times) { runs.insert(runs.end(), times, c); });
        ASSERT_EQ(runs, calls);
        for (size_t i = calls.size(); i-- > 0;) ASSERT_EQ(log[i], calls[i]) << i;
        std::mt19937 engine(seed);
        for (int n = 0; n < 2000; ++n) {
            const size_t i = engine() % calls.size();
            ASSERT_EQ(log[i], calls[i]) << i;
        }
        // Pieces that begin and end inside runs.
        for (int n = 0; n < 50; ++n) {
            const size_t begin = engine() % calls.size(), end = begin + engine() % (calls.size() - begin + 1);
            std::vector<PlatformCall> piece;
            log.ForEach(begin, end, [&](const PlatformCall& c) { piece.push_back(c); });
            ASSERT_EQ(piece, std::vector<PlatformCall>(calls.begin() + static_cast<ptrdiff_t>(begin), calls.begin() + static_cast<ptrdiff_t>(end)));
        }
        EXPECT_EQ(log[calls.size()], PlatformCall{});
        // Kept in part, and copied.
        const CallLog registry = log.Kept([](const PlatformCall& c) { return !IsHardwareCall(c.kind); });
        std::vector<PlatformCall> expected;
        for (const PlatformCall& c : calls)
            if (!IsHardwareCall(c.kind)) expected.push_back(c);
        ASSERT_EQ(registry.Size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(registry[i], expected[i]);
        const CallLog copy = log;
        EXPECT_TRUE(copy == log);
        EXPECT_EQ(copy[calls.size() / 2], calls[calls.size() / 2]);
    }
}

// The explanation reads a place, then the part of it after its installed check, then the place again, by call
// and by kind alone, sometimes reading another call of the log from inside a visit: every reading gives the
// calls of its stretch, wherever the reading before it ended.
TEST(CallLog, StretchesReadAgainInPartOrFromInsideAVisitGiveTheirCalls) {
    for (uint32_t seed : {11u, 12u, 13u, 14u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::vector<PlatformCall> calls = Calls(seed);
        CallLog log;
        for (const PlatformCall& c : calls) log.Add(c);
        const auto slice = [&](size_t begin, size_t end) {
            return std::vector<PlatformCall>(calls.begin() + static_cast<ptrdiff_t>(begin), calls.begin() + static_cast<ptrdiff_t>(end));
        };
        const auto read = [&](size_t begin, size_t end) {
            std::vector<PlatformCall> got;
            log.ForEachRun(begin, end, [&](const PlatformCall& c, uint64_t times) { got.insert(got.end(), times, c); });
            return got;
        };
        const auto kinds = [&](size_t begin, size_t end) {
            std::vector<std::pair<CallKind, bool>> got;
            log.ForEachKind(begin, end, [&](CallKind kind, bool unrecorded, uint64_t times) { got.insert(got.end(), times, {kind, unrecorded}); });
            return got;
        };
        const auto kindsOf = [&](size_t begin, size_t end) {
            std::vector<std::pair<CallKind, bool>> got;
            for (size_t i = begin; i < end; ++i) got.push_back({calls[i].kind, calls[i].unrecorded});
            return got;
        };
        std::mt19937 engine(seed);
        for (size_t begin = 0; begin < calls.size();) {
            const size_t end = std::min(calls.size(), begin + 1 + engine() % 700);
            const size_t inside = begin + engine() % (end - begin);
            ASSERT_EQ(read(begin, end), slice(begin, end)) << begin;
            ASSERT_EQ(read(inside, end), slice(inside, end)) << inside;
            ASSERT_EQ(kinds(begin, end), kindsOf(begin, end)) << begin;
            ASSERT_EQ(log[begin], calls[begin]) << begin;
            ASSERT_EQ(kinds(inside, end), kindsOf(inside, end)) << inside;
            ASSERT_EQ(log[end - 1], calls[end - 1]) << end - 1;  // read on from where counting stopped
            ASSERT_EQ(kinds(inside, end), kindsOf(inside, end)) << inside;
            ASSERT_EQ(log[end], end < calls.size() ? calls[end] : PlatformCall{}) << end;
            ASSERT_EQ(read(begin, end), slice(begin, end)) << begin;
            // A visit that reads elsewhere in the log, behind and ahead, leaves the stretch's reading whole.
            std::vector<PlatformCall> got;
            log.ForEachRun(begin, end, [&](const PlatformCall& c, uint64_t times) {
                const size_t elsewhere = engine() % calls.size();
                ASSERT_EQ(log[elsewhere], calls[elsewhere]) << elsewhere;
                ASSERT_EQ(read(elsewhere, std::min(calls.size(), elsewhere + 3)), slice(elsewhere, std::min(calls.size(), elsewhere + 3)));
                got.insert(got.end(), times, c);
            });
            ASSERT_EQ(got, slice(begin, end)) << begin;
            begin = end;
        }
    }
}

TEST(CallLog, EqualHardwareCallsInARowShareOneRecordAndOthersDoNot) {
    const PlatformCall pacing = Port(CallKind::READ_PORT, 0x0A50, 0x00);
    const PlatformCall open = Query("SOFTWARE", "", {}, 0);
    struct Case {
        const char* what;
        std::vector<PlatformCall> calls;
        size_t records;
    };
    const Case cases[] = {
        {"a read again and again", std::vector<PlatformCall>(100000, pacing), 1},
        {"the same registry call twice", {open, open}, 2},
        {"a read, another byte read there, the read again", {pacing, Port(CallKind::READ_PORT, 0x0A50, 0x01), pacing}, 3},
        {"a replay's answer marked unrecorded", {pacing, [&] { PlatformCall c = pacing; c.unrecorded = true; return c; }()}, 2},
        {"a write and a read of one byte", {pacing, Port(CallKind::WRITE_PORT, 0x0A50, 0x00)}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CallLog log;
        for (const PlatformCall& call : c.calls) log.Add(call);
        EXPECT_EQ(log.Records(), c.records);
        EXPECT_EQ(log.Size(), c.calls.size());
        for (size_t i = 0; i < c.calls.size(); ++i) ASSERT_EQ(log[i], c.calls[i]);
    }
    CallLog many;
    many.Add(pacing, 5000000000ull);
    EXPECT_EQ(many.Records(), 1u);
    EXPECT_EQ(many[4999999999ull % many.Size()], pacing);
}

// An EEPROM that never answers is clocked again and again: the writes of the clock change one field each,
// the pacing reads between them repeat. Such calls cost a few bytes each at most.
TEST(CallLog, ClockedCallsCostAFewBytesEach) {
    CallLog log;
    const int rounds = 100000;
    for (int n = 0; n < rounds; ++n) {
        log.Add(Port(CallKind::WRITE_PORT, 0x0A50, n % 2 ? 0x03u : 0x01u));
        log.Add(Port(CallKind::READ_PORT, 0x0A50, 0x00), 4);
        log.Add(Port(CallKind::READ_PORT, 0x0A51, 0xFF));
    }
    EXPECT_EQ(log.Size(), 6u * rounds);
    EXPECT_LT(log.BytesHeld(), 4 * log.Size());
    // The pacing reads alone cost nothing more than their count.
    CallLog pacing;
    for (int n = 0; n < rounds; ++n) pacing.Add(Port(CallKind::READ_PORT, 0x0A50, 0x00));
    EXPECT_LT(pacing.BytesHeld(), 1000u);
}

}  // namespace
