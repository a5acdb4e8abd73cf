#!/usr/bin/env bash
# Two clean builds of one commit in two folders give OrvNcDet.dll byte for byte, and the same bytes as the DLL
# the other tests check: nothing of the folder a build ran in, nor of the time it ran, lands in the DLL. Only
# the DLL is built, as the release build makes it.
# usage: same_dll_from_two_folders.sh SOURCE_DIR TESTED_DLL
set -eu
source_dir=$1 tested=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for folder in a "another folder, with a longer name/build"; do
    if ! { cmake -S "$source_dir" -B "$work/$folder" -G Ninja -DCMAKE_BUILD_TYPE=Release \
                 -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-i686.toolchain.cmake" &&
           cmake --build "$work/$folder" --target OrvNcDet; } >"$work/log" 2>&1; then
        cat "$work/log"
        echo "FAILED: the DLL does not build in $work/$folder"
        exit 1
    fi
done
first=$work/a/OrvNcDet.dll second="$work/another folder, with a longer name/build/OrvNcDet.dll"
if ! cmp "$first" "$second"; then
    echo "FAILED: the DLLs built in two folders differ"
    status=1
fi
if ! cmp "$first" "$tested"; then
    echo "FAILED: the DLL built in $work/a is not the one tested ($tested)"
    status=1
fi
[ "$status" -eq 0 ] && echo "the DLL built in two folders is $tested byte for byte ($(wc -c <"$tested") bytes)"
exit "$status"
