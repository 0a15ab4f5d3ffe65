"""Whole runs of the Linux launcher, natively, with the real JDK: wrappers built by brimvale-pack
around the demo GU and App and a jlink runtime install under XDG_DATA_HOME and start the GU in
process. Each case checks the exit status, the installation tree and the log."""

import os
import re
import shutil
import subprocess
import time

import pytest

import kit
import runs
from runs import APP_VERSION, GU_VERSION, JRE_NAME, JRE_VERSION, run_linux

LAUNCHER = runs.BUILD_LINUX / "src" / "launcher" / "entry" / "brimvale-launcher"
GU_FOLDER = "Brimvale-Brimvale-%s-complete" % GU_VERSION
JRE_FOLDER = "Brimvale-%s-%s-complete" % (JRE_NAME, JRE_VERSION)
APP_FOLDER = "Brimvale-Demo-%s-complete" % APP_VERSION


@pytest.fixture(scope="session")
def linux(tmp_path_factory):
    if not LAUNCHER.is_file():
        pytest.fail("build the linux preset first (%s)" % LAUNCHER)
    import kit
    return runs.make_kit("linux", tmp_path_factory.mktemp("linux-kit"), LAUNCHER,
                         kit.make_jlink_runtime,
                         runs.UTILS_LINUX,
                         runs.BUILD_LINUX / "e2e-cache")


@pytest.fixture(scope="session")
def offline_setup(linux, tmp_path_factory):
    return linux.wrapper(tmp_path_factory.mktemp("offline") / "DemoSetup")


@pytest.fixture(scope="session")
def installed(offline_setup, tmp_path_factory):
    """One first install of the offline wrapper, shared (read-only) by the cases that start from
    an installation; they work on copies."""
    data = tmp_path_factory.mktemp("installed") / "data"
    data.mkdir()
    run = run_linux(offline_setup, data)
    return data, run


def java_ran(run, times=1):
    """The GU started in process and started the App, `times` times in this master folder."""
    app_log = run.master / "BVApps" / "DemoApp.log"
    assert app_log.is_file(), run.stdout[-4000:]
    assert len(app_log.read_text().splitlines()) == times
    gu_log = (run.master / "BVApps" / "DemoGU.log").read_text()
    assert "bvstat_app_dir = " + str(run.master / GU_FOLDER) in gu_log
    assert "bvstat_jre_name = " + JRE_NAME in gu_log
    return gu_log


def test_offline_first_install_extracts_gu_runtime_and_app_and_starts_them(installed, linux):
    data, run = installed
    assert run.status == 0, run.stdout[-4000:]
    for name in (GU_FOLDER, JRE_FOLDER, APP_FOLDER, "logs", "BVApps", "BVAppsSharedConfig"):
        assert name in run.folders()
    assert run.temp_folders() == []
    runtime = run.master / JRE_FOLDER
    # Programs runnable although the archive carries no mode bits; class data regenerated.
    assert os.access(runtime / "bin" / "java", os.X_OK)
    assert (runtime / "lib" / "server" / "classes.jsa").is_file()
    assert (runtime / "lib" / "security" / "cacerts").read_bytes() == linux.cacerts.read_bytes()
    log = run.log()
    for line in ("[Extractor] OFFLINE wrapper: App version is " + APP_VERSION,
                 "[Extractor] No latest GU or JRE version exists",
                 "[Extractor] Extracted GU and GU Version",
                 "[Extractor] Offline installer - no need to download JRE, will extract",
                 "[Extractor] Regenerating jsa...",
                 "[Extractor] Renamed JRE folder to " + str(runtime),
                 "[Extractor] Offline installer - app to extract.",
                 "[Extractor] Will now run latest GU " + GU_FOLDER):
        assert line in log, line
    # No update URL: the version-file fetch is skipped, nothing is contacted.
    assert "[Extractor] Invalid Update URL. Skipping..." in log
    assert "[JNILauncher] About to execute static void method." in log
    java_ran(run)


def test_second_run_starts_without_extraction(installed, offline_setup, tmp_path):
    data = runs.copy_installation(installed[0], tmp_path / "data")
    before = sorted(p.name for p in (data / "Brimvale-Demo").iterdir())
    run = run_linux(offline_setup, data)
    assert run.status == 0, run.stdout[-4000:]
    log = run.log()
    assert "[Extractor] Latest App version is newer or same as our version so will just run" in log
    assert "[Extractor] Running without extraction now" in log
    assert "Extracted GU" not in log and "Unarchiver" not in log
    assert run.folders() == before
    java_ran(run, times=2)


def test_versions_past_2_to_the_31_compare_as_themselves(installed, linux, tmp_path):
    """2147.483.647 and 2148.0.0 are both past what 32 bits hold: the second is newer still."""
    data = runs.copy_installation(installed[0], tmp_path / "data")
    for version in ("02147483647", "02148000000"):
        run = run_linux(linux.wrapper(tmp_path / version, gu_version=version), data)
        assert run.status == 0, run.stdout[-4000:]
        assert "[Extractor] Our GU version is newer than existing latest version so will " \
            "extract" in run.log(), version
        assert "[Extractor] Will now run latest GU Brimvale-Brimvale-%s-complete" % version \
            in run.log()


