#!/usr/bin/env bash
# The mesher's thread scaling on the 8192 x 8192 maps scripts/peer-maps.sh makes, a line a run:
# map, bound, threads, triangles, seconds (the best of REPEAT runs, 3 unless set) and the speed-up
# over one thread. The seconds are the mesher's alone (bench/surface_bench dem): from the heights
# in memory to the joined mesh, the wider tiles' second mesh at a coarse bound included; reading
# the raster, measuring the error and writing a file are not. Then the same on the CPUs the
# process may use (taskset -c 0 against 0-14, no thread count given), and the whole program's
# export to STL with --threads 1 and 15, for what the other stages add.
# Run it under the shared lock: flock /tmp/koberan-bench.lock bash scripts/bench-threads.sh ...
#   bash scripts/bench-threads.sh BUILD_DIR MAP_DIR [MAP...]
set -uo pipefail
build=$(realpath "${1:?usage: bench-threads.sh BUILD_DIR MAP_DIR [MAP...]}")
maps=$(realpath "${2:?}")
shift 2
list=("$@")
[ ${#list[@]} -gt 0 ] || list=(jacksboro-8192 topobathy-8192 volcano-8192)
bounds=(${BOUNDS:-0.01 0.005 0.002 0.001})
export SURFACE_BENCH_REPEAT=${REPEAT:-3}
scratch=$(mktemp -d /tmp/koberan-threads-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
unset DISPLAY WAYLAND_DISPLAY
export LC_ALL=C.UTF-8 LANGUAGE=
mesh() { # MAP E: the best seconds and the triangles, as "seconds triangles"
    "$@" >"$scratch/out" 2>&1
    awk '/_time_best/ {s = $2} /_triangles/ {n = $2} END {print s, n}' "$scratch/out"
}
printf 'map\tbound\tthreads\ttriangles\ts\tspeed-up\n'
for map in "${list[@]}"; do
    for e in "${bounds[@]}"; do
        one=
        for t in 1 2 4 8 15; do
            read -r s n < <(mesh env SURFACE_BENCH_THREADS=$t \
                "$build/bench/surface_bench" dem "$maps/$map.tif" "$e")
            [ -n "$one" ] || one=$s
            printf '%s\tE %s\t%s\t%s\t%.3f\t%.2f\n' "$map" "$e" "$t" "$n" "$s" \
                "$(awk -v a="$one" -v b="$s" 'BEGIN {print a / b}')"
        done
        one=
        for cpus in 0 0-14; do
            read -r s n < <(mesh taskset -c "$cpus" env SURFACE_BENCH_THREADS=0 \
                "$build/bench/surface_bench" dem "$maps/$map.tif" "$e")
            [ -n "$one" ] || one=$s
            printf '%s\tE %s\tCPUs %s\t%s\t%.3f\t%.2f\n' "$map" "$e" "$cpus" "$n" "$s" \
                "$(awk -v a="$one" -v b="$s" 'BEGIN {print a / b}')"
        done
    done
done
[ -x "$build/koberan3d" ] || exit 0
printf '\nmap\tbound\tprogram\tthreads\ttriangles\ts\tspeed-up\n'
for map in "${list[@]}"; do
    for e in "${bounds[@]}"; do
        one=
        for t in 1 15; do
            start=$(date +%s.%N)
            "$build/koberan3d" --export "$scratch/out.stl" --max-error "$e" --threads "$t" \
                "$maps/$map.tif" >/dev/null 2>"$scratch/err"
            s=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN {print b - a}')
            [ -n "$one" ] || one=$s
            printf '%s\tE %s\texport\t%s\t%s\t%.3f\t%.2f\n' "$map" "$e" "$t" \
                "$(grep -m1 -o '[0-9,]* triangles' "$scratch/err" | awk '{print $1}')" "$s" \
                "$(awk -v a="$one" -v b="$s" 'BEGIN {print a / b}')"
        done
    done
done
