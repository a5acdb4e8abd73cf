// Failing every call of a whole detection in turn, each run starting where its fault is instead of at the
// detection's start.
//
// A detection the sweep drives is cut into stretches at quiet points: between two exports, where the test
// holds no handle and the library holds no block and no registry key. At a quiet point everything a later
// call can depend on is
//   - the simulated machine's state: the boards' registers and EEPROM slaves, and the faults' countdowns
//     (sim::SaveState; the registry, which no call changes, the counts and logs, which no call sees, and the
//     numbers the next keys opened will have, of which the library holds none there, are not in it);
//   - the library's own state: each type's search, its cursor and the values its last probe read (the
//     search states of detect/bus_module.h). The handles it gives out are kept in a list of its blocks, so
//     where it holds no block the list is empty;
//   - the test's own place in the detection (the stretch it is at, and what it chose so far).
// The clean detection is recorded once, with the calls made before each quiet point and the states there.
// The run that fails call N of a kind then starts from the last quiet point before that call, with the states
// put back as they were there, instead of from the start: the calls before the point are the clean run's, and
// are not made again. In the pass where only the Nth call fails, the run stops at the first quiet point
// where its states are the clean run's at that point again: from there on it is the clean run, whose
// results were checked. In the pass where every call from the Nth on fails, the failing goes on and the run
// goes to the end. So a run costs the calls of the stretch its fault falls in and of those it changes, not
// those of the whole detection.
//
// A run starts from a machine set up afresh only when the one before left something behind (a key whose
// close was refused, a block) or logged its registry calls; every handle still given out is closed first.
#pragma once

#include <gtest/gtest.h>

#include <stdint.h>

#include <algorithm>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "detect/bus_module.h"
#include "sim/sim.h"
#include "testkit/clean_machine.h"

// What one detection did: each export's result, and the configurations QueryCfg gave.
struct Transcript {
    std::vector<std::pair<std::string, uint32_t>> results;
    std::vector<std::u16string> configurations;
    int handlesGiven = 0;
    int handlesClosed = 0;
};

// The library's state that lasts from one export to the next: each type's search.
struct LibraryState {
    std::vector<SEARCH_STATE> searches;

    bool operator==(const LibraryState& other) const {
        return std::equal(searches.begin(), searches.end(), other.searches.begin(), other.searches.end(),
                          [](const SEARCH_STATE& a, const SEARCH_STATE& b) {
                              return a.cursor == b.cursor && a.irq == b.irq && a.dma == b.dma;
                          });
    }
};

inline const BUS_MODULE* const LIBRARY_MODULES[] = {&EisaModule, &IsaModule, &Nimble16Module, &IsaPnpModule,
                                                     &McaModule,  &PciModule, &PcmciaModule};

inline LibraryState SaveLibraryState() {
    LibraryState state;
    for (const BUS_MODULE* module : LIBRARY_MODULES)
        state.searches.insert(state.searches.end(), module->searchState, module->searchState + module->typeCount);
    return state;
}

inline void RestoreLibraryState(const LibraryState& state) {
    auto from = state.searches.begin();
    for (const BUS_MODULE* module : LIBRARY_MODULES)
        for (int32_t type = 0; type < module->typeCount; ++type) module->searchState[type] = *from++;
}

inline int CallsOf(CallKind kind) { return sim::CallCount(kind); }

// How the calls of one kind fail in a run: the Nth call of the detection, and in the second pass the Nth
// and every one after it.
struct FaultPlan {
    CallKind kind;
    int n;
    bool fromNthOn;

    // The fault armed from the next call on: the nth call of the kind from now fails.
    void Arm() const {
        if (fromNthOn) {
            sim::FailFromNthCall(kind, n);
        } else {
            sim::FailNthCall(kind, n);
        }
    }

    std::string Text(int cleanCount) const {
        return std::string(CallKindName(kind)) + " call " + std::to_string(n) + " of " + std::to_string(cleanCount) +
               (fromNthOn ? " and every one after it" : "") + " fails";
    }
};

// What a run of the sweep did.
struct FaultedRun {
    Transcript transcript;  // from the quiet point the run started at
    size_t cleanSteps = 0;  // the clean run's results before that point
    int fired = 0;          // calls of the kind that failed
    bool rejoined = false;  // it stopped where it was the clean run again
    bool joined = false;    // it stopped where an earlier run of the kind was, in the same states
    bool logged = false;    // the registry's calls were logged, to tell refused closes
};

// The sweep over a detection driven by `Driver`, which cuts it into stretches:
//   Driver::Point          where a stretch starts: comparable with ==, with Key() unique within a detection;
//   void Prepare()         a fresh machine, as the detection starts on it;
//   Point Start()          the first stretch;
//   bool Done(Point)       whether the detection has ended there;
//   Point Run(Point, Transcript&)  runs one stretch, noting its exports' results; answers where the next one starts.
template <typename Driver>
class FaultSweep {
public:
    using Point = typename Driver::Point;

    explicit FaultSweep(const Driver& d) : driver(d) {}

