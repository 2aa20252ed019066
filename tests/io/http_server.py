#!/usr/bin/env python3
"""A small HTTP server for the I/O tests: serves the files of ROOT on 127.0.0.1 at an ephemeral port,
prints the port on stdout and runs until killed. Byte ranges are honoured.

MODE normal: plain responses; slow: the body in pieces of 1000 bytes with short pauses;
close: the headers announce the whole body but the connection closes after half of it.
"""
import http.server
import os
import socketserver
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = os.path.join(self.server.root, os.path.basename(self.path.split("?")[0]))
        if not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            data = f.read()
        start, status = 0, 200
        rng = self.headers.get("Range")
        if rng and rng.startswith("bytes="):
            first = rng[6:].split("-")[0]
            start = int(first) if first else 0
            status = 206
        if start > len(data):
            self.send_error(416)
            return
        body = data[start:]
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(len(body)))
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))
        self.end_headers()
        mode = self.server.mode
        try:
            if mode == "slow":
                for i in range(0, len(body), 1000):
                    self.wfile.write(body[i:i + 1000])
                    self.wfile.flush()
                    time.sleep(0.001)
            elif mode == "close":
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                self.close_connection = True
            else:
                self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    root, mode = sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else "normal"
    server = Server(("127.0.0.1", 0), Handler)
    server.root, server.mode = root, mode
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
