#!/usr/bin/env bash
# What a detection costs: the benchmarks, and for every example machine the platform calls of a full
# detection, the time its port accesses take on real hardware, and the library's own work. It measures;
# nothing here passes or fails on a figure, and it is not part of the test gate.
#
# The library's own instructions are counted with callgrind, over the library's functions alone. A run
# starts with collection off and zeroes its counts on entering MeasuredWork (bench/detection_cost.cpp), the
# piece being measured, so no set-up is counted. Collection is toggled on entering an entry point of the
# library (the NcDetect* exports, or EepromReadByte or IsAdapterInstalled where those are measured alone)
# and off again on entering any call through the platform seam (every Platform* function, and
# sim::ReadPciSlotInformation, which the library calls through the pointer the look-up gives it); each
# toggles back on return. So what is counted is exactly the instructions run inside the library, and the
# simulated machine behind the seam, the allocator and the measuring program count for nothing. This holds
# because no export calls another, and no platform call calls back into the library: toggles nest only
# that one way. The installed check's own share inside a search is its inclusive count in the same run
# (callgrind_annotate --inclusive): with the platform's calls not collected, that is its own instructions.
#
# Instruction counts do not vary from run to run; times do. The CPU times are Google Benchmark's, with
# the simulated platform's work included; the library's own CPU time is that time in the proportion of
# the library's instructions to all instructions the measured piece ran (a second callgrind run that
# collects everything inside MeasuredWork), which assumes both run equally fast.
#
#   BENCH_BUILD_DIR   the release build to use (default build/bench)
#   BENCH_MIN_TIME    Google Benchmark's --benchmark_min_time per benchmark, in seconds (default 0.2)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BENCH_BUILD_DIR:-build/bench}
MIN_TIME=${BENCH_MIN_TIME:-0.2}
# What one port access costs on real hardware, in microseconds (0.5 to 2 on ISA; 1 is the figure used).
ACCESS_MICROSECONDS=1

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

bash tools/install-deps.sh
if ! command -v valgrind >/dev/null || ! command -v callgrind_annotate >/dev/null; then
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -qq
    as_root apt-get install -y -qq --no-install-recommends valgrind
fi

echo "building the release benchmarks in $BUILD..." >&2
# At -O3, g++ 12 warns falsely of overlapping copies inside std::string's operator+ (GCC bug 105651), in the
# profile reader and in what includes it; this build alone lets that one warning go.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVNCDET_SANITIZE=OFF -DCMAKE_CXX_FLAGS=-Wno-restrict >/dev/null
cmake --build "$BUILD" --target detection_bench detection_cost detection_cost_for_callgrind run_memory_bench >/dev/null

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The value of one name=value field of a line.
field() { tr ' ' '\n' <<<"$1" | awk -F= -v name="$2" '$1 == name { print $2 }'; }

# "instructions check-instructions": the library's own instructions for one piece, entered at functions
# matching $1, and of them the installed check's.
own_instructions() {
    local entry=$1 out
    shift
    out=$(mktemp "$WORK/callgrind.XXXXXX")
    valgrind --tool=callgrind --callgrind-out-file="$out" --collect-atstart=no --zero-before=MeasuredWork \
        --toggle-collect="$entry" --toggle-collect='Platform*' --toggle-collect='sim::ReadPciSlotInformation*' \
        "$BUILD/detection_cost_for_callgrind" "$@" >/dev/null 2>&1 || { echo "bench.sh: callgrind failed on: $*" >&2; exit 1; }
    local total check
    total=$(awk '/^totals:/ { print $2 }' "$out")
    check=$(callgrind_annotate --inclusive=yes --auto=no --threshold=100 "$out" 2>/dev/null |
        awk '/:IsAdapterInstalled\(/ && !/=>/ && !found { gsub(",", "", $1); found = $1 } END { print found }')
    echo "${total:-0} ${check:-0}"
}

# Every instruction the piece ran: the library's, the simulated platform's and the measuring program's.
all_instructions() {
    local out
    out=$(mktemp "$WORK/callgrind.XXXXXX")
    valgrind --tool=callgrind --callgrind-out-file="$out" --collect-atstart=no --toggle-collect=MeasuredWork \
        "$BUILD/detection_cost_for_callgrind" "$@" >/dev/null 2>&1 || { echo "bench.sh: callgrind failed on: $*" >&2; exit 1; }
    awk '/^totals:/ { print $2 }' "$out"
}

# Google Benchmark's CPU time of one benchmark, in microseconds.
cpu_microseconds() {
    awk -F, -v name="\"$1\"" '$1 == name {
        factor = $5 == "ns" ? 0.001 : $5 == "ms" ? 1000 : $5 == "s" ? 1000000 : 1
        printf "%.1f", $4 * factor }' "$WORK/bench.csv"
}

ratio() { awk -v a="$1" -v b="$2" -v f="${3:-%.1f}" 'BEGIN { if (b == 0) print "-"; else printf f, a / b }'; }

echo "## Benchmarks (Google Benchmark; times include the simulated platform)"
echo
"$BUILD/detection_bench" --benchmark_min_time="$MIN_TIME" --benchmark_out="$WORK/bench.csv" \
    --benchmark_out_format=csv
echo

