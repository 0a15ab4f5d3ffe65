"""Whole launcher runs for the end-to-end tests: the artifacts every run needs (demo GU and App,
GU archive, runtime archive, signing key) made once per session, and helpers that build a
wrapper, start it natively or under Wine, and read back its installation and log.
"""

import ctypes
import hashlib
import os
import pathlib
import re
import select
import shutil
import signal
import subprocess
import time
from dataclasses import dataclass, field

import kit

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD_LINUX = pathlib.Path(os.environ.get("BV_BUILD_LINUX", ROOT / "build" / "linux"))
BUILD_WINDOWS = pathlib.Path(os.environ.get("BV_BUILD_WINDOWS", ROOT / "build" / "windows"))
WINE = pathlib.Path("/usr/lib/wine/wine64")
# The shipped utility library that every GU folder carries.
UTILS_LINUX = BUILD_LINUX / "src" / "bvutils" / "bvutils_linux64.so"
UTILS_WINDOWS = BUILD_WINDOWS / "src" / "bvutils" / "bvutils_win64.dll"
KEYS = ROOT / "tests" / "fixtures" / "keys"

GU_VERSION = "00000000042"
APP_VERSION = "00000000003"
JRE_VERSION = "00000000017"
JRE_NAME = "rt"
APP_NAME = "Demo"


def win(path):
    """A Unix path as the Windows side under Wine sees it."""
    return "Z:" + str(path).replace("/", "\\")


@dataclass
class Run:
    status: int
    stdout: str
    master: pathlib.Path

    def logs(self):
        return sorted((self.master / "logs").glob("Wrapper-*.log"))

    def log(self):
        """The newest log file's text (line ends normalised)."""
        logs = self.logs()
        assert logs, "no log file in %s\n%s" % (self.master, self.stdout[-3000:])
        return logs[-1].read_bytes().decode("latin-1").replace("\r\n", "\n")

    def folders(self):
        return sorted(p.name for p in self.master.iterdir()) if self.master.is_dir() else []

    def temp_folders(self):
        return [n for n in self.folders() if n.startswith("BrimvaleTemp-")]


@dataclass
class Kit:
    """Artifacts for one target (linux or windows)."""
    target: str
    launcher: pathlib.Path
    pack: kit.Pack
    work: pathlib.Path
    gu_archive: pathlib.Path
    jre_archive: pathlib.Path
    app_records: list
    cacerts: pathlib.Path
    splash: pathlib.Path
    extras: dict = field(default_factory=dict)

    def wrapper(self, out, gu_version=GU_VERSION, offline_jre=True, app=True, gu_archive=None,
                update_url=None, params=(), extra=(), bare=False):
        out = pathlib.Path(out)
        args = dict(jre_name=JRE_NAME, update_url=update_url, params=params,
                    extra=["--cacerts", self.cacerts, "--splash", self.splash] + list(extra))
        if offline_jre:
            args.update(jre_version=JRE_VERSION, jre_archive=self.jre_archive)
        if app:
            args.update(app_version=APP_VERSION, app_records=self.app_records)
        if bare:
            self.pack.run("wrapper", "--bare", "--launcher", self.launcher, "--out", out,
                          "--app-name", APP_NAME, "--public-key", self.pack.public_hex,
                          "--param", "jre_name=" + JRE_NAME, *[a for p in params
                                                               for a in ("--param", p)])
            return out
        return self.pack.wrapper(self.launcher, out, APP_NAME, gu_version,
                                 gu_archive or self.gu_archive, out.parent / (out.name + ".work"),
                                 **args)


# Names become folder names ("Brimvale-<name>-<version>-complete"): one too long for a folder,
# or one that would take the GU's folders or the other kind's, ends the run where the launcher
# reads it, before anything is made. The tool refuses such names, so they are written as bytes.
GU_CLASH = "it is the GU's folder name Brimvale (in any case), so its folders would be taken for " \
           "the GU's"
