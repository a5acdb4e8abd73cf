#!/usr/bin/env bash
# The host ncdetect and ncdetect.exe under Wine, with the real DLL, must write the same page for a machine
# with --html: the page holds every place's line and calls, which both builds read from the calls they saw.
# usage: same_page.sh PREFIX DLL[:DLL...] NCDETECT_EXE HOST_NCDETECT MACHINE
set -u
prefix=$1 dlls=$2 exe=$3 host=$4 machine=$5
here=$(cd "$(dirname "$0")" && pwd)
pages=$(mktemp -d)
trap 'rm -rf "$pages"' EXIT
"$host" --machine "$machine" --html "$pages/host.html" >/dev/null
host_status=$?
"$here/run_under_wine.sh" "$prefix" "$dlls" "$exe" --machine "$machine" --html "$pages/windows.html" >/dev/null
windows_status=$?
if [ ! -s "$pages/host.html" ] || [ ! -s "$pages/windows.html" ] || ! cmp -s "$pages/host.html" "$pages/windows.html" ||
   [ "$host_status" != "$windows_status" ]; then
    diff "$pages/host.html" "$pages/windows.html" | head -40
    echo "exit status: host $host_status, Windows $windows_status"
    echo "the pages differ"
    exit 1
fi
echo "the same page ($(wc -c <"$pages/host.html") bytes) from both, exit status $host_status"
