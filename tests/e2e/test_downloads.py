"""Downloads through the five-strategy race against a local update server and a real proxy, with
the download code of both builds: net_probe (the download pipelines with test seams) and the
launcher's two network developer options. Linux natively; Windows under Wine, where the proxy
settings come from the registry of the test prefix."""

import contextlib
import difflib
import os
import pathlib
import random
import re
import shutil
import subprocess
import time

import pytest

import kit
from proxy_fixture import TinyProxy
from update_server import UpdateServer

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD_LINUX = pathlib.Path(os.environ.get("BV_BUILD_LINUX", ROOT / "build" / "linux"))
BUILD_WINDOWS = pathlib.Path(os.environ.get("BV_BUILD_WINDOWS", ROOT / "build" / "windows"))
WINE = pathlib.Path("/usr/lib/wine/wine64")
PROXY_VARIABLES = ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "no_proxy",
                   "NO_PROXY", "all_proxy", "ALL_PROXY")
INTERNET_SETTINGS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings"


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items() if k not in PROXY_VARIABLES}
    env.update(extra)
    return env


class Target:
    """One build: runs its programs and names paths the way they are opened there."""

    def __init__(self, name):
        self.name = name
        build = BUILD_WINDOWS if name == "windows" else BUILD_LINUX
        suffix = ".exe" if name == "windows" else ""
        self.probe = build / "tests" / "fixtures" / ("net_probe" + suffix)
        self.launcher = build / "src" / "launcher" / "entry" / ("brimvale-launcher" + suffix)

    def path(self, p):
        return "Z:" + str(p).replace("/", "\\") if self.name == "windows" else str(p)

    def run(self, program, args, env=None, cwd=None, timeout=180):
        env = clean_env(**(env or {}))
        command = [str(program)] + [str(a) for a in args]
        if self.name == "windows":
            env.setdefault("WINEPREFIX", str(BUILD_WINDOWS / "wineprefix"))
            env["WINEDEBUG"] = "-all"
            command = [str(WINE)] + command
        # The Linux log is on standard error (BRIMVALE_LOG=stderr), in order with the probe's
        # own lines on standard output.
        result = subprocess.run(command, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT if self.name == "linux" else subprocess.PIPE,
                                env=env, cwd=cwd, timeout=timeout)
        out = result.stdout.decode("latin-1").replace("\r\n", "\n")
        return result.returncode, out

    def probe_run(self, *args, **kwargs):
        return self.run(self.probe, args, **kwargs)


def targets():
    params = [pytest.param("linux", id="linux")]
    params.append(pytest.param("windows", id="windows", marks=pytest.mark.skipif(
        not WINE.exists(), reason="Wine is not installed")))
    return params


@pytest.fixture(params=targets())
def target(request):
    t = Target(request.param)
    if not t.probe.is_file():
        pytest.fail("%s not built (build the %s preset)" % (t.probe, t.name))
    return t


# ---------------------------------------------------------------- Wine's proxy settings

def wine_reg(*args):
    env = clean_env(WINEDEBUG="-all")
    env.setdefault("WINEPREFIX", str(BUILD_WINDOWS / "wineprefix"))
    subprocess.run([str(WINE), "reg"] + list(args), env=env, capture_output=True, timeout=120)


def connection_settings(flags, proxy="", bypass="", pac=""):
    """The DefaultConnectionSettings blob that WinHTTP reads: 0x46, a counter, the flags (2 proxy,
    4 script, 8 auto-detect), then proxy, bypass and script URL each with a length, then zeros."""
    blob = bytearray()
    for value in (0x46, 0, flags | 1):
        blob += value.to_bytes(4, "little")
    for text in (proxy, bypass, pac):
        blob += len(text).to_bytes(4, "little") + text.encode()
    blob += bytes(32)
    return blob.hex()


@contextlib.contextmanager
def windows_proxy(target, flags, proxy="", bypass="", pac="", preconfig=None):
    """Sets the user's proxy settings in the Wine prefix for the duration (no-op on Linux):
    DefaultConnectionSettings for WinHTTP and, with `preconfig`, the ProxyServer that WinINet's
    preconfigured mode uses."""
    if target.name != "windows":
        yield
        return
    wine_reg("add", INTERNET_SETTINGS + r"\Connections", "/v", "DefaultConnectionSettings",
             "/t", "REG_BINARY", "/d", connection_settings(flags, proxy, bypass, pac), "/f")
    if preconfig:
        wine_reg("add", INTERNET_SETTINGS, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "1", "/f")
        wine_reg("add", INTERNET_SETTINGS, "/v", "ProxyServer", "/t", "REG_SZ", "/d", preconfig,
                 "/f")
    try:
        yield
    finally:
        wine_reg("delete", INTERNET_SETTINGS + r"\Connections", "/v",
                 "DefaultConnectionSettings", "/f")
        if preconfig:
            wine_reg("delete", INTERNET_SETTINGS, "/v", "ProxyEnable", "/f")
            wine_reg("delete", INTERNET_SETTINGS, "/v", "ProxyServer", "/f")