REFUSED_NAMES = {
    "jre_name too long": (None, "j" * 240,
                          "[DynProps] JRE name of 240 characters is too long (at most 64)"),
    "jre_name of the GU": (None, "brimVALE", "[DynProps] Refusing JRE name 'brimVALE': " + GU_CLASH),
    "App Name too long": ("D" * 65, None,
                          "[Extractor] Refusing App Name '%s': it is 65 characters long (UTF-16 "
                          "code units), at most 64 fit in a folder name" % ("D" * 65)),
    "App Name of CJK": ("\u738B" * 65, None,
                        "[Extractor] Refusing App Name '%s': it is 65 characters long (UTF-16 "
                        "code units), at most 64 fit in a folder name" % ("\u738B" * 65)),
    "App Name of an emoji": ("Ana \U0001F680", None,
                             "[Extractor] Refusing App Name 'Ana \U0001F680': it cannot be a "
                             "folder name (no \\ / : * ? \" < > |, control characters, device "
                             "names, or leading or trailing spaces or dots) that Java can load "
                             "classes from (no character outside Unicode's basic plane)"),
    "App Name of the GU": ("Brimvale", None, "[Extractor] Refusing App Name 'Brimvale': " + GU_CLASH),
    "App Name is the jre_name": (JRE_NAME.upper(), None,
                                 "[Extractor] Refusing App Name '%s': the App Name and the JRE name "
                                 "are the same (in any case), so their folders would be taken for "
                                 "each other" % JRE_NAME.upper()),
}


def refused_name_wrapper(target_kit, setup, out, case):
    """A copy of `setup` (a wrapper of `target_kit`, a Kit) carrying the names of
    REFUSED_NAMES[case]; returns it with the log line that refuses them."""
    app_name, jre_name, line = REFUSED_NAMES[case]
    params = None if jre_name is None else [("jre_name", jre_name)]
    return kit.rewrite_wrapper(target_kit.pack, setup, out, app_name=app_name, params=params), line


def _digest(*paths):
    h = hashlib.sha256()
    for p in paths:
        h.update(pathlib.Path(p).read_bytes())
    return h.hexdigest()[:16]


def cached_runtime_archive(pack, runtime_maker, cache, label):
    """A signed runtime archive, kept in the build folder between sessions: making one takes most
    of a minute. Keyed by the runtime's files, the pack tool and the key."""
    cache.mkdir(parents=True, exist_ok=True)
    source = runtime_maker(cache / (label + "-tree"))
    files = sorted(p for p in source.rglob("*") if p.is_file())
    h = hashlib.sha256()
    for p in files:
        h.update(str(p.relative_to(source)).encode())
        h.update(p.read_bytes())
    h.update(_digest(pack.pack, pack.key).encode())
    archive = cache / ("%s-%s.p2.l2" % (label, h.hexdigest()[:16]))
    if not archive.is_file():
        for old in cache.glob(label + "-*.p2.l2"):
            old.unlink()
        pack.archive(source, archive.with_suffix(".part"))
        archive.with_suffix(".part").rename(archive)
    return archive, source


def make_kit(target, work, launcher, runtime_maker, utils_library, cache):
    work = pathlib.Path(work)
    pack = kit.Pack(BUILD_LINUX / "tools" / "pack" / "brimvale-pack", KEYS / "extract_test.key",
                    KEYS / "extract_test.pub.hex")
    gu_jar, app_jar = kit.build_java(work / "java")
    gu_tree = kit.make_gu_tree(work / "gu", gu_jar, utils_library, pack=pack)
    gu_archive = pack.archive(gu_tree, work / "gu.p2.l2")
    jre_archive, jre_tree = cached_runtime_archive(pack, runtime_maker, cache, target + "-runtime")
    cacerts = work / "cacerts"
    cacerts.write_bytes(b"demo certificate store\n")
    records = kit.app_records(work / "app", app_jar)
    splash = kit.make_splash_png(work / "splash.png")
    return Kit(target, launcher, pack, work, gu_archive, jre_archive, records, cacerts, splash,
               extras={"gu_tree": gu_tree, "jre_tree": jre_tree, "gu_jar": gu_jar,
                       "app_jar": app_jar})


