#!/usr/bin/env bash
# One run at a time writes a machine into a prefix's registry: ncdetect.exe --machine refuses while another run
# holds the guard, and takes a guard that a run killed while it held it left abandoned (the kill must not lock
# the prefix for good). hold_guard.exe plays the other run.
# usage: guard_taken.sh PREFIX WINDOWS_BUILD_DIR SOURCE_DIR
set -u
prefix=$1 windows=$2 source=$3
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win32
unset DISPLAY
. "$(dirname "$0")/test_prefix.sh"
make_test_prefix
mark_test_prefix
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$windows/hold_guard.exe" "$windows/ncdetect.exe" "$windows/OrvNcDet.dll" "$windows/netdtect.dll" "$work/"
cp "$source/examples/machines/isa-desktop.toml" "$work/"
cd "$work"
failures=0 passes=0
check() {  # check DESCRIPTION COMMAND...
    local what=$1; shift
    if "$@"; then passes=$((passes + 1)); else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
refusal="another ncdetect runs on this machine's registry"
# Each case: the guard as the other run leaves it, the exit status ncdetect.exe ends with, whether it refuses.
while read -r guard status refuses; do
    wine hold_guard.exe "$guard" ncdetect.exe --machine isa-desktop.toml >"$work/out" 2>"$work/err"
    got=$?
    tr -d '\r' <"$work/out" >"$work/said"
    tr -d '\r' <"$work/err" >>"$work/said"
    check "guard $guard: ncdetect.exe --machine ends with $got, not $status: $(head -3 "$work/said")" test "$got" -eq "$status"
    if [ "$refuses" = refuses ]; then
        check "guard $guard: ncdetect.exe --machine says another run holds the registry" grep -qF "$refusal" "$work/said"
    else
        check "guard $guard: ncdetect.exe --machine takes the guard and detects" grep -q '^3 adapters found' "$work/said"
        check "guard $guard: ncdetect.exe --machine does not call the guard another run's" bash -c '! grep -qF "$1" "$2"' _ "$refusal" "$work/said"
    fi
done <<'EOF'
held 2 refuses
abandoned 0 takes
EOF
wineserver --wait || true
echo "$passes passed, $failures failed"
test "$failures" -eq 0
