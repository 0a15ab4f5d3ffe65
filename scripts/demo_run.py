#!/usr/bin/python3
"""The demo's runs, after scripts/demo has built everything: makes a key, the demo GU and App,
a runtime archive from a small jlink image of the system JDK, serves the runtime from a local
update server on 127.0.0.1, and runs two wrappers:

- Linux, natively: an online wrapper downloads its runtime through the proxy race, installs and
  starts the GU in process (which fetches and starts the App); run again, it starts without
  extraction.
- Windows under Wine: an offline wrapper with the stand-in Windows runtime installs and starts
  the stand-in GU in process.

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


def linux_part(pack, work, www, server):
    banner("Linux: online wrapper, runtime downloaded from the update server")
    launcher = runs.BUILD_LINUX / "src" / "launcher" / "entry" / "brimvale-launcher"
    gu_jar, app_jar = kit.build_java(work / "java")
    gu_tree = kit.make_gu_tree(work / "gu-linux", gu_jar, runs.UTILS_LINUX, pack=pack)
    gu_archive = pack.archive(gu_tree, work / "gu-linux.p2.l2")
    print("  making a runtime with jlink (java.base) and packing it...", flush=True)
    runtime = kit.make_jlink_runtime(work / "runtime-linux")
    version = "00000000017"
    pack.archive(runtime, www / ("Brimvale-rt-%s-archive.p2.l2" % version))
    (www / "Brimvale-rt-version.txt").write_text(version + "\n")
    shutil.copy(app_jar, www / "Brimvale-Demo-app.jar")
    setup = pack.wrapper(launcher, work / "DemoSetup", "Demo", "00000000042", gu_archive,
                         work / "linux-work", jre_name="rt",
                         update_url=server.url(""),
                         extra=["--skip-system-jre", "--splash", kit.make_splash_png(work / "splash.png")])
    data = work / "linux-data"
    shutil.rmtree(data, ignore_errors=True)
    data.mkdir()

    start = time.monotonic()
    first = runs.run_linux(setup, data)
    report("first run", first, time.monotonic() - start)
    check(first.status == 0, "first run ends with status 0")
    log = first.log() if first.logs() else ""
    check("[JREDownload] Downloaded JRE is now ready." in log, "runtime downloaded and extracted")
    check("Brimvale-rt-%s-complete" % version in first.folders(), "runtime installed")
    check((first.master / "BVApps" / "DemoApp.log").is_file(), "GU started the App")
    show_tail(first.master / "BVApps" / "DemoGU.log")

    start = time.monotonic()
    second = runs.run_linux(setup, data)
    report("second run", second, time.monotonic() - start)
    check(second.status == 0, "second run ends with status 0")
    check("[Extractor] Running without extraction now" in (second.log() if second.logs() else ""),
          "second run starts without extraction")
    show_tail(second.master / "BVApps" / "DemoApp.log")


def windows_part(pack, work):
    banner("Windows under Wine: offline wrapper with the stand-in runtime")
    launcher = runs.BUILD_WINDOWS / "src" / "launcher" / "entry" / "brimvale-launcher.exe"
    gu_jar, app_jar = kit.build_java(work / "java")
    gu_tree = kit.make_gu_tree(work / "gu-windows", gu_jar, runs.UTILS_WINDOWS, pack=pack)
    gu_archive = pack.archive(gu_tree, work / "gu-windows.p2.l2")
    runtime = work / "runtime-windows"
    shutil.rmtree(runtime, ignore_errors=True)
    shutil.copytree(runs.BUILD_WINDOWS / "tests" / "fixtures" / "jre-standin", runtime)
    jre_archive = pack.archive(runtime, work / "runtime-windows.p2.l2")
    records = kit.app_records(work / "app-windows", app_jar)
    setup = pack.wrapper(launcher, work / "DemoSetup.exe", "Demo", "00000000042", gu_archive,
                         work / "windows-work", jre_name="rt", jre_version="00000000017",
                         jre_archive=jre_archive, app_version="00000000003",
                         app_records=records,
                         extra=["--splash", kit.make_splash_png(work / "splash.png")])
    appdata = work / "windows-appdata"
    shutil.rmtree(appdata, ignore_errors=True)
    appdata.mkdir()
    start = time.monotonic()
    run = runs.run_windows(setup, appdata)
    report("first run", run, time.monotonic() - start)
    check(run.status == 0, "offline install under Wine ends with status 0")
    log = run.log() if run.logs() else ""
    check("[Extractor] Extracted JRE rt" in log, "stand-in runtime extracted from the tail")
    check("[JNILaunch] Creating VM..." in log, "GU started in process through the runtime")
    # The stand-in runtime's VM library records what the launcher asked of it.
    show_tail(run.master / "Brimvale-rt-00000000017-complete" / "jvm-record.txt", lines=20)


def main():
    DEMO.mkdir(parents=True, exist_ok=True)
    work = DEMO
    banner("making a signing key")
    for stale in (work / "demo.key", work / "demo.pub.hex"):
        stale.unlink(missing_ok=True)
    pack_tool = runs.BUILD_LINUX / "tools" / "pack" / "brimvale-pack"
    subprocess.run([str(pack_tool), "keygen", "--out", str(work / "demo")], check=True)
    pack = kit.Pack(pack_tool, work / "demo.key", work / "demo.pub.hex")
    www = work / "www"
    shutil.rmtree(www, ignore_errors=True)
    www.mkdir()
    with UpdateServer(www) as server:
        print("  update server: %s" % server.url(""))
        linux_part(pack, work, www, server)
    os.environ["WINEPREFIX"] = str(work / "wineprefix")
    windows_part(pack, work)
    banner("summary")
    if failures:
        print("demo FAILED: %s" % "; ".join(failures))
        return 1
    print("demo: every step worked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
