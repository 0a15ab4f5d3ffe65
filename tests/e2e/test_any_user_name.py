"""User names and folders outside ASCII, end to end: each name is the profile and data folder,
the folder the wrapper stands in and a command-line argument, in one run per name and build
(natively on Linux under a UTF-8 and the C locale, under Wine with LANG=C.UTF-8); and each is
an App Name."""

import os
import pathlib
import shutil
import subprocess

import pytest

import runs
from runs import win

NAMES = ["Jürgen", "Дмитрий", "王小明", "山田太郎", "Ελένη", "Ana 🚀", "O'Brien Smith", "a!b"]

LINUX_LAUNCHER = runs.BUILD_LINUX / "src" / "launcher" / "entry" / "brimvale-launcher"
WINDOWS_LAUNCHER = runs.BUILD_WINDOWS / "src" / "launcher" / "entry" / "brimvale-launcher.exe"
STANDIN = runs.BUILD_WINDOWS / "tests" / "fixtures" / "jre-standin"
BANG_LINE = "holds a '!', which breaks the jar URLs Java makes of its paths."
PLANE_LINE = ("holds a character outside Unicode's basic plane (an emoji, say); Java cannot "
              "load classes from such a path.")
# Names Java cannot run from as part of a path: the launcher refuses them, with its reason.
REFUSED = {"a!b": BANG_LINE, "Ana 🚀": PLANE_LINE}


def clean_env(**extra):
    env = dict(os.environ)
    for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "XDG_DATA_HOME",
                 "LC_ALL", "LC_CTYPE", "LANG"):
        env.pop(name, None)
    env.update(extra)
    return env


def log_text(master):
    logs = sorted((master / "logs").glob("Wrapper-*.log"))
    assert logs, "no log in %s" % master
    return logs[-1].read_bytes().decode("utf-8").replace("\r\n", "\n")


# ------------------------------------------------------------------ Linux

@pytest.fixture(scope="module")
def linux(tmp_path_factory):
    if not LINUX_LAUNCHER.is_file():
        pytest.fail("build the linux preset first (%s)" % LINUX_LAUNCHER)
    import kit
    return runs.make_kit("linux", tmp_path_factory.mktemp("names-linux-kit"), LINUX_LAUNCHER,
                         kit.make_jlink_runtime, runs.UTILS_LINUX,
                         runs.BUILD_LINUX / "e2e-cache")


@pytest.fixture(scope="module")
def linux_setup(linux, tmp_path_factory):
    return linux.wrapper(tmp_path_factory.mktemp("names-linux") / "DemoSetup")


@pytest.mark.parametrize("lang", ["C.UTF-8", "C"])
@pytest.mark.parametrize("name", NAMES)
def test_linux_name_as_home_wrapper_folder_and_argument(linux_setup, tmp_path, name, lang):
    home = tmp_path / name
    folder = home / name
    folder.mkdir(parents=True)
    setup = folder / "DemoSetup"
    shutil.copy2(linux_setup, setup)
    result = subprocess.run([str(setup), name], capture_output=True, env=clean_env(
        HOME=str(home), LANG=lang), timeout=300)
    out = (result.stdout + result.stderr).decode("utf-8", "replace")
    master = home / ".local" / "share" / "Brimvale-Demo"
    if name in REFUSED:
        # No other folder to go to here: the run ends and says why.
        assert result.returncode == 1, out[-3000:]
        assert ("The directory %s/.local/share %s" % (home, REFUSED[name])) in out, out[-3000:]
        assert not master.exists()
        return
    assert result.returncode == 0, out[-3000:]
    assert "[DemoApp] " in out, out[-3000:]
    assert "[Extractor] Master folder is %s\n" % master in out
    assert "[Extractor] The absolute wrapper path is %s\n" % setup in out
    assert "[Extractor] GU folder is %s/Brimvale-Brimvale-" % master in log_text(master)
    gu_log = (master / "BVApps" / "DemoGU.log").read_text(encoding="utf-8")
    assert "bvstat_app_dir = %s/Brimvale-Brimvale-" % master in gu_log, gu_log
    assert "bvstat_launched_from_dynprops = %s\n" % setup in gu_log, gu_log
    assert ", %s]" % name in gu_log, gu_log  # the argument, as Java was given it
    switched = "Java runs with LC_CTYPE=C.UTF-8" in out
    assert switched == (lang == "C"), out[-3000:]


