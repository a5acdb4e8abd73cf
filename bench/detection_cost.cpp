// Runs one piece of a detection once on the simulated machine and prints the platform calls it made and the
// most heap it held, as name=value pairs. tools/bench.sh runs it natively for the counts and under callgrind
// for the library's own instructions: the piece runs inside MeasuredWork, whose entry zeroes callgrind's
// counts, so nothing of the set-up is counted.
//
//   detection_cost machine FILE            a full detection of a machine profile
//   detection_cost search TYPE PLACEMENT   one search (types and placements: testkit/search_machines.h)
//   detection_cost eeprom                  one serial EEPROM byte
//   detection_cost verify                  NcDetectVerifyCfg of a typical configuration
//   detection_cost installed CARDS         the installed check over CARDS network cards
#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <unordered_map>

#include "testkit/full_detection.h"
#include "bench/scenarios.h"
#include "common/installed_check.h"
#include "modules/serial_eeprom.h"
#include "detect/linked_exports.h"

// The library's heap, as it passes the platform seam. The program built with WATCH_THE_HEAP is linked with
// the seam's two allocation calls wrapped (cmake/host.cmake), so every block the library takes and gives
// back is seen with its size. The program callgrind runs is built without: the watch's own work would
// count as the library's.
namespace {

struct HeapWatch {
    std::unordered_map<void*, uint32_t> live;
    uint64_t bytes = 0;
    uint64_t peakBytes = 0;
    int allocations = 0;
};

HeapWatch heap;

}  // namespace

#ifndef WATCH_THE_HEAP
#define WATCH_THE_HEAP 0
#endif

#if WATCH_THE_HEAP
// The linker's names of PlatformMalloc(uint32_t) and PlatformFree(void*). Should the seam's declarations
// change, the wrapping would miss them; Measure then finds that it saw fewer blocks than the platform gave.
extern "C" void* __real__Z14PlatformMallocj(uint32_t size);
extern "C" void __real__Z12PlatformFreePv(void* block);

extern "C" void* __wrap__Z14PlatformMallocj(uint32_t size) {
    void* block = __real__Z14PlatformMallocj(size);
    ++heap.allocations;
    if (block != nullptr) {
        heap.live[block] = size;
        heap.bytes += size;
        if (heap.bytes > heap.peakBytes) heap.peakBytes = heap.bytes;
    }
    return block;
}

extern "C" void __wrap__Z12PlatformFreePv(void* block) {
    const auto found = heap.live.find(block);
    if (found != heap.live.end()) {
        heap.bytes -= found->second;
        heap.live.erase(found);
    }
    __real__Z12PlatformFreePv(block);
}
#endif

// The measured piece. Not inlined, and with a plain name, so that callgrind finds its entry.
extern "C" __attribute__((noinline)) void MeasuredWork(const std::function<void()>& work) { work(); }

