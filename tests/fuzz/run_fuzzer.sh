#!/bin/sh
# Runs one fuzzer over its seed corpus for a fixed number of inputs, and fails on any crash, leak or
# sanitizer report. The new inputs it finds go to a fresh directory that is removed afterwards; an input
# that fails is kept in the artifact directory. FUZZ_SEED picks another random seed (default 1, so that a
# run can be repeated exactly).
#
#   run_fuzzer.sh FUZZER SEED_CORPUS RUNS MAX_LEN ARTIFACT_DIR
set -u

if [ $# -ne 5 ]; then
    echo "usage: $0 FUZZER SEED_CORPUS RUNS MAX_LEN ARTIFACT_DIR" >&2
    exit 2
fi
fuzzer=$1
seeds=$2
runs=$3
max_len=$4
artifacts=$5

if [ ! -d "$seeds" ] || [ -z "$(ls -A "$seeds")" ]; then
    echo "no seed inputs in $seeds" >&2
    exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/orvncdet-fuzz.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$artifacts" || exit 2
log=$work/log

# -timeout=0: an input is never failed for taking long; the run is bounded by its count alone.
"$fuzzer" -runs="$runs" -max_len="$max_len" -seed="${FUZZ_SEED:-1}" -timeout=0 -use_value_profile=1 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$work/corpus" "$seeds" >"$log" 2>&1
status=$?

# A report that did not end the process still fails the run.
if grep -Eq 'ERROR: [A-Za-z]*Sanitizer|runtime error:|WARNING: [A-Za-z]*Sanitizer' "$log"; then
    [ "$status" -ne 0 ] || status=1
fi

if [ "$status" -ne 0 ]; then
    cat "$log"
    echo "fuzzer failed with status $status; the failing input, if any, is in $artifacts" >&2
    exit 1
fi
# The seed corpus's start and the final statistics.
grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::|^Done' "$log"
exit 0
