"""A local HTTP server for the fetch tests: binds 127.0.0.1 on a free port, prints
"PORT <n>" and serves fixed answers by path. /gate answers only after a line arrives on stdin;
/trickle never ends.
With "--dir FOLDER" it serves the files below that folder instead (404 for anything else)."""
import http.server
import os
import sys
import threading
import time
import urllib.parse

BIG = 32 * 1024 * 1024 + 1
gate = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def answer(self, status, body, length=True):
        self.send_response(status)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if folder is not None:
            self.serve_file()
            return
        path = self.path
        if path == "/missing":
            self.answer(404, b"not here")
        elif path == "/empty":
            self.answer(200, b"")
        elif path == "/399":
            self.answer(399, b"body of 399")
        elif path == "/hello":
            self.answer(200, b"hello")
        elif path == "/big-declared":
            self.answer(200, b"x" * BIG)
        elif path == "/big-undeclared":
            self.answer(200, b"x" * BIG, length=False)
        elif path == "/at-cap":
            self.answer(200, b"y" * (BIG - 1), length=False)
        elif path == "/to-file":
            self.send_response(302)
            self.send_header("Location", "file:///etc/hostname")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/to-hello":
            self.send_response(302)
            self.send_header("Location", "/hello")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/trickle":
            # A byte every tenth of a second, for as long as the client reads.
            self.send_response(200)
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b"t")
                    self.wfile.flush()
                    time.sleep(0.1)
            except OSError:
                pass
        elif path == "/gate":
            gate.wait()
            self.answer(200, b"late")
        else:
            self.answer(500, b"")


    def serve_file(self):
        # Only paths that stay inside the folder; the session under test must never ask for others.
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        full = os.path.realpath(os.path.join(folder, path.lstrip("/")))
        if not full.startswith(folder + os.sep) or not os.path.isfile(full):
            self.answer(404, b"not here")
            return
        with open(full, "rb") as f:
            self.answer(200, f.read())


def release():
    for _ in sys.stdin:
        gate.set()


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that stop reading (the size cap) are expected


folder = None
if len(sys.argv) == 3 and sys.argv[1] == "--dir":
    folder = os.path.realpath(sys.argv[2])

server = Server(("127.0.0.1", 0), Handler)
print("PORT %d" % server.server_address[1], flush=True)
threading.Thread(target=release, daemon=True).start()
server.serve_forever()