def test_newer_gu_in_tail_is_extracted_and_the_old_one_kept(installed, linux, tmp_path):
    data = runs.copy_installation(installed[0], tmp_path / "data")
    newer = "00000000043"
    setup = linux.wrapper(tmp_path / "Newer", gu_version=newer)
    run = run_linux(setup, data)
    assert run.status == 0, run.stdout[-4000:]
    log = run.log()
    assert "[Extractor] Our GU version is newer than existing latest version so will extract" in log
    assert "[Extractor] Using existing JRE of " + str(run.master / JRE_FOLDER) in log
    assert GU_FOLDER in run.folders() and "Brimvale-Brimvale-%s-complete" % newer in run.folders()
    assert "[Extractor] Will now run latest GU Brimvale-Brimvale-%s-complete" % newer in log
    # The unused JRE record was stepped over, so the App group came from the right records.
    assert "[Extractor] Stepping over the tail record Brimvale-rt-%s-archive.p2.l2" % JRE_VERSION in log
    assert (run.master / APP_FOLDER / "app.jar").is_file()


UNLOADABLE_UTILS = runs.BUILD_LINUX / "tests" / "fixtures" / "unresolved" / "bvutils_linux64.so"


@pytest.mark.parametrize("broken, damaged, replacement, line", [
    ("gu", "bvutils_linux64.so", None, "The existing Brimvale install is broken"),
    ("gu", "bvutils_linux64.so", UNLOADABLE_UTILS, "The existing Brimvale install is broken"),
    ("gu", "BrimvaleLaunch", None, "The existing GU has no launch file"),
    ("jre", "lib/modules", None, "The existing JRE is broken"),
    ("jre", "release", None, "The existing JRE has no release file"),
    ("jre", "conf/security/java.security", None, "The existing JRE has no java.security"),
])
def test_broken_installed_folder_is_moved_to_damaged(installed, offline_setup, tmp_path, broken,
                                                     damaged, replacement, line):
    data = runs.copy_installation(installed[0], tmp_path / "data")
    folder = GU_FOLDER if broken == "gu" else JRE_FOLDER
    target = data / "Brimvale-Demo" / folder / damaged
    if replacement is None:
        target.unlink()
    else:
        shutil.copyfile(replacement, target)
    run = run_linux(offline_setup, data)
    assert run.status == 0, run.stdout[-4000:]
    log = run.log()
    assert line in log
    if replacement is not None:
        assert "[Extractor] [SEVERE] Unable to load existing BV dll." in log
    assert (run.master / "Damaged" / folder).is_dir()
    moved = run.master / "Damaged" / folder / damaged
    if replacement is None:
        assert not moved.exists()
    else:
        assert moved.read_bytes() == replacement.read_bytes()
    # Installed again from the tail.
    assert (run.master / folder / damaged).read_bytes() == installed_bytes(installed, folder,
                                                                           damaged)
    java_ran(run, times=2)


def installed_bytes(installed, folder, name):
    return (installed[0] / "Brimvale-Demo" / folder / name).read_bytes()


@pytest.mark.parametrize("how", ["argument", "params"])
@pytest.mark.parametrize("mode", ["repair", "reinstall"])
def test_repair_and_reinstall(installed, linux, offline_setup, tmp_path, mode, how):
    data = runs.copy_installation(installed[0], tmp_path / "data")
    master = data / "Brimvale-Demo"
    (master / "BVApps" / "keep.txt").write_text("user data")
    old_logs = sorted((master / "logs").iterdir())
    if how == "argument":
        run = run_linux(offline_setup, data, "/" + mode.upper())
    else:
        setup = linux.wrapper(tmp_path / "Setup", params=[mode + "=true"])
        run = run_linux(setup, data)
    assert run.status == 0, run.stdout[-4000:]
    assert "[Extractor] Performing %s..." % mode in run.stdout
    log = run.log()
    assert "Extracted GU and GU Version" in log and "Extracted JRE" in log
    if mode == "repair":
        assert (master / "BVApps" / "keep.txt").is_file()
        assert all(p.exists() for p in old_logs)
    else:
        assert not (master / "BVApps" / "keep.txt").exists()
        assert len(run.logs()) == 1
    java_ran(run, times=2 if mode == "repair" else 1)


def test_prepare_only_installs_without_starting_java(offline_setup, tmp_path):
    run = run_linux(offline_setup, tmp_path, "BVPREPARE_FOR_LAUNCH_ONLY")
    assert run.status == 0, run.stdout[-4000:]
    assert {GU_FOLDER, JRE_FOLDER, APP_FOLDER} <= set(run.folders())
    assert "Launching" not in run.log()
    assert not (run.master / "BVApps" / "DemoGU.log").exists()


def test_silent_run_installs_and_starts(offline_setup, tmp_path):
    run = run_linux(offline_setup, tmp_path, "/S")
    assert run.status == 0, run.stdout[-4000:]
    assert "[Extractor] Silent install is 1" in run.stdout
    java_ran(run)


