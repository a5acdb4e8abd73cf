#!/usr/bin/env bash
# The release archive works as unpacked: its ncdetect.exe runs under Wine with the stand-in netdtect.dll that
# the archive keeps in wine/ (--help, whose example machines are in the archive, --version, --catalogue, this
# machine, and through the archive's ncdetect-wine the showcase machine), and without the stand-in it names
# the module OrvNcDet.dll lacks. From the archive alone, --certify holds its own DLL to the contract program and
# the corpus it carries (certified, exit 0) and the build's variant DLL (not certified, its machine named). ncdetect-wine makes a prefix of its own once, says so once and marks it when
# it is ready; a prefix it did not make it never marks, and there ncdetect.exe --machine is refused unless the
# person names the prefix for it.
# usage: release_archive_runs.sh PREFIX BUILD_DIR
set -u
prefix=$(realpath -m "$1") build=$2
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win32 NCDETECT_WINEPREFIX=$prefix
unset DISPLAY
work=$(mktemp -d)
fresh=$work/fresh-prefix  # the prefix ncdetect-wine makes here
trap '[ -d "$fresh" ] && WINEPREFIX=$fresh wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
failures=0 passes=0
check() {  # check DESCRIPTION COMMAND...
    local what=$1; shift
    if "$@"; then passes=$((passes + 1)); else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
expect() {  # expect DESCRIPTION STATUS PATTERN COMMAND...: the command ends with STATUS and prints PATTERN
    local what=$1 status=$2 pattern=$3 got; shift 3
    "$@" >"$work/out" 2>&1
    got=$?
    tr -d '\r' <"$work/out" >"$work/text"
    if [ "$got" -eq "$status" ] && grep -q -- "$pattern" "$work/text"; then
        passes=$((passes + 1))
    else
        echo "FAILED: $what: exit status $got (expected $status), output:"
        head -5 "$work/text"
        failures=$((failures + 1))
    fi
}

archive=$(bash "$here/../../tools/package.sh" --from "$build" "$work/release" | tail -1)
mkdir -p "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$archive")
root=$(echo "$work"/unpacked/OrvNcDet-*)
check "the archive unpacks into its folder" test -f "$root/ncdetect.exe"
. "$(dirname "$0")/test_prefix.sh"
make_test_prefix
mark_test_prefix

cd "$root"
# The help's examples name the archive's own folders.
expect "wine ncdetect.exe --help" 0 '^Examples:$' wine ncdetect.exe --help
for path in $(grep -o 'examples/[^ ]*' "$work/text" | sort -u); do
    check "the help's $path is in the archive" test -e "$path"
done
check "the help gives example machines" grep -q 'examples/machines/' "$work/text"
expect "wine ncdetect.exe --version" 0 '^OrvNcDet 2\.04\.02 (for OrvRIdur' wine ncdetect.exe --version
expect "wine ncdetect.exe --catalogue" 0 ': 13 adapter types$' wine ncdetect.exe --catalogue
expect "wine ncdetect.exe, on the machine it runs on" 1 'buses searched' wine ncdetect.exe
expect "sh ncdetect-wine --help names what the script itself takes" 0 '^  NCDETECT_WINEPREFIX ' sh ncdetect-wine --help
check "sh ncdetect-wine --help goes on with ncdetect.exe's options" grep -q -- '--machine FILE' "$work/text"
expect "sh ncdetect-wine --catalogue" 0 ': 13 adapter types$' sh ncdetect-wine --catalogue
expect "sh ncdetect-wine --machine examples/machines/showcase.toml" 0 '^14 adapters found, 13 cards$' \
    sh ncdetect-wine --machine examples/machines/showcase.toml
# Certifying a build from what the archive carries: its contract program and its corpus.
check "the archive carries the contract program beside the stand-in" test -f wine/conformance.exe
check "the archive carries the corpus" test "$(ls corpus/*.rec.toml | wc -l)" -eq "$(ls "$here"/../corpus/*.rec.toml | wc -l)"
expect "sh ncdetect-wine --certify OrvNcDet.dll: the shipped DLL is certified" 0 \
    "^OrvNcDet.dll is certified: the contract holds and every machine gives the shipped library's answers$" \
    sh ncdetect-wine --certify OrvNcDet.dll
