#!/usr/bin/env bash
# Authors a disc with one title of moving pictures, for measuring conversion where the program's start-up
# does not dominate (the test disc's titles are a few seconds of solid colour).
#
#   make-bench-disc.sh OUT [SECONDS]
#
# writes OUT/disc.iso: title 1, SECONDS long (default 60), chapters every 10 s; PAL 720x576 MPEG-2 at about
# 5 Mbit/s with a GOP of 12 pictures and B-pictures, as discs are usually made; AC-3 stereo sound.
set -euo pipefail

out=$1
seconds=${2:-60}
work=$out/bench-work
rm -rf "$out/bench-disc" "$out/disc.iso" "$work"
mkdir -p "$work"

ffmpeg -nostdin -v error -y \
    -f lavfi -i "testsrc2=s=720x576:r=25:d=$seconds" \
    -f lavfi -i "sine=f=440:sample_rate=48000:d=$seconds,aformat=channel_layouts=stereo,asetnsamples=n=1536:p=0" \
    -c:v mpeg2video -pix_fmt yuv420p -b:v 5000k -maxrate 8000k -bufsize 1835008 -g 12 -bf 2 -aspect 4:3 \
    -c:a ac3 -b:a 192k -ar 48000 -f dvd -muxrate 10080000 -packetsize 2048 "$work/t1.mpg"

marks=0
for ((s = 10; s < seconds; s += 10)); do
    marks+=",$((s / 60)):$(printf %02d $((s % 60)))"
done
cat >"$work/dvd.xml" <<XML
<dvdauthor dest="$out/bench-disc">
  <vmgm/>
  <titleset>
    <titles>
      <video format="pal" aspect="4:3"/>
      <audio lang="en"/>
      <pgc><vob file="$work/t1.mpg" chapters="$marks"/></pgc>
    </titles>
  </titleset>
</dvdauthor>
XML
VIDEO_FORMAT=PAL dvdauthor -x "$work/dvd.xml" >"$work/dvdauthor.log" 2>&1 ||
    { cat "$work/dvdauthor.log" >&2; exit 1; }
genisoimage -quiet -dvd-video -V QVBENCH -o "$out/disc.iso" "$out/bench-disc"
rm -rf "$work" "$out/bench-disc"
