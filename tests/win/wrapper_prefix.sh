#!/usr/bin/env bash
# ncdetect-wine's prefix: where it is (NCDETECT_WINEPREFIX, absolute or from the current folder, else the data
# folder of XDG_DATA_HOME or of the home folder), when it is made (missing, empty, or its making stopped) and
# marked (once wineboot has made it, never a prefix made elsewhere), and what it hands Wine (the prefix, a
# 32-bit Wine, quiet unless WINEDEBUG says otherwise, and the arguments as given). Wine itself is played by
# two small scripts on the path that note what they are given, so that each case is exact and quick; the
# wrapper under the real Wine is release_archive_runs.sh's.
# usage: wrapper_prefix.sh SOURCE_DIR
set -u
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0 passes=0
check() {  # check DESCRIPTION COMMAND...
    local what=$1; shift
    if "$@"; then passes=$((passes + 1)); else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

# The wrapper as the archive holds it, beside the program it runs, in a folder with a space in its name.
tool="$work/the tool"
mkdir -p "$tool" "$work/bin"
cp "$source/ncdetect/ncdetect-wine.sh" "$tool/ncdetect-wine"
: >"$tool/ncdetect.exe"
# wine notes its environment and arguments, one to a line; wineboot makes the prefix unless told to fail.
cat >"$work/bin/wine" <<'EOF'
#!/bin/sh
if [ "$1" = wineboot ]; then shift; exec wineboot "$@"; fi
{ echo "WINEPREFIX=$WINEPREFIX"; echo "WINEARCH=$WINEARCH"; echo "WINEDEBUG=$WINEDEBUG"; for a in "$@"; do echo "arg=$a"; done; } >"$WINE_NOTES"
EOF
cat >"$work/bin/wineboot" <<'EOF'
#!/bin/sh
echo "wineboot $WINEPREFIX $*" >>"$WINE_NOTES.boot"
[ -n "${WINEBOOT_FAILS:-}" ] || mkdir -p "$WINEPREFIX/drive_c/windows"
EOF
chmod +x "$work/bin/wine" "$work/bin/wineboot"
export PATH="$work/bin:$PATH" WINE_NOTES="$work/notes"

marker() { echo "$1/drive_c/windows/ncdetect-prefix.txt"; }
run() {  # run FOLDER ENV...: the wrapper run from FOLDER with the environment ENV, its messages in $work/said
    local folder=$1; shift
    rm -f "$WINE_NOTES" "$WINE_NOTES.boot"
    (cd "$folder" && env -u NCDETECT_WINEPREFIX -u XDG_DATA_HOME -u WINEDEBUG "$@" sh "$tool/ncdetect-wine" --machine "my machine.toml" --json) \
        2>"$work/said"
    status=$?
}
noted() { grep -qxF -- "$1" "$WINE_NOTES"; }
made() { test -f "$WINE_NOTES.boot" && grep -qF "making the Wine prefix $1 for ncdetect (once)" "$work/said"; }

# Where the prefix is, and that a missing one is made there and marked: one case a line,
# "name|folder it runs from|environment|the prefix".
home="$work/home dir"
mkdir -p "$home" "$work/here"
while IFS='|' read -r name folder environment prefix; do
    # One assignment or none; a path in it may hold a space (the temporary folder's).
    if [ -n "$environment" ]; then run "$folder" HOME="$home" "$environment"; else run "$folder" HOME="$home"; fi
    check "$name: the prefix is $prefix" noted "WINEPREFIX=$prefix"
    check "$name: the prefix is made, and said so" made "$prefix"
    check "$name: the prefix is marked once made" test -f "$(marker "$prefix")"
    check "$name: the mark of a making is gone once it is done" test ! -e "$prefix/.ncdetect-making-this-prefix"
    check "$name: a 32-bit Wine, quiet" bash -c 'grep -qx WINEARCH=win32 "$1" && grep -qx WINEDEBUG=-all "$1"' _ "$WINE_NOTES"
    check "$name: the program beside the wrapper, with the arguments as given" \
        bash -c 'test "$(grep "^arg=" "$1")" = "$(printf "arg=%s\n" "$2" --machine "my machine.toml" --json)"' _ "$WINE_NOTES" "$tool/ncdetect.exe"
    check "$name: the run answers as Wine does (exit status $status)" test "$status" -eq 0
done <<EOF
NCDETECT_WINEPREFIX, absolute|$work/here|NCDETECT_WINEPREFIX=$work/absolute/prefix|$work/absolute/prefix
NCDETECT_WINEPREFIX, from the current folder|$work/here|NCDETECT_WINEPREFIX=relative/prefix|$work/here/relative/prefix
XDG_DATA_HOME|$work/here|XDG_DATA_HOME=$work/data|$work/data/OrvNcDet/wineprefix
the home folder|$work/here||$home/.local/share/OrvNcDet/wineprefix
EOF

prefix="$work/absolute/prefix"
# Made and marked: the next run makes nothing, and WINEDEBUG as the person set it.
run "$work/here" NCDETECT_WINEPREFIX="$prefix" WINEDEBUG=+reg
check "a marked prefix is not made again" test ! -e "$WINE_NOTES.boot"
check "a marked prefix: nothing said" test ! -s "$work/said"
check "WINEDEBUG as the person set it" noted "WINEDEBUG=+reg"

# A prefix made elsewhere, a person's: used as it is, never made, never marked.
rm "$(marker "$prefix")"
run "$work/here" NCDETECT_WINEPREFIX="$prefix"
check "a prefix made elsewhere is used" noted "WINEPREFIX=$prefix"
check "a prefix made elsewhere is not made again" test ! -e "$WINE_NOTES.boot"
check "a prefix made elsewhere is not marked" test ! -e "$(marker "$prefix")"

# A making that was stopped goes on; so does one in a folder that is there but empty.
: >"$prefix/.ncdetect-making-this-prefix"
run "$work/here" NCDETECT_WINEPREFIX="$prefix"
check "a stopped making goes on" made "$prefix"
check "a stopped making, done, is marked" test -f "$(marker "$prefix")"
mkdir -p "$work/empty"
run "$work/here" NCDETECT_WINEPREFIX="$work/empty"
check "an empty folder is made a prefix" made "$work/empty"
check "an empty folder made a prefix is marked" test -f "$(marker "$work/empty")"

# wineboot that fails: no mark, the making's own mark stays so that the next run tries again, and Wine is
# not run.
run "$work/here" NCDETECT_WINEPREFIX="$work/failing" WINEBOOT_FAILS=1
check "a failed making exits 2 (got $status)" test "$status" -eq 2
check "a failed making says so" grep -qF "Wine could not make the prefix $work/failing" "$work/said"
check "a failed making marks nothing" test ! -e "$(marker "$work/failing")"
check "a failed making is tried again by the next run" test -e "$work/failing/.ncdetect-making-this-prefix"
check "a failed making runs no program" test ! -e "$WINE_NOTES"
run "$work/here" NCDETECT_WINEPREFIX="$work/failing"
check "the next run makes the prefix whose making failed" made "$work/failing"
check "the prefix whose making failed is marked once made" test -f "$(marker "$work/failing")"

echo "$passes passed, $failures failed"
test "$failures" -eq 0
