#!/usr/bin/env bash
# Installs build/ into a private prefix and builds examples/ against it as an outside project would, then
# runs the two headless examples on a generated clip. Run after build/ exists (scripts/test.sh does).
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install build --prefix "$work/prefix" >/dev/null
cmake -S examples -B "$work/examples" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/examples" >/dev/null

clip=$work/clip.mp4
ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=10:duration=1.6 -c:v mpeg4 "$clip"
streams=$("$work/examples/probe_streams" "$clip")
grep -q "mpeg4 160x120" <<<"$streams" ||
    { echo "examples: probe_streams did not describe the clip" >&2; exit 1; }
"$work/examples/convert_progress" "$clip" "$work/converted.mkv" 2>/dev/null
expected=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$clip")
converted=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$work/converted.mkv")
awk -v a="$converted" -v b="$expected" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d < 0.2) }' ||
    { echo "examples: the conversion lasts $converted s, the clip $expected s" >&2; exit 1; }
echo "examples: built against the installed tree and ran"
