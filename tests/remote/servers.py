"""Servers for the remote-read tests and benchmark, each started on 127.0.0.1 and stopped by
its process id: nginx over HTTP and HTTPS (a self-signed certificate made here), s3rver
behind a front that checks every request's AWS Signature V4, a fault-injecting range server
and a delaying TCP proxy. Run as a program, a server stays up until it is sent SIGTERM:

    python3 servers.py front   PORT UPSTREAM_PORT ACCESS_KEY SECRET
    python3 servers.py faults  PORT FILE MODE
    python3 servers.py delay   PORT UPSTREAM_PORT MS_PER_ROUND_TRIP
"""

import hashlib
import hmac
import http.client
import http.server
import os
import queue
import re
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, proc, seconds=15.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if proc.poll() is not None:
            raise RuntimeError("server exited with %s" % proc.returncode)
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("server on port %d did not start" % port)


def stop(proc):
    """Ends a server of ours by its process id."""
    if proc.poll() is None:
        os.kill(proc.pid, signal.SIGTERM)
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            os.kill(proc.pid, signal.SIGKILL)
            proc.wait()


def nginx_path():
    for p in (shutil.which("nginx"), "/usr/sbin/nginx"):
        if p and os.access(p, os.X_OK):
            return p
    return None


def s3rver_path():
    """s3rver as installed by scripts/install-deps.sh (under build/npm)."""
    root = os.path.abspath(os.path.join(HERE, "..", ".."))
    p = os.path.join(root, "build", "npm", "node_modules", "s3rver", "bin", "s3rver.js")
    return p if os.path.exists(p) and shutil.which("node") else None


def make_certificate(folder):
    key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                    "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return key, cert


class Nginx:
    """nginx serving `root` on an HTTP and an HTTPS port; its access log has one line per
    request: method, URI, Range header, status, body bytes."""

    def __init__(self, root, folder):
        self.root, self.folder = root, folder
        self.port, self.tls_port = free_port(), free_port()
        self.key, self.cert = make_certificate(folder)
        self.log = os.path.join(folder, "access.log")
        for d in ("tmp",):
            os.makedirs(os.path.join(folder, d), exist_ok=True)
        user = "user root;\n" if os.geteuid() == 0 else ""
        t = os.path.join(folder, "tmp")
        conf = f"""{user}worker_processes 1;
error_log {folder}/error.log;
pid {folder}/nginx.pid;
events {{ worker_connections 256; }}
http {{
  log_format parts '$request_method $uri "$http_range" $status $body_bytes_sent';
  access_log {self.log} parts;
  client_body_temp_path {t}; proxy_temp_path {t}; fastcgi_temp_path {t};
  uwsgi_temp_path {t}; scgi_temp_path {t};
  default_type application/octet-stream;
  keepalive_requests 100000;
  server {{
    listen 127.0.0.1:{self.port};
    listen 127.0.0.1:{self.tls_port} ssl;
    ssl_certificate {self.cert};
    ssl_certificate_key {self.key};
    root {root};
  }}
}}
"""
        self.conf = os.path.join(folder, "nginx.conf")
        with open(self.conf, "w") as f:
            f.write(conf)
        self.proc = subprocess.Popen([nginx_path(), "-p", folder, "-c", self.conf,
                                      "-g", "daemon off;"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for_port(self.port, self.proc)
        wait_for_port(self.tls_port, self.proc)

    def url(self, name, tls=False):
        if tls:
            return "https://127.0.0.1:%d/%s" % (self.tls_port, name)
        return "http://127.0.0.1:%d/%s" % (self.port, name)

    def requests(self):
        """(range header, status, bytes) of every request logged so far."""
        time.sleep(0.05)  # nginx writes its log line after the response
        out = []
        if os.path.exists(self.log):
            for line in open(self.log):
                m = re.match(r'(\S+) (\S+) "([^"]*)" (\d+) (\d+)', line)
                if m:
                    out.append((m.group(3), int(m.group(4)), int(m.group(5))))
        return out

    def clear_log(self):
        time.sleep(0.05)
        open(self.log, "w").close()
        os.kill(self.proc.pid, signal.SIGUSR1)  # reopen the log
        time.sleep(0.05)

    def stop(self):
        stop(self.proc)


def start_program(*args):
    """One of this file's servers as a process of its own, waited for."""
    port = free_port()
    proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), args[0], str(port)] +
                            [str(a) for a in args[1:]],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for_port(port, proc)
    return proc, port


