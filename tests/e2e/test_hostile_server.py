"""Whole runs of online wrappers (Linux natively, Windows under Wine) against an update server that
misbehaves: a version file too long or without end, one that names no version, an archive that
is not there, and an update URL that carries a password. Each case is judged by the exit status,
the tree the run leaves, its log and the time it took."""

import argparse
import random
import shutil
import time

import pytest

import runs
from runs import run_linux, run_windows
from update_server import UpdateServer

LAUNCHER = runs.BUILD_LINUX / "src" / "launcher" / "entry" / "brimvale-launcher"
LAUNCHER_WINDOWS = runs.BUILD_WINDOWS / "src" / "launcher" / "entry" / "brimvale-launcher.exe"
GU_FOLDER = "Brimvale-Brimvale-%s-complete" % runs.GU_VERSION
PASSWORD = "s3cret-pw"


@pytest.fixture(scope="module")
def linux(tmp_path_factory):
    if not LAUNCHER.is_file():
        pytest.fail("build the linux preset first (%s)" % LAUNCHER)
    import kit
    return runs.make_kit("linux", tmp_path_factory.mktemp("hostile-kit"), LAUNCHER,
                         kit.make_jlink_runtime, runs.UTILS_LINUX, runs.BUILD_LINUX / "e2e-cache")


@pytest.fixture(scope="module")
def windows(tmp_path_factory):
    if not runs.WINE.exists():
        pytest.skip("Wine is not installed")
    if not LAUNCHER_WINDOWS.is_file():
        pytest.fail("build the windows preset first (%s)" % LAUNCHER_WINDOWS)
    from test_whole_run_windows import copy_standin
    return runs.make_kit("windows", tmp_path_factory.mktemp("hostile-kit-windows"),
                         LAUNCHER_WINDOWS, copy_standin, runs.UTILS_WINDOWS,
                         runs.BUILD_WINDOWS / "e2e-cache")


@pytest.fixture(params=["linux", "windows"])
def target(request):
    """(kit, setup name, run function) of one platform."""
    if request.param == "linux":
        return request.getfixturevalue("linux"), "Online", run_linux
    return request.getfixturevalue("windows"), "Online.exe", run_windows


@pytest.fixture
def server(tmp_path):
    www = tmp_path / "www"
    www.mkdir()
    with UpdateServer(www, stall_seconds=150) as s:
        s.www = www
        yield s


def version_file(server, body):
    (server.www / "Brimvale-rt-version.txt").write_bytes(body)


CASES = {
    # name: (version file body, fault of the URL, status, lines the log must hold)
    "huge version": (b"00000000018\n" + b"x" * 300000, None, 1,
                     ["More than 4096 bytes; refusing the rest",
                      "[JREDownload] Failed to download JRE version file"]),
    "endless version": (b"00000000018\n", "endless", 1,
                        ["More than 4096 bytes; refusing the rest",
                         "[JREDownload] Failed to download JRE version file"]),
    "empty version": (b" 00000000018\n", None, 1,
                      ["[JREDownload] The version file names no version; refusing it"]),
    "archive not there": (b"00000000099\n", None, 1,
                          ["[JREDownload] Failed to download and extract JRE archive.",
                           "[JREDownload] Deleting the unfinished folder "]),
    # The one slow case: a server that never answers costs one 60 s window, not one per send.
    "silent server": (b"00000000018\n", "silent", 1,
                      ["[JREDownload] Failed to download JRE version file"]),
}


@pytest.mark.parametrize("case", sorted(CASES))
def test_a_hostile_update_server_ends_the_run_cleanly(target, server, tmp_path, case):
    kit_, name, run_setup = target
    body, fault, status, lines = CASES[case]
    version_file(server, body)
    shutil.copy(kit_.jre_archive, server.www / "Brimvale-rt-00000000018-archive.p2.l2")
    url = server.url("", fault) if fault else server.url("")
    setup = kit_.wrapper(tmp_path / name, offline_jre=False, app=False, update_url=url,
                         extra=["--skip-system-jre"])
    started = time.monotonic()
    run = run_setup(setup, tmp_path / "data")
    took = time.monotonic() - started
    assert run.status == status, run.stdout[-4000:]
    if case == "silent server":
        assert 55 < took < 110, "%.1f s\n%s" % (took, run.stdout[-6000:])
    else:
        assert took < 60, "%.1f s\n%s" % (took, run.stdout[-6000:])
    log = run.log()
    for line in lines:
        assert line in log, line
    # Nothing half-made stays: no temporary folder, no runtime, and no refused version text.
    assert run.temp_folders() == []
    assert not [f for f in run.folders() if f.startswith("Brimvale-rt-")]
    kept = run.master / GU_FOLDER / "Brimvale-rt-version.txt"
    if "More than 4096 bytes; refusing the rest" in lines:
        assert not kept.exists() or kept.stat().st_size == 0
    if case == "empty version":  # refused before any archive was asked for
        assert not [p for p in server.paths_requested() if p.endswith("archive.p2.l2")]