def app_name_wrapper(target_kit, launcher, setup, name):
    """A wrapper of `target_kit` whose App Name is `name`, or None when the pack tool refuses the
    name (then for the one reason it must: Java could not run from below such a folder)."""
    result = subprocess.run(
        [str(target_kit.pack.pack), "wrapper", "--launcher", str(launcher), "--out", str(setup),
         "--app-name", name, "--public-key", str(target_kit.pack.public_hex),
         "--install-type", "perm_user", "--param", "jre_name=" + runs.JRE_NAME,
         "--gu-version", runs.GU_VERSION, "--gu-archive", str(target_kit.gu_archive),
         "--gu-version-file", str(version_file(setup.parent)),
         "--jre-version", runs.JRE_VERSION, "--jre-archive", str(target_kit.jre_archive),
         "--app-version", runs.APP_VERSION,
         *[a for r in target_kit.app_records for a in ("--app-record", str(r))],
         "--cacerts", str(target_kit.cacerts), "--splash", str(target_kit.splash), "--quiet"],
        capture_output=True, text=True)
    if name == "Ana 🚀":
        assert result.returncode == 1
        assert "such as an emoji" in result.stderr, result.stderr
        assert not setup.exists()
        return None
    assert result.returncode == 0, result.stdout + result.stderr
    return setup


@pytest.mark.parametrize("name", NAMES)
def test_linux_name_as_app_name(linux, tmp_path, name):
    """Every name installs and starts as an App Name under its true name, but for one that Java
    could not run from, which the pack tool refuses."""
    setup = app_name_wrapper(linux, LINUX_LAUNCHER, tmp_path / "Setup", name)
    if setup is None:
        return
    data = tmp_path / "data"
    data.mkdir()
    run = subprocess.run([str(setup)], capture_output=True, env=clean_env(
        XDG_DATA_HOME=str(data), LANG="C.UTF-8"), timeout=300)
    out = (run.stdout + run.stderr).decode("utf-8", "replace")
    assert run.returncode == 0, out[-3000:]
    assert "[DemoApp] " in out, out[-3000:]
    master = data / ("Brimvale-" + name)
    assert (master / ("Brimvale-%s-%s-complete" % (name, runs.APP_VERSION))).is_dir()
    assert sorted(p.name for p in data.iterdir()) == sorted(
        ["Brimvale-" + name, "Brimvale-%s.lock" % name, "Brimvale-%s.inuse" % name])


def version_file(folder):
    path = pathlib.Path(folder) / "gu-version.txt"
    path.write_text(runs.GU_VERSION)
    return path


# ------------------------------------------------------------------ Windows under Wine

@pytest.fixture(scope="module")
def windows(tmp_path_factory):
    from test_whole_run_windows import copy_standin
    if not runs.WINE.exists():
        pytest.skip("Wine is not installed")
    if not WINDOWS_LAUNCHER.is_file() or not STANDIN.is_dir():
        pytest.fail("build the windows preset with its fixtures first")
    return runs.make_kit("windows", tmp_path_factory.mktemp("names-windows-kit"),
                         WINDOWS_LAUNCHER, copy_standin, runs.UTILS_WINDOWS,
                         runs.BUILD_WINDOWS / "e2e-cache")


@pytest.fixture(scope="module")
def windows_setup(windows, tmp_path_factory):
    return windows.wrapper(tmp_path_factory.mktemp("names-windows") / "DemoSetup.exe")


def record(path):
    return path.read_bytes().decode("utf-8").splitlines() if path.is_file() else []


