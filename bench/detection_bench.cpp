// What a detection costs on the simulated machine: a full detection of each example machine, each adapter
// type's search with its adapter at the last place and without it, one serial EEPROM byte,
// NcDetectVerifyCfg of a typical configuration, and the installed check over 0, 10 and 100 network cards,
// alone and as the PCI search makes it at each of its 32 slots. Beside its time each benchmark reports, per
// iteration, the platform calls it made: port accesses (reads and writes), port checks, PCI reads, registry
// calls, allocations and module look-ups. The times include the simulated platform's own work.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testkit/full_detection.h"
#include "bench/scenarios.h"
#include "common/installed_check.h"
#include "modules/serial_eeprom.h"
#include "detect/linked_exports.h"

namespace {

// __FILE__ is the path this file was compiled from, so the profiles are read from the source tree,
// which has to be there when the program runs.
const std::filesystem::path MACHINES = std::filesystem::path(__FILE__).parent_path().parent_path() / "examples/machines";

// A snapshot of the simulated platform's call counters. Each benchmark takes it after its set-up
// and just before the loop, so Since counts the measured calls and nothing of the preparation.
struct CallsBefore {
    int count[CALL_KINDS];
    CallsBefore() {
        for (int k = 0; k < CALL_KINDS; ++k) count[k] = sim::CallCount(static_cast<CallKind>(k));
    }
    int Since(CallKind kind) const { return sim::CallCount(kind) - count[kind]; }
};

// Has to run after the loop, when the iteration count is known: kAvgIterations divides each total
// by it, so 6400 port accesses over 200 iterations are shown as 32.
void ReportCalls(benchmark::State& state, const CallsBefore& before) {
    const auto perIteration = [&](int calls) {
        return benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kAvgIterations);
    };
    state.counters["ports"] = perIteration(before.Since(CallKind::READ_PORT) + before.Since(CallKind::WRITE_PORT));
    state.counters["checks"] = perIteration(before.Since(CallKind::CHECK_PORTS));
    state.counters["pci"] = perIteration(before.Since(CallKind::READ_PCI));
    state.counters["registry"] = perIteration(before.Since(CallKind::REG_OPEN) + before.Since(CallKind::REG_ENUM) +
                                              before.Since(CallKind::REG_QUERY) + before.Since(CallKind::REG_CLOSE));
    state.counters["mallocs"] = perIteration(before.Since(CallKind::MALLOC));
    state.counters["lookups"] = perIteration(before.Since(CallKind::FIND_MODULE) + before.Since(CallKind::FIND_PROC));
}

// The plan is made once and reused by every iteration, so neither its time nor its calls enter the
// result. A profile that cannot be set up gives a non-empty text, which ends this benchmark with
// an error while the others go on.
void FullDetection(benchmark::State& state, const std::string& file) {
    MachineProfile profile;
    if (const std::string wrong = SetUpProfiledMachine(file, &profile); !wrong.empty()) {
        state.SkipWithError(wrong.c_str());
        return;
    }
    sim::SetAccessLogging(false);
    const NCDETECT_EXPORTS exports = LinkedExports();
    const DetectionPlan plan = PlanDetection(exports, profile);
    const CallsBefore before;
    for (auto _ : state) benchmark::DoNotOptimize(RunFullDetection(exports, plan));
    ReportCalls(state, before);
}

// The type is read when the benchmark runs, not when it is registered, and must not be null. The
// machine is set up once, so each iteration searches the same one.
void Search(benchmark::State& state, const SearchedType* type, Placement placement) {
    SetUpSearchMachine(*type, placement);
    sim::SetAccessLogging(false);
    NcDetectInitialInit(nullptr, 1, nullptr);
    const CallsBefore before;
    for (auto _ : state) {
        uint32_t token = 0, confidence = 0;
        NcDetectFirstNext(type->typeNumber, type->interfaceType, SEARCH_BUS, 1, &token, &confidence);
        benchmark::DoNotOptimize(confidence);
    }
    ReportCalls(state, before);
}

