#!/usr/bin/python3
"""A time-stamping server (RFC 3161 over HTTP) for the signing test: each POSTed query is
answered by `openssl ts -reply` with the configuration given. Listens on a free port of
127.0.0.1, prints the port on its first line and serves until it is killed.

    timestamp_server.py TSA_CONFIG
"""

import http.server
import subprocess
import sys
import tempfile

CONFIG = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):  # noqa: N802 (the name http.server calls)
        query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with tempfile.NamedTemporaryFile() as q, tempfile.NamedTemporaryFile() as reply:
            q.write(query)
            q.flush()
            done = subprocess.run(["openssl", "ts", "-reply", "-config", CONFIG, "-queryfile",
                                   q.name, "-out", reply.name], capture_output=True)
            body = reply.read() if done.returncode == 0 else b""
        if not body:
            sys.stderr.write(done.stderr.decode("utf-8", "replace"))
            self.send_error(500)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
