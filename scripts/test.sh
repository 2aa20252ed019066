#!/usr/bin/env bash
# Builds the project and runs the whole test suite: once in the normal build, once with the address and
# undefined-behaviour sanitizers. QV_SKIP_SANITIZE=1 runs the normal build only; QV_TSAN=1 adds a
# thread-sanitizer build running the suites of the threaded parts (platform, player, I/O, converter). Whole
# conversions are left out there: they run FFmpeg's own threads, whose synchronisation the sanitizer cannot
# see in the uninstrumented libraries. The Qt layer's tests are left out too: Qt hands posted events over
# with its own futex-based locks, which the sanitizer cannot see either.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DQV_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j2 --timeout 600)

if [ "${QV_SKIP_SANITIZE:-0}" != 1 ]; then
    cmake -S . -B build-asan -G Ninja -DQV_WERROR=ON -DQV_SANITIZE=address,undefined >/dev/null
    cmake --build build-asan -j"$jobs"
    (cd build-asan && ctest --output-on-failure -j2 --timeout 900)
fi

if [ "${QV_TSAN:-0}" = 1 ]; then
    cmake -S . -B build-tsan -G Ninja -DQV_WERROR=ON -DQV_SANITIZE=thread >/dev/null
    cmake --build build-tsan -j"$jobs"
    (cd build-tsan && ctest --output-on-failure -j2 --timeout 900 -R 'Platform|Player|Io|Convert' \
        -E 'EngineMain|ConvertEndToEnd|IoEngine|^Qt')
fi