def linux_proxy_env(target, value):
    return {"http_proxy": value, "https_proxy": value} if target.name == "linux" else {}


# ---------------------------------------------------------------- helpers

@pytest.fixture
def www(tmp_path):
    folder = tmp_path / "www"
    folder.mkdir()
    data = random.Random(7).randbytes(700_000)
    (folder / "file.bin").write_bytes(data)
    return folder, data


def field(out, name):
    match = re.search(r"^%s=(-?\d+)$" % name, out, re.M)
    assert match, "no %s line in:\n%s" % (name, out[-3000:])
    return int(match.group(1))


def working(out):
    match = re.search(r"^working: (.*)$", out, re.M)
    assert match, out[-3000:]
    return match.group(1)


def progress(out):
    match = re.search(r"^progress: (.*)$", out, re.M)
    return dict(item.split("=") for item in match.group(1).split())


def winners(out):
    return re.findall(r"\[HttpDownloader\] \[([^\]]+)\] Opened file\. Set downloadWorked", out)


# ---------------------------------------------------------------- the race

def test_direct_wins_when_nothing_is_configured(target, www, tmp_path):
    folder, data = www
    saved = tmp_path / "DetectedProxy"
    saved.write_text("an earlier proxy")
    with UpdateServer(folder, slow_delay=0.02) as server:
        code, out = target.probe_run("--proxy-file", target.path(saved), "download",
                                     server.url("file.bin", "slow"), target.path(tmp_path / "out"))
    assert code == 0, out
    assert field(out, "result") == 1, out
    assert (tmp_path / "out").read_bytes() == data
    assert "[HttpDownloader] Download Tasks Complete! (success=1)" in out
    # Nothing configured: State Proxy and WPAD start and end without an attempt.
    for name in ("State Proxy", "WPAD"):
        assert "[HttpDownloader] [%s] +++ Start +++" % name in out
        assert "[HttpDownloader] [%s] [1] Starting download..." % name not in out
        assert "[HttpDownloader] [%s] --- End ---" % name in out
    # Three direct ways reach the server; exactly one writes, the others give way.
    assert len(winners(out)) == 1, out
    assert winners(out)[0] in ("Direct", "Windows Proxy", "Proxy Non Auto")
    assert "Thread returning as another has worked" in out
    # The winner's handle reports no proxy: a direct connection, or (Wine, for the preconfigured
    # types) its open type without lists.
    assert re.search(r"\[HttpDownloader\] (Direct connection \(no proxy\) found\.|"
                     r"Detected proxy: [04] '\(null\)' '\(null\)')", out), out
    p = progress(out)
    assert p["rising"] == "1" and p["last"] == "100" and int(p["positive"]) >= 5, p
    # The discovered settings (no proxy) are what worked: the DetectedProxy file goes.
    assert working(out) == "-|-"
    assert not saved.exists()


def test_only_the_proxy_works_and_the_winner_records_it(target, www, tmp_path):
    folder, data = www
    saved = tmp_path / "DetectedProxy"
    with UpdateServer(folder, require_via=True) as server, \
            TinyProxy(tmp_path / "proxy") as proxy, \
            windows_proxy(target, 2, proxy=proxy.address, bypass="*.invalid"):
        env = linux_proxy_env(target, proxy.url)
        if target.name == "linux":
            env["no_proxy"] = "*.invalid"
        code, out = target.probe_run("--proxy-file", target.path(saved), "download",
                                     server.url("file.bin"), target.path(tmp_path / "out"),
                                     env=env)
        assert "Via" in " ".join(" ".join(h) for _, _, h in server.requests)
    assert field(out, "result") == 1, out
    assert (tmp_path / "out").read_bytes() == data
    assert "[HttpDownloader] [Direct] Status code is 403; nothing to download here." in out
    assert winners(out) and winners(out)[0] != "Direct", out
    if target.name == "windows":
        assert winners(out) == ["State Proxy"]
        assert "[HttpDownloader] [State Proxy] Copying proxy settings." in out
    if target.name == "linux" and winners(out)[0] == "WPAD":
        # Either proxy strategy may win the race here. The winner records the settings it
        # used, and libproxy names the proxy for this one URL, without a bypass list.
        assert working(out) == proxy.address + "|-"
        assert saved.read_bytes() == proxy.address.encode()
    else:
        assert working(out) == proxy.address + "|*.invalid"
        assert saved.read_bytes() == (proxy.address + "\r\n*.invalid").encode()


