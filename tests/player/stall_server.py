#!/usr/bin/env python3
"""Serves one file over HTTP on 127.0.0.1 and stops sending after half of it, keeping the connection open.
Prints the port, then serves requests until it has stalled once (or 20 s have passed) and exits."""
import http.server
import os
import sys
import threading
import time

path = sys.argv[1]
data = open(path, "rb").read()
stalled = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "video/mp4")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data[: len(data) // 2])
        self.wfile.flush()
        stalled.set()
        time.sleep(15)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
stalled.wait(20)
time.sleep(8)
os._exit(0)
