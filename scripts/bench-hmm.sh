#!/usr/bin/env bash
# Our print export against hmm (the heightmap mesher, given as HMM=/path/to/hmm; this script
# neither builds nor fetches it) on the same 16-bit PNGs: for each map, at each bound, and with a
# triangle cap on the 4096² maps, the triangles, the max error measured on each written STL's
# floats over every cell (build/stl_error), the whole program's seconds and peak RSS, each ours,
# hmm's, and ours/hmm. The PNGs are made from scripts/peer-maps.sh's GeoTIFFs (their range
# stretched to 0..65535) into a scratch folder; hmm reads heights as 0..1 of 65535, so its -e is,
# like our --max-error, a fraction of the relief. CAPS="2000 20000" sets the caps (20000 unless
# given). hmm's -t N stops once it has N triangles or more, one insertion past ours, which stops
# before it would pass N. Run it alone:
#   HMM=/tmp/hmm/hmm flock /tmp/koberan-bench.lock bash scripts/bench-hmm.sh BUILD_DIR MAP_DIR [MAP...]
set -uo pipefail
build=$(realpath "${1:?usage: bench-hmm.sh BUILD_DIR MAP_DIR [MAP...]}")
maps=$(realpath "${2:?}")
shift 2
if [ -z "${HMM:-}" ]; then
    echo "bench-hmm.sh: HMM is not set: give the path of an hmm binary (HMM=/path/to/hmm)"
    exit 0
fi
list=("$@")
[ ${#list[@]} -gt 0 ] || list=(jacksboro topobathy volcano jacksboro-4096 topobathy-4096 \
    volcano-4096 jacksboro-8192 topobathy-8192 volcano-8192)
scratch=$(mktemp -d /tmp/koberan-hmm-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
unset DISPLAY WAYLAND_DISPLAY
export LC_ALL=C.UTF-8 LANGUAGE=
png() { # MAP: its 16-bit PNG, the range stretched to the whole of 0..65535
    local out=$scratch/$1.png
    if [ ! -f "$out" ]; then
        local range
        range=$(gdalinfo -mm "$maps/$1.tif" | awk -F'[=,]' '/Computed Min\/Max/ {print $2, $3}')
        # shellcheck disable=SC2086
        gdal_translate -q -ot UInt16 -scale $range 0 65535 -of PNG "$maps/$1.tif" "$out"
        rm -f "$maps/$1.tif.aux.xml" "$out.aux.xml"
    fi
    echo "$out"
}
timed() { # LOG COMMAND...: the whole program's wall seconds and peak MiB, to stdout
    local start stop
    start=$(date +%s.%N)
    /usr/bin/time -v "${@:2}" >/dev/null 2>"$1" || { echo "failed: ${*:2}" >&2; tail -3 "$1" >&2; }
    stop=$(date +%s.%N)
    awk -v s="$start" -v e="$stop" '/Maximum resident/ {m = $6 / 1024}
        END {printf "%.3f %.1f", e - s, m}' "$1"
}
measured() { # STL PNG: "triangles error"
    "$build/stl_error" "$1" "$2" | awk '{print $2, $4}' || echo "- -"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.3f", a / b; else printf "-"}'; }
row() { # MAP LABEL OURS_ARGS HMM_ARGS
    local map=$1 label=$2 heights ours theirs
    heights=$(png "$map")
    read -r os orss < <(timed "$scratch/ours.log" "$build/koberan3d" --export "$scratch/ours.stl" \
        $3 "$heights")
    read -r hs hrss < <(timed "$scratch/hmm.log" "$HMM" -q -z 1 $4 "$heights" "$scratch/hmm.stl")
    read -r ot oe < <(measured "$scratch/ours.stl" "$heights")
    read -r ht he < <(measured "$scratch/hmm.stl" "$heights")
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$map" "$label" \
        "$ot" "$ht" "$(ratio "$ot" "$ht")" "$oe" "$he" "$(ratio "$oe" "$he")" \
        "$os" "$hs" "$(ratio "$os" "$hs")" "$orss" "$hrss" "$(ratio "$orss" "$hrss")"
    rm -f "$scratch/ours.stl" "$scratch/hmm.stl"
}
printf 'map\trun\ttriangles\thmm\tratio\tmax error\thmm\tratio\tseconds\thmm\tratio\tpeak MiB\thmm\tratio\n'
for map in "${list[@]}"; do
    for e in 0.01 0.005 0.002 0.001; do row "$map" "E $e" "--max-error $e" "-e $e"; done
    case $map in
    *-4096) for n in ${CAPS:-20000}; do row "$map" "N $n" "--triangles $n" "-e 0 -t $n"; done ;;
    esac
done
