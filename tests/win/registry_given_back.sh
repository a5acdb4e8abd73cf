#!/usr/bin/env bash
# ncdetect.exe --machine gives back the registry of the prefix it ran in, key for key and value for value: a
# prefix with network cards, EISA data, PC Card resources and service keys of its own (some of which the
# profiles write too) is exported before and after a normal detection, a profile that fails, a verification
# refused after the machine was written, and a run killed while its machine is in the registry followed by a
# normal one, which must put back from the killed run's record first and say so.
# usage: registry_given_back.sh PREFIX WINDOWS_BUILD_DIR SOURCE_DIR
set -u
prefix=$1 windows=$2 source=$3
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win32
unset DISPLAY
machines=$source/examples/machines
work=$(mktemp -d)
server_started=""
cleanup() {
    [ -n "$server_started" ] && wineserver -k 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failures=0 passes=0
check() {  # check DESCRIPTION COMMAND...
    local what=$1; shift
    if "$@"; then passes=$((passes + 1)); else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot --init >/dev/null 2>&1 || wine wineboot --init >/dev/null 2>&1
    wineserver --wait || true
fi
# One server for the whole test: the keys below HKEY_LOCAL_MACHINE\Hardware are volatile and live as long as it.
wineserver -p && server_started=1

run=$work/run
mkdir -p "$run"
cp "$windows/ncdetect.exe" "$windows/OrvNcDet.dll" "$windows/netdtect.dll" "$windows/write_registry.exe" "$run/"
cp "$machines"/*.toml "$machines"/*.reg "$source/tests/data/bad-bus.toml" "$run/"
cp "$source/tests/data/prefix-registry.reg" "$run/"
cd "$run"
record=$WINEPREFIX/drive_c/windows/ncdetect-registry-restore.txt
rm -f "$record"

export_registry() {  # the prefix's HKEY_LOCAL_MACHINE, as the registry editor exports it, in UTF-8
    wine regedit /e "$work/export.reg" HKEY_LOCAL_MACHINE >/dev/null 2>&1
    iconv -f utf-16 -t utf-8 "$work/export.reg" | tr -d '\r' >"$1"
}

check "the prefix takes the test's keys" wine write_registry.exe prefix-registry.reg
export_registry "$work/before"
check "the export holds the test's keys" grep -q 'A card of another maker' "$work/before"
check "the export holds the test's EISA data" grep -qi 'EisaAdapter\\0\\Extra' "$work/before"

wine ncdetect.exe --machine eisa-tower.toml >"$work/normal.out" 2>&1
check "a normal detection runs (exit status $?)" grep -q '^2 adapters found' "$work/normal.out"
wine ncdetect.exe --machine isa-desktop.toml --explain --json >/dev/null 2>&1
wine ncdetect.exe --machine bad-bus.toml >"$work/bad.out" 2>&1
check "a bad profile is refused" grep -q 'bad-bus.toml:7:' "$work/bad.out"
wine ncdetect.exe --machine isa-desktop.toml --verify NOSUCHTYPE --bus Isa:0 IOLOCATION=0x300 >"$work/verify.out" 2>&1
check "a verification of no type is refused after the machine is written" grep -q 'NOSUCHTYPE' "$work/verify.out"
check "no restore record stays after runs that ended" test ! -e "$record"

# Killed with its machine in the registry: the trace goes into a pipe that nobody reads, so the run waits on
# its output, after the detection and before it gives the registry back.
mkfifo "$work/pipe"
exec 3<>"$work/pipe"
setsid wine ncdetect.exe --machine isapnp-desktop.toml --trace >"$work/pipe" 2>/dev/null &
killed=$!
for _ in $(seq 1 600); do
    [ -e "$record" ] && break
    sleep 0.1
done
sleep 3
check "the run waiting on its output has left a restore record" test -e "$record"
export_registry "$work/during"
check "the killed run's machine is in the registry while it waits" bash -c '! cmp -s "$1" "$2"' _ "$work/before" "$work/during"
wine ncdetect.exe --machine pccard-notebook.toml >"$work/meanwhile.out" 2>&1
check "a second run meanwhile is refused (exit status $?) and applies no record" \
    bash -c 'grep -q "another ncdetect runs on this machine'"'"'s registry" "$1" && test -e "$2"' _ "$work/meanwhile.out" "$record"
kill -KILL -- "-$killed" 2>/dev/null
wait "$killed" 2>/dev/null
exec 3>&-

wine ncdetect.exe --machine pccard-notebook.toml >"$work/after-kill.out" 2>&1
check "the next run says it put back what the killed run had saved" grep -q 'an earlier run was stopped' "$work/after-kill.out"
check "the next run still detects" grep -q '^1 adapter found' "$work/after-kill.out"
check "no restore record stays" test ! -e "$record"

export_registry "$work/after"
if cmp -s "$work/before" "$work/after"; then
    passes=$((passes + 1))
else
    diff "$work/before" "$work/after" | head -40
    echo "FAILED: the prefix's HKEY_LOCAL_MACHINE differs after the runs"
    failures=$((failures + 1))
fi
echo "$passes passed, $failures failed"
test "$failures" -eq 0
