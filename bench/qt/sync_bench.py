#!/usr/bin/env python3
"""A/V offset on recordings unlike the benchmarks' clean clips: each file is played into a visible window on a
private Xvfb by `quorvex play --window --stats` and by `ffplay -autoexit`, both with sound into the same
real-time sink (the null sink of a private PulseAudio server with a recorder on its monitor), alternating,
ROUNDS times each. Prints, per file, the offset p50 / p95 / max of both from the first picture on (ours sampled
every 10 ms from the clocks, ffplay's from its status line's A-V, which it also prints about every 10 ms) and
the pictures each dropped. Goal on every file: p95 <= 15 ms and max <= 45 ms.

The files: five made here with the timing of real recordings (a phone's variable frame rate with dropped
pictures and sound that starts before the first picture; VP9 + Opus WebM written to a pipe, so it has no
duration and no index; 1080p H.264 with PCM sound; MPEG-4 Part 2 + MP3 in AVI; 10-bit HEVC with AAC), and the
real-world files of CORPUS (../shared/corpus beside the checkout by default) that have both pictures and sound.
Usage: sync_bench.py PATH/TO/quorvex [ROUNDS] [--corpus DIR] [--only SUBSTRING] [--dummy]"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from sound_server import SoundServer  # noqa: E402
from view_bench import ffplay_round, percentile, start_xvfb, stop_xvfb  # noqa: E402

# Corpus files with pictures and sound, longest first.
CORPUS_FILES = [
    "mp4_h264_mp3_640x360.mp4",
    "mkv_h264_yuv444_aac_chapters.mkv",
    "avi_xvid_mp3_640x360.avi",
    "ts_mpeg2_interlaced_576_mp2.ts",
    "mkv_h264_ac3_srt_eng.mkv",
    "flv_h264_aac_1080x720.flv",
    "mp4_h264_aac_1080x720.mp4",
    "mov_h264_aac_640x428.mov",
    "webm_vp9_vorbis_5.1_960x540.webm",
    "webm_vp8_vorbis_1280x720.webm",
]


def ffmpeg(args, stdout=None):
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y"] + args, check=True, stdout=stdout)


def make_fixtures(folder):
    """The recordings made here, as (name, path)."""
    made = []
    seconds = "8"
    tone = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + seconds]

    # A phone: about 30 pictures a second with jitter, one in 17 dropped, the first picture 60 ms after the
    # sound starts.
    phone = os.path.join(folder, "phone_vfr_h264_aac.mp4")
    ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=" + seconds] + tone +
           ["-vf", "select='not(eq(mod(n\\,17)\\,5))',settb=1/90000,setpts='(T+0.006*sin(N*2.3)+0.06)/TB'",
            "-fps_mode", "passthrough", "-enc_time_base:v", "1/90000", "-video_track_timescale", "90000",
            "-c:v", "libx264", "-preset", "veryfast", "-profile:v", "high", "-pix_fmt", "yuv420p",
            "-c:a", "aac", "-ac", "2", phone])
    made.append(("phone VFR H.264 + AAC (made)", phone))

    # VP9 + Opus written to a pipe: no duration, no cues.
    webm = os.path.join(folder, "vp9_opus_noduration.webm")
    with open(webm, "wb") as out:
        ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=960x540:rate=30:duration=" + seconds] + tone +
               ["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "1M",
                "-c:a", "libopus", "-ac", "2", "-f", "webm", "pipe:1"], stdout=out)
    made.append(("VP9 + Opus WebM without duration (made)", webm))

    pcm = os.path.join(folder, "h264_pcm_1080p.mov")
    ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=" + seconds] + tone +
           ["-c:v", "libx264", "-preset", "ultrafast", "-g", "60", "-pix_fmt", "yuv420p",
            "-c:a", "pcm_s16le", "-ac", "2", pcm])
    made.append(("1080p H.264 + PCM (made)", pcm))

    avi = os.path.join(folder, "mpeg4_mp3.avi")
    ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30000/1001:duration=" + seconds] + tone +
           ["-c:v", "mpeg4", "-vtag", "XVID", "-q:v", "4", "-bf", "2", "-c:a", "libmp3lame", "-b:a", "128k",
            "-ac", "2", avi])
    made.append(("MPEG-4 Part 2 + MP3 AVI (made)", avi))

    hevc = os.path.join(folder, "hevc10_aac.mkv")
    ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=" + seconds] + tone +
           ["-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le", "-x265-params", "log-level=error",
            "-c:a", "aac", "-ac", "2", hevc])
    made.append(("10-bit HEVC + AAC (made)", hevc))
    return made


def run(cmd, env):
    done = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")


def median(values):
    values = [v for v in values if v == v]
    return statistics.median(values) if values else float("nan")


def main():
    argv = sys.argv[1:]
    dummy = "--dummy" in argv
    corpus = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "shared", "corpus")
    only = ""
    args = []
    i = 0
    while i < len(argv):
        if argv[i] == "--corpus" and i + 1 < len(argv):
            corpus = argv[i + 1]
            i += 2
        elif argv[i] == "--only" and i + 1 < len(argv):
            only = argv[i + 1]
            i += 2
        elif argv[i] == "--dummy":
            i += 1
        else:
            args.append(argv[i])
            i += 1
    if len(args) not in (1, 2):
        print(__doc__)
        return 2
    quorvex = args[0]
    rounds = int(args[1]) if len(args) == 2 else 3
    tmp = tempfile.mkdtemp(prefix="qv_sync_bench_")
    xvfb = None
    server = SoundServer(os.path.join(tmp, "pulse"))
    try:
        files = make_fixtures(tmp)
        for name in CORPUS_FILES:
            path = os.path.join(corpus, name)
            if os.path.exists(path):
                files.append((name, path))
        files = [f for f in files if only in f[0]]
        xvfb, display = start_xvfb()
        env, device = server.player_environment(dummy=dummy)
        env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb")
        print("audio device (both players): %s; %d rounds each, alternating" % (device, rounds))
        print("| file | quorvex p50 / p95 / max ms | dropped | ffplay p50 / p95 / max ms | ffplay dropped | goal |")
        print("|---|---|---|---|---|---|")
        for name, path in files:
            ours = {"p50": [], "p95": [], "max": [], "dropped": []}
            theirs = {"p50": [], "p95": [], "max": [], "dropped": []}
            for _ in range(rounds):
                code, out, err = run([quorvex, "play", "--window", path, "--size", "960x540", "--stats"], env)
                if code == 0:
                    stats = json.loads(out)
                    for key, field in (("p50", "AVOffsetP50Ms"), ("p95", "AVOffsetP95Ms"), ("max", "AVOffsetMaxMs")):
                        value = stats.get(field)
                        ours[key].append(float("nan") if value is None else value)
                    ours["dropped"].append(stats.get("PicturesDropped", 0))
                else:
                    print("quorvex failed on %s: %s" % (name, err.strip().splitlines()[-1:] or code), file=sys.stderr)
                _, drops, offsets = ffplay_round(path, env, 960, 540)
                theirs["p50"].append(percentile(offsets, 0.5))
                theirs["p95"].append(percentile(offsets, 0.95))
                theirs["max"].append(max(offsets) if offsets else float("nan"))
                theirs["dropped"].append(drops)
            met = median(ours["p95"]) <= 15 and median(ours["max"]) <= 45
            print("| %s | %.1f / %.1f / %.1f | %s | %.1f / %.1f / %.1f | %s | %s |" % (
                name, median(ours["p50"]), median(ours["p95"]), median(ours["max"]),
                " ".join(str(d) for d in ours["dropped"]),
                median(theirs["p50"]), median(theirs["p95"]), median(theirs["max"]),
                " ".join("-" if d is None else str(d) for d in theirs["dropped"]), "met" if met else "MISSED"),
                flush=True)
    finally:
        server.stop()
        stop_xvfb(xvfb)
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
