#!/usr/bin/env bash
# The host ncdetect and ncdetect.exe under Wine, with the real DLL, must print the same report for a machine,
# and end with the same exit status. With --explain or --trace the reports hold every platform call the
# library made and what it was answered: the host's simulated platform logs them, ncdetect.exe catches them
# at OrvNcDet.dll's imports, so the two runs must agree on those too.
# usage: same_report.sh PREFIX DLL[:DLL...] NCDETECT_EXE HOST_NCDETECT MACHINE [MORE OPTIONS...]
# (the DLLs as run_under_wine.sh takes them: OrvNcDet.dll and the stand-in netdtect.dll)
set -u
prefix=$1 dlls=$2 exe=$3 host=$4 machine=$5
shift 5
here=$(cd "$(dirname "$0")" && pwd)
windows_out=$(mktemp)
trap 'rm -f "$windows_out"' EXIT
expected=$("$host" --machine "$machine" "$@")
expected_status=$?
"$here/run_under_wine.sh" "$prefix" "$dlls" "$exe" --machine "$machine" "$@" >"$windows_out"
actual_status=$?
actual=$(tr -d '\r' <"$windows_out")
if [ "$expected" != "$actual" ] || [ "$expected_status" != "$actual_status" ]; then
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") || true
    echo "exit status: host $expected_status, Windows $actual_status"
    echo "1 passed, 1 failed"  # the host run stands, the Windows run differs
    exit 1
fi
printf '%s\n' "$expected" | head -3
echo "exit status $expected_status on both"
echo "1 passed, 0 failed"