def test_bare_launcher(linux, installed, tmp_path):
    setup = linux.wrapper(tmp_path / "Bare", bare=True)
    empty = tmp_path / "empty"
    empty.mkdir()
    run = run_linux(setup, empty)
    assert run.status == 1
    log = run.log()
    assert "[Extractor] No ZozororOdazizo embedded, we are just a launcher" in log
    assert log.index("[Extractor] Note: No latest GU version exists") < log.index(
        "[Extractor] Unable to run (we are just a launcher)")
    # On an installation it starts what is there.
    data = runs.copy_installation(installed[0], tmp_path / "data")
    run = run_linux(setup, data)
    assert run.status == 0, run.stdout[-4000:]
    assert "[Extractor] Running without extraction now" in run.log()
    java_ran(run, times=2)


# Names become folder names: one that cannot name its folders ends the run where the launcher
# reads it, before anything is made (the table is in runs.py).
@pytest.mark.parametrize("case", runs.REFUSED_NAMES)
def test_names_that_cannot_name_their_folders_end_the_run(linux, offline_setup, tmp_path, case):
    setup, line = runs.refused_name_wrapper(linux, offline_setup, tmp_path / "Setup", case)
    data = tmp_path / "data"
    data.mkdir()
    run = run_linux(setup, data)
    assert run.status == 1, run.stdout[-4000:]
    assert line + "\n" in run.stdout, run.stdout[-4000:]
    assert "[Extractor] Setting up static properties" not in run.stdout
    assert list(data.rglob("Brimvale-*-*")) == []


def wait_for_app_runs(run, times, timeout=120):
    """A GU started as a child carries on after the launcher's end: waits until the App it starts
    has logged `times` runs in all."""
    app_log = run.master / "BVApps" / "DemoApp.log"
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if app_log.is_file() and len(app_log.read_text().splitlines()) >= times:
            return
        time.sleep(0.2)
    pytest.fail("the App did not run %d times in %d s" % (times, timeout))


# The launch file's App Name names the copy of the runtime's launcher that starts the GU as a
# child. An installed GU folder is only as trustworthy as the disk: a name that leads out of the
# runtime's bin folder is refused, and the runtime's own launcher starts the GU.
def test_launch_file_app_name_that_leaves_the_runtime_is_refused(installed, linux, tmp_path):
    data = runs.copy_installation(installed[0], tmp_path / "data")
    master = data / "Brimvale-Demo"
    (data / "outside").mkdir()
    escape = "../../../outside/pwned"  # from <runtime>/bin up to data/
    (master / GU_FOLDER / "BrimvaleLaunch").write_bytes(
        kit.launch_file(kit.GU_MAIN, escape, ["gu.jar"]))
    setup = linux.wrapper(tmp_path / "Spawn", params=["force_spawn=true"])
    run = run_linux(setup, data)
    assert run.status == 0, run.stdout[-4000:]
    log = run.log()
    java = master / JRE_FOLDER / "bin" / "java"
    assert ("[Extractor] Refusing App Name '%s' of the launch file: it cannot name a program in "
            "the JRE's bin folder; starting %s instead\n" % (escape, java)) in log
    assert "[Extractor][Spawn][0] %s\n" % java in log
    wait_for_app_runs(run, times=2)
    java_ran(run, times=2)
    assert list((data / "outside").iterdir()) == []
    assert sorted(p.name for p in data.iterdir()) == \
        sorted([p.name for p in installed[0].iterdir()] + ["outside"])
    assert sorted(p.name for p in (master / JRE_FOLDER / "bin").iterdir()) == \
        sorted(p.name for p in (installed[0] / "Brimvale-Demo" / JRE_FOLDER / "bin").iterdir())