def test_everything_failing_closes_the_buffer_and_records_discovery(target, www, tmp_path):
    folder, _ = www
    with UpdateServer(folder) as server:
        code, out = target.probe_run("download", server.url("file.bin", "notfound"),
                                     target.path(tmp_path / "out"))
    assert field(out, "result") == 0, out
    assert (tmp_path / "out").read_bytes() == b""  # an error page is not the file
    assert "[HttpDownloader] [Direct] Status code is 404; nothing to download here." in out
    assert "[HttpDownloader] Downloads failed. Closing buffer." in out
    assert "(worked=0,threads=0)" in out
    assert winners(out) == []
    assert working(out) == "-|-"


# The window (ms) for each case, and how many windows the download takes to end.
@pytest.mark.parametrize("fault, window, windows", [
    ("drip", 2000, 2), ("dripheaders", 5000, 1), ("silent", 5000, 1)])
def test_a_server_that_drips_or_stays_silent_is_left_after_one_window(target, www, tmp_path,
                                                                      fault, window, windows):
    """Under 1 KB in a window (10 bytes a second here, or nothing) ends a request after about
    one window, however the server drips: the body, the headers, or not at all (the attempt's
    second send does not get a window of its own: two would take 10 s; under Wine, where closing
    the request does not break off its blocking send, it ends when the 6.5 s head is in). A body
    that began is asked for again, but a download that stays below the floor for two windows,
    its resumes included, is given up: the whole run takes about two windows."""
    folder, _ = www
    with UpdateServer(folder, stall_seconds=60, drip_delay=0.1) as server:
        started = time.monotonic()
        code, out = target.probe_run("--stall-ms", window, "--floor-bytes", 1024,
                                     "--resume-unit-ms", 20, "--filter", "Direct", "download",
                                     server.url("file.bin", fault), target.path(tmp_path / "out"))
        elapsed = time.monotonic() - started
    assert code == 0, out
    assert field(out, "result") == 0, out
    assert "[HttpDownloader] Downloads failed. Closing buffer." in out
    assert (BELOW_FLOOR in out) == (windows > 1), out
    expected = windows * window / 1000
    assert expected * 0.9 < elapsed < expected + 4, \
        "%.1f s: the floor did not end each request after one window" % elapsed


def test_a_server_below_the_floor_that_honours_ranges_is_not_asked_forever(target, www,
                                                                            tmp_path):
    """10 bytes a second, as answers to "Range: bytes=N-": every try brings new bytes, but never
    the floor's 1 KB in a window, so the download ends after two windows below the floor."""
    folder, _ = www
    with UpdateServer(folder, rate=10) as server:
        started = time.monotonic()
        code, out = target.probe_run("--stall-ms", 2000, "--floor-bytes", 1024,
                                     "--resume-unit-ms", 20, "--filter", "Direct", "download",
                                     server.url("file.bin"), target.path(tmp_path / "out"))
        elapsed = time.monotonic() - started
        statuses = [status for _, _, status in server.answers]
    assert code == 0, out
    assert field(out, "result") == 0, out
    assert BELOW_FLOOR in out, out
    assert statuses == [200, 206], statuses
    assert 2 * 2 * 0.9 < elapsed < 2 * 2 + 4, "%.1f s" % elapsed


def test_a_slow_server_above_the_floor_still_delivers(target, www, tmp_path):
    """64 KiB every 0.3 s is far above 1 KB in 2 s: the download completes."""
    folder, data = www
    with UpdateServer(folder, slow_delay=0.3) as server:
        code, out = target.probe_run("--stall-ms", 2000, "--floor-bytes", 1024, "download",
                                     server.url("file.bin", "slow"),
                                     target.path(tmp_path / "out"))
    assert code == 0, out
    assert field(out, "result") == 1, out
    assert (tmp_path / "out").read_bytes() == data


EXHAUSTED = "bytes and 5 tries brought no more; giving up."
BELOW_FLOOR = "bytes a window for"


