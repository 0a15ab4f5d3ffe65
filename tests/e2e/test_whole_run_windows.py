"""Whole runs of the Windows launcher under Wine with the stand-in runtime (tests/fixtures/jre):
its VM library records the in-process start, its launcher programs record how they were run.
Each case checks the exit status, the installation tree and the log."""

import os
import pathlib
import shutil
import subprocess
import time

import pytest

import runs
from runs import APP_VERSION, GU_VERSION, JRE_NAME, JRE_VERSION, run_windows, win
from update_server import UpdateServer

LAUNCHER = runs.BUILD_WINDOWS / "src" / "launcher" / "entry" / "brimvale-launcher.exe"
FIXTURES = runs.BUILD_WINDOWS / "tests" / "fixtures"
STANDIN = FIXTURES / "jre-standin"
GU_FOLDER = "Brimvale-Brimvale-%s-complete" % GU_VERSION
JRE_FOLDER = "Brimvale-%s-%s-complete" % (JRE_NAME, JRE_VERSION)
APP_FOLDER = "Brimvale-Demo-%s-complete" % APP_VERSION

pytestmark = pytest.mark.skipif(not runs.WINE.exists(), reason="Wine is not installed")


def copy_standin(folder):
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(STANDIN, folder)
    return folder


@pytest.fixture(scope="session")
def windows(tmp_path_factory):
    if not LAUNCHER.is_file() or not STANDIN.is_dir():
        pytest.fail("build the windows preset with its fixtures first")
    return runs.make_kit("windows", tmp_path_factory.mktemp("windows-kit"), LAUNCHER,
                         copy_standin, runs.UTILS_WINDOWS,
                         runs.BUILD_WINDOWS / "e2e-cache")


@pytest.fixture(scope="session")
def installed(windows, tmp_path_factory):
    setup = windows.wrapper(tmp_path_factory.mktemp("offline") / "DemoSetup.exe")
    appdata = tmp_path_factory.mktemp("installed") / "appdata"
    appdata.mkdir()
    return setup, appdata, run_windows(setup, appdata)


def record(path):
    return path.read_text(errors="replace").splitlines() if path.is_file() else []


def gu_started(run, runtime_folder):
    """The stand-in VM saw the GU's main class with the launch-properties file as argument."""
    lines = record(run.master / runtime_folder / "jvm-record.txt")
    assert "main=demo/gu/Updater" in lines or "find_class=demo/gu/Updater" in lines, lines
    assert any(l.startswith("arg=") and "BVLaunchProperties-" in l for l in lines), lines
    return lines


def test_offline_first_install(installed, windows):
    _, _, run = installed
    assert run.status == 0, run.stdout[-4000:]
    assert {GU_FOLDER, JRE_FOLDER, APP_FOLDER} <= set(run.folders())
    assert run.temp_folders() == []
    runtime = run.master / JRE_FOLDER
    assert (runtime / "lib" / "security" / "cacerts").read_bytes() == windows.cacerts.read_bytes()
    # The class-data dump ran with the runtime's preferred launcher program.
    dump = record(runtime / "bin" / "windowslauncher.record")
    assert "arg=-Xshare:dump" in dump, dump
    log = run.log()
    for line in ("[Extractor] Extracted GU and GU Version", "[Extractor] Extracted JRE rt",
                 "[Extractor] UP200 path is " + win(runtime) + "\\bin\\unpack200.exe",
                 "[Extractor] Offline installer - app to extract."):
        assert line in log, line
    assert "[JNILaunch] Creating VM..." in log
    gu_started(run, JRE_FOLDER)


def test_second_run_without_extraction(installed, tmp_path):
    setup, appdata, first = installed
    data = runs.copy_installation(appdata, tmp_path / "appdata")
    run = run_windows(setup, data)
    assert run.status == 0, run.stdout[-4000:]
    log = run.log()
    assert "[Extractor] Running without extraction now" in log
    assert "[Unarchiver]" not in log


@pytest.mark.parametrize("library", [None, FIXTURES / "unresolved" / "bvutils_win64.dll"],
                         ids=["missing", "unloadable"])
