"""The launcher executable itself, wrapped by brimvale-pack and started: it must find its own
params block and tail, settle its installation folder from the environment and leave a log.
Linux natively; Windows under Wine when scripts/test has a Wine prefix running."""

import os
import pathlib
import re
import subprocess

import pytest

import runs

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD_LINUX = pathlib.Path(os.environ.get("BV_BUILD_LINUX", ROOT / "build" / "linux"))
BUILD_WINDOWS = pathlib.Path(os.environ.get("BV_BUILD_WINDOWS", ROOT / "build" / "windows"))
WINE = pathlib.Path("/usr/lib/wine/wine64")


@pytest.fixture
def wrapper_inputs(run_pack, signing_key, tmp_path):
    gu = tmp_path / "gu"
    gu.mkdir()
    (gu / "BrimvaleLaunch").write_text("demo\n")
    archive = tmp_path / "gu.p2.l2"
    run_pack("archive", "--key", signing_key.private, "--out", archive, gu, check=0)
    version = tmp_path / "version.txt"
    version.write_text("00000000042")
    return {"archive": archive, "version": version, "key": signing_key.public_hex}


def build_wrapper(run_pack, launcher, out, inputs):
    # A bare launcher: it reads its whole wrapper and settles its installation, then ends with
    # status 1 as nothing is installed (no runtime search, no download: nothing leaves the
    # machine). The whole runs are in test_whole_run_*.py.
    run_pack("wrapper", "--bare", "--launcher", launcher, "--out", out, "--app-name", "Demo",
             "--public-key", inputs["key"],
             "--install-type", "temp_user", "--silent-param", "/S",
             "--update-url", "D", "--param", "update_url=https://updates.invalid/x",
             "--param", "jre_name=runtime", check=0)


def check_run(stdout, master):
    logs = sorted((master / "logs").glob("Wrapper-*.log"))
    assert len(logs) == 1, "one log file per run"
    assert re.fullmatch(r"Wrapper-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d-\d{3}\.log", logs[0].name)
    for folder in ("BVApps", "BVAppsSharedConfig"):
        assert (master / folder).is_dir()
    log = logs[0].read_bytes().decode("latin-1").replace("\r\n", "\n")
    # Lines before the log file was opened reach standard output only.
    assert "Found Params marker" in stdout and "Found Params marker" not in log
    for line in ("[Extractor] Will use Dynamic Update URL: https://updates.invalid/x",
                 "[Extractor] Silent install is 1",
                 "[DynProps] JRE name from dynamic launch properties is runtime"):
        assert line in stdout
    last = log.rstrip("\n").splitlines()
    assert last[-2].endswith("[Extractor] Unable to run (we are just a launcher)"), last[-3:]
    assert "[Extractor] The run ends on a failure: Demo could not be installed or started." \
        in last[-1], last[-3:]
    assert "[JREOverride] No JRE name override, will continue to use runtime" in log


def test_linux_launcher_reads_its_wrapper_and_logs(run_pack, wrapper_inputs, tmp_path):
    launcher = BUILD_LINUX / "src" / "launcher" / "entry" / "brimvale-launcher"
    assert launcher.is_file(), "build the linux preset first"
    setup = tmp_path / "DemoSetup"
    build_wrapper(run_pack, launcher, setup, wrapper_inputs)
    data = tmp_path / "data"
    data.mkdir()
    env = dict(os.environ, XDG_DATA_HOME=str(data), BRIMVALE_LOG="stderr")
    result = subprocess.run([str(setup), "/s"], capture_output=True, text=True, env=env,
                            timeout=120)
    assert result.returncode == 1, result.stdout + result.stderr
    check_run(result.stderr, data / "Brimvale-Demo")


@pytest.mark.parametrize("args, silent, prepare", [
    ([], 0, False),
    (["/S"], 1, False),
    (["/S", "BVPREPARE_FOR_LAUNCH_ONLY"], 1, True),
    (["BVPREPARE_FOR_LAUNCH_ONLY", "/x"], 0, False),   # only the last argument counts
    (["bvprepare_for_launch_only"], 0, False),         # and only in capitals
])
def test_linux_launcher_arguments(run_pack, wrapper_inputs, tmp_path, args, silent, prepare):
    launcher = BUILD_LINUX / "src" / "launcher" / "entry" / "brimvale-launcher"
    # Named like the silent switch: the program's own name must not count as a switch.
    setup = tmp_path / "S"
    build_wrapper(run_pack, launcher, setup, wrapper_inputs)
    env = dict(os.environ, XDG_DATA_HOME=str(tmp_path), BRIMVALE_LOG="stderr")
    result = subprocess.run(["/S"] + args, executable=str(setup), capture_output=True,
                            text=True, env=env, timeout=120)
    assert result.returncode == 1, result.stdout + result.stderr
    assert result.stderr.startswith("Extracting wrapper tail...\n")
    assert "[Extractor] Silent install is %d\n" % silent in result.stderr
    assert ("purely to prepare an installation" in result.stderr) == prepare


@pytest.mark.skipif(not WINE.exists(), reason="Wine is not installed")
def test_windows_launcher_reads_its_wrapper_and_logs(run_pack, wrapper_inputs, tmp_path):
    launcher = BUILD_WINDOWS / "src" / "launcher" / "entry" / "brimvale-launcher.exe"
    assert launcher.is_file(), "build the windows preset first"
    setup = tmp_path / "DemoSetup.exe"
    build_wrapper(run_pack, launcher, setup, wrapper_inputs)
    appdata = tmp_path / "appdata"
    appdata.mkdir()
    win = runs.win
    # Wine takes APPDATA from its own profile; set it inside the Windows side.
    command = "set APPDATA=%s&& %s /s" % (win(appdata), win(setup))
    result = runs.wine_cmd(command)
    assert result.returncode == 1, result.stdout + result.stderr
    check_run(result.stdout.replace("\r\n", "\n"), appdata / "Brimvale-Demo")
