"""A local update server for the end-to-end tests: serves the files of one folder over HTTP (and,
on request, HTTPS with a self-signed certificate) on 127.0.0.1, on ports chosen at run time, with
the faults a download must survive selected by the first path segment:

    /NAME                 the file, with Content-Length
    /chunked/NAME         the file in chunks, without Content-Length
    /nolength/NAME        the file without Content-Length, ended by closing the connection
    /empty/NAME           status 200, Content-Length 0
    /notfound/NAME        status 404 with a body (an error page, not the file)
    /cut/NAME             announces the whole length, sends half, closes the connection
    /stall/NAME           announces the whole length, sends half, then sends nothing more
    /slow/NAME            the file in 64 KiB pieces with a pause after each (`slow_delay`)
    /redirect/NAME        302 to /NAME
    /drip/NAME            announces the whole length, then sends the file a byte at a time with
                          `drip_delay` between bytes
    /dripheaders/NAME     the status line and headers, HEAD_DRIP_BYTES of them, a byte at a time
                          (`drip_delay` apart), then the file
    /silent/NAME          reads the request and answers nothing (`stall_seconds`)
    /endless/NAME         the file, then filler without end, without Content-Length (until the
                          client goes or the server stops)

The plain /NAME answers as a server that keeps files does: with validators (`validator`: "both"
an ETag and Last-Modified, "etag", "last-modified" or None) and, unless `ranges` is False, with
206 to "Range: bytes=N-" (honouring If-Range). Its faults are counted per server, so a client's
later requests for the rest see a healthy server:

    cuts=M, cut_after=K      the first M answers close the connection after K body bytes (K may
                             be a list: a count for each of them)
    stalls=M, stall_after=K  the first M answers send K body bytes, then nothing more
    cut_at=[X, ...]          the connection breaks when a body reaches file offset X, once for
                             each X (racers that lose hang up long before a far X)
    range_status=416         every Range request gets 416
    new_etag=True            every answer carries a new ETag (the file changed in between)
    rate=B                   bodies go out at about B bytes a second (a slow line), a tenth
                             of a second's worth at a time (at most 64 KiB)

`body_bytes` counts the body bytes of the file the server wrote, over all requests, and
`answers` records (path, Range header, status) of each file answer.

With `require_via` set, every request without a Via header (which proxies add) gets 403, so the
files are reachable only through a proxy. `requests` records (method, path, headers) of each
request.

Use it as a context manager or through the `update_server` fixture:

    with UpdateServer(folder) as server:
        url = server.url("file.bin")           # http://127.0.0.1:PORT/file.bin
        url = server.url("file.bin", "cut")    # http://127.0.0.1:PORT/cut/file.bin
        url = server.https_url("file.bin")     # needs UpdateServer(folder, https=True)
"""

import email.utils
import http.server
import os
import re
import pathlib
import shutil
import ssl
import subprocess
import tempfile
import threading

try:
    import pytest
except ImportError:  # bench/serve.py uses the server without pytest
    pytest = None

FAULTS = ("chunked", "nolength", "empty", "notfound", "cut", "stall", "slow", "redirect",
          "endless", "drip", "dripheaders", "silent")