def test_gu_whose_utility_library_does_not_load_is_installed_again(installed, tmp_path, library):
    setup, appdata, _ = installed
    data = runs.copy_installation(appdata, tmp_path / "appdata")
    utils = data / ("Brimvale-" + runs.APP_NAME) / GU_FOLDER / "bvutils_win64.dll"
    if library is None:
        utils.unlink()
    else:
        shutil.copyfile(library, utils)
    run = run_windows(setup, data)
    assert run.status == 0, run.stdout[-4000:]
    log = run.log()
    assert ("[Extractor] [SEVERE] Unable to locate existing BV dll." if library is None else
            "[Extractor] [SEVERE] Unable to load existing BV dll.") in log
    assert "The existing Brimvale install is broken" in log
    assert (run.master / "Damaged" / GU_FOLDER).is_dir()
    assert (run.master / GU_FOLDER / "bvutils_win64.dll").read_bytes() == \
        runs.UTILS_WINDOWS.read_bytes()
    gu_started(run, JRE_FOLDER)


@pytest.mark.parametrize("folder, lost, line", [
    (GU_FOLDER, "BrimvaleLaunch", "The existing GU has no launch file"),
    (JRE_FOLDER, "release", "The existing JRE has no release file"),
    (JRE_FOLDER, "conf/security/java.security", "The existing JRE has no java.security"),
], ids=["gu-launch-file", "jre-release", "jre-java.security"])
def test_installed_folder_missing_a_file_is_moved_to_damaged(installed, tmp_path, folder, lost,
                                                             line):
    setup, appdata, _ = installed
    data = runs.copy_installation(appdata, tmp_path / "appdata")
    (data / ("Brimvale-" + runs.APP_NAME) / folder / lost).unlink()
    run = run_windows(setup, data)
    assert run.status == 0, run.stdout[-4000:]
    assert "[Extractor] [SEVERE] %s." % line in run.log()
    assert (run.master / "Damaged" / folder).is_dir()
    assert (run.master / folder / lost).is_file()
    gu_started(run, JRE_FOLDER)


# Names become folder names: one that cannot name its folders ends the run where the launcher
# reads it, before anything is made (the table is in runs.py).
@pytest.mark.parametrize("case", runs.REFUSED_NAMES)
def test_names_that_cannot_name_their_folders_end_the_run(windows, installed, tmp_path, case):
    setup, line = runs.refused_name_wrapper(windows, installed[0], tmp_path / "Setup.exe", case)
    appdata = tmp_path / "appdata"
    run = run_windows(setup, appdata)
    assert run.status == 1, run.stdout[-4000:]
    assert line + "\n" in run.stdout, run.stdout[-4000:]
    assert "[Extractor] Setting up static properties" not in run.stdout
    assert list(appdata.rglob("Brimvale-*-*")) == []


# The launch file's App Name names the copy of the runtime's launcher that starts the GU as a
# child: a name that leads out of the runtime's bin folder is refused, and the runtime's own
# launcher starts the GU.
def test_launch_file_app_name_that_leaves_the_runtime_is_refused(installed, windows, tmp_path):
    data = runs.copy_installation(installed[1], tmp_path / "appdata")
    master = data / "Brimvale-Demo"
    (data / "outside").mkdir()
    escape = "..\\..\\..\\outside\\pwned"  # from <runtime>\bin up to APPDATA
    (master / GU_FOLDER / "BrimvaleLaunch").write_bytes(
        runs.kit.launch_file(runs.kit.GU_MAIN, escape, ["gu.jar"]))
    bin_before = sorted(p.name for p in (master / JRE_FOLDER / "bin").iterdir())
    setup = windows.wrapper(tmp_path / "Spawn.exe", params=["force_spawn=true"])
    run = run_windows(setup, data)
    assert run.status == 0, run.stdout[-4000:]
    launcher = win(master / JRE_FOLDER) + "\\bin\\windowslauncher.exe"
    log = run.log()
    assert ("[Extractor] Refusing App Name '%s' of the launch file: it cannot name a program in "
            "the JRE's bin folder; starting %s instead\n" % (escape, launcher)) in log
    child = master / JRE_FOLDER / "bin" / "windowslauncher.record"
    for _ in range(250):  # the child writes its record a moment after the launcher's end
        if "env_JAVA_TOOL_OPTIONS=" in "".join(record(child)):
            break
        time.sleep(0.1)
    lines = record(child)
    assert "program=" + launcher.replace("\\", "\\\\") in lines, lines  # escaped by the record
    assert "arg=" + runs.kit.GU_MAIN in lines, lines
    assert list((data / "outside").iterdir()) == []
    assert sorted(p.name for p in (master / JRE_FOLDER / "bin").iterdir()) == bin_before


