#!/usr/bin/env bash
# Installs what is missing, builds (the program, its manual and the tools the README names:
# make_land, make_icon, make_dem), and starts the program in data/ on the bundled height map.
# Without a display it runs the program under Xvfb, saves a screenshot and prints its path.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/install-deps.sh
# The manual's target is there only where help2man is; install-deps.sh installs it.
TARGET="koberan3d make_land make_icon make_dem $(command -v help2man >/dev/null && echo koberan3d_manual)" \
    bash scripts/build.sh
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
