#!/usr/bin/env bash
# ncdetect.exe under Wine writes its recording and its page whole or not at all: a run refused before the
# detection or after it leaves the files already there byte for byte, and a whole run replaces them with
# nothing left beside them.
# usage: outputs_whole.sh PREFIX DLL[:DLL...] NCDETECT_EXE SOURCE_DIR
set -u
prefix=$1 dlls=$2 exe=$3 source=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0 passes=0
check() {  # check DESCRIPTION COMMAND...
    local what=$1; shift
    if "$@"; then passes=$((passes + 1)); else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
kept=$work/kept
mkdir -p "$kept" "$work/a folder"
printf 'what a person kept here\n\001\377' >"$work/before"
# Each case: what it is, the exit status it ends with, then ncdetect.exe's options.
run_case() {
    local what=$1 status=$2 got; shift 2
    cp "$work/before" "$kept/machine.rec.toml"
    cp "$work/before" "$kept/machine.html"
    "$here/run_under_wine.sh" "$prefix" "$dlls" "$exe" "$@" >"$work/out" 2>&1
    got=$?
    check "$what: exit status $got, not $status ($(tr -d '\r' <"$work/out" | head -2))" test "$got" -eq "$status"
    for file in machine.rec.toml machine.html; do
        check "$what: $file changed" cmp -s "$work/before" "$kept/$file"
    done
    check "$what: something was left beside the outputs: $(ls -A "$kept" | tr '\n' ' ')" test "$(ls -A "$kept" | wc -l)" -eq 2
}
machine=$source/examples/machines/isa-desktop.toml
# A card's name in one byte per character, which a recording (UTF-8 text) cannot hold as the library read it.
printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards\\Caf\351]\r\n"Manufacturer"="Orvell"\r\n\r\n' \
    >"$work/cafe.reg"
printf '[registry]\nfile = "cafe.reg"\n[[board]]\nkind = "AT"\nbase = 0x0A20\n' >"$work/cafe.toml"
run_case "a recording of a name that is no UTF-8, refused after the run" 2 --machine "$work/cafe.toml" --html "$kept/machine.html" \
    --record "$kept/machine.rec.toml"
check "the refusal names the byte" grep -q 'holds byte 0xE9, which is not UTF-8' "$work/out"
run_case "a profile that is refused" 2 --machine "$source/tests/data/bad-bus.toml" --record "$kept/machine.rec.toml" --html "$kept/machine.html"
run_case "a page in no folder" 2 --machine "$machine" --record "$kept/machine.rec.toml" --html "$work/none/machine.html"
run_case "a page that is a folder" 2 --machine "$machine" --record "$kept/machine.rec.toml" --html "$work/a folder"
run_case "a usage error" 2 --machine "$machine" --record "$kept/machine.rec.toml" --html "$kept/machine.html" --catalogue

# A whole run: both replaced, nothing beside them.
cp "$work/before" "$kept/machine.rec.toml"
cp "$work/before" "$kept/machine.html"
"$here/run_under_wine.sh" "$prefix" "$dlls" "$exe" --machine "$machine" --record "$kept/machine.rec.toml" --html "$kept/machine.html" \
    >"$work/out" 2>&1
check "a whole run ends as the detection does ($?)" grep -q 'adapters found' "$work/out"
check "a whole run writes the recording" grep -q '^# A machine as ncdetect recorded it' "$kept/machine.rec.toml"
check "a whole run writes the page" grep -q '</html>' "$kept/machine.html"
check "a whole run leaves nothing beside its outputs: $(ls -A "$kept" | tr '\n' ' ')" test "$(ls -A "$kept" | wc -l)" -eq 2

echo "$passes passed, $failures failed"
test "$failures" -eq 0
