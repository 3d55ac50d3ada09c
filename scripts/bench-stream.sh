#!/usr/bin/env bash
# The streamed print writers on a rough 16384 x 16384 map (spectral noise, beta 2.4, 8 bits, as
# a 24-bit BMP of grey, 805 MB): `--export r.EXT --solid --max-error E` at E 0.002 and 0.001 to
# STL, PLY and OBJ with two builds (before and after), each run's triangles, wall time, peak RSS
# (/usr/bin/time), file size and MD5; then 3MF and GLB with the second build under a 12 GB
# address-space limit, where the forecast refuses them. The outputs are deleted once summed.
# Run it under the shared lock, with room for the largest file twice over:
#   flock /tmp/koberan-bench.lock bash scripts/bench-stream.sh BEFORE/koberan3d AFTER/koberan3d \
#       [DATA_DIR] [SURFACE_BENCH]
set -euo pipefail
before=$(realpath "$1") after=$(realpath "$2")
data=${3:-/tmp/koberan-stream-data}
surface=${4:-$(dirname "$after")/bench/surface_bench}
mkdir -p "$data" && cd "$data"
if [ ! -f rough24.bmp ]; then
    TMPDIR=$data SURFACE_BENCH_SIDE=16384 "$surface" bmp rough 16384 rough8.bmp >/dev/null
    rm -f rough8.bmp
    # The raw samples (row 0 at the top) as a 24-bit BMP of grey, rows bottom-up.
    python3 - koberan-surface-rough-16384.grey rough24.bmp <<'PY'
import struct, sys
side = 16384
raw = open(sys.argv[1], 'rb').read()
out = open(sys.argv[2], 'wb')
row = side * 3
out.write(b'BM' + struct.pack('<IHHI', 54 + row * side, 0, 0, 54))
out.write(struct.pack('<IiiHHIIiiII', 40, side, side, 1, 24, 0, row * side, 2835, 2835, 0, 0))
line = bytearray(row)
for y in range(side - 1, -1, -1):
    r = raw[y * side:(y + 1) * side]
    line[0::3] = r; line[1::3] = r; line[2::3] = r
    out.write(line)
PY
fi
run() { # LABEL PROGRAM E EXT
    local out="$data/r-$1-$3.$4"
    env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/time -v -o time.txt "$2" --export "$out" --solid \
        --max-error "$3" rough24.bmp 2>err.txt && rc=0 || rc=$?
    printf '%-6s E %s %-3s exit %s, %s s, peak %s KiB, %s bytes, md5 %s | %s\n' "$1" "$3" "$4" \
        "$rc" "$(awk '/Elapsed \(wall/ { print $NF }' time.txt)" \
        "$(awk '/Maximum resident/ { print $NF }' time.txt)" "$(stat -c %s "$out" 2>/dev/null)" \
        "$(md5sum "$out" 2>/dev/null | cut -c1-32)" "$(tr '\n' ' ' <err.txt)"
    rm -f "$out"
}
for e in 0.002 0.001; do
    for ext in stl ply obj; do
        run before "$before" "$e" "$ext"
        run after "$after" "$e" "$ext"
    done
done
for ext in 3mf glb; do
    (ulimit -v 12000000 && run after "$after" 0.002 "$ext")
done
