#!/usr/bin/env python3
"""RTSP benchmark: first decoded picture, many clients, and the cost of the "live" output.

Usage: live_bench.py QUORVEX_BINARY [ROUNDS] [--clients N,N] [--seconds S]

Everything runs on 127.0.0.1 with ephemeral ports; every process started here is stopped by its id.
  1. First decoded picture (median of ROUNDS) with ffmpeg and gst-launch clients, for a stored file served by
     `quorvex serve` and for a live stream from `quorvex live`, beside the same client's start-up on the local
     file. Goals: stored <= 300 ms (gst); live <= GOP + 0.7 s.
  2. N concurrent clients (tcp and udp) on one live stream and on one stored file for S seconds: the share of
     pictures every client received (clients copy the pictures without decoding them, so a hundred of them fit
     on the machine beside the server; a client joining mid-GOP counts what it received before the next key
     frame too; the live picture is 320x240 here, so its encoding leaves the machine to the clients), the server's CPU (live: minus the CPU of the same run without clients,
     i.e. without the encoding), its threads and peak memory.
  3. CPU of a conversion into "live" (no client) against the same conversion into the null muxer, both paced.
"""
import os
import re
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ENV = dict(os.environ, QV_RTSP_ADDRESS="127.0.0.1")


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def start(argv):
    p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=ENV, text=True)
    line = p.stdout.readline().strip()
    return p, line


