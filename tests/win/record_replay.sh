#!/usr/bin/env bash
# A machine recorded under Wine by ncdetect.exe with the real DLL, then replayed on the host and under Wine:
# the three reports and explanations must be the same, and end with the same exit status. The recording's
# header names the DLL it was made with, by its SHA-256. With a port cut out of it, the two replays still agree.
# A check of a typed-in configuration recorded there replays with the same answers on the host and under Wine.
# usage: record_replay.sh PREFIX DLL[:DLL...] NCDETECT_EXE HOST_NCDETECT MACHINE
set -u
prefix=$1 dlls=$2 exe=$3 host=$4 machine=$5
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
recording=$work/recording.toml
failures=0
checks=3
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$here/run_under_wine.sh" "$prefix" "$dlls" "$exe" --machine "$machine" --explain --record "$recording" >"$work/recorded"
recorded_status=$?
[ -s "$recording" ] || { echo "FAIL: no recording written"; exit 1; }
"$host" --machine "$recording" --explain >"$work/host"
host_status=$?
"$here/run_under_wine.sh" "$prefix" "$dlls" "$exe" --machine "$recording" --explain >"$work/wine"
wine_status=$?

# The first line names the machine's file: the profile, then the recording.
for run in recorded host wine; do tr -d '\r' <"$work/$run" | tail -n +2 >"$work/$run.body"; done
cmp -s "$work/recorded.body" "$work/host.body" || { diff "$work/recorded.body" "$work/host.body" | head -20; fail "the host's replay differs"; }
cmp -s "$work/recorded.body" "$work/wine.body" || { diff "$work/recorded.body" "$work/wine.body" | head -20; fail "the replay under Wine differs"; }
[ "$recorded_status" = "$host_status" ] && [ "$recorded_status" = "$wine_status" ] ||
    fail "exit status: recorded $recorded_status, host replay $host_status, Wine replay $wine_status"
# The recording with its first recorded port cut out: under Wine as on the host, that port alone is absent
# hardware, and the two replays agree.
if grep -q '^\[\[recorded_port\]\]$' "$recording"; then
    checks=$((checks + 3))
    cut=$work/cut.toml
    awk 'BEGIN { state = 0 }
         state == 0 && $0 == "[[recorded_port]]" { state = 1; next }
         state == 1 && $0 == "" { state = 2; next }
         state != 1 { print }' "$recording" >"$cut"
    "$host" --machine "$cut" --explain >"$work/host-cut"
    host_cut_status=$?
    "$here/run_under_wine.sh" "$prefix" "$dlls" "$exe" --machine "$cut" --explain >"$work/wine-cut"
    wine_cut_status=$?
    for run in host-cut wine-cut; do tr -d '\r' <"$work/$run" | tail -n +2 >"$work/$run.body"; done
    cmp -s "$work/host-cut.body" "$work/wine-cut.body" ||
        { diff "$work/host-cut.body" "$work/wine-cut.body" | head -20; fail "the replays of the cut recording differ"; }
    [ "$host_cut_status" = "$wine_cut_status" ] || fail "exit status of the cut recording: host $host_cut_status, Wine $wine_cut_status"
    grep -q '^Not in the recording$' "$work/host-cut.body" || fail "the cut recording's replay names no place not in it"
fi
# A check of a typed-in configuration recorded under Wine, its values spelt as a person might type them: the
# recording holds it as typed, and the host's replay and Wine's answer as the recorded run did.
checks=$((checks + 4))
checked=$work/checked.toml
"$here/run_under_wine.sh" "$prefix" "$dlls" "$exe" --machine "$machine" --record "$checked" \
    --verify MSORVMPATE --bus isa:0 IOLOCATION=0x1A20 DMACHANNEL=06 INTERRUPTNUMBER=3 >"$work/check-recorded"
check_status=$?
grep -q '^values = \["IOLOCATION=0x1A20", "DMACHANNEL=06", "INTERRUPTNUMBER=3"\]$' "$checked" ||
    fail "the recording does not hold the check as typed"
"$host" --machine "$checked" >"$work/check-host"
check_host_status=$?
"$here/run_under_wine.sh" "$prefix" "$dlls" "$exe" --machine "$checked" >"$work/check-wine"
check_wine_status=$?
# The live check's report, without its first line (the machine's file), is the replays' after their heading.
tr -d '\r' <"$work/check-recorded" | tail -n +2 >"$work/check-recorded.body"
for run in check-host check-wine; do tr -d '\r' <"$work/$run" | tail -n +3 >"$work/$run.body"; done
cmp -s "$work/check-recorded.body" "$work/check-host.body" ||
    { diff "$work/check-recorded.body" "$work/check-host.body" | head -20; fail "the host's replay of the check differs"; }
cmp -s "$work/check-recorded.body" "$work/check-wine.body" ||
    { diff "$work/check-recorded.body" "$work/check-wine.body" | head -20; fail "the replay of the check under Wine differs"; }
[ "$check_status" = "$check_host_status" ] && [ "$check_status" = "$check_wine_status" ] ||
    fail "the check's exit status: recorded $check_status, host replay $check_host_status, Wine replay $check_wine_status"
dll=${dlls%%:*}
grep -q "^library_sha256 = \"$(sha256sum "$dll" | cut -c1-64)\"$" "$recording" || fail "the header does not name the DLL's SHA-256"
grep -q '^on = "Wine"$' "$recording" || fail "the header does not say it was made under Wine"

head -3 "$work/recorded.body"
echo "$(wc -c <"$recording") bytes recorded; exit status $recorded_status on all three runs"
echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
