#!/usr/bin/env bash
# The corpus (tests/corpus/) replayed under Wine by ncdetect.exe with the real DLL: every recording's answers are
# the expected ones its sidecar holds, as on the host. Every recording is replayed in one process (--compare
# of the DLL with itself), and its answers compared without the places of each search; the example machines'
# recordings are replayed once more one run each, with their explanations, places and all. (One run each for
# the whole corpus is a process start each: some minutes.)
# usage: corpus_under_wine.sh PREFIX DLL[:DLL...] NCDETECT_EXE SOURCE_DIR [ONLY]
set -eu
prefix=$1 program=$3 source=$4 only=${5:-}
IFS=: read -ra dlls <<<"$2"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win32
unset DISPLAY
. "$(dirname "$0")/test_prefix.sh"
make_test_prefix
mark_test_prefix
run=$(mktemp -d)
trap 'rm -rf "$run"; wineserver --wait || true' EXIT
cp "$program" "${dlls[@]}" "$run/"
status=0
# A command line for the script to split as the shell does: the program's path quoted, whatever it holds.
exe="wine $(printf '%q' "$run/$(basename "$program")")"
# Every recording in one process, as --compare of the library with itself replays them: the answers.
python3 "$source/tools/corpus.py" check --by-compare --ncdetect "$exe" ${only:+--only "$only"} "$source/tests/corpus" || status=$?
# The example machines' recordings one run each, with their explanations: the places of every search too.
python3 "$source/tools/corpus.py" check --ncdetect "$exe" --only 'example-*' "$source/tests/corpus" || status=$?
exit $status
