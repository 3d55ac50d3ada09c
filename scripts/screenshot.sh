#!/usr/bin/env bash
# Takes the README's screenshot: the program on the bundled map on a virtual display of its own
# with a window manager, saved as docs/screenshot.png (or the path given). Needs the program
# built (scripts/build.sh); builds the display tool itself.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=${1:-$root/docs/screenshot.png}
mkdir -p "$(dirname "$out")"
# A runtime folder where the caller has none, removed at the end with the display.
made_runtime=""
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR=$(mktemp -d /tmp/koberan-xdg-XXXXXX)
    made_runtime=$XDG_RUNTIME_DIR
    trap 'rm -rf "$made_runtime"' EXIT
fi
export XDG_RUNTIME_DIR
source scripts/display.sh
start_virtual_display
trap 'stop_virtual_display; [ -z "$made_runtime" ] || rm -rf "$made_runtime"' EXIT
(cd data && exec "$root/build/koberan3d") &
pid=$!
# Until the window shows, then a moment for its first frames.
timeout 60 xdotool search --sync --onlyvisible --name '^Koberan 3D Landscape' >/dev/null
sleep "${KOBERAN_SHOT_DELAY:-2}"
import -window root "$out"
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
echo "$out"
