"""The Java kit in whole runs of a Linux wrapper: the GU is the kit's default GU
(brimvale-kit.jar, brimvale.kit.gu.DefaultGu) and the App a small one of our own
(tests/fixtures/java/kitapp) that reads the launch properties with its own copy of the kit and
records what it saw to <master>/BVApps/kit-app-record.txt. The App's launch files are written by
the kit's writer, whose bytes must equal what kit.launch_file() writes for the same inputs."""

import os
import re
import pathlib
import shutil
import subprocess

import pytest

import kit
import runs
from runs import APP_NAME, GU_VERSION, JRE_NAME

LAUNCHER = runs.BUILD_LINUX / "src" / "launcher" / "entry" / "brimvale-launcher"
KIT_JAR = runs.BUILD_LINUX / "java" / "brimvale-kit.jar"
UTILS = runs.UTILS_LINUX
DEFAULT_GU = "brimvale.kit.gu.DefaultGu"
APP_MAIN = "kitapp.RecordingApp"
GU_FOLDER = "Brimvale-Brimvale-%s-complete" % GU_VERSION
APP_FOLDER = "Brimvale-%s-%s-complete" % (APP_NAME, runs.APP_VERSION)


@pytest.fixture(scope="session")
def java(tmp_path_factory):
    """The App's classes, compiled against the kit, and app.jar: the App with its own copy of
    the kit."""
    for needed in (LAUNCHER, KIT_JAR, UTILS):
        if not needed.is_file():
            pytest.fail("build the linux preset first (%s)" % needed)
    return kit.build_recording_app(tmp_path_factory.mktemp("kit-java"), KIT_JAR)


def kit_launch_file(java, out, **fields):
    """Writes a launch file with the kit's writer (kitapp.WriteLaunchFile) and returns its
    bytes. Fields: version, main, name, mem, stack, compat (texts) and cp, arg, opt (lists)."""
    args = []
    for key, value in fields.items():
        for v in (value if isinstance(value, (list, tuple)) else [value]):
            args.append("%s=%s" % (key, v))
    subprocess.run([str(kit.system_jdk() / "bin" / "java"), "-cp",
                    "%s:%s" % (java["classes"], KIT_JAR), "kitapp.WriteLaunchFile", str(out)]
                   + args, check=True, env=dict(os.environ, LC_ALL="C.UTF-8"))  # UTF-8 arguments
    return pathlib.Path(out).read_bytes()


def tool_launch_file(out, version=6, main="", name="", cp=(), mem=0, stack=0, compat="",
                     arg=(), opt=()):
    """Writes the same launch file with brimvale-pack launch-file and returns its bytes."""
    options = ["--format-version", str(version), "--main-class", main, "--app-name", name,
               "--max-heap", str(mem), "--initial-heap", str(stack)]
    if compat:
        options += ["--compatibility-class=" + compat]
    for entry in cp:
        options += ["--class-path=" + entry]
    for value in arg:
        options += ["--arg=" + value]
    for value in opt:
        options += ["--jvm-option=" + value]
    subprocess.run([str(runs.BUILD_LINUX / "tools" / "pack" / "brimvale-pack"), "launch-file"]
                   + options + [str(out)], check=True, capture_output=True)
    return pathlib.Path(out).read_bytes()


