#!/usr/bin/env bash
# Authors the DVD-Video test disc from generated clips.
#
#   make-test-disc.sh OUT
#
# writes OUT/disc (a disc folder holding VIDEO_TS) and OUT/disc.iso. Layout:
#   title set 1: title 1 (chapters red/green/blue, 2 s each; AC-3 "en" 440/660/880 Hz and AC-3 "de"
#                330/495/660 Hz; one subpicture "en" shown from 2.5 s to 3.5 s:
#                an orange (#ff8000) bar, a colour the decoder can only get from the title's palette)
#                title 2 (chapters yellow/cyan, 2 s each; AC-3 "en" 1000/1200 Hz only, no subpicture)
#   title set 2: title 3 (one magenta chapter of 2 s; MP2 "fr" 500 Hz)
# PAL 720x576 MPEG-2 at 25 fps with a closed GOP of 10 pictures and no B-pictures, so every VOBU holds
# 0.4 s and the chapter marks fall exactly on the second.
set -euo pipefail

out=$1
work=$out/work
rm -rf "$out/disc" "$out/disc.iso" "$work"
mkdir -p "$work"

ff=(ffmpeg -nostdin -v error -y)
video_opts=(-c:v mpeg2video -pix_fmt yuv420p -b:v 2500k -maxrate 8000k -bufsize 1835008 -g 10 -bf 0
            -flags +cgop -sc_threshold 1000000000 -aspect 4:3 -r 25)
mux_opts=(-f dvd -muxrate 10080000 -packetsize 2048)

# clip NAME "colour ..." "tone ..." ["second tone ..."] [codec]
clip() {
    local name=$1 codec=${5:-ac3}
    local -a colours tones tones2
    read -ra colours <<<"$2"
    read -ra tones <<<"$3"
    read -ra tones2 <<<"${4:-}"
    local n=${#colours[@]} graph="" vlist="" alist="" blist="" i
    for ((i = 0; i < n; i++)); do
        graph+="color=c=${colours[i]}:s=720x576:r=25:d=2[v$i];"
        graph+="sine=f=${tones[i]}:sample_rate=48000:d=2,aformat=channel_layouts=stereo[a$i];"
        vlist+="[v$i]"
        alist+="[a$i]"
        if [ ${#tones2[@]} -gt 0 ]; then
            graph+="sine=f=${tones2[i]}:sample_rate=48000:d=2,aformat=channel_layouts=stereo[b$i];"
            blist+="[b$i]"
        fi
    done
    local frame=1536
    [ "$codec" = mp2 ] && frame=1152
    graph+="${vlist}concat=n=$n:v=1:a=0[v];${alist}concat=n=$n:v=0:a=1,asetnsamples=n=$frame:p=0[a]"
    local -a maps=(-map "[v]" -map "[a]")
    if [ -n "$blist" ]; then
        graph+=";${blist}concat=n=$n:v=0:a=1,asetnsamples=n=$frame:p=0[b]"
        maps+=(-map "[b]")
    fi
    local -a audio_opts=(-c:a ac3 -b:a 192k)
    [ "$codec" = mp2 ] && audio_opts=(-c:a mp2 -b:a 192k)
    "${ff[@]}" -filter_complex "$graph" "${maps[@]}" "${video_opts[@]}" "${audio_opts[@]}" -ar 48000 \
        "${mux_opts[@]}" "$work/$name.mpg"
}

clip t1 "red green blue" "440 660 880" "330 495 660"
clip t2 "yellow cyan" "1000 1200"
clip t3 "magenta" "500" "" mp2

# The subpicture: an orange bar on a transparent picture, multiplexed into title 1 (spumux hands its colour
# to dvdauthor, which writes it into the program chain's palette). Padded rather than drawn: drawbox keeps the
# transparent picture's alpha, which left the bar invisible.
"${ff[@]}" -f lavfi -i "color=c=0xff8000:s=320x40,format=rgba,pad=720:576:200:480:color=black@0.0" \
    -frames:v 1 "$work/sub.png"
cat >"$work/sub.xml" <<XML
<subpictures format="PAL"><stream>
  <spu start="00:00:02.50" end="00:00:03.50" image="$work/sub.png" force="no"/>
</stream></subpictures>
XML
spumux -P -s 0 "$work/sub.xml" <"$work/t1.mpg" >"$work/t1s.mpg" 2>"$work/spumux.log" ||
    { cat "$work/spumux.log" >&2; exit 1; }

cat >"$work/dvd.xml" <<XML
<dvdauthor dest="$out/disc">
  <vmgm/>
  <titleset>
    <titles>
      <video format="pal" aspect="4:3"/>
      <audio lang="en"/>
      <audio lang="de"/>
      <subpicture lang="en"/>
      <pgc><vob file="$work/t1s.mpg" chapters="0,0:02,0:04"/></pgc>
      <pgc><vob file="$work/t2.mpg" chapters="0,0:02"/></pgc>
    </titles>
  </titleset>
  <titleset>
    <titles>
      <video format="pal" aspect="4:3"/>
      <audio lang="fr"/>
      <pgc><vob file="$work/t3.mpg" chapters="0"/></pgc>
    </titles>
  </titleset>
</dvdauthor>
XML
VIDEO_FORMAT=PAL dvdauthor -x "$work/dvd.xml" >"$work/dvdauthor.log" 2>&1 ||
    { cat "$work/dvdauthor.log" >&2; exit 1; }
genisoimage -quiet -dvd-video -V QVTEST -o "$out/disc.iso" "$out/disc"
rm -rf "$work"
