#!/usr/bin/env bash
# ncdetect.exe --machine gives back the registry of the prefix it ran in, key for key and value for value: a
# prefix with network cards, EISA data, PC Card resources and service keys of its own (some of which the
# profiles write too) is exported before and after a normal detection, a profile that fails, a verification
# refused after the machine was written, and runs killed while their machine is in the registry, each
# followed by another run that must put back from the killed run's record first and say so.
#
# The prefix is not one ncdetect-wine made, so it stands for a person's own: without
# --write-registry-of-this-prefix, --machine and --compare are refused there before they write anything.
#
# After the first kill a person edits the registry (adds a card, adds a value under a service key the run
# wrote, changes a value the run wrote, deletes a key the run had left as it was): the repair keeps each edit,
# names it, gives back all else, and names every key it gives back or removes. The restore records that
# cannot be read are named with their line. After
# the second and third, --catalogue and --version apply the record; before the third the Wine server is
# ended, so the keys below HKLM\Hardware go with their session and the rest comes back all the same.
#
# Wine makes the key of the network cards anew at every session's start, for the session alone (a volatile
# key with cards 1 to 4 of its own), unless the key lasts already; a person's own cards need it lasting. The
# prefix is given one, and a new session fills in Wine's cards beside the person's. Last, the usual case: a
# run that writes no network card killed, the Wine server ended before the next run repairs: the person's
# cards come back, Wine's stay, every key the repair gave back takes a new key, in that session and the next.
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
same_files() {  # same_files DESCRIPTION EXPECTED ACTUAL
    if cmp -s "$2" "$3"; then
        passes=$((passes + 1))
    else
        diff "$2" "$3" | head -40
        echo "FAILED: $1"
        failures=$((failures + 1))
    fi
}

. "$(dirname "$0")/test_prefix.sh"
make_test_prefix
rm -f "$WINEPREFIX/drive_c/windows/ncdetect-prefix.txt"  # a person's prefix: ncdetect-wine did not make it
# One server for the whole test: the keys below HKEY_LOCAL_MACHINE\Hardware are volatile and live as long as it.
wineserver -p && server_started=1
cards='HKLM\Software\Microsoft\Windows NT\CurrentVersion\NetworkCards'
services='HKLM\System\CurrentControlSet\Services'
new_session() {  # ends the Wine server, as it ends seconds after the last program, and starts the next
    wineserver -k
    wineserver --wait
    wineserver -p
}