@pytest.mark.parametrize("inputs", [
    dict(main=DEFAULT_GU, name=APP_NAME, cp=["brimvale-kit.jar"], mem=64,
         compat="brimvale.kit.CompatibilityCheck", arg=["11"]),
    dict(main="a.B", name="Some App", cp=["lib/a.jar", "lib\\b.jar", "c"], mem=0,
         compat="", arg=["--x", "two words", ""], opt=["-Dp=1", "-Xss2m"]),
    dict(main="m.C", name="", cp=[], mem=2048, compat="c.D", arg=[], opt=["-ea"]),
    dict(version=2, main="old.Main", name="Old", cp=["old.jar"], mem=32, stack=16),
    dict(version=4, main="m.Main", name="Caf\u00e9 \u65e5\u672c", cp=["lib/\u00e4.jar"],
         compat="m.Compat", arg=["--name=J\u00fcrgen"]),
])
def test_kit_and_tool_write_the_same_launch_file(java, tmp_path, inputs):
    """The kit's writer and brimvale-pack launch-file give byte-identical files for the same
    options (both write texts as UTF-8); for ASCII texts of version 6 they are also the bytes
    that the e2e kit writes."""
    inputs = dict(dict(version=6, stack=0), **inputs)
    written = kit_launch_file(java, tmp_path / "kit-BrimvaleLaunch", **inputs)
    assert written == tool_launch_file(tmp_path / "tool-BrimvaleLaunch", **inputs)
    texts = [inputs["main"], inputs["name"], inputs.get("compat", "")] + list(inputs["cp"]) \
        + list(inputs.get("arg", ())) + list(inputs.get("opt", ()))
    if inputs["version"] == 6 and inputs["stack"] == 0 and all(t.isascii() for t in texts):
        assert written == kit.launch_file(
            inputs["main"], inputs["name"], inputs["cp"], compat_class=inputs["compat"],
            jvm_mem=inputs["mem"], extra_args=inputs["arg"], app_jvm_options=inputs.get("opt", ()))


@pytest.fixture(scope="session")
def kit_wrapper(java, tmp_path_factory):
    """An offline wrapper around the default GU (whose launch file gives the compatibility
    class its minimum, 11, as an extra argument) and the recording App, started in process."""
    return make_kit_wrapper(java, tmp_path_factory.mktemp("kit-wrapper"), kit.make_jlink_runtime,
                            "linux-runtime")


def make_kit_wrapper(java, work, runtime_maker, runtime_label):
    pack = kit.Pack(runs.BUILD_LINUX / "tools" / "pack" / "brimvale-pack",
                    runs.KEYS / "extract_test.key", runs.KEYS / "extract_test.pub.hex")
    gu = work / "gu"
    gu.mkdir()
    (gu / "BrimvaleLaunch").write_bytes(kit.launch_file(
        DEFAULT_GU, APP_NAME, ["brimvale-kit.jar"], compat_class="brimvale.kit.CompatibilityCheck",
        extra_args=["11"]))
    shutil.copy(KIT_JAR, gu / "brimvale-kit.jar")
    shutil.copy(UTILS, gu / UTILS.name)
    app = work / "app"
    app.mkdir()
    shutil.copy(java["app_jar"], app / "app.jar")
    kit_launch_file(java, app / "BrimvaleLaunch", main=APP_MAIN, name=APP_NAME, cp=["app.jar"],
                    arg=["--from-launch-file"])
    jre_archive, _ = runs.cached_runtime_archive(pack, runtime_maker,
                                                 runs.BUILD_LINUX / "e2e-cache", runtime_label)
    cacerts = work / "cacerts"
    cacerts.write_bytes(b"kit test certificate store\n")
    linux = runs.Kit("linux", LAUNCHER, pack, work, pack.archive(gu, work / "gu.p2.l2"),
                     jre_archive, [app / "app.jar", app / "BrimvaleLaunch"], cacerts,
                     kit.make_splash_png(work / "splash.png"))
    return linux, linux.wrapper(work / "KitSetup")


def start(setup, data, *args):
    """Runs a wrapper (XDG_DATA_HOME=data, no display, no proxy); returns the run and the
    launcher's process id."""
    env = dict(os.environ, XDG_DATA_HOME=str(data))
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "http_proxy", "https_proxy", "HTTP_PROXY",
                 "HTTPS_PROXY"):
        env.pop(name, None)
    proc = subprocess.Popen([str(setup)] + [str(a) for a in args], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, errors="replace", env=env)
    output = proc.communicate(timeout=300)[0]
    return runs.Run(proc.returncode, output, pathlib.Path(data) / ("Brimvale-" + APP_NAME)), proc.pid


def record(run):
    """The App's record: key -> list of values."""
    path = run.master / "BVApps" / "kit-app-record.txt"
    assert path.is_file(), run.stdout[-4000:]
    values = {}
    for line in path.read_text(encoding="utf-8").splitlines():
        key, _, value = line.partition("=")
        values.setdefault(key, []).append(value)
    return values


