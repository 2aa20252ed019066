#!/usr/bin/env bash
# Installs the build into a private prefix and builds programs outside the tree against it, once with
# find_package (CMake) and once with pkg-config; each prints the duration of a generated clip, which must
# match ffprobe's. Usage: package_test.sh BUILD_DIR SOURCE_DIR WORK_DIR
set -euo pipefail
build=$1 source=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
clip=$work/clip.mp4
ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=10:duration=1.6 -c:v mpeg4 "$clip"
expected=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$clip")

check() { # NAME OUTPUT
    awk -v got="$2" -v want="$expected" -v name="$1" 'BEGIN {
        d = got - want; if (d < 0) d = -d
        if (got == "" || d > 0.001) { printf "%s printed \"%s\", ffprobe says %s\n", name, got, want; exit 1 }
    }'
}

# CMake package.
cmake -S "$source/tests/package/outside" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    >"$work/cmake-configure.log"
cmake --build "$work/cmake-build" >"$work/cmake-build.log"
check "find_package build" "$("$work/cmake-build/probe_duration" "$clip")"
"$work/cmake-build/view_probe"

# pkg-config.
pcdir=$(dirname "$(find "$prefix" -name quorvex.pc | head -n 1)")
export PKG_CONFIG_PATH=$pcdir
libdir=$(pkg-config --variable=libdir quorvex)
# shellcheck disable=SC2046
c++ -std=c++20 -o "$work/probe_duration_pc" "$source/tests/package/outside/probe_duration.cpp" \
    $(pkg-config --cflags --libs quorvex) -Wl,-rpath,"$libdir"
check "pkg-config build" "$("$work/probe_duration_pc" "$clip")"
# Nothing of FFmpeg is linked into the program: the library loads it.
if readelf -d "$work/probe_duration_pc" | grep -q 'libav'; then
    echo "the pkg-config build links FFmpeg directly" >&2
    exit 1
fi
echo "package test passed: $expected s"