# "cut" and "stall" break off at the same byte on every request, so no try brings anything new:
# the winner gives up after five quick tries (their waits shortened to 20 ms units here), or,
# when each try stalls for a window, once two windows passed below the floor.
@pytest.mark.parametrize("fault, stall, expect", [
    ("empty", None, "[HttpDownloader] Download Tasks Complete! (success=0)"),
    ("cut", None, EXHAUSTED),
    ("stall", 2000, BELOW_FLOOR),
])
def test_bodies_that_are_not_the_file_fail(target, www, tmp_path, fault, stall, expect):
    folder, _ = www
    args = ["--resume-unit-ms", 20] + (["--stall-ms", stall] if stall else [])
    with UpdateServer(folder, stall_seconds=60) as server:
        started = time.monotonic()
        code, out = target.probe_run(*args, "download", server.url("file.bin", fault),
                                     target.path(tmp_path / "out"))
        elapsed = time.monotonic() - started
    assert code == 0, out
    assert field(out, "result") == 0, out
    assert expect in out, out
    assert "[HttpDownloader] Downloads failed. Closing buffer." in out
    resumes = len(re.findall(r"\] Resuming the download at 350000 of 700000 bytes", out))
    if fault == "stall":
        # The first request's stall and the one try after it, each ended by the window (libcurl
        # may take up to two windows to see a stall that follows fast bytes).
        assert elapsed < 3 * 2 + 4, "the stall limit did not end the attempt"
        assert resumes == 1, out
    if fault == "cut":
        assert resumes == 5, out


@pytest.mark.parametrize("fault", ["chunked", "redirect"])
def test_bodies_without_length_and_redirects_arrive(target, www, tmp_path, fault):
    folder, data = www
    with UpdateServer(folder) as server:
        code, out = target.probe_run("download", server.url("file.bin", fault),
                                     target.path(tmp_path / "out"))
    assert field(out, "result") == 1, out
    assert (tmp_path / "out").read_bytes() == data
    if fault == "chunked":
        assert "Required file size is unknown!" in out
        # Unknown length: the bar shows no percentage until the end.
        assert progress(out)["positive"] == "1" and progress(out)["last"] == "100", out


def test_second_download_skips_saving(target, www, tmp_path):
    folder, data = www
    with UpdateServer(folder) as server:
        code, out = target.probe_run("--repeat", "download", server.url("file.bin"),
                                     target.path(tmp_path / "out"))
    assert "first result=1" in out, out
    assert field(out, "result") == 1
    assert (tmp_path / "out.2").read_bytes() == data
    assert out.count("[Proxy] Proxy detection invoked for") == 2
    assert out.count("[HttpDownloader] [Direct] +++ Start +++") == 2
    assert "settings already exist, so skipping." in out


def test_self_signed_https_server_is_refused(target, www, tmp_path):
    folder, _ = www
    with UpdateServer(folder, https=True) as server:
        code, out = target.probe_run("--filter", "Direct", "download",
                                     server.https_url("file.bin"), target.path(tmp_path / "out"))
        assert not [p for p in server.paths_requested() if p.endswith("file.bin")], \
            "the request went through an untrusted connection"
    assert "[HttpDownloader] secure = 1" in out
    assert "HttpSendRequest failed with error" in out, out
    assert field(out, "result") == 0


# ---------------------------------------------------------------- proxy credentials

@pytest.mark.parametrize("answer", ["user:secret", "cancel"])
def test_proxy_asking_for_credentials(target, www, tmp_path, answer):
    folder, data = www
    with UpdateServer(folder, require_via=True) as server, \
            TinyProxy(tmp_path / "proxy", auth=("user", "secret")) as proxy, \
            windows_proxy(target, 2, proxy=proxy.address, preconfig=proxy.address):
        code, out = target.probe_run("--dialog", answer, "download", server.url("file.bin"),
                                     target.path(tmp_path / "out"),
                                     env=linux_proxy_env(target, proxy.url))
    # One dialog per race: the other attempts that meet 407 leave without one.
    assert field(out, "dialogs") == 1, out
    assert "Status code is 407" in out
    assert "Proxy thread returning as another has connected to the proxy" in out
    if answer == "cancel":
        assert "Could not get proxy credentials." in out
        assert field(out, "result") == 0
    else:
        assert field(out, "result") == 1, out
        assert (tmp_path / "out").read_bytes() == data


def test_linux_proxy_credentials_come_only_from_the_proxy_url(www, tmp_path):
    target = Target("linux")
    folder, data = www
    with UpdateServer(folder, require_via=True) as server, \
            TinyProxy(tmp_path / "proxy", auth=("user", "secret")) as proxy:
        code, out = target.probe_run("--filter", "State Proxy", "download",
                                     server.url("file.bin"), target.path(tmp_path / "out"),
                                     env=linux_proxy_env(target, proxy.url))
        assert "[HttpDownloader] [State Proxy] InternetErrorDlg return code is 1223" in out, out
        assert "[HttpDownloader] [State Proxy] Could not get proxy credentials." in out
        code, out = target.probe_run("download", server.url("file.bin"),
                                     target.path(tmp_path / "out2"),
                                     env=linux_proxy_env(target, proxy.url_with_credentials))
    assert field(out, "result") == 1, out
    assert "Status code is 407" not in out
    # The password stays in the environment: the recorded proxy is the bare address.
    assert working(out) == proxy.address + "|-"
    assert "secret" not in working(out)


# ---------------------------------------------------------------- discovery

