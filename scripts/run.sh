#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program in data/ on the bundled height map.
# Without a display it runs the program under Xvfb, saves a screenshot and prints its path.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/install-deps.sh
TARGET=koberan3d bash scripts/build.sh
program="$root/build/koberan3d"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    cd data
    exec "$program"
fi

echo "No display: running the program under Xvfb and taking a screenshot."
TARGET=virtual_display bash scripts/build.sh
shot=$(mktemp --suffix=.png /tmp/koberan3d-XXXXXX)
bash scripts/screenshot.sh "$shot" >/dev/null
echo "Screenshot: $shot"
