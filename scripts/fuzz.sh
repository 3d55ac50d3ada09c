#!/usr/bin/env bash
# Builds the BMP fuzz target (clang, libFuzzer with AddressSanitizer and UBSan) and runs it for
# the given number of seconds (default 60), seeded with the conformance corpus when it is there
# and with the bundled map. Findings are written to build-fuzz/findings/ (FUZZ_BUILD_DIR names
# another folder).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ BUILD_DIR="$build" TARGET=bitmap_fuzz bash scripts/build.sh \
    -DKOBERAN_FUZZ=ON -DKOBERAN_SANITIZE=ON -DKOBERAN_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    --log-level=WARNING >/dev/null
corpus="$build/corpus"
findings="$build/findings"
mkdir -p "$corpus" "$findings"
seeds=("$corpus" "data")
suite=$(grep -E '^KOBERAN_BMPSUITE_DIR' "$build/CMakeCache.txt" | cut -d= -f2-)
for folder in g q b x; do [ -d "$suite/$folder" ] && seeds+=("$suite/$folder"); done
# -max_len: above the largest seed (the bundled map is 196662 bytes) with room to grow.
# -malloc_limit_mb: one megabyte above the loader's cap (TBitmap::AllocationLimitBytes, 1 GiB).
# An RLE file of a few dozen bytes may rightly describe a picture right up to the cap (runs,
# deltas and an early end of bitmap cost nothing per pixel), so no limit tighter than the cap
# holds for every lawful input of any size; any single allocation above it is a finding.
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
    "$build/fuzz/bitmap_fuzz" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
    -malloc_limit_mb=1025 -max_len=262144 -print_final_stats=1 -artifact_prefix="$findings/" \
    "${seeds[@]}" 2>&1 | grep -E '^(#[0-9]+ +(DONE|INITED)|stat::|==.*ERROR|SUMMARY|artifact_prefix|Done)' || true
crashes=$(find "$findings" -type f | wc -l)
echo "fuzz: ${seconds} s, corpus $(find "$corpus" -type f | wc -l) files, findings ${crashes}"
[ "$crashes" -eq 0 ]
