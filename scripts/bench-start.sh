#!/usr/bin/env bash
# The program's start, all in one run: the wall time of --version, --help, and a 400 x 400 map
# exported to STL from a BMP picture, a Float32 GeoTIFF and a 16-bit PNG, and that PNG stretched to
# 0..65535 at --max-error 0.01 and 0.001 (hyperfine, means and spreads), with hmm on the same PNGs
# (-e at the same bounds) where KOBERAN_PEER_HMM names a build of it (default /tmp/hmm/hmm), and
# each one's triangles and max error on its written STL (build/stl_error); a 3MF solid and a WebP
# frame from the BMP; the libraries each of those loads (the loader's own log, LD_DEBUG=files),
# and which of Qt, GDAL, lib3mf, libzip and libwebp are among them; and the time from exec to the
# window mapped, the program's beside an empty
# QOpenGLWindow's (bench/empty_window), both timed by the same watch (bench/map_watch) on a
# virtual display with a window manager, the median of RUNS.
# Usage: bench-start.sh [BUILD_DIR]   (default build; RUNS, default 15, for the window)
# Run it alone on the machine: flock /tmp/koberan-bench.lock bash scripts/bench-start.sh build
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
runs=${RUNS:-15}
hmm=${KOBERAN_PEER_HMM:-/tmp/hmm/hmm}
for tool in hyperfine gdal_translate gdalinfo; do
    command -v "$tool" >/dev/null || {
        echo "bench-start.sh: $tool is missing (scripts/install-deps.sh installs it)" >&2
        exit 1
    }
done
for binary in koberan3d bench/empty_window bench/map_watch make_dem stl_error; do
    [ -x "$build/$binary" ] || { echo "bench-start.sh: no $binary in $build" >&2; exit 1; }
done
program="$build/koberan3d"
work=$(mktemp -d /tmp/koberan-start-XXXXXX)
source scripts/display.sh
trap 'stop_virtual_display 2>/dev/null; rm -rf "$work"' EXIT

# The maps: the elevation model scaled to 400 x 400 cells, as a GeoTIFF, a 16-bit PNG and a
# grey BMP picture.
"$build/make_dem" "$work/dem.tif" >/dev/null
gdal_translate -q -outsize 400 400 -r bilinear -ot Float32 "$work/dem.tif" "$work/map.tif"
gdal_translate -q -a_nodata none -of PNG -ot UInt16 -scale "$work/map.tif" "$work/map.png"
gdal_translate -q -a_nodata none -of BMP -ot Byte -scale "$work/map.tif" "$work/map.bmp"
# The 16-bit PNG stretched to the whole of 0..65535, as scripts/bench-hmm.sh makes its maps, so
# that hmm's -e and our --max-error are the same fraction of the relief.
range=$(gdalinfo -mm "$work/map.tif" | awk -F'[=,]' '/Computed Min\/Max/ {print $2, $3}')
# shellcheck disable=SC2086
gdal_translate -q -a_nodata none -of PNG -ot UInt16 -scale $range 0 65535 "$work/map.tif" \
    "$work/stretched.png"
rm -f "$work/map.tif.aux.xml" "$work/stretched.png.aux.xml"
bounds=(0.01 0.001)
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime" LC_ALL=C.UTF-8 LANGUAGE=
unset DISPLAY WAYLAND_DISPLAY

echo "load: $(uptime | sed 's/.*load average: //') on $(nproc) cores"
echo
echo "== wall time (hyperfine)"
commands=("$program --version" "$program --help"
    "$program --export $work/bmp.stl $work/map.bmp"
    "$program --export $work/tif.stl $work/map.tif"
    "$program --export $work/png.stl $work/map.png"
    "$program --export $work/bmp.3mf --solid $work/map.bmp"
    "$program --render $work/bmp.webp $work/map.bmp")
names=("--version" "--help" "400x400 BMP → STL" "400x400 GeoTIFF → STL" "400x400 16-bit PNG → STL"
    "400x400 BMP → 3MF solid" "400x400 BMP → WebP frame")
commands+=("$program --export $work/stretched.stl $work/stretched.png")
names+=("stretched PNG → STL")
for e in "${bounds[@]}"; do
    commands+=("$program --export $work/ours-$e.stl --max-error $e $work/stretched.png")
    names+=("stretched PNG, --max-error $e")