def test_configuration_script_names_the_proxy(target, www, tmp_path):
    folder, _ = www
    (folder / "proxy.pac").write_text(
        'function FindProxyForURL(url, host) { return "PROXY 127.0.0.1:3128"; }\n')
    with UpdateServer(folder) as server:
        pac = server.url("proxy.pac")
        with windows_proxy(target, 4, pac=pac):
            code, out = target.probe_run("detect", "http://updates.invalid/x",
                                         env=linux_proxy_env(target, "pac+" + pac))
        assert "/proxy.pac" in server.paths_requested(), out
    assert "[Proxy] IE Setting - autoconfig" in out, out
    assert "[Proxy] Using auto config URL: " + pac in out
    assert "[Proxy] Configuration found" in out
    assert "detected: 127.0.0.1:3128|" in out


# ---------------------------------------------------------------- developer options

def test_developer_download_test_with_a_strategy_filter(target, www, tmp_path):
    folder, data = www
    with UpdateServer(folder) as server:
        code, out = target.run(target.launcher, ["--fennowdale-downloadtest",
                                                 server.url("file.bin"), "Direct"], cwd=tmp_path)
    assert code == 0, out
    assert (tmp_path / "deleteme.tmp").read_bytes() == data
    for name in ("Windows Proxy", "Proxy Non Auto"):
        assert "[HttpDownloader] [%s] Skipping for debug purposes." % name in out
    assert winners(out) == ["Direct"]
    # The race recorded the discovered settings: no proxy. (A losing WPAD discovery may still
    # log between and after these lines.)
    lines = out.splitlines()
    assert "Proxy list was empty!" in lines and "Proxy bypass list was empty!" in lines, out
    assert lines.index("Proxy list was empty!") < lines.index("Proxy bypass list was empty!")


def test_developer_proxy_test_prints_both_lists(target, tmp_path):
    with windows_proxy(target, 2, proxy="127.0.0.1:3128", bypass="<local>;*.corp"):
        env = {"http_proxy": "http://127.0.0.1:3128/", "no_proxy": "<local>,*.corp"}
        code, out = target.run(target.launcher, ["--fennowdale-proxytest",
                                                 "http://updates.invalid/v.txt"], env=env,
                               cwd=tmp_path)
    assert code == 0, out
    assert "[Proxy] IE Setting - explicit" in out
    assert out.endswith("ProxyList: 127.0.0.1:3128\nProxyBypassList: <local>;*.corp\n"), out
    # Without its URL the option is no option: a normal run starts.
    code, out = target.run(target.launcher, ["--fennowdale-proxytest"], cwd=tmp_path)
    assert out.startswith("Extracting wrapper tail...\n"), out
    assert "ProxyList" not in out and "Proxy list was empty" not in out


# ---------------------------------------------------------------- download and extract