def run_linux(setup, data, *args, env=None, timeout=180, **options):
    """Starts a Linux wrapper with XDG_DATA_HOME=data; `options` go to subprocess.run. The run's
    output is its standard output and standard error in the order written (the log is on
    standard error, BRIMVALE_LOG=stderr, unless `env` says otherwise)."""
    environment = dict(os.environ, XDG_DATA_HOME=str(data), BRIMVALE_LOG="stderr")
    for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"):
        environment.pop(name, None)
    environment.update(env or {})
    result = subprocess.run([str(setup)] + [str(a) for a in args], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, errors="replace",
                            env=environment, timeout=timeout, **options)
    return Run(result.returncode, result.stdout, pathlib.Path(data) / ("Brimvale-" + APP_NAME))


def wine_env():
    env = dict(os.environ, WINEDEBUG="-all")
    env.setdefault("WINEPREFIX", str(BUILD_WINDOWS / "wineprefix"))
    for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "no_proxy"):
        env.pop(name, None)
    return env


# What `cmd /c` gives when it could not start the program at all (its status 9009, of which the
# exit status keeps the low byte), with its message. Wine's process start fails this way now and
# then on a busy machine before any of our code runs; such a start is tried again, a few times.
CMD_CANNOT_START = 9009 & 0xFF
CMD_CANNOT_START_TEXT = "Can't recognize"


# Where a Wine run that outlives its limit leaves every thread's stack.
HANG_DUMPS = BUILD_WINDOWS / "e2e-hangs"
# Wine's own programs, which a hang dump leaves out.
WINE_SYSTEM = ("services.exe", "rpcss.exe", "svchost.exe", "plugplay.exe", "winedevice.exe",
               "explorer.exe", "start.exe", "conhost.exe", "winedbg.exe", "cmd.exe", "tabtip.exe")


def dump_wine_threads(env, label):
    """Every thread's stack of the test's own processes under Wine (winedbg's "bt all" for each
    one that is not Wine's), written to a file of HANG_DUMPS, and then those processes ended;
    gives the file's path."""
    HANG_DUMPS.mkdir(parents=True, exist_ok=True)
    dump = HANG_DUMPS / ("%s-%d.txt" % (re.sub(r"[^\w.-]+", "_", label)[:80], time.time_ns()))
    listing = subprocess.run([str(WINE), "winedbg", "--command", "info process"],
                             capture_output=True, text=True, errors="replace", env=env,
                             timeout=60).stdout
    parts = ["info process:\n" + listing]
    for line in listing.splitlines():
        found = re.match(r"\s*=?\s*([0-9a-f]{8})\s+\d+\s+[\\_ ]*'([^']+)'", line)
        if not found or found.group(2).lower() in WINE_SYSTEM:
            continue
        try:
            stacks = subprocess.run([str(WINE), "winedbg", str(int(found.group(1), 16))],
                                    input="bt all\ndetach\nquit\n", capture_output=True,
                                    text=True, errors="replace", env=env, timeout=60).stdout
        except subprocess.TimeoutExpired:
            # The debugger attaches through a thread of its own in the process, which waits for
            # the loader lock: a process that holds it (one stuck ending) cannot be attached.
            stacks = "winedbg could not attach within 60 s: the process holds its loader lock"
        parts.append("==== %s (%s)\n%s" % (found.group(2), found.group(1), stacks))
        # Then it goes: a hung program would hold its installation's lock for the next case.
        subprocess.run([str(WINE), "taskkill", "/f", "/pid", str(int(found.group(1), 16))],
                       capture_output=True, env=env, timeout=60)
    dump.write_text("\n".join(parts))
    return dump


