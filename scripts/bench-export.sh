#!/usr/bin/env bash
# The print mesh's figures, all in one run, on 4096 x 4096 8-bit grey maps of spectral noise
# (bench/surface_bench.cpp: beta 3.0 "smooth", 2.4 "rough"): the mesher alone (triangles, time,
# peak RSS at E = 0.005 and 0.002, as built, on one thread and as the plain greedy insertion,
# and the uniform grid's max error at the same triangle count; at about 129 k triangles against
# the 257 x 257 grid), then the whole program: `koberan3d --export OUT.stl --solid --max-error E`
# from the BMP file to the written solid, and a 16384 x 16384 map (the smooth map enlarged, and
# repeated mirrored), with its wall time and peak RSS from /usr/bin/time; the peer hmm beside
# them where KOBERAN_PEER_HMM names a build of it. Then the elevation
# path (GDAL): the 16-bit twin of the smooth map as a 16-bit PNG, the mesher alone and the whole
# program, beside the peer's published figures; and a 16384 x 16384 Float32 GeoTIFF
# (bench/raster_bench.cpp's, a nodata hole in it) at E = 0.001.
# Usage: bench-export.sh [BUILD_DIR]   (default build-release, built if missing)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
if [ ! -x "$build/koberan3d" ] || [ ! -x "$build/bench/surface_bench" ] ||
    [ ! -x "$build/bench/raster_bench" ]; then
    BUILD_DIR=$build bash scripts/build.sh -DCMAKE_BUILD_TYPE=Release -DKOBERAN_BENCH=ON >/dev/null
fi
program=$(realpath "$build/koberan3d")
surface=$(realpath "$build/bench/surface_bench")
raster=$(realpath "$build/bench/raster_bench")
work=$(mktemp -d /tmp/koberan-export-XXXXXX)
trap 'rm -rf "$work"' EXIT

echo "load: $(uptime | sed 's/.*load average: //') on $(nproc) cores"
"$surface" >"$work/surface.txt"
value() { awk -v n="$1" '$1 == n { print $2 }' "$work/surface.txt"; }
printf '%-58s %s\n' "mesher on its own (figure)" "triangles / s / MiB / max error / grid's"
for variant in "" _tile128_threads1 _tile0_threads1; do
    for map in smooth rough; do
        for e in 0.005 0.002; do
            n="surface_${map}_E${e}"
            n="$n$variant"
            [ -n "$(value "${n}_triangles")" ] || continue
            case $variant in
                _tile128_threads1) label="$map E $e, one thread" ;;
                _tile0_threads1) label="$map E $e, one tile, one thread (plain greedy insertion)" ;;
                *) label="$map E $e, $(nproc) threads" ;;
            esac
            printf '%-58s %s / %.2f / %.0f / %.5f / %.5f\n' "$label" "$(value "${n}_triangles")" \
                "$(value "${n}_time")" "$(value "${n}_peak_rss")" "$(value "${n}_max_error")" \
                "$(value "${n}_grid_max_error")"
        done
    done
done
b=surface_smooth_budget_131072
printf '%-58s %s triangles: max error %.5f; %s-grid %.5f\n' "smooth within 131072 triangles" \
    "$(value "${b}_triangles")" "$(value "${b}_max_error")" "$(value "${b}_grid_side")" \
    "$(value "${b}_grid_max_error")"
m=surface_smooth_meshopt_131072
[ -n "$(value "${m}_triangles")" ] &&
    printf '%-58s %s triangles: max error %.5f, %s s\n' "meshoptimizer's simplifier, same budget" \
        "$(value "${m}_triangles")" "$(value "${m}_max_error")" "$(value "${m}_time")"

# Runs a command in the work folder with no display, its output into $work/run.txt; sets
# seconds and mib to its wall time and peak RSS.
timed() {
    (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/time -o "$work/time.txt" \
        -f '%e %M' "$@") >"$work/run.txt" 2>&1
    local kib
    read -r seconds kib <"$work/time.txt"
    mib=$(echo "$kib / 1024" | bc -l)
}

