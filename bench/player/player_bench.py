#!/usr/bin/env python3
"""Player benchmark: a 10 s 1080p30 H.264 + AAC file played in real time by `quorvex play` (RGB pictures,
a display handler that only counts) against `ffmpeg -re -i FILE -vf format=bgra -f null -` measured in the
same run, alternating round by round so that a noisy machine affects both sides alike; the table gives
medians over the rounds.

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
import time


def run(cmd, env=None):
    """Runs cmd; returns (stdout, CPU seconds of the child)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    out = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return out.decode(), cpu


def _end_with_parent():
    """Runs in the child before exec: the kernel stops it when this script dies, even by SIGKILL."""
    try:
        import ctypes
        ctypes.CDLL(None, use_errno=True).prctl(1, 15)  # PR_SET_PDEATHSIG, SIGTERM
    except (OSError, AttributeError):
        pass


class SoundServer:
    """A private PulseAudio server with one null sink, reachable only through a socket in `folder`."""

    def __init__(self, folder):
        self.folder = folder
        self.proc = None
        self.recorder = None
        self.env = None

    def start(self):
        """Returns True when the server answers; otherwise a reason is in self.failure."""
        self.failure = ""
        exe = shutil.which("pulseaudio")
        if not exe:
            self.failure = "pulseaudio is not installed"
            return False
        os.makedirs(self.folder, mode=0o700, exist_ok=True)
        socket = os.path.join(self.folder, "native")
        script = os.path.join(self.folder, "bench.pa")
        with open(script, "w") as f:
            f.write("load-module module-null-sink sink_name=bench rate=48000\n"
                    "load-module module-native-protocol-unix socket=%s auth-anonymous=1\n"
                    "set-default-sink bench\n" % socket)
        # Everything the server or a client could read from the user's setup points into the folder.
        self.env = dict(os.environ, HOME=self.folder, XDG_RUNTIME_DIR=self.folder,
                        XDG_CONFIG_HOME=self.folder, XDG_STATE_HOME=self.folder,
                        PULSE_RUNTIME_PATH=self.folder, PULSE_STATE_PATH=self.folder,
                        PULSE_SERVER="unix:" + socket, PULSE_CLIENTCONFIG=os.devnull)
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        log = open(os.path.join(self.folder, "server.log"), "w")
        self.proc = subprocess.Popen([exe, "-n", "-F", script, "--daemonize=no", "--exit-idle-time=60",
                                      "--use-pid-file=no", "--realtime=no", "--high-priority=no",
                                      "--disable-shm=yes", "--log-target=stderr"],
                                     env=self.env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                     preexec_fn=_end_with_parent)
        log.close()
        for _ in range(100):
            if self.proc.poll() is not None:
                break
            if os.path.exists(socket) and subprocess.run(
                    ["pactl", "info"], env=self.env, stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL).returncode == 0:
                return self._keep_sink_awake()
            time.sleep(0.05)
        with open(os.path.join(self.folder, "server.log")) as f:
            lines = [l.strip() for l in f if l.startswith("E:")]
        self.failure = lines[-1] if lines else "the server did not answer"
        self.stop()
        return False

    def _keep_sink_awake(self):
        """An idle null sink sleeps in blocks of up to two seconds and does not shorten the block when a
        stream arrives, so a new stream's second buffer is asked for only when the block ends. A sound card
        rewinds and starts at once; a low-latency recorder on the sink's monitor keeps the null sink waking
        often enough to behave the same."""
        self.recorder = subprocess.Popen(["parec", "-d", "bench.monitor", "--latency-msec=10", "--raw"],
                                         env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL, preexec_fn=_end_with_parent)
        # The block the sink went to sleep for before the recorder came still has to run out.
        time.sleep(2.5)
        if self.recorder.poll() is None:
            return True
        self.failure = "parec could not record from the null sink"
        self.stop()
        return False

    def stop(self):
        for proc in (self.recorder, self.proc):
            if proc and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        self.recorder = None
        self.proc = None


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
        if "--dummy" in sys.argv[1:]:
            env = dict(os.environ, SDL_AUDIODRIVER="dummy")
            device = "SDL dummy driver (asked for)"
        elif server.start():
            env = dict(server.env, SDL_AUDIODRIVER="pulseaudio")
            device = "null sink of a private PulseAudio server"
        else:
            print("note: no private PulseAudio server (%s); using SDL's dummy driver" % server.failure)
            env = dict(os.environ, SDL_AUDIODRIVER="dummy")
            device = "SDL dummy driver (fallback)"
        qv_cpus, ff_cpus, runs = [], [], []
        for _ in range(rounds):
            out, cpu = run([quorvex, "play", clip, "--stats"], env)
            qv_cpus.append(cpu)
            runs.append(json.loads(out))
            if runs[-1].get("AudioStreamIndex", -1) < 0:
                raise SystemExit("quorvex played without sound (the audio device did not open)")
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
            ("CPU seconds, quorvex play", "%.2f" % qv_cpu, ""),
            ("CPU seconds, ffmpeg -re (peer)", "%.2f" % ff_cpu, ""),
            ("CPU ratio (goal <= 1.1)", "%.2f" % ratio, "median of %d rounds" % rounds),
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