@pytest.fixture
def server(tmp_path):
    www = tmp_path / "www"
    www.mkdir()
    with UpdateServer(www) as s:
        s.www = www
        yield s


def publish_runtime(windows, server, version_text, version=None):
    (server.www / ("Brimvale-%s-version.txt" % JRE_NAME)).write_bytes(version_text)
    version = version if version is not None else version_text.split()[0].decode()
    shutil.copy(windows.jre_archive,
                server.www / ("Brimvale-%s-%s-archive.p2.l2" % (JRE_NAME, version)))


def test_online_wrapper_downloads_its_runtime(windows, server, tmp_path):
    publish_runtime(windows, server, b"00000000018\r\n")
    setup = windows.wrapper(tmp_path / "Online.exe", offline_jre=False, app=False,
                            update_url=server.url(""), extra=["--skip-system-jre"])
    run = run_windows(setup, tmp_path / "appdata")
    assert run.status == 0, run.stdout[-4000:]
    folder = "Brimvale-%s-00000000018-complete" % JRE_NAME
    assert folder in run.folders()
    log = run.log()
    for line in ("[Extractor] Online installer - no stored JRE. Skipping system JRE.",
                 "[JREDownload] JRE Version is 00000000018",
                 "[JREDownload] Downloaded JRE is now ready.",
                 "[Extractor] Online installer - no app to extract"):
        assert line in log, line
    requested = server.paths_requested()
    assert any(p.startswith("/Brimvale-rt-version.txt?time=") for p in requested), requested
    assert "/Brimvale-rt-00000000018-archive.p2.l2" in requested
    assert "arg=-Xshare:dump" in record(run.master / folder / "bin" / "windowslauncher.record")
    assert (run.master / folder / "lib/security/cacerts").read_bytes() == windows.cacerts.read_bytes()
    # The version file is kept in the GU folder.
    assert (run.master / GU_FOLDER / "Brimvale-rt-version.txt").read_bytes() == b"00000000018\r\n"
    gu_started(run, folder)


@pytest.mark.parametrize("text, status, line", [
    (b"7" * 50, 0, "[JREDownload] JRE Version is " + "7" * 50),
    (b"7" * 51, 1, "[JREDownload] Version invalid (too long)"),
    (b"..\\..\\evil\n", 1, "holds characters that cannot stand in a folder name or URL"),
])
def test_version_file_text(windows, server, tmp_path, text, status, line):
    publish_runtime(windows, server, text, version="7" * 50)
    setup = windows.wrapper(tmp_path / "Online.exe", offline_jre=False, app=False,
                            update_url=server.url(""), extra=["--skip-system-jre"])
    run = run_windows(setup, tmp_path / "appdata")
    assert run.status == status, run.stdout[-4000:]
    assert line in run.log()
    if status:
        assert not [n for n in run.folders() if n.startswith("Brimvale-%s-" % JRE_NAME)]
        assert not any("evil" in p for p in server.paths_requested())


@pytest.fixture
def test_mode_runtime():
    """The stand-in runtime as the system runtime C:\\Program Files\\Java_BVAutoTest\\jre17 of the
    Wine prefix, the folder that a wrapper in test mode (wrapper_autotest) searches (Wine sets
    PROGRAMFILES for every process itself, so it cannot be pointed elsewhere). Its launcher
    programs accept the compatibility check (72). Removed afterwards."""
    base = pathlib.Path(runs.wine_env()["WINEPREFIX"]) / "drive_c" / "Program Files"
    root = base / "Java_BVAutoTest"
    shutil.rmtree(root, ignore_errors=True)
    runtime = root / "jre17"
    shutil.copytree(STANDIN, runtime)
    (runtime / "bin" / "standin-exit-code").write_text("72")
    yield runtime
    shutil.rmtree(root, ignore_errors=True)


