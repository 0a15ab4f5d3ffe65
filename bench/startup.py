#!/usr/bin/python3
"""Start-up of an installed app through the default GU, against starting the App by hand.

  bench/startup.py [BUILD_DIR]

A project of one small App (its main's first line prints System.nanoTime()) with a Linux
runtime made by jlink (java.base) and published to the update folder is built with
brimvale-pack build. Its online setup installs once from a local server; then, alternating:

- the setup started again (nothing to extract), from the process start to the first line of the
  App's main, through the launcher, the in-process JVM and the default GU (its classes mapped
  from the GU's class-data archive, which the install run made);
- the baseline: `<the installed runtime>/bin/java -cp app.jar Main`, to the same line;
- the floor: the same setup over a copy of the installation whose GU folder starts
  bench/FloorGu.java instead of the default GU, a one-class GU that does only what no GU can skip
  (read the two files, list the master folder, load the App's main class in a loader of its own
  and call it). It shows what the launcher's prescribed flow and the least GU cost together.
  Its GU folder keeps the kit's class list, so it gets an archive too (of the runtime's classes:
  none of the list is in its jar).

Both clocks are CLOCK_MONOTONIC (Python's monotonic_ns, Java's nanoTime on Linux). The parts of a
setup run come from its log (the launcher's time to the health-check load of the VM library and
to the JVM's creation, the creation itself, the GU's start up to the App's class) and from the
default GU's log. Medians of BV_BENCH_RUNS runs (default 15). Target: <= 1.15 for the default GU.
Exits 1 when it is missed.
"""

import os
import pathlib
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import kit  # noqa: E402
from update_server import UpdateServer  # noqa: E402

TARGET = 1.15
MAIN = """\
public final class Main {
    public static void main(String[] args) {
        System.out.println("first-line " + System.nanoTime());
    }
}
"""
PROJECT = """\
[app]
name = "Bench"
version = 1
required_java = 11
update_url = "{url}"
jars = ["app.jar"]
main_class = "Main"

[runtime.linux]
name = "BenchJRE"
version = 17
jlink = {{ jdk = "{jdk}", modules = ["java.base"] }}
ship = "update"

[signing]
archive_key = "{key}"
"""


def first_line(output, started_ns):
    m = re.search(r"first-line (\d+)", output)
    if not m:
        raise SystemExit("no first line from the App:\n" + output[-3000:])
    return (int(m.group(1)) - started_ns) / 1e6


def run(command, env, data=None):
    if data is not None:
        env = dict(env, XDG_DATA_HOME=str(data))
    start = time.monotonic_ns()
    result = subprocess.run(command, env=env, capture_output=True, text=True, errors="replace")
    if result.returncode != 0:
        raise SystemExit("%s failed (%d):\n%s" % (command[0], result.returncode,
                                                  (result.stdout + result.stderr)[-3000:]))
    return first_line(result.stdout, start)


def log_parts(log_text):
    """Milliseconds from the log's first line to the health-check load of the VM library, to
    'Creating VM', to 'Created VM' and to the call of the GU's main."""
    elapsed, marks = 0, {}
    for line in log_text.splitlines():
        m = re.match(r"\+(\d+)\s+(.*)", line)
        if not m:
            continue
        elapsed += int(m.group(1))
        text = m.group(2)
        for key, needle in (("health check", "JVM looks good"),
                            ("creating", "[JNILaunch] Creating VM..."),
                            ("created", "[JNILaunch] Created VM."),
                            ("main called", "About to execute static void method")):
            if needle in text and key not in marks:
                marks[key] = elapsed
    return marks


def make_floor_installation(work, jdk, pack):
    """A copy of the installation whose GU folder starts FloorGu; returns its data folder."""
    floor_data = work / "floor-data"
    shutil.copytree(work / "data", floor_data, symlinks=True)
    gu = floor_data / "Brimvale-Bench" / "Brimvale-Brimvale-00000000001-complete"
    classes = work / "floor-classes"
    subprocess.run([str(jdk / "bin" / "javac"), "--release", "8", "-nowarn", "-d", str(classes),
                    str(ROOT / "bench" / "FloorGu.java")], check=True)
    subprocess.run([str(jdk / "bin" / "jar"), "--create", "--file", str(gu / "floor.jar"),
                    "-C", str(classes), "."], check=True)
    launch = subprocess.run([str(pack), "inspect", str(gu / "BrimvaleLaunch")], check=True,
                            capture_output=True, text=True).stdout
    heap = re.search(r"maximum heap: (\d+) MB", launch)
    command = [str(pack), "launch-file", "--main-class", "FloorGu", "--app-name", "Bench",
               "--class-path", "floor.jar", str(gu / "BrimvaleLaunch")]
    if heap:  # the same heap as the default GU's
        command[-1:-1] = ["--max-heap", heap.group(1)]
    subprocess.run(command, check=True)
    return floor_data