def gu_log(run):
    return (run.master / "BVApps" / "DefaultGu.log").read_text(encoding="utf-8")


@pytest.fixture(scope="session")
def installed(kit_wrapper, tmp_path_factory):
    data = tmp_path_factory.mktemp("kit-installed") / "data"
    data.mkdir()
    run, pid = start(kit_wrapper[1], data, "user-arg")
    return data, run, pid


def test_default_gu_starts_the_app_in_a_class_loader_of_its_own(installed, kit_wrapper):
    data, run, pid = installed
    assert run.status == 0, run.stdout[-4000:]
    got = record(run)
    master = run.master
    properties = pathlib.Path(got["properties_file"][0])
    assert properties.parent == master / GU_FOLDER / "unrestricted"
    assert properties.name.startswith("BVLaunchProperties-")
    assert got["launched"] == ["true"]
    assert got["app_dir"] == [str(master / GU_FOLDER)]
    assert got["master"] == [str(master)]
    assert got["app_name"] == [APP_NAME]
    assert got["jre_name"] == [JRE_NAME]
    assert got["wrapper"] == [str(kit_wrapper[1])]
    # The App's own extra argument, then the user's; the GU's own ("11") is not passed on, nor
    # is the launch-properties path: that is in a system property.
    assert got["arg"] == ["--from-launch-file", "user-arg"]
    assert got["raw_arg"] == ["--from-launch-file", "user-arg"]
    assert got["property"] == [str(properties)]
    # In the launcher's own process (the GU runs in process), in a loader of its own whose
    # parent does not see the GU's copy of the kit.
    assert got["pid"] == [str(pid)]
    assert got["loader_is_system"] == ["false"]
    assert got["kit_from_app_loader"] == ["true"]
    assert got["context_loader_is_app"] == ["true"]
    assert got["marker"] == ["null"]
    log = gu_log(run)
    # The GU folder carries the shipped utility library, whose version is the project's.
    version = re.search(r"project\(brimvale-launcher VERSION ([0-9.]+)",
                        (runs.ROOT / "CMakeLists.txt").read_text()).group(1)
    assert "starting %s from %s in this JVM; utility library version %s" % (
        APP_MAIN, master / APP_FOLDER, version) in log
    assert "ERROR" not in log


@pytest.mark.parametrize("user, expected", [
    (["a", "/s", "b"], ["--from-launch-file", "a", "b"]),
    (["/REPAIR", "a b", "/Reinstall"], ["--from-launch-file", "a b"]),
])
def test_the_app_gets_the_users_arguments_less_the_wrappers_switches(installed, kit_wrapper,
                                                                     tmp_path, user, expected):
    data = runs.copy_installation(installed[0], tmp_path / "data")
    run, _ = start(kit_wrapper[1], data, *user)
    assert run.status == 0, run.stdout[-4000:]
    got = record(run)
    assert got["raw_arg"] == expected
    assert got["launched"] == ["true"]  # LaunchProperties.fromArguments reads the property


@pytest.mark.parametrize("new_jvm", [False, True])
def test_an_app_that_asks_for_the_old_form_gets_the_path_first(installed, kit_wrapper, java,
                                                               tmp_path, new_jvm):
    data = runs.copy_installation(installed[0], tmp_path / "data")
    app = data / ("Brimvale-" + APP_NAME) / APP_FOLDER
    kit_launch_file(java, app / "BrimvaleLaunch", main=APP_MAIN, name=APP_NAME, cp=["app.jar"],
                    arg=["@launch-properties", "--from-launch-file"],
                    opt=["-Dkitapp.marker=new jvm"] if new_jvm else [])
    run, _ = start(kit_wrapper[1], data, "user-arg", "/S")
    assert run.status == 0, run.stdout[-4000:]
    got = record(run)
    path = got["properties_file"][0]
    assert pathlib.Path(path).name.startswith("BVLaunchProperties-")
    assert got["raw_arg"] == [path, "--from-launch-file", "user-arg"]
    assert got["arg"] == ["--from-launch-file", "user-arg"]
    assert got["property"] == [path]