def test_system_runtime_adopted(windows, server, tmp_path, test_mode_runtime):
    publish_runtime(windows, server, b"00000000018\n")  # only its version file is fetched
    setup = windows.wrapper(tmp_path / "Online.exe", offline_jre=False, app=False,
                            update_url=server.url(""), params=["wrapper_autotest=1"])
    run = run_windows(setup, tmp_path / "appdata")
    assert run.status == 0, run.stdout[-4000:]
    folder = "Brimvale-%s-00000000000-complete" % JRE_NAME
    assert folder in run.folders(), run.stdout[-6000:]
    assert "[JRESearch] JRE is valid, copying..." in run.stdout
    assert "[Extractor] We are copying the JRE" in run.stdout
    assert not any(p.endswith("archive.p2.l2") for p in server.paths_requested())
    gu_started(run, folder)


def test_skip_system_jre_downloads_although_one_is_installed(windows, server, tmp_path,
                                                            test_mode_runtime):
    publish_runtime(windows, server, b"00000000018\n")
    setup = windows.wrapper(tmp_path / "Online.exe", offline_jre=False, app=False,
                            update_url=server.url(""), params=["wrapper_autotest=1"],
                            extra=["--skip-system-jre"])
    run = run_windows(setup, tmp_path / "appdata")
    assert run.status == 0, run.stdout[-4000:]
    assert "[JRESearch]" not in run.stdout
    assert "Brimvale-%s-00000000018-complete" % JRE_NAME in run.folders()


def test_two_launchers_at_once(windows, installed, tmp_path):
    setup = installed[0]
    appdata = tmp_path / "appdata"
    appdata.mkdir()
    command = "set APPDATA=%s&& %s" % (win(appdata), win(setup))
    procs = [subprocess.Popen([str(runs.WINE), "cmd", "/c", command], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, errors="replace",
                              env=runs.wine_env()) for _ in range(2)]
    outputs = [p.communicate(timeout=300)[0] for p in procs]
    assert [p.returncode for p in procs] == [0, 0], "\n".join(o[-3000:] for o in outputs)
    assert sum("Extracted GU and GU Version" in o for o in outputs) == 1
    master = appdata / "Brimvale-Demo"
    assert not [n for n in os.listdir(master) if n.startswith("BrimvaleTemp-")]


def test_developer_options(tmp_path, server):
    def launcher(*args):
        result = subprocess.run([str(runs.WINE), str(LAUNCHER)] + list(args),
                                capture_output=True, text=True, errors="replace",
                                env=runs.wine_env(), timeout=120, cwd=tmp_path)
        return result.returncode, result.stdout.replace("\r\n", "\n")

    assert launcher("--test-macos-arch") == (0, "INTEL\n")
    status, _ = launcher("--mkdir", win(tmp_path / "made"))
    assert status == 0 and (tmp_path / "made").is_dir()
    # --fennowdale-downloadtest2 extracts into the user's temporary folder.
    tree = tmp_path / "tree"
    tree.mkdir()
    (tree / "downloaded.txt").write_text("from the update server")
    # This option loads no signature key, so it takes an unsigned archive.
    pack = runs.kit.Pack(runs.BUILD_LINUX / "tools" / "pack" / "brimvale-pack",
                         runs.KEYS / "extract_test.key", runs.KEYS / "extract_test.pub.hex")
    pack.archive(tree, server.www / "unsigned.p2.l2", signed=False)
    status, out = launcher("--fennowdale-downloadtest2", server.url("unsigned.p2.l2"))
    assert status == 0, out
    assert "[DEBUG] Downloading %s\n" % server.url("unsigned.p2.l2") in out
    assert "[DEBUG] Download worked!" in out
    temp = subprocess.run([str(runs.WINE), "cmd", "/c", "echo %TEMP%"], capture_output=True,
                          text=True, env=runs.wine_env()).stdout.strip()
    assert "C:\\TEMP" not in out and "fennowdale" not in out
    unix_temp = subprocess.run([str(runs.WINE), "winepath", "-u", temp], capture_output=True,
                               text=True, env=runs.wine_env()).stdout.strip()
    assert (pathlib.Path(unix_temp) / "downloaded.txt").read_text() == "from the update server"