def wine_cmd(command, env=None, timeout=300, cwd=None, attempts=3, output=None):
    """Runs one `cmd /c` command line under Wine; a start that cmd itself could not make (not a
    status of the program) is tried again. With `output` (a file path) the output goes through
    that file instead of a pipe: a program ended from outside may leave a Wine helper process
    (the desktop's explorer.exe) holding the pipe open for good. `command` is one text, or a
    list of words that Wine hands cmd as they are (it quotes a word that holds a space)."""
    words = list(command) if isinstance(command, (list, tuple)) else [command]
    env = env or wine_env()
    for attempt in range(attempts):
        try:
            if output is None:
                result = subprocess.run([str(WINE), "cmd", "/c"] + words, capture_output=True,
                                        text=True, errors="replace", env=env, timeout=timeout,
                                        cwd=cwd)
            else:
                with open(output, "wb") as sink:
                    result = subprocess.run([str(WINE), "cmd", "/c"] + words, stdout=sink,
                                            stderr=subprocess.STDOUT, env=env,
                                            timeout=timeout, cwd=cwd)
                result.stdout = pathlib.Path(output).read_bytes().decode("utf-8", "replace")
                result.stderr = ""
        except subprocess.TimeoutExpired as expired:
            # subprocess.run has killed the wine process by now, but the Windows program goes on
            # in the Wine server's care: its threads can still be read.
            dump = dump_wine_threads(env, " ".join(words))
            raise AssertionError("%s ran past its %s s limit; every thread's stack is in %s"
                                 % (" ".join(words)[:300], timeout, dump)) from expired
        failed_start = (result.returncode == CMD_CANNOT_START
                        and CMD_CANNOT_START_TEXT in result.stdout + result.stderr)
        if not failed_start:
            break
    return result


def run_windows(setup, appdata, *args, variables=(), timeout=120, cwd=None, output=None):
    """Starts a Windows wrapper under Wine with APPDATA (and more variables) set inside Windows."""
    pathlib.Path(appdata).mkdir(parents=True, exist_ok=True)
    sets = [("APPDATA", win(appdata))] + list(variables)
    command = "".join("set %s=%s&& " % (k, v) for k, v in sets)
    command += " ".join([win(setup)] + [str(a) for a in args])
    master = pathlib.Path(appdata) / ("Brimvale-" + APP_NAME)
    try:
        result = wine_cmd(command, timeout=timeout, cwd=cwd, output=output)
    except AssertionError as hung:
        # The launcher's log says how far the run came: it is kept where the test left it.
        logs = sorted((master / "logs").glob("*.log")) if (master / "logs").is_dir() else []
        raise AssertionError("%s; the run's log: %s" % (hung, logs[-1] if logs else
                                                         "none was written")) from hung
    return Run(result.returncode, result.stdout.replace("\r\n", "\n") + result.stderr,
               pathlib.Path(appdata) / ("Brimvale-" + APP_NAME))


def copy_installation(source, data):
    """A copy of an installed data folder, so a test starts from an installation without
    installing it again."""
    shutil.copytree(source, data, symlinks=True)
    return data


# ------------------------------------------------------------------ crash consistency

# Files a run makes itself rather than copies, whose bytes differ from run to run: compared by
# presence only (the class-data archive, and the stand-in runtime's record of that dump).
GENERATED_FILES = ("lib/server/classes.jsa", "bin/server/classes.jsa",
                   "bin/windowslauncher.record")


def final_folders(master):
    """Every version folder ("Brimvale-...-complete") of a master folder: name -> {relative
    path: bytes, "<dir>" or "<generated>"}."""
    master = pathlib.Path(master)
    if not master.is_dir():
        return {}
    folders = {}
    for folder in sorted(master.glob("Brimvale-*-complete")):
        tree = {}
        for p in sorted(folder.rglob("*")):
            rel = p.relative_to(folder).as_posix()
            if p.is_dir():
                tree[rel] = "<dir>"
            else:
                tree[rel] = "<generated>" if rel in GENERATED_FILES else p.read_bytes()
        folders[folder.name] = tree
    return folders


def source_problems(folders, kit, gu, jre, app):
    """How the installed folders differ from what the wrapper carries: every file of the GU and
    runtime trees and every App record, byte for byte (the runtime's certificate store replaced
    by the GU's)."""
    problems = []

    def compare(folder, source, rel, expected):
        got = folders.get(folder, {}).get(rel)
        if got != expected:
            problems.append("%s/%s differs from %s" % (folder, rel, source))

    for label, folder, tree in (("GU", gu, kit.extras["gu_tree"]),
                                ("runtime", jre, kit.extras["jre_tree"])):
        for p in sorted(pathlib.Path(tree).rglob("*")):
            rel = p.relative_to(tree).as_posix()
            if p.is_dir():
                compare(folder, label, rel, "<dir>")
            elif rel == "lib/security/cacerts" and label == "runtime":
                compare(folder, "the GU's cacerts", rel, kit.cacerts.read_bytes())
            else:
                compare(folder, label, rel, p.read_bytes())
    for record in kit.app_records:
        compare(app, "App record", pathlib.Path(record).name, pathlib.Path(record).read_bytes())
    return problems