// The board acknowledges on the first clock, so this is the cost of a byte when the EEPROM answers
// at once.
void EepromByte(benchmark::State& state) {
    SetUpEepromBoard();
    sim::SetAccessLogging(false);
    const CallsBefore before;
    for (auto _ : state)
        benchmark::DoNotOptimize(EepromReadByte(SEARCH_BUS, INTERFACE_ISA, EEPROM_BOARD_BASE, EEPROM_VENDOR_WORD));
    ReportCalls(state, before);
}

void VerifyTypicalConfiguration(benchmark::State& state) {
    sim::SetAccessLogging(false);
    const VerifySetup setup = SetUpVerify();
    // SetUpVerify leaves the handle null when the search does not find its adapter with full
    // confidence or the handle cannot be opened.
    if (setup.handle == nullptr) {
        state.SkipWithError("no ATE handle");
        return;
    }
    const CallsBefore before;
    for (auto _ : state) benchmark::DoNotOptimize(NcDetectVerifyCfg(setup.handle, setup.configuration.c_str()));
    // Reported before the handle is closed, so the calls of closing are not counted.
    ReportCalls(state, before);
    NcDetectCloseHandle(setup.handle);
}

// None of the cards is at the place asked about, so the check finds no match; the argument is the
// number of cards installed elsewhere.
void InstalledCheck(benchmark::State& state) {
    SetUpInstalledCards(static_cast<int>(state.range(0)));
    const CallsBefore before;
    for (auto _ : state) benchmark::DoNotOptimize(IsAdapterInstalled(BY_IO_LOCATION, SEARCH_BUS, INSTALLED_CHECK_BASE));
    ReportCalls(state, before);
}

// The PCI search on a bus without devices asks the installed check at all 32 slots.
void PciSearchWithCards(benchmark::State& state) {
    SetUpInstalledCards(static_cast<int>(state.range(0)));
    sim::SetAccessLogging(false);
    NcDetectInitialInit(nullptr, 1, nullptr);
    const CallsBefore before;
    for (auto _ : state) {
        uint32_t token = 0, confidence = 0;
        NcDetectFirstNext(2000, INTERFACE_PCI, SEARCH_BUS, 1, &token, &confidence);
        benchmark::DoNotOptimize(confidence);
    }
    ReportCalls(state, before);
}

void RegisterAll() {
    std::vector<std::filesystem::path> machines;
    for (const auto& entry : std::filesystem::directory_iterator(MACHINES))
        if (entry.path().extension() == ".toml") machines.push_back(entry.path());
    // The directory iterator gives its entries in no set order; sorting keeps the benchmarks in
    // the same order from run to run.
    std::sort(machines.begin(), machines.end());
    for (const std::filesystem::path& machine : machines)
        benchmark::RegisterBenchmark(("FullDetection/" + machine.stem().string()).c_str(), FullDetection, machine.string())
            ->Unit(benchmark::kMicrosecond);

    // The benchmarks keep the address of the type and use it after this loop has ended, so
    // SearchedTypes() has to give a list that lives until they have run.
    for (const SearchedType& type : SearchedTypes()) {
        benchmark::RegisterBenchmark((std::string("Search/") + type.id + "/last").c_str(), Search, &type,
                                     Placement::ADAPTER_AT_LAST_PLACE)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("Search/") + type.id + "/none").c_str(), Search, &type,
                                     Placement::NO_ADAPTER)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("Search/pnp/no-eeprom", Search, FindSearchedType("pnp"),
                                 Placement::SIGNATURE_WITHOUT_EEPROM)
        ->Unit(benchmark::kMicrosecond);

    benchmark::RegisterBenchmark("EepromByte", EepromByte)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("VerifyCfg/typical", VerifyTypicalConfiguration)->Unit(benchmark::kMicrosecond);
    // The argument reaches the function as state.range(0) and shows in the name, as in
    // InstalledCheck/cards:10, so the three sizes tell how the cost grows with the cards.
    benchmark::RegisterBenchmark("InstalledCheck", InstalledCheck)
        ->ArgName("cards")
        ->Arg(0)
        ->Arg(10)
        ->Arg(100)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("PciSearch", PciSearchWithCards)
        ->ArgName("cards")
        ->Arg(0)
        ->Arg(10)
        ->Arg(100)
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
    RegisterAll();
    // Takes the flags it knows out of argv; whatever is left makes the next line end the program
    // with status 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
