#!/usr/bin/env bash
# The walls between the rooms hold: a source of each room, compiled with its room's include root, reaches the
# headers of the rooms it may include and not one across a wall (ARCHITECTURE.md).
# usage: walls_hold.sh CXX ROOMS_DIR
set -u
cxx=$1
rooms=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
# room  header  expected
cases=(
    "common   base/codes.h                  reached"
    "common   platform/platform.h           reached"
    "common   detect/orvncdet.h             refused"
    "common   sim/sim.h                     refused"
    "detect   common/param_strings.h        reached"
    "detect   modules/isa_registers.h       refused"
    "modules  detect/bus_module.h           reached"
    "modules  sim/hardware.h                refused"
    "modules  machine/profile.h             refused"
    "res      detect/orvncdet.h             refused"
    "text     base/codes.h                  reached"
    "text     platform/platform.h           refused"
    "text     setup/detection.h             refused"
    "calls    base/byte_order.h             reached"
    "calls    text/numbers.h                reached"
    "calls    platform/platform.h           refused"
    "calls    explain/words.h               refused"
    "calls    sim/hardware.h                refused"
    "calls    setup/detection.h             refused"
    "wire     base/codes.h                  refused"
    "wire     sim/board_models.h            refused"
    "sim      wire/two_wire.h               reached"
    "explain  wire/two_wire.h               reached"
    "modules  wire/two_wire.h               refused"
    "sim      calls/platform_calls.h        reached"
    "sim      setup/detection.h             refused"
    "sim      platform/platform.h           reached"
    "sim      text/names.h                  reached"
    "sim      common/memory.h               refused"
    "sim      modules/isa_registers.h       refused"
    "setup    detect/export_table.h         reached"
    "setup    calls/platform_calls.h        reached"
    "setup    text/buses.h                  reached"
    "setup    sim/sim.h                     refused"
    "setup    machine/profile.h             refused"
    "setup    explain/explain.h             refused"
    "explain  setup/detection.h             reached"
    "explain  calls/platform_calls.h        reached"
    "explain  modules/isa_registers.h       reached"
    "explain  common/installed_check.h      reached"
    "explain  sim/sim.h                     refused"
    "explain  sim/board_models.h            refused"
    "explain  machine/registry_layout.h     refused"
    "explain  report/setup_report.h         refused"
    "explain  ncdetect/cli.h                refused"
    "report   explain/explain.h             reached"
    "report   sim/sim.h                     refused"
    "report   machine/profile.h             refused"
    "report   ncdetect/cli.h                refused"
    "machine  sim/sim.h                     reached"
    "machine  calls/platform_calls.h        reached"
    "machine  explain/explain.h             refused"
    "machine  ncdetect/cli.h                refused"
    "ncdetect modules/isa_registers.h       reached"
    "ncdetect machine/profile.h             reached"
    "ncdetect report/machine_page.h         reached"
    "ncdetect testkit/registry_fixtures.h   refused"
    "testkit  ncdetect/cli.h                reached"
    "testkit  tests/unit/detect/fault_sweep.h refused"
    "tests    testkit/search_machines.h     reached"
    "tests    testkit/ncdetect_run.h        reached"
    "tests    bench/scenarios.h             refused"
    "bench    testkit/full_detection.h      reached"
    "bench    testkit/ncdetect_run.h        reached"
    "bench    tests/unit/detect/fault_sweep.h refused"
)
for c in "${cases[@]}"; do
    read -r room header expected <<<"$c"
    printf '#include "%s"\n' "$header" >"$work/probe.cpp"
    # Only whether the header is found counts: a found header that does not compile alone still shows as reached.
    if "$cxx" -std=c++20 -fsyntax-only -I "$rooms/$room" "$work/probe.cpp" 2>"$work/err" ||
        ! grep -q "No such file or directory\|file not found" "$work/err"; then
        got=reached
    else
        got=refused
    fi
    if [ "$got" = "$expected" ]; then
        echo "ok: $room -> $header $got"
    else
        echo "FAILED: $room -> $header is $got, where ARCHITECTURE.md says $expected"
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ]
