"""A real HTTP proxy for the end-to-end tests: Debian's tinyproxy, started on 127.0.0.1 on a port
chosen at run time, optionally asking for BasicAuth credentials (it then answers 407).

    with TinyProxy(workdir) as proxy:                          # no credentials needed
        proxy.address                                          # "127.0.0.1:PORT"
        proxy.url                                              # "http://127.0.0.1:PORT"
    with TinyProxy(workdir, auth=("user", "secret")) as proxy:
        proxy.url_with_credentials                             # "http://user:secret@127.0.0.1:PORT"

The `tinyproxy` fixture gives one without credentials. tinyproxy adds a Via header to what it
forwards, which UpdateServer(require_via=True) asks for.
"""

import pathlib
import shutil
import socket
import subprocess
import time

import pytest

TINYPROXY = shutil.which("tinyproxy") or "/usr/bin/tinyproxy"


def _free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class TinyProxy:
    def __init__(self, workdir, auth=None):
        self.workdir = pathlib.Path(workdir)
        self.workdir.mkdir(parents=True, exist_ok=True)
        self.auth = auth
        self.port = None
        self._process = None

    @property
    def address(self):
        return "127.0.0.1:%d" % self.port

    @property
    def url(self):
        return "http://" + self.address

    @property
    def url_with_credentials(self):
        return "http://%s:%s@%s" % (self.auth[0], self.auth[1], self.address)

    def log_text(self):
        log = self.workdir / "tinyproxy.log"
        return log.read_text(errors="replace") if log.exists() else ""

    def _write_config(self):
        lines = ["Port %d" % self.port, "Listen 127.0.0.1", "Allow 127.0.0.1",
                 'LogFile "%s"' % (self.workdir / "tinyproxy.log"), "LogLevel Info",
                 "Timeout 60", "MaxClients 50"]
        if self.auth:
            lines.append("BasicAuth %s %s" % self.auth)
        config = self.workdir / "tinyproxy.conf"
        config.write_text("\n".join(lines) + "\n")
        return config

    def start(self):
        # A port found free may be taken before tinyproxy binds it: try a few.
        for _ in range(5):
            self.port = _free_port()
            config = self._write_config()
            self._process = subprocess.Popen([TINYPROXY, "-d", "-c", str(config)],
                                             stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and self._process.poll() is None:
                try:
                    with socket.create_connection(("127.0.0.1", self.port), timeout=0.5):
                        return self
                except OSError:
                    time.sleep(0.05)
            self.stop()
        raise RuntimeError("tinyproxy did not start; log:\n" + self.log_text())

    def stop(self):
        if self._process and self._process.poll() is None:
            self._process.terminate()
            try:
                self._process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
        self._process = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


@pytest.fixture
def tinyproxy(tmp_path):
    """A TinyProxy without credentials."""
    with TinyProxy(tmp_path / "tinyproxy") as proxy:
        yield proxy
