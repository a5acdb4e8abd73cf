#!/usr/bin/env bash
# The release archive of one commit is the same, byte for byte, wherever and whenever it is made: the commit is
# cloned twice, at two paths of different lengths (one with a space and a comma), the Windows build is made in
# each clone, each packed by its own clone at its own time (another time zone and umask for the second), and
# both archives are the archive of the build the other tests check. Every entry carries the commit's time;
# the archive's OrvNcDet.dbg, stripped as its README.txt says, is its OrvNcDet.dll; its ncdetect.exe carries no
# debug information and names the ncdetect.dbg beside it, whose CRC it holds.
# usage: release_archive_reproducible.sh SOURCE_DIR TESTED_BUILD_DIR
set -u
source_dir=$1 tested_build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# What the tested build was made from: the commit checked out, with the changes to its files not committed yet
# (as a commit of their own, which git stash create makes without touching the working tree).
commit=$(git -C "$source_dir" stash create 2>/dev/null) && [ -n "$commit" ] || commit=$(git -C "$source_dir" rev-parse HEAD) || {
    echo "FAILED: $source_dir is no git checkout: there is no commit to clone"
    exit 1
}
# Every archive's entries carry the time of the commit checked out, which a commit of the changes has not.
commit_time=$(git -C "$source_dir" log -1 --format=%ct HEAD)

clones=("$work/a" "$work/another folder, with a longer name/OrvNcDet")
for clone in "${clones[@]}"; do
    if ! { git clone --quiet --local --no-checkout "$source_dir" "$clone" &&
           git -C "$clone" -c advice.detachedHead=false checkout --quiet "$commit" &&
           cmake -S "$clone" -B "$clone/build/windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
                 -DCMAKE_TOOLCHAIN_FILE="$clone/cmake/mingw-i686.toolchain.cmake" &&
           cmake --build "$clone/build/windows" --target OrvNcDet ncdetect netdtect_standin conformance; } >"$work/log" 2>&1; then
        cat "$work/log"
        echo "FAILED: the Windows build does not build in a clone at $clone"
        exit 1
    fi
done

pack() {  # pack SOURCE_DIR BUILD_DIR OUT_DIR: the archive's path, packed by that source's own script
    SOURCE_DATE_EPOCH=$commit_time bash "$1/tools/package.sh" --from "$2" "$3" | tail -1
}
first=$(pack "${clones[0]}" "${clones[0]}/build" "$work/out a")
# Past the two seconds a zip entry's time can tell apart, in another time zone, with another umask.
sleep 3
second=$( (umask 077 && TZ=Pacific/Kiritimati pack "${clones[1]}" "${clones[1]}/build" "$work/out b") )
tested=$(pack "$source_dir" "$tested_build" "$work/out tested")
for archive in "$first" "$second" "$tested"; do
    [ -s "$archive" ] || { fail "no archive made ($archive)"; exit 1; }
done
for built in OrvNcDet.map OrvNcDet.dbg ncdetect.dbg; do
    cmp -s "${clones[0]}/build/windows/$built" "${clones[1]}/build/windows/$built" || fail "$built differs between the two clones"
done
cmp "$first" "$second" || fail "the archives of two clones at two paths, packed at two times, differ"
cmp "$first" "$tested" || fail "the archive of a clean clone is not the archive of the tested build in $tested_build"

python3 - "$first" "$commit_time" <<'PYTHON' || fail "the archive's entries"
import sys, time, zipfile
archive, epoch = sys.argv[1], int(sys.argv[2])
when = time.gmtime(epoch)[:5]
wrong = 0
for info in zipfile.ZipFile(archive).infolist():
    mode = info.external_attr >> 16
    if info.date_time[:5] != when:
        print(f"{info.filename}: time {info.date_time}, not the commit's {when}")
        wrong += 1
    if mode not in (0o100644, 0o100755) or (mode == 0o100755) != info.filename.endswith("/ncdetect-wine"):
        print(f"{info.filename}: mode {oct(mode)}")
        wrong += 1
sys.exit(1 if wrong else 0)
PYTHON

unpacked=$work/unpacked
mkdir -p "$unpacked"
(cd "$unpacked" && cmake -E tar xf "$first")
root=$(echo "$unpacked"/OrvNcDet-*)
SOURCE_DATE_EPOCH=0 i686-w64-mingw32-strip --strip-all -o "$work/stripped.dll" "$root/OrvNcDet.dbg"
cmp -s "$work/stripped.dll" "$root/OrvNcDet.dll" || fail "OrvNcDet.dbg stripped with the time stamp left 0 is not OrvNcDet.dll"
if i686-w64-mingw32-objdump -h "$root/ncdetect.exe" | grep -q ' \.debug_'; then
    fail "ncdetect.exe carries debug sections"
fi
python3 - "$root/ncdetect.exe" "$root/ncdetect.dbg" "$work" <<'PYTHON' || fail "ncdetect.exe's .gnu_debuglink"
import os, subprocess, sys, zlib
exe, dbg, work = sys.argv[1:]
link = os.path.join(work, "debuglink")
subprocess.run(["i686-w64-mingw32-objcopy", "--dump-section", f".gnu_debuglink={link}", exe, os.path.join(work, "scratch.exe")], check=True)
data = open(link, "rb").read()
name = data[:data.index(b"\0")].decode()
crc = int.from_bytes(data[-4:], "little")
if name != "ncdetect.dbg" or crc != zlib.crc32(open(dbg, "rb").read()):
    print(f"the link names {name} with CRC {crc:#010x}; ncdetect.dbg's is {zlib.crc32(open(dbg, 'rb').read()):#010x}")
    sys.exit(1)
PYTHON
if i686-w64-mingw32-objdump -h "$root/ncdetect.dbg" | grep -q ' \.debug_info'; then :; else
    fail "ncdetect.dbg holds no debug information"
fi

[ "$failures" -eq 0 ] && echo "the archive of two clones at two paths, packed at two times, is the tested build's byte for byte ($(wc -c <"$first") bytes)"
test "$failures" -eq 0