class S3:
    """s3rver on a port of its own and the signature-checking front before it; objects are
    put straight into s3rver (which checks no signature)."""

    def __init__(self, folder, access_key, secret, bucket="vols"):
        self.bucket = bucket
        self.s3port = free_port()
        data = os.path.join(folder, "s3data")
        os.makedirs(data, exist_ok=True)
        self.proc = subprocess.Popen(["node", s3rver_path(), "--directory", data, "--address",
                                      "127.0.0.1", "--port", str(self.s3port), "--silent",
                                      "--configure-bucket", bucket],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for_port(self.s3port, self.proc)
        self.front, self.port = start_program("front", self.s3port, access_key, secret)

    def put(self, key, path):
        with open(path, "rb") as f:
            body = f.read()
        c = http.client.HTTPConnection("127.0.0.1", self.s3port, timeout=30)
        c.request("PUT", "/%s/%s" % (self.bucket, key), body=body,
                  headers={"Content-Length": str(len(body))})
        r = c.getresponse()
        r.read()
        c.close()
        if r.status != 200:
            raise RuntimeError("s3rver PUT: %d" % r.status)

    def endpoint(self):
        return "http://127.0.0.1:%d" % self.port

    def stop(self):
        stop(self.front)
        stop(self.proc)


# --- the programs ----------------------------------------------------------------------

def _sha256(data):
    return hashlib.sha256(data).hexdigest()


def _hmac(key, text):
    return hmac.new(key, text.encode(), hashlib.sha256).digest()


def expected_signature(method, path, query, headers, signed, amz_date, scope, secret, payload):
    """AWS Signature V4 of a request as S3 computes it (the URI path taken as sent)."""
    pairs = sorted(q.split("=", 1) if "=" in q else [q, ""] for q in query.split("&") if q)
    canonical_query = "&".join("%s=%s" % (k, v) for k, v in pairs)
    canonical_headers = "".join(
        "%s:%s\n" % (h, " ".join(headers.get(h, "").split())) for h in signed)
    request = "\n".join([method, path, canonical_query, canonical_headers, ";".join(signed),
                         payload])
    to_sign = "\n".join(["AWS4-HMAC-SHA256", amz_date, scope, _sha256(request.encode())])
    date, region, service, _ = scope.split("/")
    key = _hmac(("AWS4" + secret).encode(), date)
    key = _hmac(_hmac(_hmac(key, region), service), "aws4_request")
    return hmac.new(key, to_sign.encode(), hashlib.sha256).hexdigest()


def _error(handler, status, code):
    body = ("<?xml version=\"1.0\"?><Error><Code>%s</Code></Error>" % code).encode()
    handler.send_response(status)
    handler.send_header("Content-Type", "application/xml")
    handler.send_header("Content-Length", str(len(body)))
    handler.end_headers()
    handler.wfile.write(body)


def run_front(port, upstream, access_key, secret):
    auth_re = re.compile(r"AWS4-HMAC-SHA256 Credential=([^/]+)/([^,]+), ?"
                         r"SignedHeaders=([^,]+), ?Signature=([0-9a-f]+)$")

    class Front(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            headers = {k.lower(): v for k, v in self.headers.items()}
            m = auth_re.match(headers.get("authorization", ""))
            payload = headers.get("x-amz-content-sha256")
            if not m or payload is None or "x-amz-date" not in headers:
                return _error(self, 403, "AccessDenied")
            key, scope, signed, signature = m.groups()
            signed = signed.split(";")
            path, _, query = self.path.partition("?")
            want = expected_signature("GET", path, query, headers, signed,
                                      headers["x-amz-date"], scope, secret, payload)
            if key != access_key:
                return _error(self, 403, "InvalidAccessKeyId")
            if "host" not in signed or not hmac.compare_digest(want, signature):
                return _error(self, 403, "SignatureDoesNotMatch")
            up = http.client.HTTPConnection("127.0.0.1", upstream, timeout=30)
            forward = {k: v for k, v in self.headers.items()
                       if k.lower() not in ("authorization", "host", "connection")}
            up.request("GET", self.path, headers=forward)
            r = up.getresponse()
            body = r.read()
            up.close()
            self.send_response(r.status)
            for k, v in r.getheaders():
                if k.lower() not in ("connection", "transfer-encoding", "content-length",
                                     "keep-alive", "date", "server"):
                    self.send_header(k, v)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    http.server.ThreadingHTTPServer(("127.0.0.1", port), Front).serve_forever()


def run_faults(port, path, mode, other=None):
    """Serves one file with ranges and its ETag, spoiling answers as `mode` says (only for
    ranges that do not start at 0, so that an open succeeds): 500 (always), 500x2 (the
    first two), truncate, wrong-range, long-body, 200-whole; changed serves `other` (and its
    ETag, honouring If-Match) after the first two requests, changed-ignoring the same without
    looking at If-Match."""
    files = [open(path, "rb").read(), open(other, "rb").read() if other else b""]
    tags = ['"%s"' % _sha256(d)[:16] for d in files]
    state = {"spoiled": 0, "requests": 0}
    lock = threading.Lock()

    class Faults(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            m = re.match(r"bytes=(\d+)-(\d+)$", self.headers.get("Range", ""))
            if not m:
                return _error(self, 400, "NoRange")
            with lock:
                state["requests"] += 1
                now = 1 if mode.startswith("changed") and state["requests"] > 2 else 0
            data, etag = files[now], tags[now]
            first, last = int(m.group(1)), min(int(m.group(2)), len(data) - 1)
            body = data[first:last + 1]
            spoil = first > 0
            with lock:
                if spoil and mode == "500x2" and state["spoiled"] >= 2:
                    spoil = False
                if spoil:
                    state["spoiled"] += 1
            match = self.headers.get("If-Match")
            if match is not None and match != etag and mode != "changed-ignoring":
                return _error(self, 412, "PreconditionFailed")
            if spoil and mode in ("500", "500x2"):
                return _error(self, 500, "InternalError")
            shown_first, shown_last = first, last
            if spoil and mode == "wrong-range":
                shown_first, shown_last = first + 4096, last + 4096
            if spoil and mode == "200-whole":
                self.send_response(200)
                self.send_header("ETag", etag)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)
                return
            self.send_response(206)
            self.send_header("ETag", etag)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (shown_first, shown_last,
                                                                   len(data)))
            if spoil and mode == "long-body":
                body = body + b"\0" * 100
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if spoil and mode == "truncate":
                self.wfile.write(body[:len(body) // 2])
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            self.wfile.write(body)

    http.server.ThreadingHTTPServer(("127.0.0.1", port), Faults).serve_forever()


def run_delay(port, upstream, ms):
    """A TCP proxy that holds every chunk for half the round trip in each direction, so that
    a request and its answer take `ms` longer, with the data still streaming."""
    half = ms / 2000.0

    def pump(src, dst):
        q = queue.Queue()

        def send():
            while True:
                item = q.get()
                if item is None:
                    break
                due, chunk = item
                wait = due - time.monotonic()
                if wait > 0:
                    time.sleep(wait)
                try:
                    dst.sendall(chunk)
                except OSError:
                    break
            try:
                dst.shutdown(socket.SHUT_WR)
            except OSError:
                pass

        t = threading.Thread(target=send, daemon=True)
        t.start()
        while True:
            try:
                chunk = src.recv(1 << 20)
            except OSError:
                chunk = b""
            if not chunk:
                q.put(None)
                break
            q.put((time.monotonic() + half, chunk))
        t.join()

    def serve(client):
        try:
            upstream_socket = socket.create_connection(("127.0.0.1", upstream))
        except OSError:
            client.close()
            return
        for s in (client, upstream_socket):
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        a = threading.Thread(target=pump, args=(client, upstream_socket), daemon=True)
        b = threading.Thread(target=pump, args=(upstream_socket, client), daemon=True)
        a.start()
        b.start()
        a.join()
        b.join()
        client.close()
        upstream_socket.close()

    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(64)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client,), daemon=True).start()


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *a: os._exit(0))
    kind, port = sys.argv[1], int(sys.argv[2])
    if kind == "front":
        run_front(port, int(sys.argv[3]), sys.argv[4], sys.argv[5])
    elif kind == "faults":
        run_faults(port, sys.argv[3], sys.argv[4], sys.argv[5] if len(sys.argv) > 5 else None)
    elif kind == "delay":
        run_delay(port, int(sys.argv[3]), float(sys.argv[4]))
    else:
        sys.exit("unknown server " + kind)
