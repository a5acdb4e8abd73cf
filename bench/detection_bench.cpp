// What a detection costs on the simulated machine: the installed-adapter check walks every network card
// afresh for every place a search examines, and EISA and Micro Channel searches read a bus's whole data.
#include <benchmark/benchmark.h>

#include "common/installed_check.h"
#include "detect/orvncdet.h"
#include "sim/sim.h"
#include "sim/sim_registry_writer.h"
#include "tests/conformance/registry_fixtures.h"

namespace {

// A machine with `cards` installed network cards, none of which claims the place asked about.
void InstallCards(RegistryWriter& registry, int cards) {
    for (int i = 0; i < cards; ++i)
        WriteInstalledCard(registry, CardAt(std::to_string(i + 1), "OrvTest" + std::to_string(i + 1), 1, 0x300, 7));
}

void InstalledCheck(benchmark::State& state) {
    sim::Reset();
    SimRegistryWriter registry;
    InstallCards(registry, static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(IsAdapterInstalled(0, 0, 0xA20));
    state.counters["registry calls per check"] = benchmark::Counter(
        static_cast<double>(sim::CallCount(sim::CALL_REG_QUERY) + sim::CallCount(sim::CALL_REG_OPEN)),
        benchmark::Counter::kAvgIterations);
}
BENCHMARK(InstalledCheck)->Arg(0)->Arg(8)->Arg(64);

// A whole EISA search of 15 slots with the adapter in the last one, and cards installed elsewhere.
void EisaSearch(benchmark::State& state) {
    sim::Reset();
    SimRegistryWriter registry;
    std::vector<Bytes> slots{EisaSlotRecord(0x0110A90D, 1)};
    for (int slot = 1; slot < 14; ++slot) slots.push_back(EisaSlotRecord(0x0450110E, 2));
    slots.push_back(EisaSlotRecord(EISA_TOKENCARD_ID, 1));
    WriteEisaBus(registry, "0", 0, slots);
    InstallCards(registry, static_cast<int>(state.range(0)));
    NcDetectInitialInit(nullptr, 1, nullptr);
    for (auto _ : state) {
        uint32_t token = 0, confidence = 0;
        NcDetectFirstNext(1000, INTERFACE_EISA, 0, 1, &token, &confidence);
        benchmark::DoNotOptimize(confidence);
    }
}
BENCHMARK(EisaSearch)->Arg(0)->Arg(8);

// The PC Card search reads the card's value once for every base it probes: 18 in a search that finds none.
void PcCardSearchFindingNothing(benchmark::State& state) {
    sim::Reset();
    SimRegistryWriter registry;
    WritePcCard(registry, {PortResource(0x360), InterruptResource(5, 5)});
    NcDetectInitialInit(nullptr, 1, nullptr);
    for (auto _ : state) {
        uint32_t token = 0, confidence = 0;
        NcDetectFirstNext(2200, INTERFACE_ISA, 0, 1, &token, &confidence);
        benchmark::DoNotOptimize(confidence);
    }
}
BENCHMARK(PcCardSearchFindingNothing);

}  // namespace

BENCHMARK_MAIN();