WINE_CRASH_MOMENTS = 20


def terminate_after(setup, appdata, milliseconds, *args):
    """Starts the wrapper through terminate_after.exe, which ends it with TerminateProcess after
    `milliseconds`. Returns (terminated, milliseconds it ran, status when it ended by itself).
    Output goes through a file: a GUI program ended while Wine starts its desktop process for it
    can leave that process alive with the program's output handles for a long while."""
    helper = FIXTURES / "terminate_after.exe"
    run = run_windows(helper, appdata, int(milliseconds), win(setup), *args,
                      output=pathlib.Path(appdata).parent / "terminate_after.out")
    lines = [l.split() for l in run.stdout.splitlines()
             if l.startswith(("terminated ", "finished "))]
    assert run.status == 0 and lines, run.stdout[-3000:]
    if lines[-1][0] == "terminated":
        return True, int(lines[-1][1]), None
    return False, int(lines[-1][2]), int(lines[-1][1])


def next_run(setup, appdata, *args):
    """The normal run after a terminated one, started the way terminate_after.exe starts its
    program: a start that Wine itself fails right after a terminated tree (before any code of
    ours runs) is tried again there instead of passing for a failed run of the launcher."""
    terminated, _, status = terminate_after(setup, appdata, 600000, *args)
    assert not terminated
    output = (pathlib.Path(appdata).parent / "terminate_after.out").read_text(errors="replace")
    return runs.Run(status, output, pathlib.Path(appdata) / "Brimvale-Demo")


def test_terminated_first_install_is_completed_by_the_next_run(installed, windows, tmp_path):
    """TerminateProcess (the launcher and its children) at 20 moments spread over a first
    install: no final folder is ever partial, right after the termination or after the next
    run, which completes the installation."""
    setup = installed[0]
    prepare = "BVPREPARE_FOR_LAUNCH_ONLY"
    terminated, duration, status = terminate_after(setup, tmp_path / "reference", 600000, prepare)
    assert not terminated and status == 0
    master = tmp_path / "reference" / "Brimvale-Demo"
    reference = runs.final_folders(master)
    assert sorted(reference) == sorted([GU_FOLDER, JRE_FOLDER, APP_FOLDER])
    assert runs.source_problems(reference, windows, GU_FOLDER, JRE_FOLDER, APP_FOLDER) == []
    # The first install of a test can take twice as long as the next ones (Wine warming up, a
    # busy machine): time one more and spread the moments over the faster, as the native suite
    # does, so that most of them fall inside an install.
    terminated, again, status = terminate_after(setup, tmp_path / "timing", 600000, prepare)
    assert not terminated and status == 0
    shutil.rmtree(tmp_path / "timing")
    duration = 0.85 * min(duration, again)

    problems, ended = [], []
    for i, moment in enumerate(runs.spread_moments(duration, WINE_CRASH_MOMENTS)):
        appdata = tmp_path / ("crash-%02d" % i)
        label = "%d ms" % moment
        if not terminate_after(setup, appdata, moment, prepare)[0]:
            ended.append(label)
        problems += runs.crash_problems(
            "ended at " + label, appdata / "Brimvale-Demo", reference,
            lambda: next_run(setup, appdata, prepare))
        shutil.rmtree(appdata)
    print("moments spread over %d ms of a first install under Wine; %d of %d runs terminated; "
          "ended before their moment: %s" % (duration, WINE_CRASH_MOMENTS - len(ended),
                                             WINE_CRASH_MOMENTS, ended))
    assert not problems, "\n".join(problems)
    assert len(ended) <= WINE_CRASH_MOMENTS // 2, ended