def test_a_password_in_the_update_url_stays_out_of_the_log(target, server, tmp_path):
    kit_, name, run_setup = target
    version_file(server, b"00000000018\n")
    shutil.copy(kit_.jre_archive, server.www / "Brimvale-rt-00000000018-archive.p2.l2")
    # The demo GU of an online wrapper fetches the App from the same place; a GU that fails
    # ends the run with 1.
    shutil.copy(kit_.extras["app_jar"], server.www / "Brimvale-Demo-app.jar")
    url = server.url("").replace("http://", "http://bv:%s@" % PASSWORD)
    setup = kit_.wrapper(tmp_path / name, offline_jre=False, app=False, update_url="D",
                         params=["update_url=" + url], extra=["--skip-system-jre"])
    run = run_setup(setup, tmp_path / "data")
    assert run.status == 0, run.stdout[-4000:]
    assert "Brimvale-rt-00000000018-complete" in run.folders()
    log = run.log()
    # The launcher's lines (the log file, and what it printed; the test GU prints the launch
    # properties, which keep the URL).
    printed = [line for line in run.stdout.splitlines() if line.startswith("+")]
    assert PASSWORD not in log and not [line for line in printed if PASSWORD in line]
    # The params are read before the log file opens: their lines are printed only.
    assert [line for line in printed if "update_url=[http://***@127.0.0.1:" in line]
    assert [line for line in printed
            if "[Extractor] Will use Dynamic Update URL: http://***@127.0.0.1:" in line]
    assert "[Streamer] Downloading from http://***@127.0.0.1:" in log
    # The GU still gets the URL as it is: it needs it.
    properties = list((run.master / GU_FOLDER / "unrestricted").glob("BVLaunchProperties-*"))
    assert properties and any(PASSWORD.encode() in p.read_bytes() for p in properties)



def test_a_download_that_cannot_be_saved_fails(server, tmp_path):
    """A full disk (a small tmpfs, filled, in a mount namespace of its own) where a version file
    goes: the download fails, as a failed download does, and leaves an empty file. The launcher
    takes that failure as one of the download (the whole-run cases above show what follows)."""
    import subprocess
    probe = runs.BUILD_LINUX / "tests" / "fixtures" / "net_probe"
    if shutil.which("unshare") is None:
        pytest.fail("unshare (util-linux) is missing")
    version_file(server, b"00000000018\n")
    full = tmp_path / "full"
    full.mkdir()
    script = ('mount -t tmpfs -o size=64k tmpfs "$1" && '
              '{ dd if=/dev/zero of="$1/filler" bs=4k 2>/dev/null; true; } && '
              ': > "$1/version.txt" && "$2" --filter Direct download "$3" "$1/version.txt" && '
              'echo "size=$(stat -c %s "$1/version.txt")"')
    result = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", str(full), str(probe),
                             server.url("Brimvale-rt-version.txt")],
                            capture_output=True, text=True, timeout=120)
    out = result.stdout + result.stderr
    assert result.returncode == 0, out[-3000:]
    assert "[Streamer] [FileSaver] Could not" in out, out[-3000:]
    assert "result=0" in out.splitlines() and "size=0" in out.splitlines(), out[-3000:]


def test_a_killed_runtime_download_goes_on_in_the_next_run(linux, tmp_path):
    """An online wrapper's run is killed (SIGKILL) at three moments of a slow runtime download;
    each next run fetches only the rest of the archive, installs it and keeps nothing."""
    www = tmp_path / "www"
    www.mkdir()
    version_file(argparse.Namespace(www=www), b"00000000018\n")
    archive = www / "Brimvale-rt-00000000018-archive.p2.l2"
    shutil.copy(linux.jre_archive, archive)
    shutil.copy(linux.extras["app_jar"], www / "Brimvale-Demo-app.jar")  # the demo GU's fetch
    size = archive.stat().st_size
    rng = random.Random(5)
    moments = sorted(rng.uniform(0.05, 0.95) for _ in range(3))
    with UpdateServer(www, rate=size / 4) as server:
        setup = linux.wrapper(tmp_path / "Online", offline_jre=False, app=False,
                              update_url=server.url(""), extra=["--skip-system-jre"])
        for i, moment in enumerate(moments):
            data = tmp_path / ("data%d" % i)
            keep = data / ("Brimvale-" + runs.APP_NAME) / "BVApps" / ("Partial-" + archive.name)

            def reached(names, temps):
                return keep.exists() and keep.stat().st_size >= moment * size
            assert runs.crash_linux(setup, data, when=reached), "the run ended first"
            kept = keep.stat().st_size
            server.body_bytes = 0
            run = run_linux(setup, data)
            sent = server.body_bytes
            assert run.status == 0, run.stdout[-4000:]
            log = run.log()
            assert "[Streamer] [Partial] Going on from the %d bytes kept." % kept in log
            assert [f for f in run.folders() if f.startswith("Brimvale-rt-")], run.folders()
            assert not keep.exists() and run.temp_folders() == []
            # The rest, one read more, and what the losing racers took (rate-limited here, so
            # little) before they hung up.
            assert sent <= size - kept + 32768 + (1 << 20), (moment, sent, size - kept)
            print("killed at %.0f%%: %d bytes kept, %d sent for the %d missing"
                  % (moment * 100, kept, sent, size - kept))