# The length of the /dripheaders head: at the tests' 0.1 s a byte it takes 6.5 s, past their
# 5 s window and well inside the bound a test gives the window.
HEAD_DRIP_BYTES = 65


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # keep the test output clean
        pass

    def do_GET(self):
        server = self.server.owner
        with server.lock:
            server.requests.append(("GET", self.path, dict(self.headers)))
        if server.require_via and "Via" not in self.headers:
            # Closed, so that no client keeps this connection for a later request (Wine's
            # WinINet would reuse it for a request meant to go through the proxy).
            self.close_connection = True
            return self._send_status(403, b"Direct access is not allowed here.\n",
                                     close=True)
        parts = self.path.split("?", 1)[0].lstrip("/").split("/", 1)
        fault = parts[0] if len(parts) == 2 and parts[0] in FAULTS else None
        name = parts[1] if fault else "/".join(parts)
        if fault == "redirect":
            self.send_response(302)
            self.send_header("Location", "/" + name)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if fault == "silent":
            server.stop_event.wait(server.stall_seconds)
            self.close_connection = True
            return
        if fault == "notfound":
            return self._send_status(404, b"<html><body>404 Not Found</body></html>\n")
        path = server.root / name
        if not name or ".." in pathlib.PurePosixPath(name).parts or not path.is_file():
            return self._send_status(404, b"no such file\n")
        if fault is None:
            return self._send_file(path)
        data = path.read_bytes()
        if fault == "dripheaders":
            head = ("HTTP/1.1 200 OK\r\nContent-Length: %d\r\n" % len(data)).encode()
            # Padded to HEAD_DRIP_BYTES: a client that cannot break off a blocking read (WinINet
            # under Wine) ends when the head is in, so its tests need a head that takes a known
            # time.
            pad = HEAD_DRIP_BYTES - len(head) - len(b"X-Pad: \r\n\r\n")
            head += b"X-Pad: " + b"-" * max(0, pad) + b"\r\n\r\n"
            if self._drip(head):
                try:
                    self.wfile.write(data)
                except OSError:
                    pass
            self.close_connection = True
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if fault == "chunked":
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for i in range(0, len(data), 40000):
                piece = data[i:i + 40000]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
            return
        if fault == "nolength":
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(data)
            self.close_connection = True
            return
        if fault == "endless":
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            try:
                self.wfile.write(data)
                filler = b"0" * 65536
                while not server.stop_event.is_set():
                    self.wfile.write(filler)
            except OSError:
                pass  # the client hung up: what the test wants
            return
        if fault == "empty":
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if fault in ("cut", "stall"):
            self.wfile.write(data[:len(data) // 2])
            self.wfile.flush()
            if fault == "stall":
                server.stop_event.wait(server.stall_seconds)
            self.close_connection = True
            return
        if fault == "drip":
            self._drip(data)
            self.close_connection = True
            return
        if fault == "slow":
            for i in range(0, len(data), 65536):
                self.wfile.write(data[i:i + 65536])
                self.wfile.flush()
                if server.stop_event.wait(server.slow_delay):
                    break
            return
        self.wfile.write(data)

    def _drip(self, data):
        """Sends `data` a byte at a time, `drip_delay` apart. False when the server stops or the
        client goes first (the client giving up is what the drip tests want)."""
        server = self.server.owner
        try:
            for i in range(len(data)):
                self.wfile.write(data[i:i + 1])
                self.wfile.flush()
                if server.stop_event.wait(server.drip_delay):
                    return False
            return True
        except OSError:
            return False

    def _send_file(self, path):
        """The file (or the part a Range asks for), streamed as a real server would: the headers
        go out at once, not after the file was read (a large archive asked for by several racing
        attempts at once would otherwise keep each of them waiting for a read of its own)."""
        server = self.server.owner
        with open(path, "rb") as f:
            st = os.fstat(f.fileno())
            size = st.st_size
            with server.lock:
                server.file_answers += 1
                etag = '"%x-%x%s"' % (size, st.st_mtime_ns,
                                      "-%d" % server.file_answers if server.new_etag else "")
                cut = stall = None
                if server.cuts_left > 0:
                    cut = server.cut_after
                    if isinstance(cut, (list, tuple)):
                        cut = cut[len(cut) - server.cuts_left]
                    server.cuts_left -= 1
                elif server.stalls_left > 0:
                    server.stalls_left -= 1
                    stall = server.stall_after
            modified = email.utils.formatdate(st.st_mtime, usegmt=True)
            validators = []
            if server.validator in ("both", "etag"):
                validators.append(("ETag", etag))
            if server.validator in ("both", "last-modified"):
                validators.append(("Last-Modified", modified))
            wanted = self.headers.get("Range") if server.ranges else None
            start = 0
            if wanted is not None:
                match = re.fullmatch(r"bytes=(\d+)-", wanted.strip())
                condition = self.headers.get("If-Range")
                current = condition is None or condition in (v for _, v in validators)
                if server.range_status == 416 or (match and int(match.group(1)) >= size):
                    self.send_response(416)
                    self.send_header("Content-Range", "bytes */%d" % size)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    server.record_answer(self.path, wanted, 416)
                    return
                if match and current:
                    start = int(match.group(1))
            server.record_answer(self.path, wanted, 206 if start else 200)
            self.send_response(206 if start else 200)
            self.send_header("Content-Type", "application/octet-stream")
            for name, value in validators:
                self.send_header(name, value)
            if start:
                self.send_header("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))
            self.send_header("Content-Length", str(size - start))
            self.end_headers()
            f.seek(start)
            limit = cut if cut is not None else stall
            with server.lock:
                ahead = [x for x in server.cut_at if x > start]
            offset_cut = min(ahead) if ahead and limit is None else None
            if offset_cut is not None:
                limit = offset_cut - start
            sent = 0  # of this answer
            try:
                piece_size = (max(1, min(65536, int(server.rate / 10))) if server.rate
                              else 1 << 20)
                while limit is None or sent < limit:
                    if server.rate and sent and server.stop_event.wait(piece_size / server.rate):
                        break
                    piece = f.read(piece_size if limit is None else min(piece_size, limit - sent))
                    if not piece:
                        break
                    # Counted before it goes out: a client that has the bytes finds them counted.
                    server.count_body(len(piece))
                    self.wfile.write(piece)
                    sent += len(piece)
                self.wfile.flush()
            except OSError:
                pass  # the client went (a racer that lost)
            if offset_cut is not None and sent == limit:
                with server.lock:
                    server.cut_at.remove(offset_cut)
            if limit is not None:
                if stall is not None:
                    server.stop_event.wait(server.stall_seconds)
                self.close_connection = True

    def _send_status(self, status, body, close=False):
        self.send_response(status)
        if close:
            self.send_header("Connection", "close")
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False

    def handle_error(self, request, client_address):
        pass  # clients that hang up early (losing attempts, refused certificates) are expected


def make_self_signed_certificate(folder):
    """(certificate, key) paths of a new self-signed certificate for 127.0.0.1."""
    folder = pathlib.Path(folder)
    cert, key = folder / "server.crt", folder / "server.key"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", str(key), "-out", str(cert)],
                   check=True, capture_output=True)
    return cert, key


class UpdateServer:
    def __init__(self, root, https=False, require_via=False, stall_seconds=120, slow_delay=0.05,
                 drip_delay=0.05, validator="both", ranges=True, range_status=None,
                 new_etag=False, cuts=0, cut_after=0, stalls=0, stall_after=0, cut_at=(),
                 rate=None):
        self.root = pathlib.Path(root)
        self.validator = validator
        self.ranges = ranges
        self.range_status = range_status
        self.new_etag = new_etag
        self.cuts_left, self.cut_after = cuts, cut_after
        self.stalls_left, self.stall_after = stalls, stall_after
        self.cut_at = list(cut_at)
        self.rate = rate
        self.file_answers = 0
        self.body_bytes = 0
        self.answers = []
        self.require_via = require_via
        self.stall_seconds = stall_seconds
        self.slow_delay = slow_delay
        self.drip_delay = drip_delay
        self.requests = []
        self.lock = threading.Lock()
        self.stop_event = threading.Event()
        self._servers = []
        self._threads = []
        self._https = https
        self._cert_dir = None
        self.port = self.https_port = None

    def _serve(self, context=None):
        server = _Server(("127.0.0.1", 0), _Handler)
        server.owner = self
        if context:
            server.socket = context.wrap_socket(server.socket, server_side=True)
        thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1},
                                  daemon=True)
        thread.start()
        self._servers.append(server)
        self._threads.append(thread)
        return server.server_address[1]

    def start(self):
        self.port = self._serve()
        if self._https:
            self._cert_dir = tempfile.mkdtemp(prefix="update-server-cert-")
            cert, key = make_self_signed_certificate(self._cert_dir)
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(str(cert), str(key))
            self.https_port = self._serve(context)
        return self

    def stop(self):
        self.stop_event.set()  # wakes stalled and slow responses
        for server in self._servers:
            server.shutdown()
            server.server_close()
        for thread in self._threads:
            thread.join(timeout=10)
        if self._cert_dir:
            shutil.rmtree(self._cert_dir, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def url(self, name, fault=None):
        return "http://127.0.0.1:%d/%s%s" % (self.port, fault + "/" if fault else "", name)

    def https_url(self, name, fault=None):
        assert self.https_port, "start the server with https=True"
        return "https://127.0.0.1:%d/%s%s" % (self.https_port, fault + "/" if fault else "",
                                              name)

    def count_body(self, n):
        with self.lock:
            self.body_bytes += n

    def record_answer(self, path, wanted, status):
        with self.lock:
            self.answers.append((path, wanted, status))

    def paths_requested(self):
        with self.lock:
            return [path for _, path, _ in self.requests]


if pytest:
    @pytest.fixture
    def update_server(tmp_path):
        """An UpdateServer (HTTP and HTTPS) serving tmp_path / "www"; put files there."""
        root = tmp_path / "www"
        root.mkdir()
        with UpdateServer(root, https=True) as server:
            yield server