done
if [ -x "$hmm" ]; then
    commands+=("$hmm $work/map.png $work/hmm.stl -z 100")
    names+=("hmm, 400x400 16-bit PNG → STL")
    for e in "${bounds[@]}"; do
        commands+=("$hmm $work/stretched.png $work/hmm-$e.stl -q -z 1 -e $e")
        names+=("hmm, stretched PNG, -e $e")
    done
fi
hyperfine -N -w 3 -m 20 --export-json "$work/times.json" "${commands[@]}" >/dev/null 2>&1
python3 - "$work/times.json" "${names[@]}" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
for name, r in zip(sys.argv[2:], results):
    print(f"{name:<32} {r['mean'] * 1000:8.1f} ms ± {r['stddev'] * 1000:5.1f}")
PY

echo
echo "== at equal bounds, the stretched PNG: triangles and max error on the written STL"
for e in "${bounds[@]}"; do
    ours=$("$build/stl_error" "$work/ours-$e.stl" "$work/stretched.png" | awk '{print $2, $4}')
    printf '%-32s %s\n' "ours, E $e" "$ours"
    if [ -x "$hmm" ]; then
        theirs=$("$build/stl_error" "$work/hmm-$e.stl" "$work/stretched.png" | awk '{print $2, $4}')
        printf '%-32s %s\n' "hmm, E $e" "$theirs"
    fi
done

echo
echo "== libraries loaded (LD_DEBUG=files)"
loaded() { # NAME ARGS...: the count of libraries the loader opened, and which of those a mode
    # loads when it needs them are among them
    local name=$1 log="$work/ld-$RANDOM"
    shift
    LD_DEBUG=files LD_DEBUG_OUTPUT="$log" "$@" >/dev/null 2>&1 || true
    local count on_demand=""
    # The log of the process that loaded the most: the program's, not a watch's around it.
    count=$(for file in "$log".*; do grep -c 'file=.*generating link map' "$file" || true; done |
        sort -n | tail -1)
    for library in libQt6Core:Qt libgdal:GDAL lib3MF:lib3mf libzip:libzip libwebp.so:libwebp \
        libwebpmux:libwebpmux; do
        ! grep -q "file=${library%%:*}" "$log".* || on_demand+=" ${library#*:}"
    done
    printf '%-32s %4s libraries:%s\n' "$name" "$count" "${on_demand:- none of them}"
    rm -f "$log".*
}
loaded "--version" "$program" --version
loaded "--help" "$program" --help
loaded "400x400 BMP → STL" "$program" --export "$work/bmp.stl" "$work/map.bmp"
loaded "400x400 GeoTIFF → STL" "$program" --export "$work/tif.stl" "$work/map.tif"
loaded "400x400 BMP → 3MF solid" "$program" --export "$work/bmp.3mf" --solid "$work/map.bmp"
loaded "400x400 BMP → PNG frame" "$program" --render "$work/bmp.png" "$work/map.bmp"
loaded "400x400 BMP → WebP frame" "$program" --render "$work/bmp.webp" "$work/map.bmp"
loaded "400x400 16-bit PNG → STL" "$program" --export "$work/png.stl" "$work/map.png"
loaded "stretched PNG, --max-error 0.01" "$program" --export "$work/ours.stl" --max-error 0.01 \
    "$work/stretched.png"

echo
echo "== the window mapped, from exec (median of $runs)"
BUILD_DIR=$build start_virtual_display
median() {
    sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
window() { # ARGS...: the median seconds to the first mapped window
    for _ in $(seq "$runs"); do
        (cd "$work" && "$build/bench/map_watch" "$@") | awk '{ print $2 }'
    done | median
}
empty=$(window "$build/bench/empty_window")
mapped=$(window "$program" "$work/map.bmp")
loaded "the window, 400x400 BMP" "$build/bench/map_watch" "$program" "$work/map.bmp"
printf '%-32s %.3f s\n' "empty QOpenGLWindow" "$empty"
printf '%-32s %.3f s (%.2f× the empty window)\n' "koberan3d, 400x400 BMP" "$mapped" \
    "$(awk -v a="$mapped" -v b="$empty" 'BEGIN { print a / b }')"
