#!/usr/bin/env python3
"""Player benchmark: a 10 s 1080p30 H.264 + AAC file played in real time by `quorvex play` (RGB pictures,
a display handler that only counts, SDL's dummy audio driver) against `ffmpeg -re -i FILE -vf format=bgra
-f null -` measured in the same run, alternating round by round so that a noisy machine affects both sides
alike; the table gives medians over the rounds. Usage: player_bench.py PATH/TO/quorvex [ROUNDS]"""
import json
import os
import random
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile


def run(cmd, env=None):
    """Runs cmd; returns (stdout, CPU seconds of the child)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    out = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return out.decode(), cpu


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__)
        return 2
    quorvex = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) == 3 else 3
    tmp = tempfile.mkdtemp(prefix="qv_player_bench_")
    try:
        clip = os.path.join(tmp, "bench.mp4")
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y",
                        "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=10",
                        "-f", "lavfi", "-i", "sine=frequency=440:duration=10",
                        "-c:v", "libx264", "-preset", "veryfast", "-g", "30", "-pix_fmt", "yuv420p",
                        "-c:a", "aac", "-ac", "2", clip], check=True)
        env = dict(os.environ, SDL_AUDIODRIVER=os.environ.get("SDL_AUDIODRIVER", "dummy"))
        qv_cpus, ff_cpus, runs = [], [], []
        for _ in range(rounds):
            out, cpu = run([quorvex, "play", clip, "--stats"], env)
            qv_cpus.append(cpu)
            runs.append(json.loads(out))
            _, cpu = run(["ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-i", clip,
                          "-vf", "format=bgra", "-f", "null", "-"])
            ff_cpus.append(cpu)
        qv_cpu = statistics.median(qv_cpus)
        ff_cpu = statistics.median(ff_cpus)
        ratio = statistics.median(q / f for q, f in zip(qv_cpus, ff_cpus) if f)

        def med(key):
            values = [r.get(key) for r in runs if r.get(key) is not None]
            return statistics.median(values) if values else float("nan")

        stats = {key: med(key) for key in ("PicturesPresented", "PicturesDropped", "AVOffsetP50Ms",
                                           "AVOffsetP95Ms", "AVOffsetMaxMs", "FirstPictureMs", "PeakRssKb",
                                           "PicturesDroppedAfterFirstSecond", "AVOffsetSteadyP95Ms",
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
            ("CPU seconds, quorvex play", "%.2f" % qv_cpu, ""),
            ("CPU seconds, ffmpeg -re (peer)", "%.2f" % ff_cpu, ""),
            ("CPU ratio (goal <= 1.1)", "%.2f" % ratio, "median of %d rounds" % rounds),
            ("pictures presented", "%g" % stats["PicturesPresented"], "of 300"),
            ("pictures dropped (goal 0)", "%g" % stats["PicturesDropped"], "per round: " + dropped),
            ("A/V offset p50 ms", "%.1f" % (stats["AVOffsetP50Ms"] or float("nan")), ""),
            ("A/V offset p95 ms (goal <= 15)", "%.1f" % (stats["AVOffsetP95Ms"] or float("nan")), ""),
            ("A/V offset max ms (goal <= 45)", "%.1f" % (stats["AVOffsetMaxMs"] or float("nan")), ""),
            ("  pictures dropped after the first second", "%g" % stats["PicturesDroppedAfterFirstSecond"], ""),
            ("  A/V offset p95 / max ms after the first second", "%.1f / %.1f" % (
                stats["AVOffsetSteadyP95Ms"], stats["AVOffsetSteadyMaxMs"]), ""),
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
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
