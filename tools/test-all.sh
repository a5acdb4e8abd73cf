#!/usr/bin/env bash
# Every test: host unit tests (plain and with sanitizers), the DLL's image checks, and the real DLL under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