run=$work/run
mkdir -p "$run"
cp "$windows/ncdetect.exe" "$windows/OrvNcDet.dll" "$windows/netdtect.dll" "$windows/write_registry.exe" "$run/"
cp "$machines"/*.toml "$machines"/*.reg "$source/tests/data/bad-bus.toml" "$run/"
cp "$source/tests/data/prefix-registry.reg" "$run/"
# The run to be killed: long (a silent EEPROM's 42,000 port accesses traced), with network cards whose
# services the prefix has (OrvRIdur1) and has not (OrvKilled2).
cat "$machines/isapnp-desktop.toml" - >"$run/killed.toml" <<'EOF'

[[installed]]
service = "OrvRIdur1"
io_location = 0x0B80

[[installed]]
service = "OrvKilled2"
io_location = 0x0BA0
EOF
cd "$run"
record=$WINEPREFIX/drive_c/windows/ncdetect-registry-restore.txt
rm -f "$record"
write=--write-registry-of-this-prefix

export_registry() {  # the prefix's HKEY_LOCAL_MACHINE, as the registry editor exports it, in UTF-8
    wine regedit /e "$work/export.reg" HKEY_LOCAL_MACHINE >/dev/null 2>&1
    iconv -f utf-16 -t utf-8 "$work/export.reg" | tr -d '\r' >"$1"
}
lasting() {  # the network cards and services of an export, which a new session of Wine leaves as they were
    awk '/^\[/ { on = index($0, "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards") == 1 ||
                      index($0, "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services") == 1 } on' "$1"
}
section() {  # section EXPORT KEY: the key's lines of the export
    want="[$2]" awk '/^\[/ { on = ($0 == ENVIRON["want"]) } on' "$1"
}
gave_back_keys() {  # gave_back_keys SAID: the keys the repair names as given back, and not removed after
    sed -n '/ value "/!s/^ncdetect: gave back \(HKLM\\[^:]*\): .*/\1/p' "$1" | sort -u >"$work/gave-back"
    sed -n 's/^ncdetect: removed \(HKLM\\[^:]*\): .*/\1/p' "$1" | sort -u >"$work/removed"
    comm -23 "$work/gave-back" "$work/removed"
}
takes_new_keys() {  # takes_new_keys KEYS WHEN: a key can be made below each key of the file KEYS
    # Made as a program makes one: lasting, or for the session where the key above is volatile (below
    # HKLM\Hardware, and Wine's own network cards), which takes no other.
    while IFS= read -r key; do
        printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE%s\\ncdetect test'"'"'s probe]\n"Probe"="made"\n' "${key#HKLM}" >"$work/probe.reg"
        check "a key can be made below $key $2" wine write_registry.exe "$work/probe.reg"
        check "the probe below $key $2 can be deleted" wine reg delete "$key\\ncdetect test's probe" /f
    done <"$1"
}
kill_midway() {  # kill_midway PROFILE: a run killed while its machine is in the registry
    # The trace goes into a pipe that nobody reads, so the run waits on its output, after the detection and
    # before it gives the registry back.
    rm -f "$work/pipe"
    mkfifo "$work/pipe"
    exec 3<>"$work/pipe"
    setsid wine ncdetect.exe --machine "$1" "$write" --trace >"$work/pipe" 2>/dev/null &
    killed=$!
    # The trace starts once the machine is in the registry and the record holds what the run wrote; it is
    # longer than the pipe holds. Waited for as long as it takes, or until the run is gone.
    while kill -0 "$killed" 2>/dev/null && ! output_waits "$work/pipe"; do sleep 0.1; done
}
output_waits() {  # output_waits FIFO: whether the pipe holds output nobody has read
    python3 -c 'import fcntl, os, struct, sys, termios
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NONBLOCK)
sys.exit(0 if struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0] > 0 else 1)' "$1"
}
end_killed() {
    kill -KILL -- "-$killed" 2>/dev/null
    wait "$killed" 2>/dev/null
    # Every process of the run gone, so that the Wine server has given up its hold on the registry.
    while kill -0 -- "-$killed" 2>/dev/null; do sleep 0.1; done
    exec 3>&-
}

# A lasting key of the network cards, Wine's own cards in it from a new session, then the test's keys.
wine reg delete "$cards" /f >/dev/null 2>&1
check "the network cards' key can be made lasting" wine reg add "$cards" /f
new_session
check "Wine fills in its own network cards at a session's start" wine reg query "$cards\\1"
check "the prefix takes the test's keys" wine write_registry.exe prefix-registry.reg
export_registry "$work/before"
check "the export holds the test's keys" grep -q 'A card of another maker' "$work/before"
check "the export holds the test's EISA data" grep -qi 'EisaAdapter\\0\\Extra' "$work/before"

# Refused in a prefix not made for ncdetect, before anything is written: the message names the safe ways.
for asked in "--machine eisa-tower.toml" "--compare OrvNcDet.dll OrvNcDet.dll --machine eisa-tower.toml"; do
    # shellcheck disable=SC2086
    wine ncdetect.exe $asked >"$work/refused.out" 2>&1
    status=$?
    check "ncdetect.exe ${asked%% *} in a person's prefix exits 2 (got $status)" test "$status" -eq 2
    check "ncdetect.exe ${asked%% *} in a person's prefix names ncdetect-wine and $write" \
        grep -q "was not made for ncdetect: run it through ncdetect-wine.*add $write" "$work/refused.out"
done
check "the refused runs leave no restore record" test ! -e "$record"
export_registry "$work/refused"
same_files "the refused runs changed the prefix's registry" "$work/before" "$work/refused"

