#!/usr/bin/env bash
# Checks every source of the program, its tools, tests and benchmarks against .clang-tidy's
# limits (a function of at most 80 lines and a cognitive complexity of at most 40), on the
# compile commands of a configured build (BUILD_DIR, default build/). Exits non-zero on the
# first function over a limit that does not say why on its exempting line.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
[ -f "$build_dir/compile_commands.json" ] || cmake -S . -B "$build_dir" >/dev/null
# The fuzzer's entry point is built only in its own build (scripts/fuzz.sh).
mapfile -t sources < <(git ls-files '*.cpp' | grep -v '^fuzz/')
run-clang-tidy -quiet -p "$build_dir" -j "$(nproc)" "${sources[@]/#/$PWD/}" >"$build_dir/tidy.log" 2>&1 &&
    status=0 || status=$?
grep -a -E '(error|warning): ' "$build_dir/tidy.log" | sed 's/\x1b\[[0-9;]*m//g' || true
if [ "$status" -ne 0 ]; then
    echo "tidy: functions over the limits (see $build_dir/tidy.log)" >&2
    exit 1
fi
echo "tidy: every function within the limits"
