#!/usr/bin/env bash
# clang-tidy over the threaded core (player, live server and muxer, I/O, platform, the RTSP library), with
# the checks of .clang-tidy (bug-prone patterns, performance, concurrency); any warning fails.
#
#   bash scripts/tidy.sh [BUILD_DIR]
#
# BUILD_DIR (default build) holds compile_commands.json from a configured build.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${1:-build}
if [ ! -f "$dir/compile_commands.json" ]; then
    echo "tidy: $dir/compile_commands.json is missing: configure the build first" >&2
    exit 2
fi
tidy=$(command -v clang-tidy-14 || command -v clang-tidy || true)
runner=$(command -v run-clang-tidy-14 || command -v run-clang-tidy || true)
if [ -z "$tidy" ] || [ -z "$runner" ]; then
    echo "tidy: clang-tidy is not installed (scripts/install-deps.sh installs it)" >&2
    exit 2
fi

files=(lib/player/*.cpp lib/live/*.cpp lib/io/*.cpp lib/platform/*.cpp ext/live555/src/*.cpp)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
"$runner" -clang-tidy-binary "$tidy" -p "$dir" -j "$(nproc)" -quiet "${files[@]}" >"$log" 2>&1 || status=$?
warnings=$(grep -c -E '(warning|error): ' "$log" || true)
if [ "$status" -ne 0 ] || [ "$warnings" -ne 0 ]; then
    grep -E -A3 '(warning|error): ' "$log" || tail -20 "$log"
    echo "tidy: ${#files[@]} files, $warnings warnings" >&2
    exit 1
fi
echo "tidy: ${#files[@]} files, no warnings"
