"""brimvale-pack build: one project file to the setups of both platforms, the update folder and the
build report. The example project carries the recording App (tests/fixtures/java/kitapp) under
the kit's default GU, the stand-in runtime for Windows (in the setup) and a jlink image for Linux
(in the setup and in the update folder, which a local server serves at the project's update
URL)."""

import hashlib
import json
import os
import pathlib
import shutil
import subprocess

import pytest

import kit
import runs
from update_server import UpdateServer

KIT_JAR = runs.BUILD_LINUX / "java" / "brimvale-kit.jar"
STANDIN = runs.BUILD_WINDOWS / "tests" / "fixtures" / "jre-standin"
PARTS_WINDOWS = runs.BUILD_WINDOWS / "share" / "brimvale"
VERSION = "00001002003"
GU_FOLDER = "Brimvale-Brimvale-%s-complete" % VERSION
APP_FOLDER = "Brimvale-Demo-%s-complete" % VERSION
LINUX_RUNTIME = "Brimvale-LinRT-00017000009-complete"
WINDOWS_RUNTIME = "Brimvale-WinRT-00000000017-complete"

PROJECT = """\
[app]
name = "Demo"
version = "1.2.3"
required_java = 11
update_url = "{url}"
splash = "splash.png"
folder = "app"
main_class = "kitapp.RecordingApp"
arguments = ["--from-project"]

[runtime.windows]
name = "WinRT"
version = 17
folder = "{windows_runtime}"
ship = "setup"

[runtime.linux]
name = "LinRT"
version = "17.0.9"
folder = "{linux_runtime}"
ship = "both"

[signing]
archive_key = "keys/maker.key"
"""


def tree(folder):
    """Every file under `folder`: relative path -> bytes."""
    folder = pathlib.Path(folder)
    return {p.relative_to(folder).as_posix(): p.read_bytes()
            for p in sorted(folder.rglob("*")) if p.is_file()}


@pytest.fixture(scope="module")
def site(tmp_path_factory):
    www = tmp_path_factory.mktemp("site")
    with UpdateServer(www) as server:
        server.www = www
        yield server


@pytest.fixture(scope="module")
def project(tmp_path_factory, site, pack_path):
    """The example project's folder and file."""
    for needed in (KIT_JAR, STANDIN, PARTS_WINDOWS / "brimvale-launcher.exe"):
        if not needed.exists():
            pytest.fail("build the linux and windows presets first (%s)" % needed)
    d = tmp_path_factory.mktemp("project")
    app = kit.build_recording_app(d / "java", KIT_JAR)
    (d / "app").mkdir()
    shutil.copy(app["app_jar"], d / "app" / "app.jar")
    (d / "app" / "notes.txt").write_text("a resource beside the jar\n")
    (d / "keys").mkdir()
    shutil.copy(runs.KEYS / "extract_test.key", d / "keys" / "maker.key")
    kit.make_splash_png(d / "splash.png")
    pack = kit.Pack(pack_path, runs.KEYS / "extract_test.key", runs.KEYS / "extract_test.pub.hex")
    _, linux_runtime = runs.cached_runtime_archive(pack, kit.make_jlink_runtime,
                                                   runs.BUILD_LINUX / "e2e-cache", "linux-runtime")
    (d / "project.toml").write_text(PROJECT.format(
        url=site.url("demo"), windows_runtime=STANDIN, linux_runtime=linux_runtime))
    return d / "project.toml"


@pytest.fixture(scope="module")
def built(project, site, run_pack):
    """The build's output folder, its update folder published on the local server."""
    dist = project.parent / "dist"
    result = run_pack("build", project, check=0)
    assert "built Demo 1.2.3 into" in result.stdout
    shutil.copytree(dist / "update", site.www / "demo")
    return dist