def test_app_jvm_options_start_the_app_in_a_new_jvm(installed, kit_wrapper, java, tmp_path):
    data = runs.copy_installation(installed[0], tmp_path / "data")
    app = data / ("Brimvale-" + APP_NAME) / APP_FOLDER
    kit_launch_file(java, app / "BrimvaleLaunch", main=APP_MAIN, name=APP_NAME, cp=["app.jar"],
                    mem=100, arg=["--from-launch-file"],
                    opt=["-Dkitapp.marker=new jvm", "-Dkitapp.exit=3"])
    run, pid = start(kit_wrapper[1], data)
    # The App's status is the GU's, and so the launcher's.
    assert run.status == 3, run.stdout[-4000:]
    got = record(run)
    assert got["marker"] == ["new jvm"]
    assert got["pid"] != [str(pid)] and got["parent_pid"] == [str(pid)]
    assert 50 < int(got["max_heap_mb"][0]) <= 100
    assert got["arg"] == ["--from-launch-file"]
    assert got["app_dir"] == [str(data / ("Brimvale-" + APP_NAME) / GU_FOLDER)]
    log = gu_log(run)
    assert "in a new JVM" in log and "the App's JVM ended with status 3" in log


@pytest.mark.parametrize("damage, message", [
    ("no App folder", "No installed version of %s was found: " % APP_NAME),
    ("main class absent", "The App's main class kitapp.Missing was not found in its class path"),
    ("no launch file", "The launch file of %s cannot be read: there is no file " % APP_NAME),
])
def test_default_gu_reports_what_keeps_the_app_from_starting(installed, kit_wrapper, java,
                                                             tmp_path, damage, message):
    data = runs.copy_installation(installed[0], tmp_path / "data")
    master = data / ("Brimvale-" + APP_NAME)
    (master / "BVApps" / "kit-app-record.txt").unlink()
    if damage == "no App folder":
        shutil.rmtree(master / APP_FOLDER)
        # A launcher without a payload starts what is installed and puts no App back.
        setup = kit_wrapper[0].wrapper(tmp_path / "Bare", bare=True)
    elif damage == "no launch file":
        (master / APP_FOLDER / "BrimvaleLaunch").unlink()
        setup = kit_wrapper[1]
    else:
        kit_launch_file(java, master / APP_FOLDER / "BrimvaleLaunch", main="kitapp.Missing",
                        name=APP_NAME, cp=["app.jar"])
        setup = kit_wrapper[1]
    run, _ = start(setup, data)
    assert run.status == 1, run.stdout[-4000:]
    assert "[DefaultGu] " + message in run.stdout
    assert "ERROR: " + message in gu_log(run)
    assert not (master / "BVApps" / "kit-app-record.txt").exists()
    if damage == "main class absent":
        # The exception behind the message is in the log, and standard error says where.
        assert "java.lang.ClassNotFoundException: kitapp.Missing" in gu_log(run)
        assert ("[DefaultGu] The exception behind it is logged with its causes in %s"
                % (master / "BVApps" / "DefaultGu.log")) in run.stdout


def test_default_gu_logs_the_exception_that_ends_the_apps_main(installed, kit_wrapper, java,
                                                               tmp_path):
    """An exception out of the App's main: DefaultGu.log has it with its cause chain and stack,
    standard error says so, and the run ends with the uncaught exception's status."""
    data = runs.copy_installation(installed[0], tmp_path / "data")
    master = data / ("Brimvale-" + APP_NAME)
    kit_launch_file(java, master / APP_FOLDER / "BrimvaleLaunch", main="kitapp.FailingApp",
                    name=APP_NAME, cp=["app.jar"])
    run, _ = start(kit_wrapper[1], data)
    assert run.status == 1, run.stdout[-4000:]
    log = gu_log(run)
    for line in ("the App's main ended with java.lang.IllegalStateException: the App could not "
                 "open its data",
                 "\tat kitapp.FailingApp.main(FailingApp.java:",
                 "Caused by: java.io.IOException: no such data file: kitapp.dat"):
        assert line in log, log[-3000:]
    assert ("[DefaultGu] The App's main ended with java.lang.IllegalStateException: the App "
            "could not open its data; it is logged with its causes in %s"
            % (master / "BVApps" / "DefaultGu.log")) in run.stdout