@pytest.fixture
def signed_archive(run_pack, signing_key, tmp_path):
    tree = tmp_path / "tree"
    (tree / "bin").mkdir(parents=True)
    rng = random.Random(11)
    files = {"bin/java": rng.randbytes(300_000), "release": b"JAVA_VERSION=\"17\"\n",
             "lib/modules": rng.randbytes(500_000) + bytes(200_000)}
    for name, content in files.items():
        (tree / name).parent.mkdir(parents=True, exist_ok=True)
        (tree / name).write_bytes(content)
    www = tmp_path / "www"
    www.mkdir()
    run_pack("archive", "--key", signing_key.private, "--out", www / "jre.p2.l2", tree, check=0)
    run_pack("archive", "--key", signing_key.private, "--format", "lzma", "--out",
             www / "jre-lzma.p2.l2", tree, check=0)
    archive = (www / "jre.p2.l2").read_bytes()
    # The same signed stream as the xz program writes it in blocks: decoded on several threads.
    blocks = kit.xz_in_blocks(archive)
    (www / "blocks.p2.l2").write_bytes(blocks)
    assert kit.xz_block_count(www / "blocks.p2.l2") > 4
    for prefix, whole in (("", archive), ("blocks-", blocks)):
        tampered = bytearray(whole)
        tampered[len(tampered) * 2 // 3] ^= 0x40
        (www / (prefix + "tampered.p2.l2")).write_bytes(bytes(tampered))
        # A truncated file: the download itself succeeds, the compressed stream stops mid-way.
        (www / (prefix + "short.p2.l2")).write_bytes(whole[: len(whole) * 3 // 5])
    (www / "blocks-hungry.p2.l2").write_bytes(kit.with_hungry_first_block(blocks))
    return www, files


# "cut" breaks the download off; "short" is served whole, with its own length or with none (the
# end of the connection ends it). Each must fail promptly, without waiting for more input. The
# "blocks-" forms go through the threaded decoder, and so does a block header that asks for more
# memory than the decoder may use.
@pytest.mark.parametrize("name, fault", [("jre.p2.l2", None), ("tampered.p2.l2", None),
                                         ("jre.p2.l2", "cut"), ("short.p2.l2", None),
                                         ("short.p2.l2", "nolength"),
                                         ("blocks.p2.l2", None), ("blocks-tampered.p2.l2", None),
                                         ("blocks.p2.l2", "cut"), ("blocks-short.p2.l2", None),
                                         ("blocks-hungry.p2.l2", None)])
def test_download_and_extract(target, signed_archive, signing_key, tmp_path, name, fault):
    www, files = signed_archive
    folder = tmp_path / "target"
    with UpdateServer(www) as server:
        code, out = target.probe_run("--resume-unit-ms", 20, "--key",
                                     target.path(signing_key.public_hex), "extract",
                                     server.url(name, fault), target.path(folder), timeout=60)
    if name in ("jre.p2.l2", "blocks.p2.l2") and not fault:
        assert code == 0, out
        assert field(out, "result") == 1
        # Success is reported only after the signature was checked and every file is there.
        assert out.index("[Unarchiver] Archive signature verified.") < out.index("result=1")
        for rel, content in files.items():
            assert (folder / rel).read_bytes() == content
    else:
        assert code == 1, out
        assert "result=" not in out
        assert not folder.exists(), "a rejected archive left its folder"
    if name == "blocks-hungry.p2.l2":
        assert ("[Streamer] [UnLZMAer] The stream needs 4096 MiB of memory to decode, more than "
                "the 256 MiB allowed") in out, out[-3000:]
    if name in ("short.p2.l2", "blocks-short.p2.l2"):
        # The download worked; the extraction noticed the stream's early end and cleaned up.
        assert "Download Tasks Complete! (success=1)" in out, out[-3000:]
        assert "[Unarchiver] Deleting the unfinished folder" in out, out[-3000:]


# ---------------------------------------------------------------- resuming a broken download

READ_CHUNK = 32768  # what one read of the downloader takes at most
RESUMED = re.compile(r"\[HttpDownloader\] \[Direct\] Resuming the download at (\d+) of (\d+) "
                     r"bytes \(try (\d) of 5\)\.")
# Lines a broken and resumed transfer adds to the log, and the one whose figure is a duration.
RESUME_LINES = ("Resuming the download at", "InternetReadFile failed with error",
                "Read 0 bytes so finishing.", "Warning: download complete but required length",
                "The server sent the whole file again", "Closing buffer... (download took")


def install_log(out):
    """The probe's log by thread (the pipeline's stages start in any order), each thread's lines
    in order, without the times in front, the lines of the race's other strategies (only Direct
    downloads) and the lines that only a broken transfer writes."""
    threads = {}
    for line in out.splitlines():
        text = re.sub(r"^\+\d+\s+", "", line)
        if text == line or any(marker in text for marker in RESUME_LINES):
            continue
        text = re.sub(r"127\.0\.0\.1:\d+", "127.0.0.1:PORT", text)
        # How many strategy threads are still running when one ends is up to the scheduler.
        text = re.sub(r"threads=\d+", "threads=N", text)
        # The other strategies' threads, and the proxy discovery that some of them do, may still
        # be logging when the probe ends.
        if re.match(r"\[HttpDownloader\] \[(State Proxy|WPAD|Windows Proxy|Proxy Non Auto)\]"
                    r"|\[Proxy\]", text) or "nPort = " in text:
            continue
        key = re.match(r"(\[[^\]]+\])( \[[^\]]+\])?", text)
        threads.setdefault(key.group(0) if key else "", []).append(text)
    return threads


def extract(target, server, signing_key, folder, *args, name="jre.p2.l2"):
    return target.probe_run("--resume-unit-ms", 20, "--filter", "Direct", *args, "--key",
                            target.path(signing_key.public_hex), "extract", server.url(name),
                            target.path(folder), timeout=120)


RESUME_CASES = {
    # name: (server options, probe options, breaks the winner meets, line the log must hold)
    "cut once": (dict(cuts=1, cut_after=300_000), [], 1, None),
    "cut 8 times": (dict(cuts=8, cut_after=60_000), [], 8, None),
    "stalled once": (dict(stalls=1, stall_after=300_000, stall_seconds=60),
                     ["--stall-ms", 2000], 1, "InternetReadFile failed with error"),
    "no validator": (dict(cuts=2, cut_after=200_000, validator=None), [], 2, None),
    "only a date": (dict(cuts=1, cut_after=200_000, validator="last-modified"), [], 1, None),
    "ranges ignored": (dict(cuts=1, cut_after=300_000, ranges=False), [], 1,
                       "[HttpDownloader] [Direct] The server sent the whole file again; dropping "
                       "the 300000 bytes already here."),
}


@pytest.mark.parametrize("case", sorted(RESUME_CASES))
def test_a_broken_download_goes_on_where_it_stopped(target, signed_archive, signing_key,
                                                    tmp_path, case):
    options, args, breaks, line = RESUME_CASES[case]
    www, files = signed_archive
    size = (www / "jre.p2.l2").stat().st_size
    assert size > 8 * 60_000 + READ_CHUNK, "the archive is too small for the cuts"
    # The same download uncut, into the same folder, for its log.
    with UpdateServer(www) as server:
        code, whole = extract(target, server, signing_key, tmp_path / "target")
    assert code == 0, whole
    shutil.rmtree(tmp_path / "target")
    with UpdateServer(www, **options) as server:
        code, out = extract(target, server, signing_key, tmp_path / "target", *args)
        sent = server.body_bytes
        ranges = [wanted for _, wanted, _ in server.answers]
    assert code == 0, out
    assert field(out, "result") == 1, out
    for rel, content in files.items():
        assert (tmp_path / "target" / rel).read_bytes() == content
    # One try per break, each from where the bytes stopped, and the same log apart from that.
    tries = RESUMED.findall(out)
    assert len(tries) == breaks, out
    assert all(int(total) == size and t == "1" for _, total, t in tries), tries
    cut_log, whole_log = install_log(out), install_log(whole)
    assert cut_log.keys() == whole_log.keys()
    for key in cut_log:
        assert cut_log[key] == whole_log[key], "\n".join(
            difflib.unified_diff(whole_log[key], cut_log[key], lineterm=""))
    if line:
        assert line in out, out
    if options.get("ranges", True):
        assert ranges[1:] == ["bytes=%s-" % at for at, _, _ in tries], ranges
        assert sent <= size + breaks * READ_CHUNK, (sent, size)
    else:
        assert ranges == [None, None], ranges  # asked with Range, answered whole


@pytest.mark.parametrize("options, line", [
    (dict(new_etag=True), "(status 200, range \"\") is not the rest of the same file"),
    (dict(range_status=416), "(status 416, range \"bytes */"),
    # After the first break no try brings a byte: five tries, then the end.
    (dict(cuts=6, cut_after=[300_000, 0, 0, 0, 0, 0]), None),
], ids=["file changed", "416", "no progress"])
def test_a_resume_that_cannot_go_on_fails_cleanly(target, signed_archive, signing_key, tmp_path,
                                                  options, line):
    www, _ = signed_archive
    with UpdateServer(www, **dict(dict(cuts=1, cut_after=300_000), **options)) as server:
        code, out = extract(target, server, signing_key, tmp_path / "target")
    assert code == 1, out
    assert "result=" not in out
    assert not (tmp_path / "target").exists(), "a failed download left its folder"
    assert "[HttpDownloader] Downloads failed. Closing buffer." in out
    assert line in out if line else EXHAUSTED in out, out


def test_a_resume_goes_through_the_same_proxy_with_its_credentials(target, signed_archive,
                                                                   signing_key, tmp_path):
    """The server takes requests only through the proxy, and the proxy only with credentials,
    which only the one attempt that met the dialog has: the rest of the body comes through that
    attempt's proxy, with its credentials, and without a second dialog."""
    www, files = signed_archive
    folder = tmp_path / "target"
    with UpdateServer(www, require_via=True, cuts=1, cut_after=300_000) as server, \
            TinyProxy(tmp_path / "proxy", auth=("user", "secret")) as proxy, \
            windows_proxy(target, 2, proxy=proxy.address, preconfig=proxy.address):
        code, out = target.probe_run("--resume-unit-ms", 20, "--dialog", "user:secret", "--key",
                                     target.path(signing_key.public_hex), "extract",
                                     server.url("jre.p2.l2"), target.path(folder),
                                     env=linux_proxy_env(target, proxy.url), timeout=120)
        requests = list(server.requests)
    assert code == 0, out
    assert field(out, "result") == 1, out
    for rel, content in files.items():
        assert (folder / rel).read_bytes() == content
    resumed = re.findall(r"\[HttpDownloader\] \[([^\]]+)\] Resuming the download at 300000 ", out)
    assert resumed and resumed == winners(out) and "Direct" not in resumed, out
    assert field(out, "dialogs") == 1, out
    ranged = [headers for _, _, headers in requests if "Range" in headers]
    assert len(ranged) == 1 and "Via" in ranged[0], requests


# ---------------------------------------------------------------- resuming in a later run

def corrupt_kept(keep, target, tmp_path):
    data = bytearray(keep.read_bytes())
    data[len(data) // 2] ^= 0x40
    keep.write_bytes(bytes(data))


def link_kept(keep, target, tmp_path):
    if target.name == "windows":
        pytest.skip("Wine makes no links")
    elsewhere = tmp_path / "elsewhere.bin"
    elsewhere.write_bytes(keep.read_bytes())
    keep.unlink()
    keep.symlink_to(elsewhere)


def garble_state(keep, target, tmp_path):
    keep.with_name(keep.name + ".state").write_bytes(b"\x00not a state\n")


# name: (what happens between the runs, server change, the second run's status, its log line)
LATER_RUN_CASES = {
    "ended": (None, {}, 0, "[Streamer] [Partial] Going on from the "),
    "tampered": (corrupt_kept, {}, 1,
                 "[Streamer] [Partial] Discarding the kept download %s: the archive was refused."),
    "file changed": (None, dict(new_etag=True), 0,
                     "[Streamer] [Partial] The server's file is not the one kept; starting over."),
    "link": (link_kept, {}, 0, "[Streamer] [Partial] %s is a link; refusing it and downloading "
                               "whole."),
    "state garbled": (garble_state, {}, 0,
                      "[Streamer] [Partial] Discarding the kept download %s: damaged (no data, "
                      "or a state that does not parse)."),
}


@pytest.mark.parametrize("case", sorted(LATER_RUN_CASES))
def test_a_later_run_goes_on_from_the_kept_bytes(target, signed_archive, signing_key, tmp_path,
                                                 case):
    """A run ends abruptly (through the probe's seam) with part of the archive kept; the next
    one asks only for the rest, unless what was kept is not to be trusted, and the signature
    decides in the end."""
    change, server_change, status, line = LATER_RUN_CASES[case]
    www, files = signed_archive
    size = (www / "jre.p2.l2").stat().st_size
    keep = tmp_path / "BVApps" / "Partial-jre.p2.l2"
    keep.parent.mkdir()
    folder = tmp_path / "target"

    def run(*args):
        return extract(target, server, signing_key, folder, "--keep", target.path(keep), *args)

    with UpdateServer(www) as server:
        code, out = run("--end-after-kept", size // 2)
        assert code == 9, out
        kept = keep.stat().st_size
        assert size // 2 <= kept < size, (kept, size)
        assert keep.with_name(keep.name + ".state").is_file()
        if change:
            change(keep, target, tmp_path)
        for name, value in server_change.items():
            setattr(server, name, value)
        server.body_bytes = 0
        shutil.rmtree(folder, ignore_errors=True)
        code, out = run()
        sent = server.body_bytes
        assert (line % target.path(keep) if "%s" in line else line) in out, out
        if status == 1:
            assert code == 1, out
            assert not folder.exists(), "a refused archive left its folder"
            assert not keep.exists()
            code, out = run()  # the next run fetches the archive whole and installs it
        assert code == 0, out
    assert field(out, "result") == 1, out
    for rel, content in files.items():
        assert (folder / rel).read_bytes() == content
    # Installed: nothing is kept any more.
    assert sorted(p.name for p in keep.parent.iterdir()) == [], list(keep.parent.iterdir())
    if case == "ended":
        assert "Going on from the %d bytes kept." % kept in out, out
        assert sent <= size - kept + READ_CHUNK, (sent, size, kept)
    if case == "link":
        assert (tmp_path / "elsewhere.bin").stat().st_size == kept  # never written through


def decoding_lines(out, folder):
    """The decoder's and the extractor's log lines by the thread that writes them, in order,
    without their time prefix and with the target folder named alike."""
    threads = {}
    for line in out.splitlines():
        m = re.search(r"\[(Streamer\] \[Un\w+|Unarchiver)\].*", line)
        if m:
            threads.setdefault(m.group(1), []).append(m.group(0).replace(folder, "TARGET"))
    return threads


def test_blocks_log_as_the_lzma_form(target, signed_archive, signing_key, tmp_path):
    """The same signed stream as .lzma and as .xz in blocks: the same tree, the same lines."""
    www, files = signed_archive
    logs = {}
    with UpdateServer(www) as server:
        for name in ("jre-lzma.p2.l2", "blocks.p2.l2"):
            folder = tmp_path / name.split(".")[0]
            code, out = target.probe_run("--key", target.path(signing_key.public_hex), "extract",
                                         server.url(name), target.path(folder), timeout=60)
            assert code == 0, out
            for rel, content in files.items():
                assert (folder / rel).read_bytes() == content
            logs[name] = decoding_lines(out, target.path(folder))
    assert "[Unarchiver] Archive signature verified." in logs["blocks.p2.l2"]["Unarchiver"]
    assert logs["blocks.p2.l2"] == logs["jre-lzma.p2.l2"]
