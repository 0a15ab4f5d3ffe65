#!/usr/bin/python3
"""The demo's runs, after scripts/demo has built everything. It takes the maker's path: a copy of
the example project examples/demo is completed (the App compiled against the Java kit, a signing
key, a splash picture, the stand-in Windows runtime) and turned into setups and an update folder
by `brimvale-pack build`. The update folder is served from a local server on 127.0.0.1, and:

- Linux, natively: the online setup downloads its runtime, installs and starts the default GU in
  process, which starts the App; run again, it starts without extracting anything.
- Windows under Wine: the offline setup, which carries the stand-in Windows runtime, installs and
  starts the default GU in process through it.

Prints where each installation went, its log and how long each run took; exits non-zero when any
step failed.
"""

import os
import pathlib
import shutil
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

import kit  # noqa: E402
import runs  # noqa: E402
from update_server import UpdateServer  # noqa: E402

DEMO = ROOT / "build" / "demo"
EXAMPLE = ROOT / "examples" / "demo"
PACK = runs.BUILD_LINUX / "tools" / "pack" / "brimvale-pack"
KIT_JAR = runs.BUILD_LINUX / "java" / "brimvale-kit.jar"
failures = []


def banner(text):
    print("\n==== %s" % text, flush=True)


def check(condition, what):
    print("  [%s] %s" % ("ok" if condition else "FAILED", what), flush=True)
    if not condition:
        failures.append(what)


def report(label, run, seconds):
    print("  %s: exit status %d in %.2f s" % (label, run.status, seconds))
    print("  installation: %s" % run.master)
    for name in run.folders():
        print("    %s" % name)
    logs = run.logs()
    if logs:
        print("  log: %s" % logs[-1])


def show_tail(path, lines=12):
    if path.is_file():
        print("  --- last lines of %s" % path)
        for line in path.read_text(errors="replace").splitlines()[-lines:]:
            print("  | " + line)


def prepare_project(server):
    """A copy of the example project with what it does not keep: the App's jars, a key, the
    splash picture and the Windows runtime; its update URL is the local server's."""
    banner("the example project (examples/demo), completed in %s" % (DEMO / "project"))
    project = DEMO / "project"
    shutil.rmtree(project, ignore_errors=True)
    shutil.copytree(EXAMPLE, project)
    jdk = kit.system_jdk()
    classes = DEMO / "demo-classes"
    shutil.rmtree(classes, ignore_errors=True)
    subprocess.run([str(jdk / "bin" / "javac"), "--release", "11", "-cp", str(KIT_JAR), "-d",
                    str(classes)] + sorted(str(p) for p in (project / "src").rglob("*.java")),
                   check=True)
    (project / "app").mkdir()
    subprocess.run([str(jdk / "bin" / "jar"), "--create", "--file",
                    str(project / "app" / "demo.jar"), "-C", str(classes), "."], check=True)
    shutil.copy(KIT_JAR, project / "app" / "brimvale-kit.jar")  # the App's own copy of the kit
    (project / "keys").mkdir()
    subprocess.run([str(PACK), "keygen", "--out", str(project / "keys" / "demo")], check=True)
    kit.make_splash_png(project / "splash.png")
    shutil.copytree(runs.BUILD_WINDOWS / "tests" / "fixtures" / "jre-standin",
                    project / "runtimes" / "windows")
    text = (project / "project.toml").read_text()
    text = text.replace('"http://127.0.0.1:8080/demo"', '"%s"' % server.url("demo"))
    text = text.replace("/usr/lib/jvm/java-17-openjdk-amd64", str(jdk))
    (project / "project.toml").write_text(text)
    print("  update URL: %s" % server.url("demo"))
    return project / "project.toml"


def build(project, www):
    banner("brimvale-pack build %s" % project)
    start = time.monotonic()
    result = subprocess.run([str(PACK), "build", str(project)])
    check(result.returncode == 0, "build ends with status 0 (%.1f s)" % (time.monotonic() - start))
    dist = project.parent / "dist"
    show_tail(dist / "build-report.txt", lines=40)
    shutil.copytree(dist / "update", www / "demo")
    print("  published %s at the update URL" % (dist / "update"))
    return dist


def linux_part(dist):
    banner("Linux: the online setup, runtime downloaded from the update folder")
    setup = dist / "Demo-1.0.0-linux-online"
    data = DEMO / "linux-data"
    shutil.rmtree(data, ignore_errors=True)
    data.mkdir()

    start = time.monotonic()
    first = runs.run_linux(setup, data)
    report("first run", first, time.monotonic() - start)
    check(first.status == 0, "first run ends with status 0")
    log = first.log() if first.logs() else ""
    check("[JREDownload] Downloaded JRE is now ready." in log, "runtime downloaded and extracted")
    check("Brimvale-DemoJRE-00017000009-complete" in first.folders(), "runtime installed")
    check((first.master / "BVApps" / "DemoApp.log").is_file(), "the default GU started the App")
    show_tail(first.master / "BVApps" / "DefaultGu.log")

    start = time.monotonic()
    second = runs.run_linux(setup, data)
    report("second run", second, time.monotonic() - start)
    check(second.status == 0, "second run ends with status 0")
    check("[Extractor] Running without extraction now" in (second.log() if second.logs() else ""),
          "second run starts without extraction")
    show_tail(second.master / "BVApps" / "DemoApp.log")


def windows_part(dist):
    banner("Windows under Wine: the offline setup with the stand-in runtime")
    appdata = DEMO / "windows-appdata"
    shutil.rmtree(appdata, ignore_errors=True)
    appdata.mkdir()
    start = time.monotonic()
    run = runs.run_windows(dist / "Demo-1.0.0-windows.exe", appdata)
    report("first run", run, time.monotonic() - start)
    check(run.status == 0, "offline install under Wine ends with status 0")
    log = run.log() if run.logs() else ""
    check("[Extractor] Extracted JRE DemoJRE" in log, "stand-in runtime extracted from the setup")
    check("[JNILaunch] Creating VM..." in log, "default GU started in process through the runtime")
    # The stand-in runtime's VM library records what the launcher asked of it.
    show_tail(run.master / "Brimvale-DemoJRE-00000000017-complete" / "jvm-record.txt", lines=20)


def main():
    DEMO.mkdir(parents=True, exist_ok=True)
    www = DEMO / "www"
    shutil.rmtree(www, ignore_errors=True)
    www.mkdir()
    with UpdateServer(www) as server:
        dist = build(prepare_project(server), www)
        built = not failures
        if built:
            linux_part(dist)
    os.environ["WINEPREFIX"] = str(DEMO / "wineprefix")
    if built:
        windows_part(dist)
    banner("summary")
    if failures:
        print("demo FAILED: %s" % "; ".join(failures))
        return 1
    print("demo: every step worked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
