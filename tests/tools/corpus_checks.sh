#!/bin/sh
# A recording that carries checks in the corpus: `corpus.py expect` writes their answers, `corpus.py check` passes
# on the replay, and fails, naming the check, when the recorded answer is not what the library answers.
# usage: corpus_checks.sh PYTHON CORPUS.py NCDETECT MACHINE.toml
set -u
python=$1 corpus=$2 ncdetect=$3 machine=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
recording="$work/field-checked.rec.toml"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$ncdetect" --machine "$machine" --record "$recording" --verify MSORVMPATE --bus Isa:0 \
    IOLOCATION=0X1A20 DMACHANNEL=6 INTERRUPTNUMBER=3 >/dev/null
[ -s "$recording" ] || { echo "FAIL: no recording written"; exit 1; }
"$python" "$corpus" expect --ncdetect "$ncdetect" "$recording" >/dev/null || fail "corpus.py expect failed"
grep -q '"MSORVMPATE Isa 0 IOLOCATION=0X1A20 DMACHANNEL=6 INTERRUPTNUMBER=3: create 0, verify 13' "$work/field-checked.expected.json" ||
    { cat "$work/field-checked.expected.json"; fail "the expected answers do not hold the check's"; }
"$python" "$corpus" check --ncdetect "$ncdetect" "$work" >"$work/out" || { cat "$work/out"; fail "the replay does not give the expected answers"; }
# The recorded answer changed, as a recording made by a build that accepted the place would hold it.
sed 's/^verify_result = 0xd$/verify_result = 0x0/' "$recording" >"$work/changed" && mv "$work/changed" "$recording"
if "$python" "$corpus" check --ncdetect "$ncdetect" "$work" >"$work/out"; then
    cat "$work/out"; fail "a check answered otherwise than recorded passes"
fi
grep -q 'checksDeparted: expected \[\], replayed \["NcDetectVerifyCfg answered 13 ERROR_INVALID_DATA, where the recorded run was answered 0 NO_ERROR"\]' "$work/out" ||
    { cat "$work/out"; fail "the check's departure is not named"; }
[ "$failures" -eq 0 ] && echo "the corpus holds a recording's checks to their answers"
[ "$failures" -eq 0 ]
