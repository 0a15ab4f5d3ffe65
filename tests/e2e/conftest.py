"""Shared fixtures for the end-to-end tests: where brimvale-pack is, a way to run it, and one
signing key pair per test session.

brimvale-pack is found through BV_PACK, else <BV_BUILD_LINUX>/tools/pack/brimvale-pack, else
build/linux/tools/pack/brimvale-pack in the source tree.
"""

import os
import pathlib
import subprocess
from dataclasses import dataclass

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]

# The Linux launcher (and every fixture built on its log) keeps its log off standard output
# unless asked; the tests read the log from the output of their runs, so every program they
# start writes it on standard error, which the harnesses read with standard output. A test of
# the default takes the variable out of its program's environment.
os.environ.setdefault("BRIMVALE_LOG", "stderr")
# A Windows run that fails would wait for the user to close its message box: under test the
# message is added to a file instead (Wine hands the variable to the Windows side). A test of the
# message sets a file of its own.
os.environ.setdefault("BRIMVALE_TEST_NOTICE", "Z:" + str(
    pathlib.Path(os.environ.get("BV_BUILD_WINDOWS", ROOT / "build" / "windows"))
    / "e2e-notices.txt").replace("/", "\\"))


def _pack_path():
    if os.environ.get("BV_PACK"):
        return pathlib.Path(os.environ["BV_PACK"])
    build = pathlib.Path(os.environ.get("BV_BUILD_LINUX", ROOT / "build" / "linux"))
    return build / "tools" / "pack" / "brimvale-pack"


@pytest.fixture(scope="session")
def pack_path():
    """The brimvale-pack executable; the test fails when it has not been built."""
    path = _pack_path()
    if not path.is_file():
        pytest.fail("brimvale-pack not found at %s (build it, or set BV_PACK)" % path)
    return path


@pytest.fixture(scope="session")
def run_pack(pack_path):
    """run_pack(*args, check=None, cwd=None, env=None) -> CompletedProcess (text). With `check`,
    the exit status must equal it; `env` adds variables to the environment."""

    def run(*args, check=None, cwd=None, timeout=600, env=None):
        result = subprocess.run([str(pack_path)] + [str(a) for a in args], capture_output=True,
                                text=True, timeout=timeout, cwd=cwd,
                                env=dict(os.environ, **(env or {})))
        if check is not None:
            assert result.returncode == check, (
                "brimvale-pack %s exited with %d, expected %d\nstdout:\n%s\nstderr:\n%s"
                % (" ".join(str(a) for a in args), result.returncode, check, result.stdout,
                   result.stderr))
        return result

    return run


@dataclass(frozen=True)
class KeyPair:
    private: pathlib.Path     # PEM private key, for `archive --key`
    public_hex: pathlib.Path  # hexadecimal DER public key, for `verify --public` and wrappers

    @property
    def public_text(self):
        return self.public_hex.read_text().strip()


@pytest.fixture(scope="session")
def signing_key(run_pack, tmp_path_factory):
    """A 4096-bit key pair made once per session with `brimvale-pack keygen`."""
    folder = tmp_path_factory.mktemp("signing-key")
    run_pack("keygen", "--out", folder / "session", check=0)
    pair = KeyPair(folder / "session.key", folder / "session.pub.hex")
    assert pair.private.is_file() and pair.public_hex.is_file()
    return pair


# The local update server and the proxy, as fixtures for every end-to-end test.
from proxy_fixture import tinyproxy  # noqa: E402,F401
from update_server import update_server  # noqa: E402,F401
