#!/usr/bin/env bash
# `corpus.py remade` names every file of a corpus that is not what the make makes: a copy of the corpus with one
# recording changed, one expected answer missing and one recording added must fail naming those three and no
# other, and a field machine added with `corpus.py expect` is left alone.
# usage: corpus_remade_names_each_difference.sh PYTHON CORPUS_PY NCDETECT CORPUS_DIR
set -euo pipefail
python=$1 corpus_py=$2 ncdetect=$3 corpus=$4
copy=$(mktemp -d "${TMPDIR:-/tmp}/corpus remade XXXXXX")
trap 'rm -rf "$copy"' EXIT
cp "$corpus"/*.rec.toml "$corpus"/*.expected.json "$copy/"
printf '# edited by hand\n' >>"$copy/gen-005.rec.toml"
rm "$copy/pci-slot-31.expected.json"
cp "$copy/gen-001.rec.toml" "$copy/stray.rec.toml"
cp "$copy/gen-002.rec.toml" "$copy/field-acme-ws1.rec.toml"
"$python" "$corpus_py" expect --ncdetect "$ncdetect" "$copy/field-acme-ws1.rec.toml" >/dev/null
status=0
out=$("$python" "$corpus_py" remade --ncdetect "$ncdetect" "$copy") || status=$?
printf '%s\n' "$out"
[ "$status" = 1 ] || { echo "remade exited $status, not 1"; exit 1; }
failures=$(printf '%s\n' "$out" | grep '^FAIL ' | sed 's/^FAIL \([^:]*\):.*/\1/' | sort | tr '\n' ' ')
expected="gen-005.rec.toml pci-slot-31.expected.json stray.rec.toml "
[ "$failures" = "$expected" ] || { echo "named: $failures; expected: $expected"; exit 1; }
echo "each difference named, the field machine left alone"
