#!/usr/bin/env bash
# The main job: build, then show what the detection library answers the setup.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh >/dev/null
build/ncdetect "$@"
