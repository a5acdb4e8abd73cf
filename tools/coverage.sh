#!/usr/bin/env bash
# How much of the library the corpus reaches: builds the host ncdetect with clang's source-based coverage, replays
# every recording of the corpus through it (as the corpus's check replays it), then the typed checks of the
# named machines, and prints the line and branch coverage of the library (common/, detect/, modules/) by the
# recordings alone and with the checks, then every branch neither reaches, by file, line and column.
# docs/coverage.md lists the branches no machine and no check can reach, and why.
#
# usage: tools/coverage.sh [--build DIR] [--corpus DIR] [--html DIR]
#   --build DIR    the coverage build's folder (build/coverage by default; made when missing)
#   --corpus DIR   the recordings to replay (tests/corpus by default)
#   --html DIR     also write llvm-cov's pages of the library's sources, line by line, into DIR
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$source_dir/build/coverage
corpus_dir=$source_dir/tests/corpus
html_dir=
while [ $# -gt 0 ]; do
  case $1 in
    --build) build_dir=$2; shift 2 ;;
    --corpus) corpus_dir=$2; shift 2 ;;
    --html) html_dir=$2; shift 2 ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "coverage.sh: unknown argument: $1" >&2; exit 2 ;;
  esac
done
for tool in clang++-14 llvm-profdata-14 llvm-cov-14; do
  command -v "$tool" >/dev/null || { echo "coverage.sh: $tool is missing: run tools/install-deps.sh" >&2; exit 2; }
done

flags="-fprofile-instr-generate -fcoverage-mapping"
# Only the host tool is built: the Windows build and the sanitized unit tests are no part of what is measured.
cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-14 \
  -DORVNCDET_SANITIZE=OFF "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_EXE_LINKER_FLAGS=$flags" >/dev/null
cmake --build "$build_dir" --target ncdetect -j4 >/dev/null
ncdetect=$build_dir/ncdetect

profiles=$(mktemp -d)
trap 'rm -rf "$profiles"' EXIT
mkdir "$profiles/corpus" "$profiles/checks"
# Every process writes a profile of its own; llvm-profdata merges them.
LLVM_PROFILE_FILE="$profiles/corpus/%p-%m.profraw" python3 "$source_dir/tools/corpus.py" check \
  --ncdetect "$ncdetect" "$corpus_dir" | tail -n 1
# The typed checks of the named machines (tools/corpus_machines.py), each `ncdetect --verify` on its machine's
# profile, live: the corpus carries each as a recording of its own (NAME.check-N), so the two figures agree
# while the corpus is what its script makes.
LLVM_PROFILE_FILE="$profiles/checks/%p-%m.profraw" python3 "$source_dir/tools/corpus_machines.py" verify \
  "$ncdetect" "$profiles"
llvm-profdata-14 merge -sparse "$profiles"/corpus/*.profraw -o "$profiles/corpus.profdata"
llvm-profdata-14 merge -sparse "$profiles"/corpus/*.profraw "$profiles"/checks/*.profraw -o "$profiles/all.profdata"

library=("$source_dir/common" "$source_dir/detect" "$source_dir/modules")
recordings=$(find "$corpus_dir" -name '*.rec.toml' | wc -l)
echo
echo "The library (common/, detect/, modules/), replaying $recordings recordings:"
llvm-cov-14 report "$ncdetect" -instr-profile="$profiles/corpus.profdata" "${library[@]}" | sed "s|$source_dir/||"
echo
echo "The $recordings recordings and the named machines' typed checks:"
llvm-cov-14 report "$ncdetect" -instr-profile="$profiles/all.profdata" "${library[@]}" | sed "s|$source_dir/||" | tail -n 1
echo
echo "Branches that neither reaches (file:line:column: the side of the condition never taken):"
# llvm-cov's text view, branches shown: every "Branch (L:C): [True: N, False: M]" with a 0 side.
llvm-cov-14 show "$ncdetect" -instr-profile="$profiles/all.profdata" -show-branches=count -show-line-counts=false \
  -use-color=false "${library[@]}" | awk -v root="$source_dir/" '
  /^\/.*:$/ { file = substr($0, 1, length($0) - 1); sub(root, "", file); next }
  /Branch \(/ {
    match($0, /Branch \([0-9]+:[0-9]+\)/); where = substr($0, RSTART + 8, RLENGTH - 9)
    split(where, lc, ":")
    t = $0; sub(/.*True: /, "", t); sub(/,.*/, "", t)
    f = $0; sub(/.*False: /, "", f); sub(/\].*/, "", f)
    side = (t == "0" && f == "0") ? "never evaluated" : (t == "0" ? "never true" : (f == "0" ? "never false" : ""))
    if (side != "") print "  " file ":" lc[1] ":" lc[2] ": " side
  }' | sort -t: -k1,1 -k2,2n -k3,3n | uniq
if [ -n "$html_dir" ]; then
  llvm-cov-14 show "$ncdetect" -instr-profile="$profiles/all.profdata" -show-branches=count -format=html \
    -output-dir="$html_dir" "${library[@]}"
  echo "pages in $html_dir/index.html"
fi