# A record that cannot be read: every run says what to do, and those that would read or write the registry
# are refused.
printf 'ncdetect registry restore record 2\nsession x\nR x4800\nB\nK' >"$record"
wine ncdetect.exe --version >"$work/pending.out" 2>&1
status=$?
check "ncdetect.exe --version beside a record it cannot read answers (exit status $status)" test "$status" -eq 0
check "ncdetect.exe --version says what to do with the record" grep -q 'line 5: the record is cut short; an earlier run of ncdetect left it to put the registry back: read it, put back by hand what it names, and delete it' "$work/pending.out"
wine ncdetect.exe --machine eisa-tower.toml "$write" >"$work/pending.out" 2>&1
status=$?
check "ncdetect.exe --machine beside a record it cannot read is refused (exit status $status)" test "$status" -eq 2
check "the refusal names the record" grep -q 'ncdetect-registry-restore.txt: line 5: the record is cut short' "$work/pending.out"
check "the record stays for the person" test -e "$record"
# Every way a record can be wrong is named with its line, and the record stays; one case a line,
# "line|what is wrong|the record". A record that reads, though it holds nothing, is applied and gone.
header='ncdetect registry restore record 2'
while IFS='|' read -r at wrong text; do
    # shellcheck disable=SC2059
    printf "${text//H/$header}" >"$record"
    wine ncdetect.exe --version >"$work/pending.out" 2>&1
    check "a record read wrongly at line $at ($wrong) is named" \
        grep -qF "ncdetect-registry-restore.txt: line $at: $wrong; an earlier run" "$work/pending.out"
    check "a record read wrongly at line $at ($wrong) stays" test -e "$record"
done <<'EOF'
1|a restore record of an earlier ncdetect, which this one does not read|ncdetect registry restore record 1\nsession x\nB\nW\nE\n
1|not a restore record of ncdetect|ncdetect registry restore record 3\nsession x\nB\nW\nE\n
3|cannot read 'session x'|H\nR x4800\nsession x\nB\nW\nE\n
3|cannot read 'E'|H\nsession x\nE\n
5|cannot read 'E'|H\nsession x\nB\nW\nE\nE\n
5|the record is cut short|H\nsession x\nB\nW\nE
4|cannot read 'R x4800'|H\nsession x\nB\nR x4800\nW\nE\n
4|cannot read 'K x480 0 x'|H\nsession x\nB\nK x480 0 x\nW\nE\n
4|cannot read 'K x4A00 0 x'|H\nsession x\nB\nK x4A00 0 x\nW\nE\n
4|cannot read 'K x4800 2 x'|H\nsession x\nB\nK x4800 2 x\nW\nE\n
5|cannot read 'V x 1x x'|H\nsession x\nB\nK x4800 0 x\nV x 1x x\nW\nE\n
4|cannot read 'V x 1 x'|H\nsession x\nB\nV x 1 x\nW\nE\n
4|cannot read 'S 0 1 x'|H\nsession x\nB\nS 0 1 x\nW\nE\n
EOF
printf '%s\nsession x\nB\nW\nE\n' "$header" >"$record"
wine ncdetect.exe --version >"$work/pending.out" 2>&1
check "a record that reads is applied" grep -q 'an earlier run was stopped' "$work/pending.out"
check "a record applied is gone" test ! -e "$record"
rm -f "$record"