def test_tampered_gu_archive_ends_the_run_and_leaves_the_installation(installed, linux, tmp_path):
    tampered = tmp_path / "tampered.p2.l2"
    data = bytearray(linux.gu_archive.read_bytes())
    data[len(data) // 2] ^= 0x01
    tampered.write_bytes(bytes(data))
    setup = linux.wrapper(tmp_path / "Tampered", gu_version="00000000050", gu_archive=tampered)
    copy = runs.copy_installation(installed[0], tmp_path / "data")
    before = {p.relative_to(copy): p.stat().st_size for p in copy.rglob("*") if p.is_file()
              and "logs" not in p.parts}
    run = run_linux(setup, copy)
    assert run.status == 1, run.stdout[-4000:]
    assert "Brimvale-Brimvale-00000000050-complete" not in run.folders()
    assert run.temp_folders() == []
    after = {p.relative_to(copy): p.stat().st_size for p in copy.rglob("*") if p.is_file()
             and "logs" not in p.parts}
    assert after == before


def test_two_launchers_at_once_take_turns(offline_setup, tmp_path):
    env = dict(os.environ, XDG_DATA_HOME=str(tmp_path))
    procs = [subprocess.Popen([str(offline_setup)], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, errors="replace", env=env)
             for _ in range(2)]
    outputs = [p.communicate(timeout=300)[0] for p in procs]
    assert [p.returncode for p in procs] == [0, 0], "\n".join(o[-3000:] for o in outputs)
    extracted = [o for o in outputs if "Extracted GU and GU Version" in o]
    waited = [o for o in outputs if "Another launcher is working on" in o]
    assert len(extracted) == 1 and len(waited) == 1
    assert "[Extractor] Running without extraction now" in waited[0]
    master = tmp_path / "Brimvale-Demo"
    assert not [n for n in os.listdir(master) if n.startswith("BrimvaleTemp-")]
    assert len((master / "BVApps" / "DemoApp.log").read_text().splitlines()) == 2


# A link planted where the run keeps its own things, each pointing at an empty folder outside
# (the lock file's at a file not yet there): (name, where from the data folder, break the
# installed GU first, the run's status, the line that says what became of the link).
MASTER = "Brimvale-Demo"
LINK_PLACES = [
    ("master folder", MASTER, False, 1,
     "[Extractor] The master folder {link} is a link; refusing to install through it"),
    ("lock file", MASTER + ".lock", False, 1,
     "[Extractor] The lock file {link} is a link; refusing to use it"),
    ("logs", MASTER + "/logs", False, 0, "[Extractor] {link} is a link, not a folder; removing "
     "the link and creating the folder"),
    ("BVApps", MASTER + "/BVApps", False, 0, "[Extractor] {link} is a link, not a folder; "
     "removing the link and creating the folder"),
    ("BVAppsSharedConfig", MASTER + "/BVAppsSharedConfig", False, 0, "[Extractor] {link} is a "
     "link, not a folder; removing the link and creating the folder"),
    ("Damaged", MASTER + "/Damaged", True, 0, "[Extractor] {link} is a link, not a folder; "
     "removing the link and creating the folder"),
    ("unrestricted", MASTER + "/" + GU_FOLDER + "/unrestricted", False, 99,
     "[Extractor] The folder {link} is a link; no launch properties are written into it"),
]


@pytest.mark.parametrize("name, where, broken, status, line", LINK_PLACES,
                         ids=[p[0] for p in LINK_PLACES])
def test_link_in_the_master_folder_is_never_followed(installed, offline_setup, tmp_path, name,
                                                     where, broken, status, line):
    data = runs.copy_installation(installed[0], tmp_path / "data")
    outside = tmp_path / "outside"
    outside.mkdir()
    link = data / where
    if link.is_dir():
        shutil.rmtree(link)
    elif link.exists():
        link.unlink()
    link.symlink_to(outside / "lock" if name == "lock file" else outside)
    if broken:
        (data / MASTER / GU_FOLDER / "bvutils_linux64.so").unlink()
    run = run_linux(offline_setup, data)
    assert run.status == status, run.stdout[-4000:]
    assert line.format(link=link) in run.stdout
    assert list(outside.iterdir()) == []
    if status == 0:
        # The link gave way to a folder of the run's own, used as always.
        assert link.is_dir() and not link.is_symlink()
        assert run.logs()
        # The App's log lies in BVApps: a new one starts there.
        java_ran(run, times=1 if name == "BVApps" else 2)
    if broken:
        assert (link / GU_FOLDER).is_dir()
    if name == "unrestricted":
        assert link.is_symlink()
        assert "Unable to write Launch Properties file! Cannot run!" in run.stdout
        assert "[DemoGU]" not in run.stdout


@pytest.mark.parametrize("shape", ["linked", "linked home", "missing levels",
                                   "missing levels below a link"])
def test_links_and_missing_levels_above_the_master_folder(installed, offline_setup, tmp_path,
                                                          shape):
    """Above the master folder everything belongs to the user: a linked data home (or home
    folder) is used as it is, and missing levels of a data home are made, as `mkdir -p` makes
    them."""
    real = tmp_path / "real"
    env = None
    made = []
    if shape == "linked":
        runs.copy_installation(installed[0], real)
        data = tmp_path / "data-link"
        data.symlink_to(real)
    elif shape == "linked home":
        runs.copy_installation(installed[0], real / ".local" / "share")
        home = tmp_path / "home-link"
        home.symlink_to(real)
        data = home / ".local" / "share"
        env = {"XDG_DATA_HOME": "", "HOME": str(home)}
    else:
        real.mkdir()
        base = real
        if shape == "missing levels below a link":
            base = tmp_path / "linked"
            base.symlink_to(real)
        data = base / "new" / "deeper" / "share"
        made = [real / "new", real / "new" / "deeper", real / "new" / "deeper" / "share"]
    run = run_linux(offline_setup, data, env=env)
    assert run.status == 0, run.stdout[-4000:]
    assert "[Extractor] Shared dir is %s\n" % data in run.stdout
    java_ran(run, times=1 if made else 2)
    assert run.logs()
    # Each level with the mode any folder made here gets.
    normal = tmp_path / "normal"
    normal.mkdir()
    for level in made:
        assert level.is_dir() and not level.is_symlink(), level
        assert level.stat().st_mode == normal.stat().st_mode, level


def test_wrapper_deeper_than_the_longest_path_is_handed_over_whole(offline_setup, tmp_path):
    """A wrapper in a folder whose path is longer than 4096 bytes, the longest one the system
    reports for a process, started by a relative path from that folder: the log and the launch
    properties name its whole absolute path."""
    folder = os.open(tmp_path, os.O_RDONLY | os.O_DIRECTORY)
    path = os.path.realpath(tmp_path)
    level = 0
    # One level at a time, relative to the last: no call takes the whole path.
    while len(path) <= 4200:
        name = ("%d-" % level).ljust(200, "x")
        os.mkdir(name, dir_fd=folder)
        deeper = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=folder)
        os.close(folder)
        folder, path, level = deeper, path + "/" + name, level + 1
    wrapper = os.open("DemoSetup", os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o755, dir_fd=folder)
    os.write(wrapper, offline_setup.read_bytes())
    os.close(wrapper)
    try:
        run = run_linux("./DemoSetup", tmp_path / "data", pass_fds=(folder,),
                        preexec_fn=lambda: os.fchdir(folder))
    finally:
        os.close(folder)
    assert run.status == 0, run.stdout[-4000:]
    absolute = path + "/DemoSetup"
    assert "[Extractor] The absolute wrapper path is %s\n" % absolute in run.stdout
    assert "launched from %s\n" % absolute in java_ran(run)


