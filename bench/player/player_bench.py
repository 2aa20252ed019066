#!/usr/bin/env python3
"""Player benchmark: a 10 s 1080p30 H.264 file played in real time by `quorvex play` (RGB pictures, a
display handler that only counts) against `ffmpeg -re -i FILE -vf format=bgra -f null -` measured in the same
run; the CPU goal is taken on the file without a sound track, and the same file with AAC sound gives the
with-sound ratio (for information: the peer plays no sound) and the pictures and A/V figures. Rounds alternate
so that a noisy machine affects both sides alike; the table gives medians over the rounds.

The sound goes to a null sink of a private PulseAudio server started here (own runtime folder, no system or
user configuration, stopped at the end), which consumes it in real time like a sound card. When that server
cannot start, or with --dummy, SDL's dummy driver is used instead; its irregular wake-ups make the audio
clock a sawtooth, so the offset figures are then a property of that driver.
Usage: player_bench.py PATH/TO/quorvex [ROUNDS] [--dummy]"""
import json
import os
import random
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from sound_server import SoundServer  # noqa: E402


def run(cmd, env=None):
    """Runs cmd; returns (stdout, CPU seconds of the child)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    out = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return out.decode(), cpu



def main():
    args = [a for a in sys.argv[1:] if a != "--dummy"]
    if len(args) not in (1, 2):
        print(__doc__)
        return 2
    quorvex = args[0]
    rounds = int(args[1]) if len(args) == 2 else 3
    tmp = tempfile.mkdtemp(prefix="qv_player_bench_")
    server = SoundServer(os.path.join(tmp, "pulse"))
    try:
        clip = os.path.join(tmp, "bench.mp4")
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y",
                        "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=10",
                        "-f", "lavfi", "-i", "sine=frequency=440:duration=10",
                        "-c:v", "libx264", "-preset", "veryfast", "-g", "30", "-pix_fmt", "yuv420p",
                        "-c:a", "aac", "-ac", "2", clip], check=True)
        # The same pictures without a sound track: the peer plays no sound, so the CPU goal is measured on a
        # file where neither side has any.
        silent = os.path.join(tmp, "silent.mp4")
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", clip, "-map", "0:v", "-c", "copy",
                        silent], check=True)
        env, device = server.player_environment(dummy="--dummy" in sys.argv[1:])
        peer = ["ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-i", "FILE", "-vf", "format=bgra", "-f", "null",
                "-"]
        qv_cpus, ff_cpus, qv_sound_cpus, ff_sound_cpus, runs = [], [], [], [], []
        for _ in range(rounds):
            out, cpu = run([quorvex, "play", silent, "--stats"], env)
            qv_cpus.append(cpu)
            _, cpu = run([silent if a == "FILE" else a for a in peer])
            ff_cpus.append(cpu)
            out, cpu = run([quorvex, "play", clip, "--stats"], env)
            qv_sound_cpus.append(cpu)
            runs.append(json.loads(out))
            if runs[-1].get("AudioStreamIndex", -1) < 0:
                raise SystemExit("quorvex played without sound (the audio device did not open)")
            _, cpu = run([clip if a == "FILE" else a for a in peer])
            ff_sound_cpus.append(cpu)
        qv_cpu = statistics.median(qv_cpus)
        ff_cpu = statistics.median(ff_cpus)
        ratio = statistics.median(q / f for q, f in zip(qv_cpus, ff_cpus) if f)
        sound_ratio = statistics.median(q / f for q, f in zip(qv_sound_cpus, ff_sound_cpus) if f)

        def med(key):
            values = [r.get(key) for r in runs if r.get(key) is not None]
            return statistics.median(values) if values else float("nan")

        stats = {key: med(key) for key in ("PicturesPresented", "PicturesDropped", "AVOffsetP50Ms",
                                           "AVOffsetP95Ms", "AVOffsetMaxMs", "FirstPictureMs", "PeakRssKb",
                                           "PicturesDroppedAfterFirstSecond", "AVOffsetSteadyP50Ms", "AVOffsetSteadyP95Ms",
                                           "AVOffsetSteadyMaxMs")}
        stats["PlaybackFinished"] = all(r["PlaybackFinished"] for r in runs)
        dropped = ", ".join(str(r["PicturesDropped"]) for r in runs)
        rng = random.Random(7)
        seeks = []
        for _ in range(20):
            seeks += ["--seek", "%.2f" % rng.uniform(0.5, 9.0)]
        out, _ = run([quorvex, "play", clip, "--stats", "--seconds", "0"] + seeks, env)
        seek_ms = sorted(v for v in json.loads(out)["SeekMs"] if v is not None)
        median_seek = seek_ms[len(seek_ms) // 2] if seek_ms else float("nan")

        rows = [
            ("audio device", device, ""),
            ("CPU seconds, quorvex play, file without sound", "%.2f" % qv_cpu, ""),
            ("CPU seconds, ffmpeg -re (peer), file without sound", "%.2f" % ff_cpu, ""),
            ("CPU ratio without sound (goal <= 1.1)", "%.2f" % ratio, "median of %d rounds" % rounds),
            ("CPU ratio with sound (for information)", "%.2f" % sound_ratio,
             "%.2f s against %.2f s; the peer writes no sound" % (statistics.median(qv_sound_cpus),
                                                                   statistics.median(ff_sound_cpus))),
            ("pictures presented", "%g" % stats["PicturesPresented"], "of 300"),
            ("pictures dropped (goal 0)", "%g" % stats["PicturesDropped"], "per round: " + dropped),
            ("A/V offset p50 ms", "%.1f" % (stats["AVOffsetP50Ms"] or float("nan")), ""),
            ("A/V offset p95 ms (goal <= 15)", "%.1f" % (stats["AVOffsetP95Ms"] or float("nan")), ""),
            ("A/V offset max ms (goal <= 45)", "%.1f" % (stats["AVOffsetMaxMs"] or float("nan")), ""),
            ("  pictures dropped after the first second", "%g" % stats["PicturesDroppedAfterFirstSecond"], ""),
            ("  A/V offset p50 / p95 / max ms after the first second", "%.1f / %.1f / %.1f" % (
                stats["AVOffsetSteadyP50Ms"], stats["AVOffsetSteadyP95Ms"], stats["AVOffsetSteadyMaxMs"]), ""),
            ("OpenMovie to first picture ms", "%.1f" % (stats["FirstPictureMs"] or float("nan")), ""),
            ("SetPosition to first new picture ms (median of 20)", "%.1f" % median_seek,
             "%d of 20 landed" % len(seek_ms)),
            ("peak resident memory KB", "%g" % stats["PeakRssKb"], ""),
            ("playback finished", str(stats["PlaybackFinished"]), ""),
        ]
        width = max(len(r[0]) for r in rows)
        print("| %-*s | value | note |" % (width, "measure"))
        print("|-%s-|-------|------|" % ("-" * width))
        for name, value, note in rows:
            print("| %-*s | %s | %s |" % (width, name, value, note))
    finally:
        server.stop()
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