check "the contract's cases all held" grep -Eq '^The contract \(.*conformance\.exe against OrvNcDet\.dll\): [1-9][0-9]* passed, 0 failed$' "$work/text"
check "every machine of the corpus was replayed" grep -qx "$(ls corpus/*.rec.toml | wc -l) machines: $(ls corpus/*.rec.toml | wc -l) the same, 0 different" "$work/text"
variant=$(realpath "$build/windows/variant/OrvNcDet.dll")
expect "sh ncdetect-wine --certify VARIANT: not certified, its machine named" 1 \
    "^$variant is not certified: .* from the shipped library's answers: .*example-isapnp-desktop\.rec\.toml" \
    sh ncdetect-wine --certify "$variant"
check "the variant's change is one line, however many machines show it" \
    test "$(sed -n '/^What changed:$/,/^[0-9]* machines: /p' "$work/text" | sed '1d;$d' | grep -c '^  1700 MSORVMPPNP on Isa: INTERRUPTNUMBER went ')" = 1 -a \
         "$(sed -n '/^What changed:$/,/^[0-9]* machines: /p' "$work/text" | wc -l)" = 3
# From another folder, as a person runs it with the profile beside them.
cp examples/machines/isa-desktop.toml "$work/"
(cd "$work" && expect "ncdetect-wine from another folder" 0 '^3 adapters found' sh "$root/ncdetect-wine" --machine isa-desktop.toml)

# A prefix of its own, made on the first run and marked once it is ready; the second run, while the Wine
# server is still up, makes nothing.
expect "the first run of ncdetect-wine makes its prefix, and says so" 0 "^ncdetect-wine: making the Wine prefix $fresh for ncdetect (once)$" \
    env NCDETECT_WINEPREFIX="$fresh" sh ncdetect-wine --version
check "the prefix ncdetect-wine made is marked as made for ncdetect" test -f "$fresh/drive_c/windows/ncdetect-prefix.txt"
expect "ncdetect-wine --machine in the prefix it made" 0 '^14 adapters found, 13 cards$' \
    env NCDETECT_WINEPREFIX="$fresh" sh ncdetect-wine --machine examples/machines/showcase.toml
check "the second run made nothing" bash -c '! grep -q "making the Wine prefix" "$1"' _ "$work/text"
# Unmarked, the same prefix is one made elsewhere, a person's: never marked, refused before any write.
rm "$fresh/drive_c/windows/ncdetect-prefix.txt"
for asked in "--machine examples/machines/showcase.toml" "--compare OrvNcDet.dll OrvNcDet.dll --machine examples/machines/showcase.toml" \
    "--certify OrvNcDet.dll"; do
    # shellcheck disable=SC2086
    expect "ncdetect-wine ${asked%% *} in a prefix it did not make is refused, naming the safe ways" 2 \
        'was not made for ncdetect: set NCDETECT_WINEPREFIX to a folder not there yet.*add --write-registry-of-this-prefix' \
        env NCDETECT_WINEPREFIX="$fresh" sh ncdetect-wine $asked
    check "the refusal through ncdetect-wine does not send the person to ncdetect-wine" \
        bash -c '! grep -q "run it through ncdetect-wine" "$1"' _ "$work/text"
    check "ncdetect-wine made nothing in a prefix made elsewhere" bash -c '! grep -q "making the Wine prefix" "$1"' _ "$work/text"
done
check "ncdetect-wine does not mark a prefix made elsewhere" test ! -e "$fresh/drive_c/windows/ncdetect-prefix.txt"
check "the refused runs left no restore record" test ! -e "$fresh/drive_c/windows/ncdetect-registry-restore.txt"
expect "ncdetect-wine --machine there with --write-registry-of-this-prefix" 0 '^14 adapters found, 13 cards$' \
    env NCDETECT_WINEPREFIX="$fresh" sh ncdetect-wine --machine examples/machines/showcase.toml --write-registry-of-this-prefix
# A making that was stopped goes on at the next run.
: >"$fresh/.ncdetect-making-this-prefix"
expect "a stopped making of the prefix goes on" 0 "^ncdetect-wine: making the Wine prefix $fresh for ncdetect (once)$" \
    env NCDETECT_WINEPREFIX="$fresh" sh ncdetect-wine --version
check "the prefix is marked once its making is done" test -f "$fresh/drive_c/windows/ncdetect-prefix.txt"

mv wine wine-elsewhere
expect "without the stand-in, the missing module is named" 2 'it needs netdtect.dll, which this system does not have; under Wine' \
    wine ncdetect.exe --version
mv wine-elsewhere wine
wineserver --wait || true
echo "$passes passed, $failures failed"
test "$failures" -eq 0
