#!/usr/bin/env bash
# ncdetect.exe --certify under Wine, from a folder laid out as a build's (ncdetect.exe, OrvNcDet.dll, the stand-in
# netdtect.dll and conformance.exe side by side, in a path with a space): the shipped DLL certifies itself clean,
# as text, JSON and a page, the contract's cases counted; the build's variant DLL (one ISA PnP adapter's
# interrupt one higher) is not certified, its machine named and its change one line; a recording that cannot
# be read, a missing contract program and a prefix not made for ncdetect each keep the verdict from being given.
# The machines are the example machines' recordings of the corpus (the release archive's test replays it whole).
# usage: certify.sh PREFIX WINDOWS_BUILD_DIR SOURCE_DIR
set -u
prefix=$1 windows=$2 source=$3
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win32
unset DISPLAY
. "$(dirname "$0")/test_prefix.sh"
make_test_prefix
mark_test_prefix
work=$(mktemp -d)
marker=$WINEPREFIX/drive_c/windows/ncdetect-prefix.txt
trap '[ -f "$work/marker" ] && mv "$work/marker" "$marker"; rm -rf "$work"; wineserver --wait || true' EXIT
run="$work/a build folder"
mkdir -p "$run" "$work/corpus"
cp "$windows/ncdetect.exe" "$windows/OrvNcDet.dll" "$windows/netdtect.dll" "$windows/conformance.exe" "$run/"
cp "$source"/tests/corpus/example-*.rec.toml "$work/corpus/"
count=$(ls "$work"/corpus/*.rec.toml | wc -l)
variant=$windows/variant/OrvNcDet.dll
passes=0 failures=0
check() {
    local what=$1
    shift
    if "$@"; then passes=$((passes + 1)); else echo "FAIL: $what"; failures=$((failures + 1)); fi
}
certify() { (cd "$run" && wine ncdetect.exe --certify "$@" | tr -d '\r'; exit "${PIPESTATUS[0]}"); }

certify OrvNcDet.dll --corpus "$work/corpus" >"$work/self.txt" 2>"$work/self.err"
check "the shipped DLL certifies itself: exit 0" test $? -eq 0
check "the contract's cases were run and all held" grep -Eq '^The contract \(.*conformance\.exe against OrvNcDet\.dll\): [1-9][0-9]* passed, 0 failed$' "$work/self.txt"
check "every machine the same" grep -qx "$count machines: $count the same, 0 different" "$work/self.txt"
check "the verdict" grep -qx "OrvNcDet.dll is certified: the contract holds and every machine gives the shipped library's answers" "$work/self.txt"

certify "$variant" --corpus "$work/corpus" --json --html "$work/variant.html" >"$work/variant.json" 2>"$work/variant.err"
check "the variant is not certified: exit 1" test $? -eq 1
check "the variant's verdict names its machine, its change is one line, the contract held" python3 -c '
import json, sys
doc = json.load(open(sys.argv[1]))
assert doc["certified"] is False and doc["status"] == 1, doc["verdict"]
assert doc["contract"]["holds"] and doc["contract"]["passed"] > 0 and doc["contract"]["failures"] == [], doc["contract"]
summary = doc["comparison"]["summary"]
assert summary["differing"] and all("isapnp-desktop" in f for f in summary["differing"]), summary
assert "isapnp-desktop" in doc["verdict"], doc["verdict"]
first = doc["comparison"]["changes"][0]
assert (first["type"], first["family"], first["what"]) == (1700, "Isa", "INTERRUPTNUMBER"), first
assert (first["ways"][0]["from"], first["ways"][0]["to"]) == ("0xb", "0xc"), first
assert first["line"] == "1700 MSORVMPPNP on Isa: INTERRUPTNUMBER went from 0xb to 0xc on 1 machine, 1 place", first["line"]
' "$work/variant.json"
check "the page gives the verdict first" grep -q '<section id="certification" data-certified="false">' "$work/variant.html"
check "the page says what changed" grep -q '1700 MSORVMPPNP on Isa: INTERRUPTNUMBER went from 0xb to 0xc on 1 machine, 1 place' "$work/variant.html"

printf '[[board]]\nkind = "ATE"\nbase = 0x1A20\nirq = 9\ndma = 5\n' >"$work/bad.toml"
certify OrvNcDet.dll --corpus "$work/corpus" --recordings "$work/bad.toml" >"$work/bad.txt" 2>"$work/bad.err"
check "a recording that cannot be read: exit 2" test $? -eq 2
check "it is named with its line" grep -q 'bad.toml:4: irq 9' "$work/bad.err"

mv "$run/conformance.exe" "$work/"
certify OrvNcDet.dll --corpus "$work/corpus" >"$work/alone.txt" 2>&1
check "without the contract program: exit 2" test $? -eq 2
check "it says where it looked" grep -q 'not certified: the contract program conformance.exe is neither beside ncdetect.exe nor in its wine folder' "$work/alone.txt"
mv "$work/conformance.exe" "$run/"

# The contract's fixtures and the machines go only into a prefix made for ncdetect.
mv "$marker" "$work/marker"
certify OrvNcDet.dll --corpus "$work/corpus" >"$work/unmarked.txt" 2>&1
check "in a prefix not made for ncdetect: exit 2" test $? -eq 2
check "it is refused before anything runs" bash -c '! grep -q "The contract" "$1" && grep -q "was not made for ncdetect" "$1"' _ "$work/unmarked.txt"
mv "$work/marker" "$marker"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
