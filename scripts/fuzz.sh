#!/usr/bin/env bash
# Builds the BMP fuzz target (clang, libFuzzer with AddressSanitizer and UBSan) and runs it for
# the given number of seconds (default 60), seeded with the conformance corpus when it is there
# and with the bundled map. Findings are written to build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
CC=clang CXX=clang++ BUILD_DIR=build-fuzz bash scripts/build.sh \
    -DKOBERAN_FUZZ=ON -DKOBERAN_SANITIZE=ON -DKOBERAN_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    --log-level=WARNING >/dev/null
corpus=build-fuzz/corpus
findings=build-fuzz/findings
mkdir -p "$corpus" "$findings"
seeds=("$corpus" "data")
suite=$(grep -E '^KOBERAN_BMPSUITE_DIR' build-fuzz/CMakeCache.txt | cut -d= -f2-)
for folder in g q b x; do [ -d "$suite/$folder" ] && seeds+=("$suite/$folder"); done
ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 \
    build-fuzz/fuzz/bitmap_fuzz -max_total_time="$seconds" -timeout=20 -rss_limit_mb=6144 \
    -malloc_limit_mb=3072 -max_len=65536 -print_final_stats=1 -artifact_prefix="$findings/" \
    "${seeds[@]}" 2>&1 | grep -E '^(#[0-9]+ +(DONE|INITED)|stat::|==.*ERROR|SUMMARY|artifact_prefix|Done)' || true
crashes=$(find "$findings" -type f | wc -l)
echo "fuzz: ${seconds} s, corpus $(find "$corpus" -type f | wc -l) files, findings ${crashes}"
[ "$crashes" -eq 0 ]