    // Runs the clean detection from a fresh machine, and keeps every quiet point it passes with the calls of
    // each kind made before it and the states there.
    Transcript Record() {
        stops.clear();
        keys.clear();
        Transcript t;
        Fresh();
        int base[CALL_KINDS];
        for (int k = 0; k < CALL_KINDS; ++k) base[k] = CallsOf(static_cast<CallKind>(k));
        for (Point p = driver.Start();; p = driver.Run(p, t)) {
            Stop stop{p, {}, sim::SaveState(), SaveLibraryState(), t.results.size(), Quiet(t)};
            for (int k = 0; k < CALL_KINDS; ++k) stop.calls[k] = CallsOf(static_cast<CallKind>(k)) - base[k];
            keys[p.Key()] = stops.size();
            stops.push_back(std::move(stop));
            if (driver.Done(p)) break;
        }
        for (int k = 0; k < CALL_KINDS; ++k) cleanCalls[k] = stops.back().calls[k];
        cleanResults = t.results;
        return t;
    }

    // The calls of the kind the clean detection made.
    int CleanCalls(CallKind kind) const { return cleanCalls[kind]; }
    const std::vector<std::pair<std::string, uint32_t>>& CleanResults() const { return cleanResults; }

    // The run with the plan's fault, from the last quiet point before its call.
    FaultedRun Run(const FaultPlan& plan) {
        const size_t from = StopBefore(plan.kind, plan.n);
        const Stop& stop = stops[from];
        FaultedRun run;
        run.cleanSteps = stop.results;
        run.logged = plan.kind == CallKind::REG_CLOSE;
        if (run.logged || dirty) Fresh();
        if (!sim::RestoreState(stop.machine)) ADD_FAILURE() << "the machine's state at a quiet point cannot be put back";
        RestoreLibraryState(stop.library);
        sim::SetCallLogging(run.logged);
        const int firedBefore = sim::FaultsFired(plan.kind);
        const int nth = plan.n - stop.calls[plan.kind];
        if (plan.fromNthOn) {
            sim::FailFromNthCall(plan.kind, nth);
        } else {
            sim::FailNthCall(plan.kind, nth);
        }
        ++runs;
        for (Point p = stop.point; !driver.Done(p);) {
            const int before = TotalCalls();
            p = driver.Run(p, run.transcript);
            replayed += TotalCalls() - before;
            run.fired = sim::FaultsFired(plan.kind) - firedBefore;
            if (run.fired == 0 || !Quiet(run.transcript)) continue;
            const LibraryState library = SaveLibraryState();
            const std::vector<uint8_t> machine = sim::SaveState();
            if (Rejoins(p, library, machine)) {
                run.rejoined = true;
                ++rejoinedRuns;
                break;
            }
            if (!seen[plan.kind].insert(Signature(p, library, machine)).second) {
                run.joined = true;
                ++joinedRuns;
                break;
            }
        }
        run.fired = sim::FaultsFired(plan.kind) - firedBefore;
        sim::SetCallLogging(false);
        dirty = run.logged || sim::OpenKeyCount() != 0 || sim::LiveBlockCount() != 0;
        return run;
    }

    // What the runs cost: how many, the calls they made, and how many stopped where they were clean again.
    long long Runs() const { return runs; }
    long long CallsMade() const { return replayed; }
    long long Rejoined() const { return rejoinedRuns; }
    long long Joined() const { return joinedRuns; }
    size_t Remembered() const {
        size_t total = 0;
        for (const auto& points : seen) total += points.size();
        return total;
    }
    size_t QuietPoints() const { return stops.size(); }

private:
    struct Stop {
        Point point;
        int calls[CALL_KINDS];
        std::vector<uint8_t> machine;
        LibraryState library;
        size_t results;
        bool quiet;
    };

    static int TotalCalls() {
        int total = 0;
        for (int k = 0; k < CALL_KINDS; ++k) total += CallsOf(static_cast<CallKind>(k));
        return total;
    }

    static bool Quiet(const Transcript& t) {
        return sim::OpenKeyCount() == 0 && sim::LiveBlockCount() == 0 && t.handlesGiven == t.handlesClosed;
    }

    void Fresh() {
        ResetMachineAndLibrary();
        driver.Prepare();
        sim::SetAccessLogging(false);
        dirty = false;
    }

    // The last quiet point with fewer calls of the kind made before it than n.
    size_t StopBefore(CallKind kind, int n) const {
        size_t at = 0;
        for (size_t i = 0; i < stops.size() && stops[i].calls[kind] < n; ++i)
            if (stops[i].quiet) at = i;
        return at;
    }

    // Whether the run, quiet at the start of a stretch, is where the clean run was there, in the same states.
    bool Rejoins(const Point& p, const LibraryState& library, const std::vector<uint8_t>& machine) const {
        const auto found = keys.find(p.Key());
        if (found == keys.end()) return false;
        const Stop& stop = stops[found->second];
        return stop.quiet && stop.point == p && stop.library == library && stop.machine == machine;
    }

    // A quiet point and the states there, whole, as bytes.
    static std::string Signature(const Point& p, const LibraryState& library, const std::vector<uint8_t>& machine) {
        std::string bytes = p.Signature();
        for (const SEARCH_STATE& search : library.searches)
            for (uint32_t value : {search.cursor, search.irq, search.dma}) bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
        bytes.append(machine.begin(), machine.end());
        return bytes;
    }

    const Driver& driver;
    std::vector<Stop> stops;
    std::map<uint64_t, size_t> keys;
    // Per kind of call failing, the quiet points with their states that runs failing it have passed, and gone
    // on from to their end (or to another such point): a later run there goes on as that one did.
    std::unordered_set<std::string> seen[CALL_KINDS];
    int cleanCalls[CALL_KINDS] = {};
    std::vector<std::pair<std::string, uint32_t>> cleanResults;
    bool dirty = true;
    long long runs = 0, replayed = 0, rejoinedRuns = 0, joinedRuns = 0;
};
