#!/usr/bin/env bash
# ncdetect.exe --compare under Wine: the real DLL against itself on every example machine (all the same), and
# against a second build made only for this test, which answers differently at one place of one example (the
# ISA PnP adapter at 0x0a60 of isapnp-desktop reports its interrupt one higher): exactly that machine differs,
# at that place, on its profile and on its recording alike; the exit statuses are 0, 1 and 2; its page (--html)
# marks that place in both builds' grids.
# usage: compare_libraries.sh PREFIX DLL[:DLL...] NCDETECT_EXE VARIANT_DLL MACHINES_DIR
set -u
prefix=$1 dlls=$2 exe=$3 variant=$4 machines=$5
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passes=0 failures=0
check() {
    local what=$1
    shift
    if "$@"; then passes=$((passes + 1)); else echo "FAIL: $what"; failures=$((failures + 1)); fi
}
run() { "$here/run_under_wine.sh" "$prefix" "$dlls" "$exe" "$@" | tr -d '\r'; return "${PIPESTATUS[0]}"; }
count=$(ls "$machines"/*.toml | wc -l)

run --compare OrvNcDet.dll OrvNcDet.dll --machine "$machines" >"$work/self"
check "the DLL against itself exits 0" test $? -eq 0
check "the DLL against itself: every machine the same" test "$(grep -c '^same     ' "$work/self")" -eq "$count"
check "the DLL against itself: the summary" grep -qx "$count machines: $count the same, 0 different" "$work/self"
version=$(run --version | sed -n 2p)
check "both libraries' versions are named as --version names them" \
    test "$(grep -c "^[AB]: OrvNcDet.dll: ${version}\$" "$work/self")" -eq 2

run --compare OrvNcDet.dll "$variant" --machine "$machines" >"$work/variant"
check "the variant exits 1" test $? -eq 1
check "the variant: one machine differs" test "$(grep -c '^differs  ' "$work/variant")" -eq 1
check "the variant: it is isapnp-desktop, at one place" grep -q '^differs  .*isapnp-desktop.toml: 1 difference ' "$work/variant"
check "the variant: the line names the type, the bus and the place" grep -qx '  1700 MSORVMPPNP on Isa 0 at 0x0a60' "$work/variant"
check "the variant: what A answered" grep -q '^    A answered: found 1700 MSORVMPPNP: IOLOCATION 0xa60 .*INTERRUPTNUMBER 0xb ' "$work/variant"
check "the variant: what B answered" grep -q '^    B answered: found 1700 MSORVMPPNP: IOLOCATION 0xa60 .*INTERRUPTNUMBER 0xc ' "$work/variant"
check "the variant: both explanation lines" test "$(grep -c '^    [AB] explains: ' "$work/variant")" -eq 2
check "the variant's versions are named" grep -q "^B: $variant: OrvNcDet [0-9.]* (for OrvRIdur [0-9.]*), library id " "$work/variant"

# The page of the same comparison, and its JSON from the same run: the summary, and the one difference marked in
# both builds' grids; rendered in headless Chromium where it is there.
run --compare OrvNcDet.dll "$variant" --machine "$machines" --json --html "$work/compared.html" >"$work/variant.json"
check "the variant with --html exits 1" test $? -eq 1
check "the JSON's summary" python3 -c '
import json, sys
doc = json.load(open(sys.argv[1]))
n = int(sys.argv[2])
assert doc["summary"] == {"machines": n, "same": n - 1, "different": 1, "refused": 0, "given": n, "stopped": None,
                          "differing": [m["file"] for m in doc["machines"] if not m["same"]]}, doc["summary"]
# One change, first: the ISA PnP adapter interrupt one higher.
assert [c["line"] for c in doc["changes"]] == ["1700 MSORVMPPNP on Isa: INTERRUPTNUMBER went from 0xb to 0xc on 1 machine, 1 place"], doc["changes"]
assert all(v["sha256"] and len(v["sha256"]) == 64 for v in doc["versions"]), doc["versions"]
' "$work/variant.json" "$count"
check "the page marks the difference's cell in both grids" test "$(grep -o 'data-mark="m[0-9]*-d0"' "$work/compared.html" | wc -l)" -eq 2
if command -v chromium >/dev/null; then
    check "the page in a browser" python3 "$here/../browser/check_comparison_page.py" "$work/compared.html" "$work/variant.json"
fi

# On a recording made with the real DLL, and as JSON.
run --machine "$machines/isapnp-desktop.toml" --record "$work/isapnp.rec.toml" >/dev/null
run --compare OrvNcDet.dll "$variant" --machine "$work/isapnp.rec.toml" "$machines/isa-desktop.toml" --json >"$work/json"
check "the variant on a recording, as JSON, exits 1" test $? -eq 1
check "the JSON names the recording's place" python3 -c '
import json, sys
doc = json.load(open(sys.argv[1]))
rec, isa = doc["machines"]
assert doc["status"] == 1 and not rec["same"] and isa["same"], doc["status"]
d, = rec["differences"]
assert (d["type"], d["option"], d["bus"]["interface"], d["bus"]["number"], d["place"]) == (1700, "MSORVMPPNP", "Isa", 0, "0x0a60"), d
assert "INTERRUPTNUMBER 0xb" in d["answered"][0] and "INTERRUPTNUMBER 0xc" in d["answered"][1], d
assert len(d["explained"]) == 2 and all(d["explained"]), d
# Both builds read the same there; they differ in what the library answered.
assert d["findings"][0] == d["findings"][1] and d["findings"][0]["finding"]["family"] == "isaPnp", d
assert [v["version"] != "?" and v["forDriver"] != "?" and v["text"].startswith("OrvNcDet " + v["version"]) for v in doc["versions"]] == [True, True], doc["versions"]
' "$work/json"

run --compare OrvNcDet.dll --machine "$machines" >/dev/null 2>&1
check "one library is a usage error: 2" test $? -eq 2
printf '[[board]]\nkind = "ATE"\nbase = 0x1A20\nirq = 9\ndma = 5\n' >"$work/bad.toml"
run --compare OrvNcDet.dll OrvNcDet.dll --machine "$work/bad.toml" >/dev/null 2>"$work/bad.err"
check "a bad profile is a profile error: 2" test $? -eq 2
check "the error names file and line" grep -q 'bad.toml:4: irq 9' "$work/bad.err"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