@pytest.mark.parametrize("name", NAMES)
def test_windows_name_as_profile_wrapper_folder_and_argument(windows_setup, tmp_path, name):
    profile = tmp_path / name
    appdata = profile / "AppData" / "Roaming"
    local = profile / "AppData" / "Local"
    folder = profile / name
    for f in (appdata, local, folder):
        f.mkdir(parents=True)
    setup = folder / "DemoSetup.exe"
    shutil.copy2(windows_setup, setup)
    all_users = tmp_path / "ProgramData"
    all_users.mkdir()
    env = runs.wine_env()
    env["LANG"] = "C.UTF-8"
    # Handed to cmd word by word: Wine quotes a word that holds a space ("set "A=b c"" is cmd's
    # own form) and would escape quotes of ours.
    words = []
    for variable, value in (("USERPROFILE", profile), ("APPDATA", appdata),
                            ("LOCALAPPDATA", local), ("ALLUSERSPROFILE", all_users)):
        setting = "%s=%s" % (variable, win(value))
        words += ["set"] + ([setting, "&&"] if " " in setting else [setting + "&&"])
    words += [win(setup), name]
    result = runs.wine_cmd(words, env=env, output=tmp_path / "out.txt")
    out = result.stdout.replace("\r\n", "\n")
    assert result.returncode == 0, out[-3000:]
    master = appdata / "Brimvale-Demo"
    if name in REFUSED:
        # As before the UTF-8 code page: the folder's short (8.3) path where it passes every
        # check (Wine makes them), else the all-users fallback folder.
        assert ("The directory %s %s" % (win(appdata), REFUSED[name])) in out, out[-3000:]
        fallback = [p for p in all_users.iterdir() if p.name.startswith("BVUser-")]
        if "Got short path of " in out and master.exists():
            assert fallback == [], out[-3000:]
            assert ("[Extractor] Master folder is %s\n" % win(master)) not in out
        else:
            assert len(fallback) == 1, out[-3000:]
            master = fallback[0] / "Brimvale-Demo"
            assert "[Extractor] Master folder is %s\n" % win(master) in out, out[-3000:]
    else:
        assert "[Extractor] Master folder is %s\n" % win(master) in out, out[-3000:]
        assert "[Extractor] GU folder is %s\\Brimvale-Brimvale-" % win(master) in log_text(master)
    assert "[Extractor] The absolute wrapper path is %s\n" % win(setup) in out
    runtime = master / ("Brimvale-%s-%s-complete" % (runs.JRE_NAME, runs.JRE_VERSION))
    lines = record(runtime / "jvm-record.txt")
    assert "arg=" + name in lines, lines
    if name not in REFUSED:
        # The record escapes "\\".
        class_path = "option=-Djava.class.path=" + win(master).replace("\\", "\\\\")
        assert any(l.startswith(class_path) for l in lines), lines



@pytest.mark.parametrize("name", NAMES)
def test_windows_name_as_app_name(windows, tmp_path, name):
    """Under Wine: every name the pack tool takes as an App Name installs under its true name and
    the stand-in VM starts the GU with it as the App Name."""
    setup = app_name_wrapper(windows, WINDOWS_LAUNCHER, tmp_path / "Setup.exe", name)
    if setup is None:
        return
    appdata = tmp_path / "appdata"
    appdata.mkdir()
    env = runs.wine_env()
    env["LANG"] = "C.UTF-8"
    result = runs.wine_cmd(["set", "APPDATA=%s&&" % win(appdata), win(setup)], env=env,
                           output=tmp_path / "out.txt")
    out = result.stdout.replace("\r\n", "\n")
    assert result.returncode == 0, out[-3000:]
    master = appdata / ("Brimvale-" + name)
    assert (master / ("Brimvale-%s-%s-complete" % (name, runs.APP_VERSION))).is_dir(), out[-3000:]
    assert "[Extractor] Master folder is %s\n" % win(master) in out
    runtime = master / ("Brimvale-%s-%s-complete" % (runs.JRE_NAME, runs.JRE_VERSION))
    lines = record(runtime / "jvm-record.txt")
    assert "main=demo/gu/Updater" in lines or "find_class=demo/gu/Updater" in lines, lines