wine ncdetect.exe --machine eisa-tower.toml "$write" >"$work/normal.out" 2>&1
check "a normal detection runs (exit status $?)" grep -q '^2 adapters found' "$work/normal.out"
wine ncdetect.exe --machine isa-desktop.toml "$write" --explain --json >/dev/null 2>&1
wine ncdetect.exe --compare OrvNcDet.dll OrvNcDet.dll --machine eisa-tower.toml isa-desktop.toml "$write" >"$work/compare.out" 2>&1
check "a comparison runs (exit status $?)" grep -q '^2 machines: 2 the same, 0 different' "$work/compare.out"
wine ncdetect.exe --machine bad-bus.toml "$write" >"$work/bad.out" 2>&1
check "a bad profile is refused" grep -q 'bad-bus.toml:7:' "$work/bad.out"
wine ncdetect.exe --machine isa-desktop.toml "$write" --verify NOSUCHTYPE --bus Isa:0 IOLOCATION=0x300 >"$work/verify.out" 2>&1
check "a verification of no type is refused after the machine is written" grep -q 'NOSUCHTYPE' "$work/verify.out"
check "no restore record stays after runs that ended" test ! -e "$record"
check "the runs that ended kept nothing" bash -c '! grep -h "ncdetect: kept" "$@"' _ "$work"/{normal,compare,bad,verify}.out
export_registry "$work/after-runs"
same_files "the prefix's HKEY_LOCAL_MACHINE differs after the runs that ended" "$work/before" "$work/after-runs"

kill_midway killed.toml
check "the run waiting on its output has left a restore record" test -e "$record"
export_registry "$work/during"
check "the killed run's machine is in the registry while it waits" bash -c '! cmp -s "$1" "$2"' _ "$work/before" "$work/during"
check "the killed run wrote its card 2 and service OrvKilled2" grep -q 'NetworkCards\\2\]' "$work/during"
wine ncdetect.exe --machine pccard-notebook.toml "$write" >"$work/meanwhile.out" 2>&1
check "a second run meanwhile is refused (exit status $?) and applies no record" \
    bash -c 'grep -q "another ncdetect runs on this machine'"'"'s registry" "$1" && test -e "$2"' _ "$work/meanwhile.out" "$record"
wine ncdetect.exe --machine pccard-notebook.toml "$write" --json >"$work/meanwhile.json" 2>"$work/meanwhile.err"
status=$?
check "a second run meanwhile with --json is refused (exit status $status)" test "$status" -ne 0
check "the refusal with --json says why, in its JSON" grep -q '"another ncdetect runs on this machine' "$work/meanwhile.json"
check "the run with --json applies no record either" test -e "$record"
end_killed

# A person's edits after the run stopped: a card of their own, a value under the service key the run made,
# and a value the run wrote, changed.
wine reg add "$cards\\79" /v Manufacturer /d AddedAfterKill /f >/dev/null 2>&1
wine reg add "$services\\OrvKilled2" /v Note /d AddedAfterKill /f >/dev/null 2>&1
wine reg add "$services\\OrvRIdur1\\Parameters" /v IoLocation /t REG_DWORD /d 0x1234 /f >/dev/null 2>&1
# ... and a key the run had left as it was, deleted.
processor='HKLM\Hardware\Description\System\CentralProcessor\0'
check "a person deletes $processor" wine reg delete "$processor" /f

wine ncdetect.exe --machine pccard-notebook.toml "$write" >"$work/after-kill.out" 2>"$work/after-kill.err"
tr -d '\r' <"$work/after-kill.err" >"$work/said"
check "the next run says it put back what the killed run had saved" grep -q 'an earlier run was stopped' "$work/said"
check "the next run still detects" grep -q '^1 adapter found' "$work/after-kill.out"
check "no restore record stays" test ! -e "$record"
grep '^ncdetect: kept ' "$work/said" | sort >"$work/kept"
sort >"$work/kept-expected" <<'EOF'
ncdetect: kept HKLM\Software\Microsoft\Windows NT\CurrentVersion\NetworkCards\79: added after the stopped run
ncdetect: kept HKLM\System\CurrentControlSet\Services\OrvKilled2 value "Note": added after the stopped run
ncdetect: kept HKLM\System\CurrentControlSet\Services\OrvRIdur1\Parameters value "IoLocation": changed after the stopped run
ncdetect: kept HKLM\Hardware\Description\System\CentralProcessor\0 deleted: deleted after the stopped run
EOF
same_files "the repair names each edit it kept, and nothing else" "$work/kept-expected" "$work/kept"
check "the repair names the cards it gave back" grep -qxF "ncdetect: gave back $cards\\77: deleted by the stopped run" "$work/said"
check "the repair names the keys it removed" \
    grep -qxF "ncdetect: removed $services\\OrvKilled2\\Parameters: made by the stopped run" "$work/said"