@pytest.mark.parametrize("silent", [False, True])
def test_a_run_without_java_tells_the_user_once(windows, tmp_path, silent):
    """No runtime in the setup, none taken from the machine, the download failing: a run that is
    not silent shows one message box (under test its text goes to BRIMVALE_TEST_NOTICE) naming
    the Java it needs and the log; a silent one shows none."""
    setup = windows.wrapper(tmp_path / "Online.exe", offline_jre=False, app=False,
                            update_url="http://127.0.0.1:9/",
                            extra=["--skip-system-jre", "--required-java", "17"])
    notice = tmp_path / "notice.txt"
    run = run_windows(setup, tmp_path / "appdata", *(["/S"] if silent else []),
                      variables=[("BRIMVALE_TEST_NOTICE", win(notice))])
    assert run.status == 1, run.stdout[-4000:]
    assert "[JREDownload] Failed to download JRE version file" in run.log()
    if silent:
        assert not notice.exists()
        return
    log_path = win(run.logs()[-1])
    assert notice.read_text() == (
        "Demo\nThis app needs Java 17 or later, and it could not be downloaded.\n\n"
        "The log is:\n%s\n" % log_path)


# Where Java installers register a runtime: (key, values) pairs for `wine reg add`; FOLDER
# stands for the runtime's folder. The family keys are removed again after each case.
REGISTERED = {
    "JavaSoft JDK": [("HKLM\\SOFTWARE\\JavaSoft\\JDK", {"CurrentVersion": "17"}),
                     ("HKLM\\SOFTWARE\\JavaSoft\\JDK\\17", {"JavaHome": "FOLDER"})],
    "JavaSoft JRE of Java 8": [
        ("HKLM\\SOFTWARE\\JavaSoft\\Java Runtime Environment", {"CurrentVersion": "1.8"}),
        ("HKLM\\SOFTWARE\\JavaSoft\\Java Runtime Environment\\1.8", {"JavaHome": "FOLDER\\"})],
    "Eclipse Adoptium": [("HKLM\\SOFTWARE\\Eclipse Adoptium\\JDK\\17.0.9.9\\hotspot\\MSI",
                          {"Path": "FOLDER\\"})],
    "Microsoft": [("HKLM\\SOFTWARE\\Microsoft\\JDK\\17.0.9.8\\hotspot\\MSI", {"Path": "FOLDER"})],
    "Azul Zulu": [("HKLM\\SOFTWARE\\Azul Systems\\Zulu\\zulu-17", {"InstallationPath": "FOLDER"})],
}
FAMILY_KEYS = ["HKLM\\SOFTWARE\\JavaSoft", "HKLM\\SOFTWARE\\Eclipse Adoptium",
               "HKLM\\SOFTWARE\\Microsoft\\JDK", "HKLM\\SOFTWARE\\Azul Systems"]


def wine_reg(*args):
    return subprocess.run([str(runs.WINE), "reg"] + list(args), env=runs.wine_env(),
                          capture_output=True, text=True, timeout=120)


@pytest.fixture
def registry():
    """The prefix's registry without Java keys before and after the case."""
    for key in FAMILY_KEYS:
        wine_reg("delete", key, "/f")
    yield
    for key in FAMILY_KEYS:
        wine_reg("delete", key, "/f")


def registered_runtime(folder, marker, exit_code="72"):
    """A stand-in runtime without unpack200 (no current runtime has it), marked so that its
    copy can be told apart; its launchers accept the compatibility check with `exit_code`."""
    copy_standin(folder)
    (folder / "bin" / "unpack200.exe").unlink()
    (folder / "bin" / "standin-exit-code").write_text(exit_code)
    (folder / "marker.txt").write_text(marker)
    return folder


def adopted_marker(run):
    folder = run.master / ("Brimvale-%s-00000000000-complete" % JRE_NAME)
    assert folder.is_dir(), run.stdout[-6000:]
    return (folder / "marker.txt").read_text()


