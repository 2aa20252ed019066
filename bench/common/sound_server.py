"""Pieces the benchmark scripts share: a private PulseAudio server with a null sink that consumes sound in
real time like a sound card, so a player with sound and its peer play into the same sink."""
import os
import shutil
import subprocess
import time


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

    def player_environment(self, dummy=False):
        """The environment for SDL players and the name of the device they play into: this server's null sink
        (started here), or SDL's dummy driver when asked for or when the server cannot start."""
        if dummy:
            return dict(os.environ, SDL_AUDIODRIVER="dummy"), "SDL dummy driver (asked for)"
        if self.start():
            return dict(self.env, SDL_AUDIODRIVER="pulseaudio"), "null sink of a private PulseAudio server"
        print("note: no private PulseAudio server (%s); using SDL's dummy driver" % self.failure)
        return dict(os.environ, SDL_AUDIODRIVER="dummy"), "SDL dummy driver (fallback)"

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
