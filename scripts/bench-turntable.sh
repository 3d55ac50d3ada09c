#!/usr/bin/env bash
# The turntable's figures: 36 frames at 1280 x 960 of the 255 x 255 filled, lit, smooth terrain
# of the bundled map, the whole process with no display server, to PNG files and to one WebP,
# beside gnuplot drawing the same 36 views of the same grid (pm3d, 256 colours, no light) as an
# animated GIF; and one frame's PNG level against size. Median of three runs each.
# Usage: bench-turntable.sh [koberan3d]   (default build-release/koberan3d, built if missing)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build-release/koberan3d}
if [ ! -x "$bin" ]; then
    BUILD_DIR=build-release bash scripts/build.sh -DCMAKE_BUILD_TYPE=Release >/dev/null
    bin=build-release/koberan3d
fi
bin=$(realpath "$bin")
map=$(realpath "data/land 1.bmp")
work=$(mktemp -d /tmp/koberan-turntable-XXXXXX)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work}
view=(--size 1280x960 --grid 255 --filled --lit --smooth)

# the median wall time in seconds of three runs of a command (run in $work, output cleared)
median3() {
    local times=()
    for _ in 1 2 3; do
        rm -rf "$work/out" && mkdir "$work/out"
        local start end
        start=$(date +%s.%N)
        (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY "$@" >/dev/null 2>&1)
        end=$(date +%s.%N)
        times+=("$(echo "$end - $start" | bc -l)")
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n 2p | awk '{ printf "%.2f", $1 }'
}
size() { du -sb "$@" | awk '{ s += $1 } END { printf "%.1f", s / 1048576 }'; }
fps() { awk -v t="$1" 'BEGIN { printf "%.1f", 36 / t }'; }
row() { printf '%-58s %14s  %s\n' "$1" "$2" "${3:-}"; }

# gnuplot's grid: the same 255 x 255 points the program builds, from its own OBJ export.
"$bin" --export "$work/grid.obj" --grid 255 "$map" >/dev/null 2>&1
awk '$1 == "v" { n++; printf "%s %s %s\n", $2, -$4, $3; if (n % 255 == 0) print "" }' \
    "$work/grid.obj" >"$work/grid.dat"
cat >"$work/turn.gp" <<'GP'
set term gif animate delay 4 size 1280,960
set output 'out/turn.gif'
set pm3d depthorder
set palette maxcolors 256
unset colorbox
unset border
unset tics
set view equal xy
do for [k = 0:35] {
    set view 45, k * 10
    splot 'grid.dat' with pm3d notitle
}
GP

echo "turntable figures ($(nproc) cores; $(uptime | sed 's/.*load/load/'))"
png=$(median3 "$bin" --render out/f-%03d.png --turntable 36 "${view[@]}" "$map")
pngSize=$(size "$work"/out)
webp=$(median3 "$bin" --render out/t.webp --turntable 36 "${view[@]}" "$map")
webpSize=$(size "$work"/out/t.webp)
lossy=$(median3 "$bin" --render out/t.webp --turntable 36 --quality 80 "${view[@]}" "$map")
lossySize=$(size "$work"/out/t.webp)
gnuplot=$(median3 gnuplot turn.gp)
gifSize=$(size "$work"/out/turn.gif)
row "36 frames, 36 PNG files (s / frames per s / MiB)" "$png / $(fps "$png") / $pngSize" "(<= gnuplot)"
row "36 frames, one lossless WebP (s / frames per s / MiB)" "$webp / $(fps "$webp") / $webpSize" "(<= gnuplot)"
row "36 frames, one WebP at --quality 80 (s / frames per s / MiB)" "$lossy / $(fps "$lossy") / $lossySize"
row "gnuplot: 36 views, pm3d GIF, no light (s / frames per s / MiB)" "$gnuplot / $(fps "$gnuplot") / $gifSize"
for level in 0 1 6 9; do
    t=$(median3 "$bin" --render out/one.png --png-level "$level" "${view[@]}" "$map")
    row "one frame, --png-level $level (s / KiB)" "$t / $(du -b "$work/out/one.png" | awk '{ printf "%.0f", $1 / 1024 }')"
done
