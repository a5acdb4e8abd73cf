#!/bin/sh
# The showcase machine holds an adapter of every type: the detection must find each of the thirteen.
# usage: showcase_finds_every_type.sh NCDETECT SHOWCASE.toml
set -u
report=$("$1" --machine "$2") || { echo "ncdetect failed"; exit 1; }
missing=""
for type in 1000 1100 1200 1300 1400 1500 1600 1700 1800 1900 2000 2100 2200; do
    printf '%s\n' "$report" | grep -Eq "^  $type [A-Z0-9]+ " || missing="$missing $type"
done
if [ -n "$missing" ]; then
    printf '%s\n' "$report"
    echo "not found:$missing"
    exit 1
fi
echo "all thirteen types found"