def test_developer_options(tmp_path):
    arch = subprocess.run([str(LAUNCHER), "--test-macos-arch", "x", "y"], capture_output=True,
                          text=True, timeout=60)
    assert (arch.returncode, arch.stdout) == (0, "INTEL\n")
    folder = tmp_path / "made"
    made = subprocess.run([str(LAUNCHER), "--mkdir", str(folder)], capture_output=True,
                          text=True, timeout=60)
    assert made.returncode == 0 and folder.is_dir()
    # With only one argument after the program path, --mkdir is no option: a normal run, which
    # finds no wrapper in the bare launcher and ends with status 1.
    normal = subprocess.run([str(LAUNCHER), "--mkdir"], capture_output=True, text=True,
                            timeout=60, cwd=tmp_path, env=dict(os.environ, BRIMVALE_LOG="stderr"))
    assert normal.returncode == 1 and normal.stderr.startswith("Extracting wrapper tail...")
    assert normal.stdout == ""
    missing = subprocess.run([str(LAUNCHER), "--fennowdale-extracttest", "x"],
                             capture_output=True, text=True, timeout=60, cwd=tmp_path)
    assert missing.returncode == 0
    assert "Could not open test.p2.l2\n" in missing.stdout


@pytest.mark.parametrize("damage", [None, "cut", "flip"])
def test_extract_test_option_verifies_with_the_built_in_key(linux, tmp_path, damage):
    (tmp_path / "tree" / "sub").mkdir(parents=True)
    (tmp_path / "tree" / "sub" / "hello.txt").write_text("hello")
    archive = tmp_path / "test.p2.l2"
    linux.pack.archive(tmp_path / "tree", archive)
    data = bytearray(archive.read_bytes())
    if damage == "cut":
        data = data[: len(data) * 3 // 5]
    elif damage == "flip":
        data[len(data) // 2] ^= 0x40
    archive.write_bytes(bytes(data))
    # The target is the user's temporary folder, which holds other files: a failed extraction
    # must take away only what it wrote.
    target = tmp_path / "tmpdir"
    target.mkdir()
    (target / "someone-elses.txt").write_text("keep me")
    # The log comes on standard error (BRIMVALE_LOG=stderr), read in order with standard output.
    run = subprocess.run([str(LAUNCHER), "--fennowdale-extracttest", "x"], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True, timeout=120, cwd=tmp_path,
                         env=dict(os.environ, TMPDIR=str(target), BRIMVALE_LOG="stderr"))
    assert (target / "someone-elses.txt").read_text() == "keep me"
    if damage is None:
        assert run.returncode == 0, run.stdout
        assert "[Unarchiver] Archive signature verified." in run.stdout
        assert (target / "sub" / "hello.txt").read_text() == "hello"
        assert sorted(p.name for p in target.iterdir()) == ["someone-elses.txt", "sub"]
    else:
        assert run.returncode == 1, run.stdout
        assert sorted(p.name for p in target.iterdir()) == ["someone-elses.txt"], run.stdout


@pytest.fixture
def server(tmp_path, linux):
    from update_server import UpdateServer
    www = tmp_path / "www"
    www.mkdir()
    # The online GU fetches the App from the update URL.
    shutil.copy(linux.extras["app_jar"], www / "Brimvale-Demo-app.jar")
    with UpdateServer(www) as s:
        s.www = www
        yield s


def test_online_wrapper_downloads_its_runtime(linux, server, tmp_path):
    (server.www / "Brimvale-rt-version.txt").write_text("00000000018\n")
    shutil.copy(linux.jre_archive, server.www / "Brimvale-rt-00000000018-archive.p2.l2")
    setup = linux.wrapper(tmp_path / "Online", offline_jre=False, app=False,
                          update_url=server.url(""), extra=["--skip-system-jre"])
    run = run_linux(setup, tmp_path / "data")
    assert run.status == 0, run.stdout[-4000:]
    folder = "Brimvale-rt-00000000018-complete"
    assert folder in run.folders()
    runtime = run.master / folder
    assert (runtime / "lib" / "server" / "classes.jsa").is_file()
    assert (runtime / "lib" / "security" / "cacerts").read_bytes() == linux.cacerts.read_bytes()
    log = run.log()
    for line in ("[Extractor] Online installer - no stored JRE. Skipping system JRE.",
                 "[JREDownload] JRE Version is 00000000018",
                 "[JREDownload] Regenerating jsa...",
                 "[JREDownload] Downloaded JRE is now ready.",
                 "[Extractor] Saving proxy configuration"):
        assert line in log, line
    assert any(p.startswith("/Brimvale-rt-version.txt?time=") for p in server.paths_requested())
    gu_log = java_ran(run)
    assert "fetching http://127.0.0.1" in gu_log


def test_system_jdk_is_adopted(linux, server, tmp_path):
    setup = linux.wrapper(tmp_path / "Online", offline_jre=False, app=False,
                          update_url=server.url(""))
    run = run_linux(setup, tmp_path / "data", timeout=600)
    assert run.status == 0, run.stdout[-4000:]
    assert "[JRESearch] JRE is valid, copying..." in run.stdout
    folder = "Brimvale-rt-00000000000-complete"
    assert folder in run.folders()
    assert os.access(run.master / folder / "bin" / "java", os.X_OK)
    assert not any(p.endswith("archive.p2.l2") for p in server.paths_requested())
    java_ran(run)


# Moments picked by what the master folder shows, so the kills also land right beside each
# rename into a final name, where a timed kill rarely lands.
CRASH_EVENTS = {
    "the first temporary folder appears": lambda names, temps: len(temps) >= 1,
    "the GU folder is in place": lambda names, temps: GU_FOLDER in names,
    "the runtime's temporary folder appears": lambda names, temps: len(temps) >= 2,
    "the runtime folder is in place": lambda names, temps: JRE_FOLDER in names,
    "the App's temporary folder appears": lambda names, temps: len(temps) >= 3,
    "the App folder is in place": lambda names, temps: APP_FOLDER in names,
}


def test_killed_first_install_is_completed_by_the_next_run(linux, offline_setup, tmp_path):
    """SIGKILL (the launcher and its children) at 20 moments of a first install (14 spread over
    its measured duration, 6 at changes of the master folder): no final folder is ever partial,
    right after the kill or after the next run, which completes the installation."""
    prepare = "BVPREPARE_FOR_LAUNCH_ONLY"
    # Twice: the first install of a session also pays for cold caches.
    durations = []
    for attempt in range(2):
        started = time.monotonic()
        reference_run = run_linux(offline_setup, tmp_path / ("reference-%d" % attempt), prepare)
        durations.append(time.monotonic() - started)
        assert reference_run.status == 0, reference_run.stdout[-4000:]
    duration = min(durations)
    reference = runs.final_folders(reference_run.master)
    assert sorted(reference) == sorted([GU_FOLDER, JRE_FOLDER, APP_FOLDER])
    assert runs.source_problems(reference, linux, GU_FOLDER, JRE_FOLDER, APP_FOLDER) == []
    assert "lib/server/classes.jsa" in reference[JRE_FOLDER]

    # Over most of the measured time: a later run may be quicker than the measured ones.
    moments = [("%.2f s" % t, dict(after=t)) for t in runs.spread_moments(0.85 * duration, 14)]
    moments += [(label, dict(when=when)) for label, when in CRASH_EVENTS.items()]
    problems, ended = [], []
    for i, (label, how) in enumerate(moments):
        data = tmp_path / ("crash-%02d" % i)
        if not runs.crash_linux(offline_setup, data, prepare, **how):
            ended.append(label)
        problems += runs.crash_problems("killed at " + label, data / "Brimvale-Demo", reference,
                                        lambda: run_linux(offline_setup, data, prepare))
        shutil.rmtree(data)
    print("first install %.2f s; %d of %d runs killed; ended before their moment: %s" % (
        duration, len(moments) - len(ended), len(moments), ended))
    assert not problems, "\n".join(problems)
    # Most moments fall inside the install; a few may come after a fast run ended.
    assert len(ended) <= len(moments) // 2, ended


@pytest.mark.parametrize("folder, what", [(GU_FOLDER, "GU"), (JRE_FOLDER, "JRE"),
                                          (APP_FOLDER, "App")])
def test_a_folder_that_cannot_be_put_in_place_ends_the_run(offline_setup, tmp_path, folder, what):
    """A plain file under a version folder's final name: the rename and its fallbacks fail, so the
    run ends with 1 and says why, leaves no extracted folder behind, and the next run does the
    same instead of taking the file for an installation."""
    master = tmp_path / "Brimvale-Demo"
    master.mkdir()
    (master / folder).write_text("not a folder")
    for attempt in range(2):
        run = run_linux(offline_setup, tmp_path, "BVPREPARE_FOR_LAUNCH_ONLY")
        assert run.status == 1, run.stdout[-4000:]
        log = run.log()
        assert ("[Extractor] The %s folder could not be put in place as %s; nothing was "
                "installed" % (what, master / folder)) in log
        if what == "JRE":
            assert "[Extractor] Renamed JRE folder" not in log
        assert run.temp_folders() == []
        assert (master / folder).read_text() == "not a folder"


def test_killed_repair_leaves_no_partial_folder_and_the_next_run_completes(
        linux, offline_setup, tmp_path):
    """SIGKILL at moments of a /REPAIR run, from its first milliseconds (where it deletes the
    version folders) on: no version folder is ever left partial under its final name, and the
    next plain run leaves the installation complete."""
    prepare = "BVPREPARE_FOR_LAUNCH_ONLY"
    # An installation that Java never ran in, so that one the repair never touched is whole too.
    base = tmp_path / "base"
    assert run_linux(offline_setup, base, prepare).status == 0
    # What an uncut repair leaves is the reference.
    timing = runs.copy_installation(base, tmp_path / "timing")
    started = time.monotonic()
    assert run_linux(offline_setup, timing, "/REPAIR", prepare).status == 0
    duration = time.monotonic() - started
    reference = runs.final_folders(timing / "Brimvale-Demo")
    assert sorted(reference) == sorted([GU_FOLDER, JRE_FOLDER, APP_FOLDER])
    assert runs.source_problems(reference, linux, GU_FOLDER, JRE_FOLDER, APP_FOLDER) == []
    shutil.rmtree(timing)
    # Dense over the first tenth (the deletion), then spread over the rest.
    moments = [("%.3f s" % t, dict(after=t)) for t in
               runs.spread_moments(0.1 * duration, 8) + runs.spread_moments(0.8 * duration, 6)]
    moments.append(("a version folder set aside",
                    dict(when=lambda names, temps: bool(temps))))
    moments.append(("the runtime folder gone",
                    dict(when=lambda names, temps: JRE_FOLDER not in names)))
    problems, killed = [], 0
    for i, (label, how) in enumerate(moments):
        data = runs.copy_installation(base, tmp_path / ("crash-%02d" % i))
        killed += runs.crash_linux(offline_setup, data, "/REPAIR", prepare, **how)
        problems += runs.crash_problems("repair killed at " + label, data / "Brimvale-Demo",
                                        reference,
                                        lambda: run_linux(offline_setup, data, prepare))
        shutil.rmtree(data)
    assert not problems, "\n".join(problems)
    assert killed >= len(moments) // 2, killed


def test_class_data_archive_that_does_not_fit_is_logged(offline_setup, tmp_path):
    """A disk that holds the installation but not the class-data archive (a tmpfs of that size
    in a mount namespace of its own): the runtime is installed without the archive and the log
    says so."""
    if shutil.which("unshare") is None:
        pytest.fail("unshare (util-linux) is missing")
    reference = tmp_path / "reference"
    assert run_linux(offline_setup, reference, "BVPREPARE_FOR_LAUNCH_ONLY").status == 0
    archive = reference / "Brimvale-Demo" / JRE_FOLDER / "lib" / "server" / "classes.jsa"
    used = sum(p.stat().st_size for p in (reference / "Brimvale-Demo").rglob("*") if p.is_file())
    # Room for everything but half of the archive; tmpfs counts whole pages per file.
    files = sum(1 for _ in (reference / "Brimvale-Demo").rglob("*"))
    size_kb = (used - archive.stat().st_size // 2) // 1024 + files * 4 + 64
    assert archive.stat().st_size // 1024 > 4 * 1024 + 64, archive.stat().st_size
    disk = tmp_path / "disk"
    disk.mkdir()
    script = ('mount -t tmpfs -o size=%dk tmpfs "$1" && XDG_DATA_HOME="$1" "$2" '
              'BVPREPARE_FOR_LAUNCH_ONLY; echo "status=$?"; cat "$1"/Brimvale-Demo/logs/*.log; '
              'ls "$1/Brimvale-Demo"; test -e "$1/Brimvale-Demo/%s/lib/server/classes.jsa" && '
              'echo archive=present || echo archive=absent' % (size_kb, JRE_FOLDER))
    result = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", str(disk),
                             str(offline_setup)], capture_output=True, text=True,
                            errors="replace", timeout=300)
    out = result.stdout + result.stderr
    assert "status=0" in out.splitlines(), out[-4000:]
    assert ("[Extractor] The class-data archive %s/Brimvale-Demo/BrimvaleTemp-"
            % disk) in out, out[-4000:]
    assert "; the runtime runs without it" in out
    assert JRE_FOLDER in out.splitlines()
    assert "archive=absent" in out.splitlines()


@pytest.mark.parametrize("mode", ["/REINSTALL", "/REPAIR"])
def test_reinstall_waits_for_a_run_that_is_starting_java(installed, offline_setup, tmp_path, mode):
    """A normal start and a reinstall (or repair) started together, again and again: the normal
    start always gets its App started, because the reinstall waits until Java has ended in it
    before it deletes anything; the reinstall then installs and starts the App too."""
    environment = dict(os.environ)
    for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"):
        environment.pop(name, None)
    problems = []
    for attempt in range(4):
        data = runs.copy_installation(installed[0], tmp_path / ("race-%d" % attempt))
        environment["XDG_DATA_HOME"] = str(data)
        starts = [subprocess.Popen([str(offline_setup)] + extra, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, env=environment, text=True,
                                   errors="replace")
                  for extra in ([], [mode])]
        outputs = [p.communicate(timeout=240)[0] for p in starts]
        for label, p, out in zip(("normal start", mode), starts, outputs):
            if p.returncode != 0 or "[DemoApp] " not in out:
                problems.append("attempt %d, %s: status %d, App %s\n%s" % (
                    attempt, label, p.returncode,
                    "started" if "[DemoApp] " in out else "not started", out[-2500:]))
        if "waiting for it to close before the" in outputs[1]:
            print("attempt %d: the %s waited" % (attempt, mode))
        final = runs.final_folders(data / "Brimvale-Demo")
        if sorted(final) != sorted([GU_FOLDER, JRE_FOLDER, APP_FOLDER]):
            problems.append("attempt %d: folders %s" % (attempt, sorted(final)))
        shutil.rmtree(data)
    assert not problems, "\n".join(problems)


@pytest.mark.parametrize("setting", [None, "", "stdout"])
def test_standard_output_carries_only_what_the_gu_and_app_print(offline_setup, tmp_path, setting):
    """Without BRIMVALE_LOG=stderr (unset, empty, another value) the log stays off both standard
    streams; the log file has it all, and the GU's and App's lines are all standard output has."""
    env = dict(os.environ, XDG_DATA_HOME=str(tmp_path))
    env.pop("BRIMVALE_LOG", None)
    if setting is not None:
        env["BRIMVALE_LOG"] = setting
    result = subprocess.run([str(offline_setup)], capture_output=True, text=True, env=env,
                            errors="replace", timeout=300)
    assert result.returncode == 0, result.stdout[-3000:] + result.stderr[-3000:]
    lines = result.stdout.splitlines()
    # No log line (each starts with its "+<ms> " prefix) and not the run's first line either.
    logged = [l for l in lines if re.match(r"\+\d+ ", l) or "Extracting wrapper tail" in l]
    assert not logged, logged[:20]
    assert any(l.startswith("[DemoApp] ") for l in lines), lines[:20]
    assert any(l.startswith("[DemoGU] ") for l in lines), lines[:20]
    assert "[Extractor]" not in result.stderr, result.stderr[-3000:]
    log = runs.Run(0, "", tmp_path / "Brimvale-Demo").log()
    assert log.count("[Extractor] ") > 20, log[-3000:]
    assert log.rstrip("\n").endswith("[Utils] Closing logging file.")


def test_brimvale_log_stderr_brings_the_log_to_standard_error(offline_setup, tmp_path):
    env = dict(os.environ, XDG_DATA_HOME=str(tmp_path), BRIMVALE_LOG="stderr")
    result = subprocess.run([str(offline_setup)], capture_output=True, text=True, env=env,
                            errors="replace", timeout=300)
    assert result.returncode == 0, result.stdout[-3000:] + result.stderr[-3000:]
    assert result.stderr.startswith("Extracting wrapper tail...\n"), result.stderr[:500]
    assert "[Extractor] Silent install is 0" in result.stderr
    assert "[Extractor]" not in result.stdout
    assert "[DemoApp] " in result.stdout


@pytest.mark.parametrize("args", [[], ["/S"]])
def test_a_run_without_java_says_so_on_standard_error(linux, tmp_path, args):
    """No runtime in the setup, none taken from the machine, the download failing: the run ends
    with one line on standard error that names the Java it needs and the log (silent or not:
    nothing waits for it); standard output stays empty."""
    setup = linux.wrapper(tmp_path / "Online", offline_jre=False, app=False,
                          update_url="http://127.0.0.1:9/",
                          extra=["--skip-system-jre", "--required-java", "17"])
    data = tmp_path / "data"
    data.mkdir()
    env = dict(os.environ, XDG_DATA_HOME=str(data))
    env.pop("BRIMVALE_LOG", None)
    result = subprocess.run([str(setup)] + args, capture_output=True, text=True, env=env,
                            timeout=300)
    assert result.returncode == 1, result.stderr[-3000:]
    assert result.stdout == ""
    run = runs.Run(1, "", data / ("Brimvale-" + runs.APP_NAME))
    assert "[JREDownload] Failed to download JRE version file" in run.log()
    # The log's last line says why too.
    assert run.log().rstrip("\n").splitlines()[-1].endswith(
        "[Extractor] The run ends on a failure: This app needs Java 17 or later, and it could "
        "not be downloaded.")
    assert result.stderr.splitlines() == [
        "This app needs Java 17 or later, and it could not be downloaded. The log is %s"
        % run.logs()[-1]]
