#!/usr/bin/env python3
"""Video view benchmark: a 10 s 1080p30 H.264 + AAC file played into a visible 1280x720 window on a private
Xvfb by `quorvex play --window` (RGB pictures through TAVSDLView) against `ffplay -autoexit` on the same file and
the same X server, both with sound into the same real-time sink (the null sink of a private PulseAudio server
with a recorder on its monitor; SDL's dummy driver for both with --dummy or when the server cannot start),
alternating, ROUNDS times each. Prints CPU seconds, the ratio, the pictures dropped by both and the A/V offsets
of both (ours from --stats, ffplay's from the A-V value of its status lines). With --yuv the view gets YUV
pictures (an IYUV texture, as ffplay uses) instead of RGB.
Usage: view_bench.py PATH/TO/quorvex [ROUNDS] [--yuv] [--dummy]"""
import json
import os
import re
import resource
import select
import shutil
import signal
import subprocess
import sys
import statistics
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from sound_server import SoundServer  # noqa: E402


def start_xvfb():
    """Starts Xvfb on a display it picks; returns (process, ':N')."""
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    for _ in range(150):
        ready, _, _ = select.select([read_end], [], [], 0.1)
        if ready:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
            if number.endswith(b"\n"):
                break
    os.close(read_end)
    if not number.strip():
        proc.kill()
        proc.wait()
        raise RuntimeError("Xvfb did not start")
    return proc, ":" + number.decode().strip()


def stop_xvfb(proc):
    """Stops an Xvfb started by start_xvfb (None: nothing to do)."""
    if proc is None:
        return
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def run(cmd, env):
    """Runs cmd; returns (stdout, stderr, CPU seconds of the child)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    done = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True, timeout=120)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return done.stdout.decode(), done.stderr.decode(errors="replace"), cpu


def ffplay_drops(status):
    """The frame drop count ("fd=") of ffplay's last status line, None when it printed none."""
    counts = re.findall(r"fd=\s*(\d+)", status)
    return int(counts[-1]) if counts else None


def ffplay_offsets_ms(status):
    """The absolute A-V values (ms) of ffplay's status lines, in order."""
    return [abs(float(v)) * 1000 for v in re.findall(r"A-V:\s*(-?\d+(?:\.\d+)?)", status)]


def ffplay_round(path, env, width, height):
    """Plays path with ffplay in a width x height window; returns its CPU seconds, the pictures it dropped
    (None when it printed no status) and the A/V offsets of its status lines (ms)."""
    _, status, cpu = run(["ffplay", "-loglevel", "error", "-stats", "-autoexit",
                          "-x", str(width), "-y", str(height), path], env)
    return cpu, ffplay_drops(status), ffplay_offsets_ms(status)


def percentile(values, share):
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def main():
    args = [a for a in sys.argv[1:] if a not in ("--yuv", "--dummy")]
    mode = ["--yuv"] if "--yuv" in sys.argv[1:] else []
    if len(args) not in (1, 2):
        print(__doc__)
        return 2
    quorvex = args[0]
    rounds = int(args[1]) if len(args) == 2 else 3
    tmp = tempfile.mkdtemp(prefix="qv_view_bench_")
    xvfb = None
    server = SoundServer(os.path.join(tmp, "pulse"))
    try:
        clip = os.path.join(tmp, "bench.mp4")
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y",
                        "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=10",
                        "-f", "lavfi", "-i", "sine=frequency=440:duration=10",
                        "-c:v", "libx264", "-preset", "veryfast", "-g", "30", "-pix_fmt", "yuv420p",
                        "-c:a", "aac", "-ac", "2", clip],
                       check=True)
        xvfb, display = start_xvfb()
        env, device = server.player_environment(dummy="--dummy" in sys.argv[1:])
        env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb")
        qv_cpu, ff_cpu, drawn, dropped, ff_dropped, renderer = [], [], [], [], [], ""
        qv_p95, qv_max, ff_p95, ff_max = [], [], [], []
        for _ in range(rounds):
            out, _, cpu = run([quorvex, "play", "--window", clip, "--size", "1280x720", "--stats"] + mode, env)
            stats = json.loads(out)
            if stats.get("AudioStreamIndex", -1) < 0:
                raise SystemExit("quorvex played without sound (the audio device did not open)")
            qv_cpu.append(cpu)
            qv_p95.append(stats.get("AVOffsetP95Ms") or float("nan"))
            qv_max.append(stats.get("AVOffsetMaxMs") or float("nan"))
            drawn.append(stats["PicturesDrawn"])
            dropped.append(stats["PicturesDropped"])
            renderer = stats["Renderer"]
            cpu, drops, offsets = ffplay_round(clip, env, 1280, 720)
            ff_cpu.append(cpu)
            ff_dropped.append(drops)
            ff_p95.append(percentile(offsets, 0.95))
            ff_max.append(max(offsets) if offsets else float("nan"))
        qv = sorted(qv_cpu)[len(qv_cpu) // 2]
        ff = sorted(ff_cpu)[len(ff_cpu) // 2]
        rows = [
            ("audio device (both players)", device, ""),
            ("CPU seconds, quorvex play --window (median)", "%.2f" % qv, " ".join("%.2f" % c for c in qv_cpu)),
            ("CPU seconds, ffplay -autoexit (median)", "%.2f" % ff, " ".join("%.2f" % c for c in ff_cpu)),
            ("CPU ratio (goal <= 1.05)", "%.2f" % (qv / ff if ff else float("nan")), ""),
            ("pictures drawn by the view", " ".join(str(d) for d in drawn), "of 300 per round"),
            ("pictures dropped (goal 0)", " ".join(str(d) for d in dropped), ""),
            ("pictures dropped by ffplay", " ".join("-" if d is None else str(d) for d in ff_dropped),
             "its status line's fd="),
            ("A/V offset p95 / max ms, quorvex (median of rounds)",
             "%.1f / %.1f" % (statistics.median(qv_p95), statistics.median(qv_max)), "from --stats"),
            ("A/V offset p95 / max ms, ffplay (median of rounds)",
             "%.1f / %.1f" % (statistics.median(ff_p95), statistics.median(ff_max)),
             "its status line's A-V, sampled about every 10 ms"),
            ("renderer, pictures", renderer + (" YUV" if mode else " RGB"), ""),
        ]
        width = max(len(r[0]) for r in rows)
        print("| %-*s | value | note |" % (width, "measure"))
        print("|-%s-|-------|------|" % ("-" * width))
        for name, value, note in rows:
            print("| %-*s | %s | %s |" % (width, name, value, note))
    finally:
        server.stop()
        stop_xvfb(xvfb)
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
