#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given as BUILD_DIR), with extra CMake
# arguments passed through: scripts/build.sh -DCMAKE_BUILD_TYPE=Release. TARGET builds one
# target only.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" "$@" >/dev/null
cmake --build "$build_dir" -j"$(nproc)" ${TARGET:+--target "$TARGET"}
