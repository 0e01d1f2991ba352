#!/usr/bin/python3
"""A local HTTP server for the HTTP component tests, on 127.0.0.1.

  http_peer.py PNG_OUT [CERT KEY]

Writes the PNG it serves to PNG_OUT, prints "port N", then one line per
request ("request METHOD PATH referer=yes|no") and "slow closed" when a
client leaves /slow. With CERT and KEY it speaks TLS. Ends when its standard
input closes.
"""
import json
import ssl
import struct
import sys
import threading
import time
import urllib.parse
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def make_png(width=5, height=3):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b""
    for y in range(height):
        rows += b"\x00" + b"".join(bytes((40 * x, 80 * y, 200 - 30 * x, 255 - 20 * y)) for x in range(width))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


PNG = make_png()
# A zero byte inside the first 255-byte piece, none in the second.
ZERO_BODY = b"A" * 10 + b"\x00" + b"B" * 244 + b"C" * 20
OUT = threading.Lock()


def say(line):
    with OUT:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send_body(self, status, body, length=True, kind="application/octet-stream"):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def note(self):
        say("request %s %s referer=%s" % (self.command, self.path, "yes" if "Referer" in self.headers else "no"))

    def do_GET(self):
        self.note()
        url = urllib.parse.urlsplit(self.path)
        path = url.path
        if path == "/png":
            self.send_body(200, PNG, length=url.query != "nolength", kind="image/png")
        elif path == "/partial":
            self.send_body(206, PNG, kind="image/png")
        elif path == "/404":
            self.send_body(404, b"not found")
        elif path == "/500":
            self.send_body(500, b"server failed")
        elif path == "/truncated":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            self.close_connection = True
        elif path == "/slow":
            self.send_response(200)
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b"x")
                    self.wfile.flush()
                    time.sleep(0.05)
            except OSError:
                say("slow closed")
        elif path.startswith("/redirect/"):
            left = int(path.rsplit("/", 1)[1])
            self.send_response(302)
            self.send_header("Location", "/redirect/%d" % (left - 1) if left > 1 else "/png")
            self.send_header("Content-Length", "0")
            self.end_headers()
        else:
            self.send_body(404, b"unknown")

    def do_POST(self):
        self.note()
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if self.path == "/500":
            self.send_body(500, b"server failed")
        elif self.path == "/zero":
            self.send_body(200, ZERO_BODY)
        else:
            form = urllib.parse.parse_qs(body.decode("latin-1"), keep_blank_values=True)
            lines = ["path: " + self.path, "body: " + body.decode("latin-1"),
                     "form: " + json.dumps(form, sort_keys=True)]
            lines += ["header: %s: %s" % (name, value) for name, value in self.headers.items()]
            self.send_body(200, ("\n".join(lines) + "\n").encode("latin-1"), kind="text/plain")


def main(argv):
    with open(argv[1], "wb") as out:
        out.write(PNG)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if len(argv) > 3:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(argv[2], argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    say("port %d" % server.server_address[1])
    sys.stdin.read()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
