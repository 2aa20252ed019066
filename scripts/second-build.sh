#!/usr/bin/env bash
# The second toolchain: builds the library and the Designer plug-in with clang 14 as Pellorin and Tarsine
# (libpellorin.so, libtarsine.so; warnings are errors) in build-clang, then checks them against the first
# build in build/: `quorvex probe` of the demo sample prints the same JSON from both, the Tarsine plug-in
# passes the plug-in check and the Designer test, and both builds install into one prefix side by side. ccache keeps a rebuild
# quick. Run after build/ exists (scripts/test.sh does).
set -euo pipefail
cd "$(dirname "$0")/.."

CC=clang-14 CXX=clang++-14 cmake -S . -B build-clang -G Ninja -DQV_WERROR=ON \
    -DQV_LIBRARY_NAME=pellorin -DQV_PLUGIN_NAME=tarsine -DBUILD_TESTING=OFF >/dev/null
cmake --build build-clang -j"$(nproc)" --target quorvex_cli velmora designer-check

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The demo sample: 6 s of 720p H.264 with AAC audio and two chapters.
printf ';FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=3000\ntitle=Opening\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=3000\nEND=6000\ntitle=Closing\n' \
    >"$work/chapters.ffmeta"
ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=6 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=6 -i "$work/chapters.ffmeta" \
    -map 0:v -map 1:a -map_metadata 2 -map_chapters 2 \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest "$work/sample.mp4"

build/bin/quorvex probe "$work/sample.mp4" >"$work/first.json"
build-clang/bin/quorvex probe "$work/sample.mp4" >"$work/second.json"
if ! cmp -s "$work/first.json" "$work/second.json"; then
    echo "second build: the probe JSON differs between the two builds" >&2
    diff "$work/first.json" "$work/second.json" >&2 || true
    exit 1
fi
# The second build's tool really runs on its own library.
# (ldd's output is read whole: grep -q would end the pipe early and pipefail would report ldd's broken pipe.)
deps=$(ldd build-clang/bin/quorvex)
if ! grep -q 'libpellorin\.so' <<<"$deps"; then
    echo "second build: the tool does not use libpellorin.so" >&2
    exit 1
fi
echo "second build: probe JSON identical ($(wc -c <"$work/first.json") bytes)"

build-clang/bin/designer-check build-clang/designer tests/designer/AllComponents.ui
# The real Designer with the Tarsine plug-in and the first build's test-only reporting plug-in.
if [ -x build/bin/designer_app_tests ]; then
    QV_DESIGNER_PLUGIN_PATHS="$PWD/build-clang:$PWD/build/tests/designer/reporter" build/bin/designer_app_tests
fi

# Both installed into one prefix: nothing of one overwrites the other.
cmake --install build --prefix "$work/prefix" >/dev/null
cmake --install build-clang --prefix "$work/prefix" >/dev/null
for f in libquorvex.so libquorvex-qt.so pellorin/libpellorin.so pellorin/libpellorin-qt.so \
    qt6/plugins/designer/libvelmora.so qt6/plugins/designer/libtarsine.so; do
    if [ -z "$(find "$work/prefix" -path "*/lib*/$f" -print -quit)" ]; then
        echo "second build: $f missing from the shared install" >&2
        exit 1
    fi
done
echo "second build: both builds installed side by side"
