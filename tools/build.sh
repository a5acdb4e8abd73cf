#!/usr/bin/env bash
# Installs what is missing, then builds everything: the host library, tests and ncdetect, and with the
# cross compiler OrvNcDet.dll and its Windows test programs (in build/windows).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
