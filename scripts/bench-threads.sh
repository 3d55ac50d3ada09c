#!/usr/bin/env bash
# The mesher's thread scaling on the 8192 x 8192 maps scripts/peer-maps.sh makes, a line a run:
# map, bound, threads, triangles, seconds (the best of REPEAT runs, 3 unless set), the speed-up
# over one thread and whether the mesh is the one-thread mesh, vertex for vertex ("same", by the
# bench's digest of it; "DIFFERS" otherwise, and the script then exits 1). THREADS="1 15" sets
# the thread counts (the first is the one the others are compared with; 1 2 4 8 15 unless set). The seconds are the mesher's alone (bench/surface_bench dem): from the heights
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
threads=(${THREADS:-1 2 4 8 15})
status=0
mesh() { # MAP E: the best seconds, the triangles and the mesh's digest, as "seconds triangles digest"
    "$@" >"$scratch/out" 2>&1
    awk '/_time_best/ {s = $2} /_triangles/ {n = $2} /_mesh_digest/ {d = $2} END {print s, n, d}' \
        "$scratch/out"
}
same() { # DIGEST REFERENCE: sets verdict (and status where they differ)
    verdict=same
    [ -n "$1" ] && [ "$1" = "$2" ] || { verdict=DIFFERS; status=1; }
}
printf 'map\tbound\tthreads\ttriangles\ts\tspeed-up\tmesh\n'
for map in "${list[@]}"; do
    for e in "${bounds[@]}"; do
        one= digest=
        for t in "${threads[@]}"; do
            read -r s n d < <(mesh env SURFACE_BENCH_THREADS=$t \
                "$build/bench/surface_bench" dem "$maps/$map.tif" "$e")
            [ -n "$one" ] || { one=$s; digest=$d; }
            same "$d" "$digest"
            printf '%s\tE %s\t%s\t%s\t%.3f\t%.2f\t%s\n' "$map" "$e" "$t" "$n" "$s" \
                "$(awk -v a="$one" -v b="$s" 'BEGIN {print a / b}')" "$verdict"
        done
        [ -z "${THREADS:-}" ] || continue
        one=
        for cpus in 0 0-14; do
            read -r s n d < <(mesh taskset -c "$cpus" env SURFACE_BENCH_THREADS=0 \
                "$build/bench/surface_bench" dem "$maps/$map.tif" "$e")
            [ -n "$one" ] || one=$s
            same "$d" "$digest"
            printf '%s\tE %s\tCPUs %s\t%s\t%.3f\t%.2f\t%s\n' "$map" "$e" "$cpus" "$n" "$s" \
                "$(awk -v a="$one" -v b="$s" 'BEGIN {print a / b}')" "$verdict"
        done
    done
done
[ -z "${THREADS:-}" ] || exit $status
[ -x "$build/koberan3d" ] || exit $status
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
exit $status
