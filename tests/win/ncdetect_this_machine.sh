#!/usr/bin/env bash
# Without --machine, ncdetect.exe reports the machine it runs on: its processors are the CentralProcessor
# keys of that machine's registry (here the Wine prefix's, one key per processor of the host), not a
# profile's default of one.
# usage: ncdetect_this_machine.sh PREFIX DLL[:DLL...] NCDETECT_EXE
set -u
prefix=$1 dlls=$2 exe=$3
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX=$prefix WINEDEBUG=-all
report=$("$here/run_under_wine.sh" "$prefix" "$dlls" "$exe" | tr -d '\r')
keys=$(wine reg query 'HKLM\Hardware\Description\System\CentralProcessor' 2>/dev/null | tr -d '\r' |
       grep -ci '^HKEY_LOCAL_MACHINE\\Hardware\\Description\\System\\CentralProcessor\\')
wineserver --wait || true
printf '%s\n' "$report" | head -3
if [ "$keys" -lt 1 ]; then
    echo "the prefix's registry lists no processor"
    exit 1
fi
word=processors
[ "$keys" -eq 1 ] && word=processor
if ! printf '%s\n' "$report" | grep -q "^  $keys $word; buses searched: "; then
    echo "expected $keys $word, as the registry lists"
    exit 1
fi
echo "the report counts the registry's $keys $word"