@pytest.mark.parametrize("family", sorted(REGISTERED))
def test_a_registered_runtime_is_adopted(windows, server, tmp_path, registry, family):
    """A runtime that an installer registered, without unpack200, is adopted after its
    compatibility check; the fixed folders come first and find nothing here."""
    runtime = registered_runtime(tmp_path / "vendor" / "jdk-17", family)
    for key, values in REGISTERED[family]:
        for name, value in values.items():
            result = wine_reg("add", key, "/v", name, "/t", "REG_SZ", "/d",
                              value.replace("FOLDER", win(runtime)), "/f")
            assert result.returncode == 0, result.stderr
    publish_runtime(windows, server, b"00000000018\n")  # only its version file is fetched
    setup = windows.wrapper(tmp_path / "Online.exe", offline_jre=False, app=False,
                            update_url=server.url(""), extra=["--required-java", "11"])
    run = run_windows(setup, tmp_path / "appdata", variables=[("JAVA_HOME", "")])
    assert run.status == 0, run.stdout[-6000:]
    assert adopted_marker(run) == family
    log = run.stdout
    assert "[JRESearch] Candidate %s from " % win(runtime) in log, log[-6000:]
    assert "[JRESearch] Checking for JRE 20" in log  # the fixed folders were looked at first
    assert not any(p.endswith("archive.p2.l2") for p in server.paths_requested())
    gu_started(run, "Brimvale-%s-00000000000-complete" % JRE_NAME)


def test_search_order_fixed_folders_then_java_home_then_registry(windows, server, tmp_path,
                                                                 registry):
    """Each source is tried in turn: a runtime that fails its compatibility check (here the
    one in JAVA_HOME) is skipped for the next; the registry's comes after it."""
    rejected = registered_runtime(tmp_path / "home" / "jdk", "JAVA_HOME", exit_code="0")
    accepted = registered_runtime(tmp_path / "vendor" / "jdk-21", "registry")
    result = wine_reg("add", "HKLM\\SOFTWARE\\Eclipse Adoptium\\JDK\\21.0.1.12\\hotspot\\MSI",
                      "/v", "Path", "/t", "REG_SZ", "/d", win(accepted), "/f")
    assert result.returncode == 0, result.stderr
    publish_runtime(windows, server, b"00000000018\n")
    setup = windows.wrapper(tmp_path / "Online.exe", offline_jre=False, app=False,
                            update_url=server.url(""))
    run = run_windows(setup, tmp_path / "appdata", variables=[("JAVA_HOME", win(rejected))])
    assert run.status == 0, run.stdout[-6000:]
    assert adopted_marker(run) == "registry"
    log = run.stdout
    assert "[JRESearch] Candidate %s from JAVA_HOME" % win(rejected) in log
    assert ("[JRESearch] Candidate %s from HKLM\\SOFTWARE\\Eclipse Adoptium\\JDK" % win(accepted)
            in log)
    # The order the candidates are looked at in.
    first_fixed = log.index("[JRESearch] Checking for JRE 20")
    last_fixed = log.index("[JRESearch] Checking for JRE 5\n")
    home = log.index("[JRESearch] Looking at JRE %s\\bin\\" % win(rejected))
    registered = log.index("[JRESearch] Looking at JRE %s\\bin\\" % win(accepted))
    assert first_fixed < last_fixed < home < registered
    assert log.count("[JRESearch] JRE failed compatibility test") == 1


def test_test_mode_never_looks_at_the_registry(windows, server, tmp_path, registry):
    runtime = registered_runtime(tmp_path / "vendor" / "jdk-17", "registry")
    wine_reg("add", "HKLM\\SOFTWARE\\Microsoft\\JDK\\17.0.9.8\\hotspot\\MSI", "/v", "Path", "/t",
             "REG_SZ", "/d", win(runtime), "/f")
    setup = windows.wrapper(tmp_path / "Online.exe", offline_jre=False, app=False,
                            update_url="http://127.0.0.1:9/", params=["wrapper_autotest=1"])
    run = run_windows(setup, tmp_path / "appdata", variables=[("JAVA_HOME", win(runtime))])
    assert run.status == 1, run.stdout[-6000:]
    assert "[JRESearch] Candidate" not in run.stdout
