#!/usr/bin/env python3
"""Video view benchmark: a 10 s 1080p30 H.264 file played into a visible 1280x720 window on a private Xvfb by
`quorvex play --window` (RGB pictures through TAVSDLView, SDL's dummy audio driver) against `ffplay -autoexit`
on the same file and the same X server, alternating, ROUNDS times each. Prints CPU seconds, the ratio and the
pictures dropped by both. With --yuv the view gets YUV pictures (an IYUV texture, as ffplay uses) instead of
RGB. Usage: view_bench.py PATH/TO/quorvex [ROUNDS] [--yuv]"""
import json
import os
import re
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile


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


def main():
    args = [a for a in sys.argv[1:] if a != "--yuv"]
    mode = ["--yuv"] if "--yuv" in sys.argv[1:] else []
    if len(args) not in (1, 2):
        print(__doc__)
        return 2
    quorvex = args[0]
    rounds = int(args[1]) if len(args) == 2 else 3
    tmp = tempfile.mkdtemp(prefix="qv_view_bench_")
    xvfb = None
    try:
        clip = os.path.join(tmp, "bench.mp4")
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y",
                        "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=10",
                        "-c:v", "libx264", "-preset", "veryfast", "-g", "30", "-pix_fmt", "yuv420p", clip],
                       check=True)
        xvfb, display = start_xvfb()
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", SDL_AUDIODRIVER="dummy")
        qv_cpu, ff_cpu, drawn, dropped, ff_dropped, renderer = [], [], [], [], [], ""
        for _ in range(rounds):
            out, _, cpu = run([quorvex, "play", "--window", clip, "--size", "1280x720", "--stats"] + mode, env)
            stats = json.loads(out)
            qv_cpu.append(cpu)
            drawn.append(stats["PicturesDrawn"])
            dropped.append(stats["PicturesDropped"])
            renderer = stats["Renderer"]
            _, status, cpu = run(["ffplay", "-loglevel", "error", "-stats", "-autoexit", "-an",
                                  "-x", "1280", "-y", "720", clip], env)
            ff_cpu.append(cpu)
            ff_dropped.append(ffplay_drops(status))
        qv = sorted(qv_cpu)[len(qv_cpu) // 2]
        ff = sorted(ff_cpu)[len(ff_cpu) // 2]
        rows = [
            ("CPU seconds, quorvex play --window (median)", "%.2f" % qv, " ".join("%.2f" % c for c in qv_cpu)),
            ("CPU seconds, ffplay -autoexit (median)", "%.2f" % ff, " ".join("%.2f" % c for c in ff_cpu)),
            ("CPU ratio (goal <= 1.1)", "%.2f" % (qv / ff if ff else float("nan")), ""),
            ("pictures drawn by the view", " ".join(str(d) for d in drawn), "of 300 per round"),
            ("pictures dropped (goal 0)", " ".join(str(d) for d in dropped), ""),
            ("pictures dropped by ffplay", " ".join("-" if d is None else str(d) for d in ff_dropped),
             "its status line's fd="),
            ("renderer, pictures", renderer + (" YUV" if mode else " RGB"), ""),
        ]
        width = max(len(r[0]) for r in rows)
        print("| %-*s | value | note |" % (width, "measure"))
        print("|-%s-|-------|------|" % ("-" * width))
        for name, value, note in rows:
            print("| %-*s | %s | %s |" % (width, name, value, note))
    finally:
        if xvfb is not None:
            xvfb.send_signal(signal.SIGTERM)
            try:
                xvfb.wait(timeout=5)
            except subprocess.TimeoutExpired:
                xvfb.kill()
                xvfb.wait()
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
