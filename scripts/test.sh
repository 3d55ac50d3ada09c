#!/usr/bin/env bash
# Installs what is missing, builds the program and its tests twice (a normal build and one with
# AddressSanitizer and UndefinedBehaviorSanitizer, by clang), warnings as errors, and runs every
# test in both builds. Each window-test process starts its own Xvfb and window manager.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/install-deps.sh

jobs=$(nproc)
# A runtime folder for the session's programs where the caller has none; made here, so removed
# here, whatever ends the run.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR=$(mktemp -d /tmp/koberan-xdg-XXXXXX)
    trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi
export XDG_RUNTIME_DIR
chmod 700 "$XDG_RUNTIME_DIR"

echo "== Building (normal)"
BUILD_DIR=build bash scripts/build.sh -DKOBERAN_WERROR=ON
echo "== Building (sanitizers)"
CC=clang CXX=clang++ BUILD_DIR=build-sanitize bash scripts/build.sh \
    -DKOBERAN_SANITIZE=ON -DKOBERAN_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug -DKOBERAN_WERROR=ON

# The tests start displays of their own; none is shared.
unset DISPLAY WAYLAND_DISPLAY

status=0
echo "== Tests (normal)"
ctest --test-dir build -j"$jobs" --output-on-failure || status=1
echo "== Tests (sanitizers)"
# intercept_tls_get_addr=0: clang 14's leak checker misreads the dynamic TLS that Mesa's swrast
# driver leaves behind (a range such as 0xa75-0x1800001b77) and its tracer dies on a segfault at
# exit, whatever the program did; without the interception it does not track that TLS at all.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:intercept_tls_get_addr=0 \
LSAN_OPTIONS=suppressions="$root/tests/lsan.supp":print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-sanitize -j"$jobs" --output-on-failure || status=1
echo "== Fuzzing the BMP loader (60 s)"
bash scripts/fuzz.sh "${KOBERAN_FUZZ_SECONDS:-60}" || status=1
exit $status
