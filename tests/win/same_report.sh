#!/usr/bin/env bash
# The host ncdetect and ncdetect.exe under Wine, with the real DLL, must print the same report for a machine.
# usage: same_report.sh PREFIX DLL[:DLL...] NCDETECT_EXE HOST_NCDETECT MACHINE [MORE OPTIONS...]
# (the DLLs as run_under_wine.sh takes them: OrvNcDet.dll and the stand-in netdtect.dll)
set -eu
prefix=$1 dlls=$2 exe=$3 host=$4 machine=$5
shift 5
here=$(cd "$(dirname "$0")" && pwd)
expected=$("$host" --machine "$machine" "$@")
actual=$("$here/run_under_wine.sh" "$prefix" "$dlls" "$exe" --machine "$machine" "$@" | tr -d '\r')
if [ "$expected" != "$actual" ]; then
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") || true
    echo "1 passed, 1 failed"  # the host run stands, the Windows run differs
    exit 1
fi
printf '%s\n' "$expected" | head -3
echo "1 passed, 0 failed"
