#!/usr/bin/env bash
# Writes every kind of output the command-line modes make, from a picture and from an elevation
# model, and prints the MD5 of each: run it with one build, then another, and compare the lists.
#   bash scripts/identity.sh [BUILD_DIR] [OUT_DIR]
# The help texts and usage errors are summed too (the mode's words are part of its output); the
# export's report line is not, as it names the seconds taken.
set -uo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
out=${2:-$(mktemp -d /tmp/koberan-identity-XXXXXX)}
mkdir -p "$out" && out=$(realpath "$out")
program="$build/koberan3d"
map="$(pwd)/data/land 1.bmp"
dem="$out/dem.tif"
"$build/make_dem" "$dem" >/dev/null
unset DISPLAY WAYLAND_DISPLAY
export LC_ALL=C.UTF-8 LANGUAGE=

run() { # NAME ARGS...: the output file NAME in $out, then its sum
    local name=$1
    shift
    (cd "$out" && "$program" "$@" >/dev/null 2>"$out/$name.err")
    echo "exit $?" >>"$out/$name.err"
}

small=(--size 320x240)
run outline.png --render outline.png "${small[@]}" "$map"
run outline-lit.png --render outline-lit.png "${small[@]}" --lit "$map"
run filled.png --render filled.png "${small[@]}" --filled "$map"
run filled-smooth.png --render filled-smooth.png "${small[@]}" --filled --smooth "$map"
run filled-lit.png --render filled-lit.png "${small[@]}" --filled --lit --rotx 30 --roty 40 "$map"
run smooth-lit.png --render smooth-lit.png "${small[@]}" --filled --smooth --lit --distance 6 "$map"
run terrain.png --render terrain.png "${small[@]}" --filled --smooth --colormap terrain \
    --light-az 300 --light-alt 35 --grid 129 "$map"
run frame.jpg --render frame.jpg "${small[@]}" --filled --quality 80 "$map"
run frame.bmp --render frame.bmp "${small[@]}" --filled --lit "$map"
run frame.webp --render frame.webp "${small[@]}" --filled --quality 70 "$map"
run dem.png --render dem.png "${small[@]}" --filled --lit --smooth "$dem"
run dem-viridis.png --render dem-viridis.png "${small[@]}" --filled --colormap viridis "$dem"
run turn-000.png --render turn-%03d.png --turntable 4 --size 160x120 --filled --lit "$map"
run turn.webp --render turn.webp --turntable 4 --size 160x120 --filled --smooth --lit "$map"
run turn-lossy.webp --render turn-lossy.webp --turntable 3 --fps 10 --quality 60 \
    --size 160x120 --filled "$map"
run shadows.png --render shadows.png "${small[@]}" --filled --shadows --light-alt 15 "$map"
run sky.png --render sky.png "${small[@]}" --filled --sky --sky-directions 8 "$dem"
run contours.png --render contours.png "${small[@]}" --filled --contours 20 --contour-every 5 "$dem"
run relief-turn.webp --render relief-turn.webp --turntable 3 --size 160x120 --filled --shadows \
    --sky --contours 25 "$dem"
