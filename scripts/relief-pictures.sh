#!/usr/bin/env bash
# The README's pictures of shadows, sky light, contour lines and the top view, on matplotlib's
# Jacksboro fault DEM (python-matplotlib-data), cropped to its 344 x 344 square and upsampled by
# GDAL's cubic spline to 1024 x 1024 cells of 31.1 m in UTM zone 16N:
#   bash scripts/relief-pictures.sh [BUILD_DIR]
# Writes docs/relief-shadows.png, docs/relief-sky.png, docs/relief-contours.png and
# docs/relief-top.png (ours on the left, gdaldem hillshade's on the right).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
work=$(mktemp -d /tmp/koberan-relief-XXXXXX)
trap 'rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY
python3 scripts/jacksboro.py "$work/jacksboro.asc"
gdal_translate -q -a_srs EPSG:32616 -a_ullr 600000 4100000 631855.4 4068144.6 \
    -srcwin 0 0 344 344 "$work/jacksboro.asc" "$work/jsq.tif"
gdalwarp -q -r cubicspline -ts 1024 1024 -ot Float32 "$work/jsq.tif" "$work/dem.tif"
view=(--filled --smooth --grid 255 --size 800x560 --rotx 42 --roty 20 --distance 9.5 --png-level 9
    --z-exaggeration 2)
"$build/koberan3d" --render docs/relief-shadows.png "${view[@]}" --shadows --light-az 290 \
    --light-alt 8 "$work/dem.tif"
"$build/koberan3d" --render docs/relief-sky.png "${view[@]}" --sky "$work/dem.tif"
"$build/koberan3d" --render docs/relief-contours.png "${view[@]}" --lit --contours 50 \
    --contour-every 4 "$work/dem.tif"
"$build/koberan3d" --render "$work/top.png" --view top --size 400x400 --shadows --sky \
    --light-alt 20 "$work/dem.tif"
gdaldem hillshade -q -alt 20 "$work/dem.tif" "$work/gdaldem.tif"
gdal_translate -q -of PNG -outsize 400 400 "$work/gdaldem.tif" "$work/gdaldem.png"
convert "$work/top.png" "$work/gdaldem.png" +append -strip docs/relief-top.png