def partial_folders(master, reference):
    """The final folders of `master` that are not exactly their reference (a half-finished
    folder under its final name)."""
    problems = []
    for name, tree in final_folders(master).items():
        expected = reference.get(name)
        if expected is None:
            problems.append("%s: a folder the installation does not make" % name)
        elif tree != expected:
            differing = sorted(k for k in set(tree) | set(expected)
                               if tree.get(k) != expected.get(k))
            problems.append("%s: %d entries differ, e.g. %s" % (name, len(differing),
                                                                differing[:5]))
    return problems


def crash_problems(label, master, reference, rerun):
    """What is wrong after a run was ended at `label`: a half-finished final folder, then after
    `rerun()` (the next normal run) a failed status, a folder that differs from `reference` or
    is missing, or a temporary folder left behind."""
    problems = ["%s: %s" % (label, p) for p in partial_folders(master, reference)]
    run = rerun()
    again = label + ", then run again"
    if run.status != 0:
        # The end of its log tells why, when the failure cannot be made again at will.
        logs = run.logs()
        tail = logs[-1].read_bytes().decode("latin-1").splitlines()[-25:] if logs else []
        problems.append("%s: the next run ended with %d; its output ends:\n%s\nits log ends:\n%s"
                        % (label, run.status, run.stdout[-1500:], "\n".join(tail)))
    problems += ["%s: %s" % (again, p) for p in partial_folders(master, reference)]
    if sorted(final_folders(master)) != sorted(reference):
        problems.append("%s: folders %s" % (again, sorted(final_folders(master))))
    if run.temp_folders():
        problems.append("%s: left %s" % (again, run.temp_folders()))
    return problems


def crash_linux(setup, data, *args, after=None, when=None):
    """Starts a Linux wrapper (XDG_DATA_HOME=data) and kills it with SIGKILL, together with
    every process it started, `after` seconds from its start or as soon as `when(names, temps)`
    holds for the entries of its master folder (`temps`: every temporary folder seen so far).
    Returns True when it was killed, False when it had ended by itself first."""
    environment = dict(os.environ, XDG_DATA_HOME=str(data))
    for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"):
        environment.pop(name, None)
    master = pathlib.Path(data) / ("Brimvale-" + APP_NAME)
    pathlib.Path(data).mkdir(parents=True, exist_ok=True)
    # A session of its own, so that its children (the class-data dump) die with it.
    proc = subprocess.Popen([str(setup)] + [str(a) for a in args], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=environment, start_new_session=True)
    killed = False
    if when is None:
        try:
            proc.wait(timeout=after)
        except subprocess.TimeoutExpired:
            killed = True
    else:
        # Woken by the kernel at each change of the folders (inotify), not by polling: a change
        # such as a rename into a final name may be followed by the run's end within a
        # millisecond.
        libc = ctypes.CDLL(None, use_errno=True)
        watcher = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        assert watcher >= 0, os.strerror(ctypes.get_errno())
        changes = 0x100 | 0x200 | 0x40 | 0x80  # created, deleted, moved from, moved to
        libc.inotify_add_watch(watcher, str(data).encode(), changes)
        watching_master, temps = False, set()
        try:
            while proc.poll() is None:
                if not watching_master and master.is_dir():
                    libc.inotify_add_watch(watcher, str(master).encode(), changes)
                    watching_master = True
                try:
                    names = set(os.listdir(master))
                except OSError:
                    names = set()
                temps |= {n for n in names if n.startswith("BrimvaleTemp-")}
                if when(names, temps):
                    killed = True
                    break
                if select.select([watcher], [], [], 0.02)[0]:
                    os.read(watcher, 65536)
        finally:
            os.close(watcher)
    if killed:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            killed = False
    proc.wait()
    return killed and proc.returncode == -signal.SIGKILL


def spread_moments(duration, count):
    """`count` moments spread evenly over (0, duration)."""
    return [duration * (i + 0.5) / count for i in range(count)]
