#!/usr/bin/env bash
# Takes the README's screenshot: the program on the bundled map under Xvfb with a window
# manager, saved as docs/screenshot.png (or the path given). Needs a build (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=${1:-$root/docs/screenshot.png}
mkdir -p "$(dirname "$out")"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d /tmp/koberan-xdg-XXXXXX)}
source scripts/display.sh
start_virtual_display
(cd data && exec "$root/build/koberan3d") &
pid=$!
sleep "${KOBERAN_SHOT_DELAY:-4}"
import -window root "$out"
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
echo "$out"
