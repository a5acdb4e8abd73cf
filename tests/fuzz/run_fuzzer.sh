#!/bin/sh
# Runs one fuzzer over its seed corpus for a fixed number of inputs, and fails on any crash, leak or
# sanitizer report. The new inputs it finds go to a fresh directory that is removed afterwards; an input
# that fails is kept in the artifact directory.
#
# A run is repeatable: the same seed gives the same inputs, in the same order, on every run. FUZZ_SEED picks
# another seed (default 1). Besides the seed, libFuzzer's choices hang on two things that change from run to
# run, and both are fixed here: the addresses the process is loaded at, which reach the inputs through the
# values of the comparisons it records (so the fuzzer runs with address space randomization off, where the
# system allows it), and what it does by the clock: every second it re-reads the corpus folder, hands freed
# memory back, and wakes a thread that watches the process's memory, whose work changes where later blocks
# are allocated (so it does none of these: -reload=0, -purge_allocator_interval=-1, -rss_limit_mb=0; a
# single allocation above 2 GiB still fails the run). It runs as one process, with no parallel jobs. The
# long runs, bounded by time, keep the memory watch.
#
# With MACHINES, a folder of machine profiles, the fuzzer first writes a seed of each machine (see
# tests/fuzz/hardware_fuzz.cpp), and runs over those seeds too.
#
# For the long runs (docs/robustness.md): FUZZ_SECONDS runs for that long instead of RUNS inputs,
# FUZZ_CORPUS keeps the inputs found in FUZZ_CORPUS/<fuzzer> from one run to the next, and FUZZ_TIMEOUT
# fails an input that takes longer than that many seconds (default: none).
#
#   run_fuzzer.sh FUZZER SEED_CORPUS RUNS MAX_LEN ARTIFACT_DIR [MACHINES]
set -u

if [ $# -ne 5 ] && [ $# -ne 6 ]; then
    echo "usage: $0 FUZZER SEED_CORPUS RUNS MAX_LEN ARTIFACT_DIR [MACHINES]" >&2
    exit 2
fi
fuzzer=$1
seeds=$2
runs=$3
max_len=$4
artifacts=$5
machines=${6:-}

if [ ! -d "$seeds" ] || [ -z "$(ls -A "$seeds")" ]; then
    echo "no seed inputs in $seeds" >&2
    exit 2
fi

# ncdetect writes each output whole and syncs it to disk before it takes the place of the file it replaces:
# a fuzzer that writes outputs for every input would wait on the disk most of its time. Unless TMPDIR names a
# folder, the run's folders are in memory where the system has a memory filesystem.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    TMPDIR=/dev/shm
    export TMPDIR
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/orvncdet-fuzz.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
corpus=$work/corpus
if [ -n "${FUZZ_CORPUS:-}" ]; then
    corpus=$FUZZ_CORPUS/$(basename "$fuzzer")
fi
mkdir -p "$corpus" "$artifacts" || exit 2
log=$work/log
length=-runs=$runs
memory_watch="-rss_limit_mb=0 -malloc_limit_mb=2048"
if [ -n "${FUZZ_SECONDS:-}" ]; then
    length=-max_total_time=$FUZZ_SECONDS
    memory_watch=
fi

machine_seeds=
if [ -n "$machines" ]; then
    machine_seeds=$work/machines
    mkdir -p "$machine_seeds" || exit 2
    if ! ORVNCDET_MACHINES=$machines ORVNCDET_SEEDS=$machine_seeds "$fuzzer" >"$log" 2>&1; then
        cat "$log"
        echo "the fuzzer could not make seeds of the machines in $machines" >&2
        exit 1
    fi
    grep -E 'seed' "$log"
fi

# The same addresses on every run, where the system lets a process turn their randomization off.
fixed_addresses=
if setarch "$(uname -m)" -R true 2>/dev/null; then
    fixed_addresses="setarch $(uname -m) -R"
else
    echo "note: address space randomization stays on: runs of the same seed may differ" >&2
fi

# By default an input is never failed for taking long: the run is bounded by its count alone.
$fixed_addresses "$fuzzer" "$length" -max_len="$max_len" -seed="${FUZZ_SEED:-1}" -reload=0 -purge_allocator_interval=-1 $memory_watch \
    -timeout="${FUZZ_TIMEOUT:-0}" -use_value_profile=1 -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$seeds" ${machine_seeds:+"$machine_seeds"} >"$log" 2>&1
status=$?

# A report that did not end the process still fails the run.
if grep -Eq 'ERROR: [A-Za-z]*Sanitizer|runtime error:|WARNING: [A-Za-z]*Sanitizer' "$log"; then
    [ "$status" -ne 0 ] || status=1
fi

if [ "$status" -ne 0 ]; then
    cat "$log"
    # A fuzzer that keeps no allocation stacks while it runs (to save their cost) tells where the blocks of
    # its report were allocated and freed when the failing input runs again with them.
    failing=$(sed -n 's/.*Test unit written to //p' "$log" | tail -n 1)
    if [ -n "$failing" ] && [ -f "$failing" ] && case $(basename "$failing") in crash-*|leak-*) true ;; *) false ;; esac; then
        echo "the failing input again, with allocation stacks:" >&2
        ASAN_OPTIONS=malloc_context_size=30 "$fuzzer" "$failing" 2>&1 | sed -n '/ERROR: \|runtime error:\|WARNING: /,$p' | head -n 200 >&2
    fi
    echo "fuzzer failed with status $status; the failing input, if any, is in $artifacts" >&2
    exit 1
fi
# The seed corpus's start and the final statistics.
grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::|^Done' "$log"
exit 0
