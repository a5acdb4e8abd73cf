#!/usr/bin/env bash
# Runs a Windows program under Wine in a private prefix, with the DLL under test and the DLLs it needs beside
# it (OrvNcDet.dll and the stand-in netdtect.dll).
# usage: run_under_wine.sh PREFIX DLL[:DLL...] PROGRAM.exe [ARGS...]
set -eu
prefix=$1 program=$3
IFS=: read -ra dlls <<<"$2"
shift 3
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win32
unset DISPLAY
. "$(dirname "$0")/test_prefix.sh"
make_test_prefix
mark_test_prefix
run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
cp "$program" "${dlls[@]}" "$run/"
cd "$run"
status=0
wine "$(basename "$program")" "$@" || status=$?
wineserver --wait || true
exit $status