check "the repair names the values it gave back" \
    grep -qxF "ncdetect: gave back $services\\OrvRIdur1: its values, changed by the stopped run" "$work/said"
gave_back_keys "$work/said" >"$work/touched"
takes_new_keys "$work/touched" "after a repair in the same session"

export_registry "$work/repaired"
check "the card added after the kill is kept" grep -qx '"Manufacturer"="AddedAfterKill"' "$work/repaired"
section "$work/repaired" 'HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\OrvKilled2' >"$work/service"
check "the service key of the killed run holds only the value added after the kill" \
    test "$(grep -v '^\[' "$work/service" | grep -v '^$')" = '"Note"="AddedAfterKill"'
check "the keys below the killed run's service key are gone" bash -c '! grep -q "Services\\\\OrvKilled2\\\\" "$1"' _ "$work/repaired"
check "the value changed after the kill is kept" grep -qx '"IoLocation"=dword:00001234' "$work/repaired"
check "the key deleted after the kill stays deleted" bash -c '! wine reg query "$1" >/dev/null 2>&1' _ "$processor"
# Taken away again, the edits leave what was there before the killed run: all it wrote is gone, all it saved
# is back.
wine reg delete "$cards\\79" /f >/dev/null 2>&1
wine reg delete "$services\\OrvKilled2" /f >/dev/null 2>&1
wine reg add "$services\\OrvRIdur1\\Parameters" /v IoLocation /t REG_DWORD /d 0x300 /f >/dev/null 2>&1
# The processor key a person deleted is volatile, which only a program makes: it stays away, and the rest of
# the export is compared, and taken as the next runs' before.
export_registry "$work/after"
want="[HKEY_LOCAL_MACHINE${processor#HKLM}]" awk '/^\[/ { on = ($0 == ENVIRON["want"]) } !on' "$work/before" >"$work/expected"
same_files "the prefix's HKEY_LOCAL_MACHINE, the edits taken away, differs from before the killed run" "$work/expected" "$work/after"
cp "$work/after" "$work/before"

# --catalogue and --version read no registry, and give it back all the same. Before --version the Wine
# server ends: the volatile keys below HKLM\Hardware go with it, and are left as Wine makes them anew (a new
# session of Wine also rewrites some keys of its own, so then the network cards and services are compared).
for asked in --catalogue --version; do
    kill_midway killed.toml
    check "the run killed before $asked left a restore record" test -e "$record"
    end_killed
    if [ "$asked" = --version ]; then
        new_session
        lasting "$work/before" >"$work/expected"
    else
        cp "$work/before" "$work/expected"
    fi
    wine ncdetect.exe "$asked" >"$work/asked.out" 2>"$work/asked.err"
    status=$?
    tr -d '\r' <"$work/asked.err" >"$work/said"
    check "ncdetect.exe $asked still answers (exit status $status)" test "$status" -eq 0
    check "ncdetect.exe $asked says it put back what the killed run had saved" grep -q 'an earlier run was stopped' "$work/said"
    check "ncdetect.exe $asked keeps nothing" bash -c '! grep -q "ncdetect: kept" "$1"' _ "$work/said"
    check "no restore record stays after $asked" test ! -e "$record"
    export_registry "$work/after"
    [ "$asked" = --version ] && lasting "$work/after" >"$work/after.kept" && mv "$work/after.kept" "$work/after"
    same_files "the prefix's HKEY_LOCAL_MACHINE after $asked differs from before the killed run" "$work/expected" "$work/after"
done
check "a new session leaves the volatile keys as Wine made them, and says so" \
    grep -q 'but for the volatile keys (those below HKLM\\Hardware, and those Wine makes for a session alone), which went with the session' "$work/said"