run top.png --render top.png --view top --shadows --sky --contours 30 "$map"
run top.tif --render top.tif --view top --shadows --light-az 200 --light-alt 20 "$dem"
run top-size.jpg --render top-size.jpg --view top --size 100x80 --colormap viridis "$dem"
run grid.obj --export grid.obj "$map"
run grid.ply --export grid.ply --grid 33 --relief 40 "$map"
run grid.stl --export grid.stl --scale 10 "$map"
run dem-grid.obj --export dem-grid.obj "$dem"
run print.stl --export print.stl --max-error 0.01 "$map"
run solid.stl --export solid.stl --solid --max-error 0.01 "$map"
run solid.obj --export solid.obj --solid --triangles 3000 "$map"
run invert.ply --export invert.ply --solid --invert --max-error 0.02 "$map"
run solid.3mf --export solid.3mf --solid --max-error 0.02 "$map"
run solid.glb --export solid.glb --solid --max-error 0.02 "$map"
run dem.stl --export dem.stl --max-error 0.01 "$dem"
run dem-solid.stl --export dem-solid.stl --solid --max-error 0.005 "$dem"
run dem-solid.ply --export dem-solid.ply --solid --triangles 5000 --invert "$dem"
run dem-solid.3mf --export dem-solid.3mf --solid --z-exaggeration 2 --max-error 0.01 "$dem"
run dem-solid.glb --export dem-solid.glb --solid --max-error 0.01 "$dem"
run dem.obj --export dem.obj --max-error 0.01 --height-mm 5 "$dem"
run stdout.obj --export - --format obj --max-error 0.05 "$map"
# Tiles (each file summed by the loop below), a tile alone, one 3MF of tiles, a clip, the sea.
run tiles-1-1.stl --export tiles-%c-%r.stl --tiles 2x2 --solid --max-error 0.01 "$dem"
run tile-2-1.stl --export tile-2-1.stl --tiles 2x2 --tile 2,1 --solid --max-error 0.01 "$dem"
run tiles.3mf --export tiles.3mf --tiles 3x1 --tile-centered --solid --max-error 0.02 "$dem"
run picture-tiles-1-1.ply --export picture-tiles-%c-%r.ply --tiles 2x1 --max-error 0.02 "$map"
printf '%s' '{"type":"Polygon","coordinates":[[[15.01,46.01],[15.07,46.0],[15.05,46.05],[15.01,46.01]]]}' \
    >"$out/clip.geojson"
run clip.stl --export clip.stl --clip clip.geojson --solid --max-error 0.01 "$dem"
run below.obj --export below.obj --below 900 --max-error 0.01 "$dem"
run lower.stl --export lower.stl --lower-below 900,1.5 --solid --max-error 0.01 "$dem"
# A plain grey PNG of the elevation model, which libpng reads instead of GDAL: the same files as
# GDAL's reading made.
gdal_translate -q -a_nodata none -of PNG -ot UInt16 -scale "$dem" "$out/plain.png" && rm -f "$out/plain.png.aux.xml"
run png-grid.stl --export png-grid.stl "$out/plain.png"
run png.stl --export png.stl --max-error 0.01 "$out/plain.png"
run png-solid.obj --export png-solid.obj --solid --max-error 0.005 "$out/plain.png"
# The mesher's threads and its progress change nothing in the file: the same sums as dem.stl's.
run dem-threads.stl --export dem-threads.stl --max-error 0.01 --threads 3 "$dem"
run dem-quiet.stl --export dem-quiet.stl --max-error 0.01 --quiet "$dem"

# Texts: help in both languages, the version, usage errors, the ramps' list.
texts() { # NAME ARGS...: standard output and error of the program, with its exit status
    local name=$1
    shift
    (cd "$out" && "$program" "$@" >"$out/$name" 2>&1)
    echo "exit $?" >>"$out/$name"
}
texts help.txt --help
LC_ALL=ru_RU.UTF-8 texts 2>/dev/null help-ru.txt --help
texts version.txt --version
texts colormaps.txt --render x.png --colormap list
texts bad-grid.txt --render x.png --grid 3 "$map"
texts bad-only.txt --filled "$map"
texts bad-turn.txt --render x.png --turntable 5 "$map"
texts bad-format.txt --export x.glb "$map"
texts bad-error.txt --export x.stl --max-error 1.5 "$map"
texts bad-same.txt --export "$map" "$map"
texts bad-fps.txt --render x.png --fps 4 "$map"
texts bad-sun.txt --render x.png --sun-size 11 "$map"
texts bad-missing.txt --export x.stl --solid /nonexistent.bmp
LC_ALL=ru_RU.UTF-8 texts 2>/dev/null bad-ru.txt --render x.gif "$map"
texts bad-format-stdout.txt --export - --format 3mf "$map"
texts no-display.txt "$map"
(export LC_ALL=ru_RU.UTF-8 && texts no-display-ru.txt "$map") 2>/dev/null

cd "$out"
for f in *; do
    case "$f" in dem.tif | plain.png | clip.geojson | *.err) continue ;; esac
    [ -f "$f" ] && md5sum "$f"
done
for f in *.err; do
    # The exit status of each mode, without its report line's seconds.
    printf '%s  %s\n' "$(sed -E 's/[0-9.e+-]+ (s|с)(;|$)/N s\2/g' "$f" | md5sum | cut -c1-32)" "$f"
done
