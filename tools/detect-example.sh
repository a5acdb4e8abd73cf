#!/usr/bin/env bash
# The main job: build, then show what OrvNcDet answers the setup.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "building (a first run installs what is missing)..." >&2
bash tools/build.sh >/dev/null
if [ $# -eq 0 ]; then set -- --machine examples/machines/showcase.toml; fi
build/ncdetect "$@"
