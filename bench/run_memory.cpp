// What a run of ncdetect holds in memory: the whole tool, as `ncdetect --machine FILE --explain --record FILE`
// runs it on the host, on each example machine and on a generated machine of some ten million platform calls
// (sixteen ISA buses, each with the seventeen ISA PnP boards whose serial EEPROMs never answer, which the
// search clocks again and again). Beside its time each benchmark reports the platform calls of the run, the
// bytes its call log holds and those per call, and the most heap the run held above what was held before it
// (every allocation of the program is counted: this program replaces the global allocation functions).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "ncdetect/cli.h"
#include "ncdetect/host_platform.h"
#include "sim/hardware.h"

namespace {

std::atomic<size_t> heapHeld{0};
std::atomic<size_t> heapPeak{0};

void* Take(size_t size) {
    void* block = malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    const size_t held = heapHeld += malloc_usable_size(block);
    size_t peak = heapPeak.load();
    while (held > peak && !heapPeak.compare_exchange_weak(peak, held)) {
    }
    return block;
}

void Give(void* block) {
    if (block == nullptr) return;
    heapHeld -= malloc_usable_size(block);
    free(block);
}

}  // namespace

void* operator new(size_t size) { return Take(size); }
void* operator new[](size_t size) { return Take(size); }
void operator delete(void* block) noexcept { Give(block); }
void operator delete[](void* block) noexcept { Give(block); }
void operator delete(void* block, size_t) noexcept { Give(block); }
void operator delete[](void* block, size_t) noexcept { Give(block); }

namespace {

const std::filesystem::path MACHINES = std::filesystem::path(__FILE__).parent_path().parent_path() / "examples/machines";
const uint32_t ISA_PNP_BASES[] = {0x1A20, 0x2A20, 0x3A20, 0x140, 0x920, 0x940, 0x960, 0x980, 0xA20,
                                  0xA40,  0xA60,  0xA80,  0xAA0, 0xB20, 0xB40, 0xB60, 0xB80};

// `buses` ISA buses, each with an ISA PnP board at every base of the search, none of whose EEPROMs answers.
std::string SilentEepromMachine(int buses) {
    std::ostringstream text;
    text << "description = \"" << buses << " ISA buses, each with 17 ISA PnP boards whose EEPROMs never answer\"\n";
    for (int bus = 0; bus < buses; ++bus) text << "[[bus]]\ninterface = \"Isa\"\nnumber = " << bus << "\n";
    for (int bus = 0; bus < buses; ++bus)
        for (uint32_t base : ISA_PNP_BASES)
            text << "[[board]]\nkind = \"ISA PnP\"\nbase = " << base << "\nirq = 10\ninterface = \"Isa\"\nnumbers = [" << bus
                 << "]\n[board.eeprom]\nwiring = \"none\"\n";
    return text.str();
}

// A folder of its own for the machine written and the recording made.
std::filesystem::path Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "run-memory.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

void WholeRun(benchmark::State& state, const std::string& machine, const std::string& profileText) {
    const std::filesystem::path folder = Folder();
    if (folder.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::filesystem::path file = machine;
    if (!profileText.empty()) {
        file = folder / "machine.toml";
        std::ofstream(file) << profileText;
    }
    const std::vector<std::string> args = {"--machine", file.string(), "--explain", "--record", (folder / "machine.rec.toml").string()};
    size_t peak = 0, calls = 0, logBytes = 0;
    int status = 0;
    for (auto _ : state) {
        HostPlatform platform;
        std::ostringstream out, err;
        const size_t before = heapHeld.load();
        heapPeak = before;
        status = RunNcdetect(args, platform, out, err);
        peak = heapPeak.load() - before;
        calls = sim::TheCallLog().Size();
        logBytes = sim::TheCallLog().BytesHeld();
    }
    std::filesystem::remove_all(folder);
    if (status != 0 && status != 1) state.SkipWithError(("ncdetect exit status " + std::to_string(status)).c_str());
    state.counters["calls"] = static_cast<double>(calls);
    state.counters["log_bytes"] = static_cast<double>(logBytes);
    state.counters["log_bytes_per_call"] = calls == 0 ? 0.0 : static_cast<double>(logBytes) / static_cast<double>(calls);
    state.counters["peak_heap_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["peak_bytes_per_call"] = calls == 0 ? 0.0 : static_cast<double>(peak) / static_cast<double>(calls);
}

void RegisterAll() {
    std::vector<std::filesystem::path> machines;
    for (const auto& entry : std::filesystem::directory_iterator(MACHINES))
        if (entry.path().extension() == ".toml") machines.push_back(entry.path());
    std::sort(machines.begin(), machines.end());
    for (const std::filesystem::path& machine : machines)
        benchmark::RegisterBenchmark(("WholeRun/" + machine.stem().string()).c_str(), WholeRun, machine.string(), std::string())
            ->Unit(benchmark::kMillisecond);
    for (int buses : {1, 16})
        benchmark::RegisterBenchmark(("WholeRun/silent-eeproms-" + std::to_string(buses) + "-buses").c_str(), WholeRun,
                                     std::string(), SilentEepromMachine(buses))
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
}

}  // namespace

int main(int argc, char** argv) {
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
