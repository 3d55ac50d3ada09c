#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given as BUILD_DIR), with extra CMake
# arguments passed through: scripts/build.sh -DCMAKE_BUILD_TYPE=Release. TARGET builds only the
# targets it names (separated by spaces).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" "$@" >/dev/null
read -ra targets <<<"${TARGET:-}"
cmake --build "$build_dir" -j"$(nproc)" ${TARGET:+--target "${targets[@]}"}