def main():
    build = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build" / "linux"
    pack = build / "tools" / "pack" / "brimvale-pack"
    runs_wanted = int(os.environ.get("BV_BENCH_RUNS", "15"))
    jdk = kit.system_jdk()
    work = pathlib.Path(tempfile.mkdtemp(prefix="bv-startup-"))
    try:
        (work / "src").mkdir()
        (work / "src" / "Main.java").write_text(MAIN)
        subprocess.run([str(jdk / "bin" / "javac"), "--release", "11", "-d", str(work / "classes"),
                        str(work / "src" / "Main.java")], check=True)
        subprocess.run([str(jdk / "bin" / "jar"), "--create", "--file", str(work / "app.jar"),
                        "-C", str(work / "classes"), "."], check=True)
        www = work / "www"
        www.mkdir()
        with UpdateServer(www) as server:
            (work / "project.toml").write_text(PROJECT.format(
                url=server.url("bench"), jdk=jdk,
                key=ROOT / "tests" / "fixtures" / "keys" / "extract_test.key"))
            subprocess.run([str(pack), "build", str(work / "project.toml"), "--quiet"], check=True)
            shutil.copytree(work / "dist" / "update", www / "bench")
            setup = work / "dist" / "Bench-1-linux"
            env = {k: v for k, v in os.environ.items()
                   if k not in ("DISPLAY", "WAYLAND_DISPLAY", "http_proxy", "https_proxy",
                                "HTTP_PROXY", "HTTPS_PROXY")}
            env["XDG_DATA_HOME"] = str(work / "data")
            run([str(setup)], env)  # the install: downloads the runtime
        master = work / "data" / "Brimvale-Bench"
        java = master / "Brimvale-BenchJRE-00000000017-complete" / "bin" / "java"
        app_jar = master / "Brimvale-Bench-00000000001-complete" / "app.jar"
        baseline_command = [str(java), "-cp", str(app_jar), "Main"]
        floor_data = make_floor_installation(work, jdk, pack)
        for _ in range(2):  # warm the page cache
            run([str(setup)], env)
            run([str(setup)], env, floor_data)
            run(baseline_command, env)
        ours, floor, baseline, parts = [], [], [], []
        logs = master / "logs"
        for _ in range(runs_wanted):
            before = set(logs.iterdir())
            ours.append(run([str(setup)], env))
            new = sorted(set(logs.iterdir()) - before)
            parts.append(log_parts(new[-1].read_text(errors="replace")) if new else {})
            floor.append(run([str(setup)], env, floor_data))
            baseline.append(run(baseline_command, env))
        ours_ms, base_ms = statistics.median(ours), statistics.median(baseline)
        floor_ms = statistics.median(floor)
        ratio = ours_ms / base_ms

        def median_of(key):
            values = [p[key] for p in parts if key in p]
            return statistics.median(values) if values else float("nan")

        print("start-up to the App's first line, medians of %d runs:" % runs_wanted)
        print("  installed setup through the default GU: %.1f ms (best %.1f)"
              % (ours_ms, min(ours)))
        print("  the same setup through a one-class GU:  %.1f ms (best %.1f)"
              % (floor_ms, min(floor)))
        print("  java -cp app.jar Main on the same runtime: %.1f ms (best %.1f)"
              % (base_ms, min(baseline)))
        print("  parts of a setup run (from its log, counted from the log's first line):")
        print("    health-check load of the VM library done: %.1f ms" % median_of("health check"))
        print("    creating the JVM from:                    %.1f ms" % median_of("creating"))
        print("    JVM created:                              %.1f ms" % median_of("created"))
        print("    the GU's main called:                     %.1f ms" % median_of("main called"))
        print("floor (the one-class GU) %.3f" % (floor_ms / base_ms))
        print("ratio %.3f (target <= %.2f)" % (ratio, TARGET))
        return 0 if ratio <= TARGET else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