def test_build_writes_every_setup_and_the_update_folder_and_twice_gives_the_same_bytes(
        built, project, run_pack, tmp_path):
    files = tree(built)
    assert sorted(p for p in files if "/" not in p) == [
        "Demo-1.2.3-linux", "Demo-1.2.3-linux-online", "Demo-1.2.3-windows.exe",
        "build-report.json"]
    for platform in ("windows", "linux"):
        names = {p.split("/")[-1] for p in files if p.startswith("update/%s/" % platform)}
        expected = {"Brimvale-Brimvale-version.txt", "Brimvale-Brimvale-%s-archive.p2.l2" % VERSION,
                    "Brimvale-Demo-version.txt", "Brimvale-Demo-%s-archive.p2.l2" % VERSION}
        if platform == "linux":  # the Windows runtime ships in the setup only
            expected |= {"Brimvale-LinRT-version.txt", "Brimvale-LinRT-00017000009-archive.p2.l2"}
        assert names == expected, platform
    assert files["update/linux/Brimvale-LinRT-version.txt"] == b"00017000009"
    # The report lists every other file with its size and digest, and what each setup carries.
    report = json.loads(files["build-report.json"])
    listed = {f["path"]: f for f in report["files"]}
    assert set(listed) == set(files) - {"build-report.json"}
    for path, f in listed.items():
        assert f["size"] == len(files[path]) and \
            f["sha256"] == hashlib.sha256(files[path]).hexdigest(), path
    assert listed["Demo-1.2.3-linux"]["carries"] == [
        "GU " + VERSION, "runtime LinRT 00017000009", "App Demo " + VERSION]
    assert listed["Demo-1.2.3-linux-online"]["carries"] == ["GU " + VERSION, "App Demo " + VERSION]
    # The launcher part of the Windows setup is the stripped release launcher, within budget, and
    # names its debug information, which the output keeps.
    launcher = (PARTS_WINDOWS / "brimvale-launcher.exe").read_bytes()
    assert len(launcher) <= 800 * 1024, len(launcher)
    assert files["Demo-1.2.3-windows.exe"].startswith(launcher)
    assert b"brimvale-launcher.exe.debug" in launcher
    assert "symbols/brimvale-launcher.exe.debug" in files

    again = run_pack("build", project, "--out", tmp_path / "again", "--quiet", check=0)
    assert again.stdout == ""
    assert tree(tmp_path / "again") == files


def test_linux_setup_installs_and_starts_the_app_through_the_default_gu(built, tmp_path):
    run = runs.run_linux(built / "Demo-1.2.3-linux", tmp_path / "data", "user-arg")
    assert run.status == 0, run.stdout[-4000:]
    assert {GU_FOLDER, APP_FOLDER, LINUX_RUNTIME} <= set(run.folders())
    record = dict(line.split("=", 1) for line in
                  (run.master / "BVApps" / "kit-app-record.txt").read_text().splitlines()
                  if not line.startswith("arg="))
    assert record["launched"] == "true" and record["app_name"] == "Demo"
    assert record["jre_name"] == "LinRT"
    assert record["app_dir"] == str(run.master / GU_FOLDER)
    args = [line[4:] for line in
            (run.master / "BVApps" / "kit-app-record.txt").read_text().splitlines()
            if line.startswith("arg=")]
    assert args == ["--from-project", "user-arg"]
    # The App's folder holds its whole folder from the project and the launch file build wrote.
    assert (run.master / APP_FOLDER / "notes.txt").read_text() == "a resource beside the jar\n"
    assert (run.master / APP_FOLDER / "BrimvaleLaunch").is_file()


def test_online_linux_setup_downloads_its_runtime_from_the_published_update_folder(built,
                                                                                    tmp_path):
    run = runs.run_linux(built / "Demo-1.2.3-linux-online", tmp_path / "data")
    assert run.status == 0, run.stdout[-4000:]
    assert LINUX_RUNTIME in run.folders()
    assert "/demo/linux/Brimvale-LinRT-00017000009-archive.p2.l2" in run.log()
    assert (run.master / "BVApps" / "kit-app-record.txt").is_file()


@pytest.mark.skipif(not runs.WINE.exists(), reason="Wine is not installed")
def test_windows_setup_installs_under_wine_and_starts_the_default_gu(built, tmp_path):
    run = runs.run_windows(built / "Demo-1.2.3-windows.exe", tmp_path / "appdata")
    assert run.status == 0, run.stdout[-4000:]
    assert {GU_FOLDER, APP_FOLDER, WINDOWS_RUNTIME} <= set(run.folders())
    assert (run.master / GU_FOLDER / "bvutils_win64.dll").is_file()
    started = (run.master / WINDOWS_RUNTIME / "jvm-record.txt").read_text().splitlines()
    assert any(line in started for line in ("main=brimvale/kit/gu/DefaultGu",
                                            "find_class=brimvale/kit/gu/DefaultGu")), started