# The usual case: a run whose machine has no network card (it takes the key of the cards away) killed, the
# Wine server ended, and in the next session, where Wine has made the key anew for the session alone with its
# own cards, the repair. The person's cards come back beside Wine's, in a key that lasts again.
# A volatile key of the session, below Wine's card 3, which a session of its own made: it goes with the
# session, and the repair does not give it back.
session_note="$cards\\3\\ncdetect test: for this session"
printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE%s]\n"Note"="this session"\n' "${session_note#HKLM}" >"$work/note.reg"
check "the test's volatile key is made" wine write_registry.exe "$work/note.reg"
check "the test's key below Wine's card 3 is volatile" bash -c '! wine reg add "$1\\probe" /f >/dev/null 2>&1' _ "$session_note"
export_registry "$work/before-cardless"
kill_midway isapnp-desktop.toml
check "the run without cards left a restore record" test -e "$record"
end_killed
new_session
check "the new session's key of the network cards is Wine's, for the session alone" \
    bash -c '! wine reg add "$1\\probe" /f >/dev/null 2>&1' _ "$cards"
wine ncdetect.exe --version >"$work/asked.out" 2>"$work/asked.err"
tr -d '\r' <"$work/asked.err" >"$work/said"
check "the repair in a new session says it put back what the killed run had saved" grep -q 'an earlier run was stopped' "$work/said"
check "no restore record stays after the repair in a new session" test ! -e "$record"
for card in 77 78; do
    check "the person's card $card is given back, and named" \
        grep -qxF "ncdetect: gave back $cards\\$card: deleted by the stopped run" "$work/said"
done
check "the key of the network cards is named as made lasting again" \
    grep -qxF "ncdetect: gave back $cards: lasting again, as before the stopped run (made again since, for the session alone)" "$work/said"
check "the repair in a new session keeps nothing it does not name" bash -c '! grep -q "ncdetect: kept" "$1"' _ "$work/said"
export_registry "$work/after-cardless"
for card in 1 2 3 4 77 78; do
    section "$work/before-cardless" "HKEY_LOCAL_MACHINE${cards#HKLM}\\$card" >"$work/card.before"
    section "$work/after-cardless" "HKEY_LOCAL_MACHINE${cards#HKLM}\\$card" >"$work/card.after"
    check "card $card is there after the repair in a new session" test -s "$work/card.after"
    same_files "card $card after the repair in a new session differs from before the killed run" "$work/card.before" "$work/card.after"
done
check "the volatile key of the ended session is not given back" \
    bash -c '! wine reg query "$1" >/dev/null 2>&1' _ "$session_note"
want="[HKEY_LOCAL_MACHINE${session_note#HKLM}]" awk '/^\[/ { on = ($0 == ENVIRON["want"]) } !on' "$work/before-cardless" |
    lasting /dev/stdin >"$work/expected"
lasting "$work/after-cardless" >"$work/after"
same_files "the network cards and services after the repair in a new session differ from before the killed run" \
    "$work/expected" "$work/after"
# Every key the repair gave back takes a new key below it, in this session and the next.
gave_back_keys "$work/said" >"$work/touched"
check "the repair named the keys it gave back" test -s "$work/touched"
takes_lasting_keys() {  # takes_lasting_keys WHEN: the person's cards, and the key that holds them, last
    for key in "$cards" "$cards\\77" "$cards\\78"; do
        check "a lasting key can be made below $key $1" wine reg add "$key\\ncdetect test's probe" /f
        wine reg delete "$key\\ncdetect test's probe" /f >/dev/null 2>&1
    done
}
takes_new_keys "$work/touched" "in the session of the repair"
takes_lasting_keys "in the session of the repair"
new_session
takes_new_keys "$work/touched" "in the next session"
takes_lasting_keys "in the next session"
check "the person's card 77 lasts into the next session" wine reg query "$cards\\77" /v Manufacturer
check "Wine's own cards are there in the next session" wine reg query "$cards\\4"

echo "$passes passed, $failures failed"
test "$failures" -eq 0
