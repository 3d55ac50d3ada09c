#!/usr/bin/env bash
# The README's picture of a print: the bundled map exported as a coloured solid by the program
# (PLY, so that the pixels' colours show), drawn by f3d (Debian's VTK viewer) on the tests'
# virtual display, Z up, seen from the south-west and above.
#   scripts/render-print.sh [OUT.png]   (default docs/print.png)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/print.png}
bash scripts/install-deps.sh
# f3d is only for this picture, so the tests' install leaves it out.
if ! command -v f3d >/dev/null; then
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends f3d
fi
TARGET=koberan3d bash scripts/build.sh >/dev/null
work=$(mktemp -d /tmp/koberan-print-XXXXXX)
trap 'rm -rf "$work"' EXIT
build/koberan3d --export "$work/print.ply" --solid --max-error 0.003 --width-mm 120 \
    --height-mm 30 --base-mm 5 "data/land 1.bmp"
source scripts/display.sh
start_virtual_display
f3d "$work/print.ply" --output="$work/print.png" --resolution=960,720 --up=+Z \
    --camera-azimuth-angle=-30 --camera-elevation-angle=30 --fxaa --bg-color=1,1,1 \
    --scalars=RGB --comp=-2 --quiet
# A palette of 256 colours keeps the picture small.
convert "$work/print.png" -trim -bordercolor white -border 16 -colors 256 PNG8:"$out"
ls -l "$out"