def stop(p):
    if p.poll() is None:
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def proc_cpu(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def proc_status(pid):
    out = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(("Threads:", "VmHWM:")):
                k, v = line.split(":", 1)
                out[k] = v.strip()
    return out


def first_picture(argv):
    t0 = time.monotonic()
    r = subprocess.run(["timeout", "20"] + argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=ENV)
    return (time.monotonic() - t0) * 1000 if r.returncode == 0 else float("nan")


def ffmpeg_first(url, transport="tcp"):
    extra = ["-rtsp_transport", transport] if url.startswith("rtsp") else []
    return ["ffmpeg", "-v", "error"] + extra + ["-i", url, "-frames:v", "1", "-f", "null", "-"]


def ffmpeg_no_rate_probe_first(url):
    """ffmpeg without its frame-rate probe: on a network source it waits for about 20 pictures (0.7 s at 30 per
    second) to estimate the rate before it hands out the first one; a local file has them at once."""
    argv = ffmpeg_first(url)
    return argv[:3] + ["-fpsprobesize", "0"] + argv[3:]


def gst_first(url):
    src = ["rtspsrc", "location=" + url] if url.startswith("rtsp") else ["filesrc", "location=" + url]
    return ["gst-launch-1.0", "-q"] + src + ["!", "decodebin", "!", "fakesink", "num-buffers=1"]


def received_share(framecrc, seconds, rate=30):
    """Percentage of the pictures a client received out of those sent while it was connected, from its
    framecrc listing (time base 1/90000). A stored file starts at its beginning: all rate * seconds count. A
    live client may first get the last key frame from before it joined; its window then starts at the next
    picture, so only pictures missing while it was connected count against it."""
    pts = [int(line.split(",")[2]) for line in framecrc.splitlines() if line.startswith("0,")]
    if len(pts) < 2:
        return 0.0
    step = 90000 / rate
    if pts[1] - pts[0] > 1.5 * step:
        pts = pts[1:]
    expected = round((pts[-1] - pts[0]) / step) + 1
    if pts[0] < step:  # from the start of the stream: the whole window counts
        expected = max(expected, rate * seconds)
    return min(100.0, len(pts) / expected * 100)


def median(values):
    values = [v for v in values if v == v]
    return statistics.median(values) if values else float("nan")


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    quorvex = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2].isdigit() else 7
    clients = [20, 100]
    seconds = 10
    if "--clients" in sys.argv:
        clients = [int(x) for x in sys.argv[sys.argv.index("--clients") + 1].split(",")]
    if "--seconds" in sys.argv:
        seconds = int(sys.argv[sys.argv.index("--seconds") + 1])
    ENV.setdefault("GST_REGISTRY", os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(quorvex))),
                                                "gst-registry.bin"))
    tmp = tempfile.TemporaryDirectory()
    media = os.path.join(tmp.name, "media")
    os.mkdir(media)
    clip = os.path.join(media, "clip.mp4")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30", "-f",
                    "lavfi", "-i", "sine=sample_rate=48000", "-t", str(max(seconds, 10) + 5), "-c:v", "libx264",
                    "-preset", "veryfast", "-g", "30", "-c:a", "aac", clip], check=True)
    live_src = "testsrc2=size=1280x720:rate=30[out0];sine=sample_rate=44100[out1]"

    print("== first decoded picture, ms (median of %d)" % rounds)
    serve, prefix = start([quorvex, "serve", media, "--port", "0"])
    live, live_url = start([quorvex, "live", live_src, "--format", "lavfi", "--port", "0", "--gop", "1"])
    time.sleep(1)
    rows = []
    for name, make in (("gst", gst_first), ("ffmpeg", ffmpeg_first), ("ffmpeg *", ffmpeg_no_rate_probe_first)):
        local = median([first_picture(make(clip)) for _ in range(rounds)])
        stored = median([first_picture(make(prefix + "clip.mp4")) for _ in range(rounds)])
        live_ms = median([first_picture(make(live_url)) for _ in range(rounds)])
        rows.append((name, local, stored, live_ms))
    print("%-8s %12s %12s %12s" % ("client", "local file", "stored", "live"))
    for name, local, stored, live_ms in rows:
        print("%-8s %12.0f %12.0f %12.0f" % (name, local, stored, live_ms))
    print("goals: stored <= 300 ms (gst), live <= 1700 ms (GOP 1 s + 0.7 s)")
    print("* with -fpsprobesize 0: ffmpeg's own frame-rate probe left out")
    stop(live)

    print("\n== concurrent clients, %d s" % seconds)
    # A small live picture: its encoding runs in the server's process, and on a small machine a large one
    # competes with a hundred client processes and falls behind real time, which would count against the
    # clients' share of pictures.
    live_src = "testsrc2=size=320x240:rate=30[out0];sine=sample_rate=44100[out1]"
    idle, _ = start([quorvex, "live", live_src, "--format", "lavfi", "--port", "0"])
    c0 = proc_cpu(idle.pid)
    time.sleep(seconds)
    idle_cpu = proc_cpu(idle.pid) - c0
    stop(idle)
    for n in clients:
        for transport in ("tcp", "udp"):
            for kind in ("live", "stored"):
                if kind == "live":
                    server, url = start([quorvex, "live", live_src, "--format", "lavfi", "--port", "0"])
                else:
                    server, url = serve, prefix + "clip.mp4"
                c0 = proc_cpu(server.pid)
                procs = [subprocess.Popen(["timeout", str(seconds + 10), "ffmpeg", "-v", "error", "-rtsp_transport",
                                           transport, "-i", url, "-t", str(seconds), "-map", "0:v", "-c", "copy", "-copyinkf", "-f", "framecrc",
                                           "-"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=ENV, text=True)
                         for _ in range(n)]
                shares = [received_share(p.communicate()[0], seconds) for p in procs]
                cpu = proc_cpu(server.pid) - c0
                status = proc_status(server.pid)
                if kind == "live":
                    stop(server)
                    cpu -= idle_cpu
                print("%4d %s %-6s: worst client %5.1f %% of the pictures sent while connected, median %5.1f %%, "
                      "server CPU %5.1f %% of a core%s, threads %s, peak memory %s" % (
                          n, transport, kind, min(shares), statistics.median(shares),
                          cpu / seconds * 100, " (encoding excluded)" if kind == "live" else "",
                          status.get("Threads"), status.get("VmHWM")))
    stop(serve)

    print("\n== conversion into \"live\" against the null muxer (CPU seconds, paced, no client)")
    enc = "-c:v libx264 -preset veryfast -tune zerolatency -bf 0 -g 30 -pix_fmt yuv420p -c:a pcm_s16le -ar 44100 -ac 2"
    def child_cpu():
        t = os.times()
        return t.children_user + t.children_system

    ratios = []
    for _ in range(max(1, rounds // 3)):
        before = child_cpu()
        p, _ = start([quorvex, "live", clip, "--port", "0"])
        p.wait()
        live_cpu = child_cpu() - before
        before = child_cpu()
        subprocess.run([quorvex, "convert", "--cmd", "-re -i \"%s\" %s -f null x" % (clip, enc)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=ENV)
        null_cpu = child_cpu() - before
        ratios.append(live_cpu / null_cpu if null_cpu > 0 else float("nan"))
        print("live %.2f s, null %.2f s, ratio %.3f (goal <= 1.05)" % (live_cpu, null_cpu, ratios[-1]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