# The peer side by side where it is built here: KOBERAN_PEER_HMM names its program (hmm,
# greedy insertion on a height map, one thread; it writes the surface as binary STL).
peer_row() {
    local label=$1 map=$2 e=$3
    [ -n "${KOBERAN_PEER_HMM:-}" ] || return 0
    timed "$KOBERAN_PEER_HMM" "$map" "$work/peer.stl" -z 1 -e "$e"
    printf '%-58s %s triangles, %s s, peak RSS %.0f MiB\n' "$label" \
        "$((($(stat -c %s "$work/peer.stl") - 84) / 50))" "$seconds" "$mib"
    rm -f "$work/peer.stl"
}

# the whole program from the file to the written solid (or the surface alone, a fourth argument)
export_row() {
    local label=$1 map=$2 e=$3 kind=${4-"--solid"}
    timed "$program" --export "$work/out.stl" ${kind:+"$kind"} --max-error "$e" "$map"
    local triangles
    triangles=$(grep -oE '^[^:]+: [0-9]+ triangles' "$work/run.txt" | grep -oE '[0-9]+ triangles')
    printf '%-58s %s, %s s, peak RSS %.0f MiB, STL %.0f MiB\n' "$label" "$triangles" "$seconds" \
        "$mib" "$(echo "$(stat -c %s "$work/out.stl") / 1048576" | bc -l)"
    rm -f "$work/out.stl"
}
for map in smooth rough; do
    "$surface" bmp "$map" 4096 "$work/$map.bmp"
    for e in 0.005 0.002; do
        export_row "koberan3d --export --solid, $map 4096², E $e" "$work/$map.bmp" "$e"
        if [ "$map" = smooth ]; then
            peer_row "peer hmm (surface), smooth 4096² BMP, E $e" "$work/$map.bmp" "$e"
        fi
    done
    rm -f "$work/$map.bmp"
done
"$surface" enlarged smooth 16384 "$work/big.bmp"
for e in 0.005 0.002; do export_row "16384² (smooth enlarged), E $e" "$work/big.bmp" "$e"; done
"$surface" bmp smooth 16384 "$work/big.bmp"
export_row "16384² (smooth repeated mirrored), E 0.005" "$work/big.bmp" 0.005

# the elevation path: the 16-bit twin of the smooth map, the same noise in 65536 levels
echo
printf '%-58s %s\n' "16-bit twin of the smooth 4096² map" "triangles / s / MiB / max error"
for e in 0.005 0.002; do
    n="surface_smooth16_E${e}"
    printf '%-58s %s / %.2f / %.0f / %.5f\n' "mesher on its own, E $e, $(nproc) threads" \
        "$(value "${n}_triangles")" "$(value "${n}_time")" "$(value "${n}_peak_rss")" \
        "$(value "${n}_max_error")"
done
"$surface" png16 smooth16 "$work/smooth16.png"
for e in 0.005 0.002; do
    export_row "koberan3d --export (surface), 16-bit PNG, E $e" "$work/smooth16.png" "$e" ""
    export_row "koberan3d --export --solid, 16-bit PNG, E $e" "$work/smooth16.png" "$e"
    peer_row "peer hmm (surface), 16-bit PNG, E $e" "$work/smooth16.png" "$e"
done
printf '%-58s %s\n' "peer's published figure, 16-bit, E 0.005" \
    "98 k triangles, 3.0 s; goals: <= 1.05x triangles, <= 0.5x time"
rm -f "$work/smooth16.png"
"$raster" generate
big=${TMPDIR:-/tmp}/koberan-raster-16384.tif
for kind in "" --solid; do
    export_row "16384² Float32 GeoTIFF, E 0.001${kind:+, solid}" "$big" 0.001 "$kind"
done
printf '%-58s %s\n' "" "goal: peak RSS within 2 GiB"
timed "$program" --render "$work/big.png" --filled --lit "$big"
printf '%-58s %s s, peak RSS %.0f MiB\n' "koberan3d --render, the same GeoTIFF" "$seconds" "$mib"
rm -f "$work/big.png"
