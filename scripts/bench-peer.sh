#!/usr/bin/env bash
# Times the print export of a build on the maps scripts/peer-maps.sh makes, a line a run: map,
# bound or cap, the report's triangles and max error, the whole program's seconds and peak RSS.
# The surfaces are written as STL to a scratch folder and removed.
#   bash scripts/bench-peer.sh BUILD_DIR MAP_DIR [MAP...]
set -uo pipefail
build=$(realpath "${1:?usage: bench-peer.sh BUILD_DIR MAP_DIR [MAP...]}")
maps=$(realpath "${2:?}")
shift 2
list=("$@")
[ ${#list[@]} -gt 0 ] || list=(jacksboro topobathy volcano jacksboro-4096 topobathy-4096 \
    volcano-4096 jacksboro-8192 topobathy-8192 volcano-8192)
scratch=$(mktemp -d /tmp/koberan-peer-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
unset DISPLAY WAYLAND_DISPLAY
export LC_ALL=C.UTF-8 LANGUAGE=
run() { # MAP LABEL ARGS...
    local map=$1 label=$2
    shift 2
    /usr/bin/time -v "$build/koberan3d" --export "$scratch/out.stl" "$@" "$maps/$map.tif" \
        >/dev/null 2>"$scratch/err"
    local report rss seconds
    report=$(grep -m1 "triangles" "$scratch/err")
    rss=$(awk '/Maximum resident/ {print int($6 / 1024)}' "$scratch/err")
    seconds=$(awk '/Elapsed \(wall/ {n = split($8, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s}' "$scratch/err")
    printf '%s\t%s\t%s\t%s\t%s MiB\t%s\n' "$map" "$label" \
        "$(awk '{print $2}' <<<"$report")" \
        "$(sed -E 's/.*max error ([^ ]+) of the relief.*/\1/' <<<"$report")" "$rss" "$seconds"
}
for map in "${list[@]}"; do
    for e in 0.01 0.005 0.002 0.001; do run "$map" "E $e" --max-error "$e"; done
    case $map in *-4096) run "$map" "N 20000" --triangles 20000 ;; esac
done