namespace {

int Usage() {
    fprintf(stderr,
            "usage: detection_cost machine FILE | search TYPE last|none|installed|no-eeprom | eeprom | verify | "
            "installed CARDS\n");
    return 2;
}

bool ParsePlacement(const std::string& text, Placement* placement) {
    if (text == "last") *placement = Placement::ADAPTER_AT_LAST_PLACE;
    else if (text == "none") *placement = Placement::NO_ADAPTER;
    else if (text == "installed") *placement = Placement::INSTALLED_AT_LAST_PLACE;
    else if (text == "no-eeprom") *placement = Placement::SIGNATURE_WITHOUT_EEPROM;
    else return false;
    return true;
}

int CallsOf(CallKind kind, const int (&before)[CALL_KINDS]) {
    return sim::CallCount(kind) - before[kind];
}

// Runs the piece and prints what it cost.
int Measure(const std::function<void()>& work) {
    int before[CALL_KINDS];
    for (int k = 0; k < CALL_KINDS; ++k) before[k] = sim::CallCount(static_cast<CallKind>(k));
    heap.peakBytes = heap.bytes;
    const int allocationsBefore = heap.allocations;

    MeasuredWork(work);

    const int mallocs = CallsOf(CallKind::MALLOC, before);
    if (WATCH_THE_HEAP && heap.allocations - allocationsBefore != mallocs) {
        fprintf(stderr, "detection_cost: the heap watch saw %d allocations, the platform %d: is it linked with the seam "
                        "wrapped?\n", heap.allocations - allocationsBefore, mallocs);
        return 1;
    }
    const int reads = CallsOf(CallKind::READ_PORT, before), writes = CallsOf(CallKind::WRITE_PORT, before);
    const int opens = CallsOf(CallKind::REG_OPEN, before), enums = CallsOf(CallKind::REG_ENUM, before);
    const int queries = CallsOf(CallKind::REG_QUERY, before), closes = CallsOf(CallKind::REG_CLOSE, before);
    printf("port_accesses=%d port_reads=%d port_writes=%d port_checks=%d pci_reads=%d registry_calls=%d "
           "reg_opens=%d reg_enums=%d reg_queries=%d reg_closes=%d mallocs=%d lookups=%d formats=%d keys_left=%d",
           reads + writes, reads, writes, CallsOf(CallKind::CHECK_PORTS, before), CallsOf(CallKind::READ_PCI, before),
           opens + enums + queries + closes, opens, enums, queries, closes, mallocs,
           CallsOf(CallKind::FIND_MODULE, before) + CallsOf(CallKind::FIND_PROC, before), CallsOf(CallKind::FORMAT, before),
           sim::OpenKeyCount());
    if (WATCH_THE_HEAP)
        printf(" peak_heap=%llu heap_left=%llu", static_cast<unsigned long long>(heap.peakBytes),
               static_cast<unsigned long long>(heap.bytes));
    printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string scenario = argv[1];
    sim::SetAccessLogging(false);

    if (scenario == "machine" && argc == 3) {
        MachineProfile profile;
        if (const std::string wrong = SetUpProfiledMachine(argv[2], &profile); !wrong.empty()) {
            fprintf(stderr, "detection_cost: %s\n", wrong.c_str());
            return 2;
        }
        const NCDETECT_EXPORTS exports = LinkedExports();
        const DetectionPlan plan = PlanDetection(exports, profile);
        DetectionTally tally;
        const int status = Measure([&] { tally = RunFullDetection(exports, plan); });
        printf("found=%d verified=%d\n", tally.found, tally.verified);
        return status;
    }
    if (scenario == "search" && argc == 4) {
        const SearchedType* type = FindSearchedType(argv[2]);
        Placement placement;
        if (type == nullptr || !ParsePlacement(argv[3], &placement)) return Usage();
        SetUpSearchMachine(*type, placement);
        NcDetectInitialInit(nullptr, 1, nullptr);
        uint32_t token = 0, confidence = 0;
        const int status =
            Measure([&] { NcDetectFirstNext(type->typeNumber, type->interfaceType, SEARCH_BUS, 1, &token, &confidence); });
        printf("confidence=%u\n", confidence);
        return status;
    }
    if (scenario == "eeprom" && argc == 2) {
        SetUpEepromBoard();
        uint32_t byte = 0;
        const int status =
            Measure([&] { byte = EepromReadByte(SEARCH_BUS, INTERFACE_ISA, EEPROM_BOARD_BASE, EEPROM_VENDOR_WORD); });
        printf("byte=0x%x\n", byte);
        return status;
    }
    if (scenario == "verify" && argc == 2) {
        const VerifySetup setup = SetUpVerify();
        if (setup.handle == nullptr) return 1;
        uint32_t result = 0;
        const int status = Measure([&] { result = NcDetectVerifyCfg(setup.handle, setup.configuration.c_str()); });
        NcDetectCloseHandle(setup.handle);
        printf("result=%u\n", result);
        return status;
    }
    if (scenario == "installed" && argc == 3) {
        SetUpInstalledCards(std::stoi(argv[2]));
        uint8_t installed = 0;
        const int status =
            Measure([&] { installed = IsAdapterInstalled(BY_IO_LOCATION, SEARCH_BUS, INSTALLED_CHECK_BASE); });
        printf("installed=%u\n", installed);
        return status;
    }
    return Usage();
}
