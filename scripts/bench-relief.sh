#!/usr/bin/env bash
# Shadows, sky light and the top view against their peers on matplotlib's Jacksboro fault DEM
# (python3-matplotlib's sample data), cropped to its 344 x 344 square and upsampled by GDAL's
# cubic spline (gdalwarp -r cubicspline) to 1024 x 1024 and 4096 x 4096 cells of 31.1 m and 7.8 m,
# in UTM zone 16N. Prints the figures of README's "Shadows, sky light, contours" table:
#   bash scripts/bench-relief.sh [BUILD_DIR] [DATA_DIR]
# Needs gdal-bin, saga (saga_cmd), gnuplot and GNU time. Every timing runs under the shared lock
# /tmp/koberan-bench.lock, so that no two benchmarks on the machine measure at once.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
data=${2:-/tmp/koberan-relief-data}
mkdir -p "$data"
lock() { flock /tmp/koberan-bench.lock "$@"; }
seconds() { # COMMAND...: its wall-clock seconds, from GNU time
    /usr/bin/time -f '%e' -o "$data/time.txt" "$@" >/dev/null 2>&1
    cat "$data/time.txt"
}
unset DISPLAY WAYLAND_DISPLAY

if [ ! -f "$data/jack4096.tif" ]; then
    python3 scripts/jacksboro.py "$data/jacksboro.asc"
    gdal_translate -q -a_srs EPSG:32616 -a_ullr 600000 4100000 631855.4 4068144.6 \
        -srcwin 0 0 344 344 "$data/jacksboro.asc" "$data/jsq.tif"
    for n in 1024 4096; do
        gdalwarp -q -overwrite -r cubicspline -ts $n $n -ot Float32 "$data/jsq.tif" "$data/jack$n.tif"
    done
fi

echo "== the hard shadow against SAGA's ray tracing, 1024 x 1024"
for alt in 20 10; do
    saga_cmd ta_lighting 0 -ELEVATION "$data/jack1024.tif" -SHADE "$data/saga-shadow-$alt.sdat" \
        -METHOD 3 -AZIMUTH 315 -DECLINATION $alt -UNIT 1 >/dev/null 2>&1
    echo "altitude $alt"
    "$build/bench/relief_bench" "$data/jack1024.tif" $alt "$data/saga-shadow-$alt.sdat" |
        grep -E 'shadowed|agreement'
done

echo "== shadows + sky on 4096 x 4096, ours then SAGA's (ray-traced hillshading, sky view factor)"
lock "$build/bench/relief_bench" "$data/jack4096.tif" 20
lock "$build/bench/relief_bench" "$data/jack4096.tif" 20 - 1 | grep -E 'threads|shadows\+sky'
shade=$(lock bash -c "$(declare -f seconds); data=$data; seconds saga_cmd ta_lighting 0 \
    -ELEVATION $data/jack4096.tif -SHADE $data/saga-shade.sdat -METHOD 2 -AZIMUTH 315 \
    -DECLINATION 20 -UNIT 1")
sky=$(lock bash -c "$(declare -f seconds); data=$data; seconds saga_cmd ta_lighting 3 \
    -DEM $data/jack4096.tif -VISIBLE $data/saga-visible.sdat -SVF $data/saga-svf.sdat -NDIRS 16")
echo "saga hillshading with shadows $shade s"
echo "saga sky view factor $sky s"

echo "== the top view against gdaldem hillshade, 4096 x 4096"
echo "gdaldem hillshade $(lock bash -c "$(declare -f seconds); data=$data; seconds gdaldem \
    hillshade $data/jack4096.tif $data/gdaldem.tif")"
for out in top.tif top.png; do
    echo "koberan3d --view top $out $(lock bash -c "$(declare -f seconds); data=$data; seconds \
        $build/koberan3d --render $data/$out --view top $data/jack4096.tif")"
done

echo "== a 36-frame turntable with shadows and sky against gnuplot's gif animate, 255 x 255"
gdal_translate -q -of AAIGrid -outsize 255 255 "$data/jack4096.tif" "$data/grid.asc"
tail -n +7 "$data/grid.asc" >"$data/grid.dat"
cat >"$data/turn.gp" <<GP
set term gif animate delay 4 size 1280,960
set output '$data/turn.gif'
unset key; unset border; unset tics; set pm3d at s; unset surface
do for [k=0:35] { set view 45, k * 10; splot '$data/grid.dat' matrix with pm3d }
GP
echo "gnuplot gif animate $(lock bash -c "$(declare -f seconds); data=$data; seconds gnuplot \
    $data/turn.gp")"
echo "koberan3d turntable $(lock bash -c "$(declare -f seconds); data=$data; seconds \
    $build/koberan3d --render $data/turn.webp --turntable 36 --grid 255 --filled --smooth \
    --shadows --sky $data/jack4096.tif")"