@pytest.mark.parametrize("minimum, adopted", [("11", True), ("99", False)])
def test_compatibility_class_decides_on_a_system_runtime(java, kit_wrapper, update_server,
                                                         tmp_path, minimum, adopted):
    """A wrapper without a runtime looks at the system's JDKs and runs the GU's compatibility
    class, brimvale.kit.CompatibilityCheck, on each: the launcher passes the launch-properties
    path first and the GU launch file's extra argument (the minimum) after it."""
    linux = kit_wrapper[0]
    gu = tmp_path / "gu"
    gu.mkdir()
    (gu / "BrimvaleLaunch").write_bytes(kit.launch_file(
        DEFAULT_GU, APP_NAME, ["brimvale-kit.jar"], compat_class="brimvale.kit.CompatibilityCheck",
        extra_args=[minimum]))
    shutil.copy(KIT_JAR, gu / "brimvale-kit.jar")
    shutil.copy(UTILS, gu / UTILS.name)
    archive = linux.pack.archive(gu, tmp_path / "gu.p2.l2")
    setup = linux.wrapper(tmp_path / "Online", offline_jre=False, gu_archive=archive,
                          update_url=update_server.url(""))
    run, _ = start(setup, tmp_path / "data")
    log = run.log()
    adopted_folder = "Brimvale-%s-00000000000-complete" % JRE_NAME
    if adopted:
        assert run.status == 0, run.stdout[-4000:]
        assert "[JRESearch] JRE is valid, copying..." in log
        assert "JRE failed compatibility test" not in log
        assert adopted_folder in run.folders()
        assert record(run)["arg"] == ["--from-launch-file"]
    else:
        assert "[JRESearch] JRE failed compatibility test" in log
        assert "JRE is valid" not in log
        assert adopted_folder not in run.folders()


def jdk_major(jdk):
    """The major version in a JDK's release file (0 without one)."""
    release = jdk / "release"
    text = release.read_text() if release.is_file() else ""
    match = re.search(r'^JAVA_VERSION="(?:1\.)?(\d+)', text, re.M)
    return int(match.group(1)) if match else 0


def newest_jdk():
    """The newest JDK of /usr/lib/jvm that has jlink, when it is 24 or later (which warn about a
    class-path library's native access); None otherwise."""
    jdks = [p for p in pathlib.Path("/usr/lib/jvm").iterdir()
            if (p / "bin" / "jlink").is_file()] if pathlib.Path("/usr/lib/jvm").is_dir() else []
    best = max(jdks, key=jdk_major, default=None)
    return best if best is not None and jdk_major(best) >= 24 else None


def test_no_warning_on_the_newest_runtime(java, tmp_path_factory):
    """A private runtime of the newest JDK: installing and starting through the default GU prints
    nothing the App did not print (no "restricted method" warning for the utility library)."""
    jdk = newest_jdk()
    if jdk is None:
        pytest.skip("no JDK 24 or later with jlink in /usr/lib/jvm")

    def runtime(out):
        return kit.make_jlink_runtime(out, jdk)

    work = tmp_path_factory.mktemp("kit-newest")
    _, setup = make_kit_wrapper(java, work, runtime, "linux-runtime-%d" % jdk_major(jdk))
    data = work / "data"
    data.mkdir()
    env = dict(os.environ, XDG_DATA_HOME=str(data))
    env.pop("BRIMVALE_LOG", None)
    for run_number in (1, 2):  # the first install, then a start without extraction
        result = subprocess.run([str(setup), "user-arg"], capture_output=True, text=True,
                                env=env, timeout=300)
        assert result.returncode == 0, result.stdout[-3000:] + result.stderr[-3000:]
        assert result.stdout == "" and result.stderr == "", (
            run_number, result.stdout[-3000:], result.stderr[-3000:])
    master = data / ("Brimvale-" + APP_NAME)
    logs = sorted((master / "logs").glob("Wrapper-*.log"))
    log = logs[-1].read_text(errors="replace")
    assert "granting native access to the class path" in log
    got = record(runs.Run(0, "", master))
    assert got["raw_arg"] == ["--from-launch-file", "user-arg"]
    assert "utility library version" in gu_log(runs.Run(0, "", master))
