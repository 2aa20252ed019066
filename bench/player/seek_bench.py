#!/usr/bin/env python3
"""Seek benchmark: a generated 10 s 1080p30 H.264 + AAC file with a key frame every 2 s, played by `quorvex play`
(SDL's dummy audio driver) with a series of seeks to times between key frames, once in key-frame mode and once
with --exact, alternating over the rounds. Prints the median time from a seek request to the first picture of
the new position in each mode, and checks where the exact seeks landed (the SeekLanded figures).
Usage: seek_bench.py PATH/TO/quorvex [ROUNDS]"""
import json
import os
import statistics
import subprocess
import sys
import tempfile

# Between key frames (0, 2, 4, 6, 8 s), the farther the more pictures an exact seek decodes and drops.
TARGETS = [1.9, 6.5, 3.3, 7.967, 2.5, 9.0, 5.1, 0.7]


def play(tool, clip, exact):
    cmd = [tool, "play", clip, "--seconds", "0.2", "--stats"]
    for t in TARGETS:
        cmd += ["--seek", str(t)]
    if exact:
        cmd.append("--exact")
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    out = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout
    return json.loads(out.decode())


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    tool = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    with tempfile.TemporaryDirectory(prefix="qv_seek_bench_") as folder:
        clip = os.path.join(folder, "gop2s_1080p.mp4")
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=1920x1080:rate=30:duration=10", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=48000:duration=10", "-c:v", "libx264", "-preset", "veryfast",
                        "-g", "60", "-keyint_min", "60", "-sc_threshold", "0", "-pix_fmt", "yuv420p", "-c:a", "aac",
                        "-shortest", clip], check=True)
        times = {False: [], True: []}
        landed_off = []
        for _ in range(rounds):
            for exact in (False, True):
                stats = play(tool, clip, exact)
                times[exact] += [ms for ms in stats["SeekMs"] if ms == ms]
                if exact:
                    landed_off += [abs(got - want) for got, want in zip(stats.get("SeekLanded", []), TARGETS)]
        print("seek on 1080p30 H.264, key frame every 2 s, %d seeks per mode" % len(times[True]))
        print("%-10s %10s %10s" % ("mode", "median ms", "max ms"))
        for exact, name in ((False, "key frame"), (True, "exact")):
            values = times[exact]
            if values:
                print("%-10s %10.1f %10.1f" % (name, statistics.median(values), max(values)))
        if landed_off:
            print("exact seeks: largest distance from the target to the picture shown %.3f s "
                  "(one picture lasts 0.033 s)" % max(landed_off))
    return 0


if __name__ == "__main__":
    sys.exit(main())
