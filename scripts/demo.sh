#!/usr/bin/env bash
# The main job on an embedded default: builds the project, generates a sample clip (no network), probes it,
# prints its description and writes a thumbnail from the middle of it to out/sample-thumb.bmp. Where a display
# exists (DISPLAY or WAYLAND_DISPLAY set) the sample is then played in Lumivane, the player application.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)" --target quorvex_cli >/dev/null
have_display() { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }
if have_display; then
    # Built only where Qt 6 is found; without it the demo stays headless.
    cmake --build build -j"$(nproc)" --target lumivane >/dev/null 2>&1 || true
fi

mkdir -p out
cat > out/chapters.ffmeta <<'META'
;FFMETADATA1
[CHAPTER]
TIMEBASE=1/1000
START=0
END=3000
title=Opening
[CHAPTER]
TIMEBASE=1/1000
START=3000
END=6000
title=Closing
META
ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=6 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=6 -i out/chapters.ffmeta \
    -map 0:v -map 1:a -map_metadata 2 -map_chapters 2 \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest out/sample.mp4

build/bin/quorvex probe out/sample.mp4 --thumbnail out/sample-thumb.bmp --at 3 --width 320
echo "thumbnail written to out/sample-thumb.bmp" >&2
if have_display && [ -x build/bin/lumivane ]; then
    echo "playing out/sample.mp4 in Lumivane (close the window to end)" >&2
    build/bin/lumivane out/sample.mp4
fi