echo "## Full detections of the example machines"
echo
echo "Port accesses are reads and writes; each costs ${ACCESS_MICROSECONDS} µs on real hardware. Port checks ask the"
echo "platform which ports are free and touch no port. Registry calls are opens, enumerations, queries and closes."
echo
echo "| machine | adapters | port accesses | port checks | PCI reads | registry calls | hardware time | peak heap |"
echo "|---|---|---|---|---|---|---|---|"
declare -A COUNTS OWN CHECK ALL
for machine in examples/machines/*.toml; do
    name=$(basename "$machine" .toml)
    COUNTS[$name]=$("$BUILD/detection_cost" machine "$machine" | tr '\n' ' ')
    read -r "OWN[$name]" "CHECK[$name]" < <(own_instructions 'NcDetect*' machine "$machine")
    ALL[$name]=$(all_instructions machine "$machine")
    c=${COUNTS[$name]}
    accesses=$(field "$c" port_accesses)
    printf '| %s | %s | %s | %s | %s | %s | %s ms | %s bytes |\n' "$name" "$(field "$c" found)" "$accesses" \
        "$(field "$c" port_checks)" "$(field "$c" pci_reads)" "$(field "$c" registry_calls)" \
        "$(awk -v n="$accesses" -v us="$ACCESS_MICROSECONDS" 'BEGIN { printf "%.3f", n * us / 1000 }')" \
        "$(field "$c" peak_heap)"
done
echo
echo "| machine | CPU time, platform included | library's own CPU time | library instructions | per port access | per port access, installed check left out | installed check |"
echo "|---|---|---|---|---|---|---|"
for machine in examples/machines/*.toml; do
    name=$(basename "$machine" .toml)
    c=${COUNTS[$name]}
    accesses=$(field "$c" port_accesses)
    cpu=$(cpu_microseconds "FullDetection/$name")
    printf '| %s | %s µs | %s µs | %s | %s | %s | %s |\n' "$name" "$cpu" \
        "$(awk -v t="$cpu" -v own="${OWN[$name]}" -v all="${ALL[$name]}" 'BEGIN { printf "%.1f", t * own / all }')" \
        "${OWN[$name]}" "$(ratio "${OWN[$name]}" "$accesses")" \
        "$(ratio $((OWN[$name] - CHECK[$name])) "$accesses")" "${CHECK[$name]}"
done
echo

echo "## Searches (one FirstNext with first set; the machines of testkit/search_machines.h)"
echo
echo "Goal on the probe paths: the library's own instructions per port access under 24 (1% of a 1 µs access at"
echo "about 2.4 instructions per nanosecond)."
echo
echo "| search | port accesses | PCI reads | registry calls | library instructions | per port access | installed check | per port access, installed check left out |"
echo "|---|---|---|---|---|---|---|---|"
searches=()
for id in eisa at ate desk deskplus pc nimble16 pnp mc16 mc32 pci pcibm pccard; do searches+=("$id last" "$id none"); done
searches+=("pnp no-eeprom")
for search in "${searches[@]}"; do
    read -r id placement <<<"$search"
    c=$("$BUILD/detection_cost" search "$id" "$placement" | tr '\n' ' ')
    read -r own check < <(own_instructions 'NcDetect*' search "$id" "$placement")
    accesses=$(field "$c" port_accesses)
    printf '| %s %s | %s | %s | %s | %s | %s | %s | %s |\n' "$id" "$placement" "$accesses" "$(field "$c" pci_reads)" \
        "$(field "$c" registry_calls)" "$own" "$(ratio "$own" "$accesses")" "$check" \
        "$(ratio $((own - check)) "$accesses")"
done
echo

echo "## One serial EEPROM byte, and NcDetectVerifyCfg of a typical configuration"
echo
echo "| piece | port accesses | registry calls | library instructions | per port access |"
echo "|---|---|---|---|---|"
c=$("$BUILD/detection_cost" eeprom | tr '\n' ' ')
read -r own _ < <(own_instructions 'EepromReadByte*' eeprom)
printf '| EEPROM byte | %s | %s | %s | %s |\n' "$(field "$c" port_accesses)" "$(field "$c" registry_calls)" "$own" \
    "$(ratio "$own" "$(field "$c" port_accesses)")"
c=$("$BUILD/detection_cost" verify | tr '\n' ' ')
read -r own _ < <(own_instructions 'NcDetect*' verify)
printf '| VerifyCfg | %s | %s | %s | - |\n' "$(field "$c" port_accesses)" "$(field "$c" registry_calls)" "$own"
echo

echo "## The installed check: one walk of the network cards (no hardware time to compare with)"
echo
echo "| cards | registry calls | library instructions | per registry call | CPU time, platform included |"
echo "|---|---|---|---|---|"
for cards in 0 10 100; do
    c=$("$BUILD/detection_cost" installed "$cards" | tr '\n' ' ')
    read -r own _ < <(own_instructions 'IsAdapterInstalled*' installed "$cards")
    printf '| %s | %s | %s | %s | %s µs |\n' "$cards" "$(field "$c" registry_calls)" "$own" \
        "$(ratio "$own" "$(field "$c" registry_calls)")" "$(cpu_microseconds "InstalledCheck/cards:$cards")"
done
echo

echo "## What a whole run holds in memory (ncdetect --machine FILE --explain --record FILE on the host)"
echo
echo "The call log's bytes per platform call, and the most heap the run held, for each example machine and for"
echo "generated machines of ISA PnP boards whose EEPROMs never answer (one bus, and sixteen: some ten million calls)."
echo
"$BUILD/run_memory_bench" --benchmark_min_time="$MIN_TIME"
