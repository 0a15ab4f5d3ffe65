#!/usr/bin/python3
"""Whole launcher runs (Linux build) against baselines measured in the same run.

  bench/whole_run.py installed [BUILD_DIR]   a run without extraction on an installed wrapper of
      about 200 MB, from process start to the launch step (a prepare-only run stops right there),
      against one plain read of the wrapper (`cat SETUP > /dev/null`). Target <= 1.3.
  bench/whole_run.py install [BUILD_DIR]     first install of an offline wrapper carrying a runtime
      archive made from about 300 MB of files (.xz in blocks, the tool's default; prepare-only,
      so no Java program runs), against single-threaded `xz -dc` of the wrapper's archives alone,
      and shown against `xz -dc -T2`. Targets: without the class-data dump (reported apart)
      <= 0.75; peak memory < 96 MB.

Both warm the page cache first and alternate baseline and launcher; medians of BV_BENCH_RUNS runs
(default 7 and 3). Everything lives in one scratch folder that is removed at the end. Exits 1 when
a target is missed.
"""

import os
import pathlib
import random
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

JDK = kit.system_jdk()


def run_with_peak(command, env):
    """(seconds, CompletedProcess-like, peak resident set of the process itself in MB). The peak
    is the process's own VmHWM read from /proc until it ends: the children it waits for (the
    class-data dump is a whole JVM) are not counted, as /usr/bin/time would count them."""
    out = tempfile.TemporaryFile()
    start = time.perf_counter()
    proc = subprocess.Popen(command, env=env, stdout=out, stderr=subprocess.STDOUT)
    peak_kb = 0
    status = "/proc/%d/status" % proc.pid
    while proc.poll() is None:
        try:
            with open(status) as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        peak_kb = max(peak_kb, int(line.split()[1]))
        except (OSError, ValueError):
            pass
        time.sleep(0.02)
    seconds = time.perf_counter() - start
    out.seek(0)
    result = subprocess.CompletedProcess(command, proc.returncode,
                                         out.read().decode("latin-1"), "")
    return seconds, result, peak_kb / 1024


def timed(command, **kw):
    start = time.perf_counter()
    result = subprocess.run(command, **kw)
    return time.perf_counter() - start, result


def tools(build):
    pack = build / "tools" / "pack" / "brimvale-pack"
    launcher = build / "src" / "launcher" / "entry" / "brimvale-launcher"
    utils = build / "src" / "bvutils" / "bvutils_linux64.so"
    for f in (pack, launcher, utils):
        if not f.exists():
            sys.exit("whole_run.py: %s is missing; build the linux preset first" % f)
    return pack, launcher, utils


def make_pack(pack, work):
    subprocess.run([str(pack), "keygen", "--out", str(work / "key")], check=True,
                   capture_output=True)
    return kit.Pack(pack, work / "key.key", work / "key.pub.hex")


def gu_archive(p, work, utils):
    gu_jar, app_jar = kit.build_java(work / "java")
    tree = kit.make_gu_tree(work / "gu", gu_jar, utils)
    return p.archive(tree, work / "gu.p2.l2"), app_jar


def env_for(data):
    env = dict(os.environ, XDG_DATA_HOME=str(data))
    for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"):
        env.pop(name, None)
    return env


def bench_installed(build, work, runs):
    pack, launcher, utils = tools(build)
    p = make_pack(pack, work)
    gu, app_jar = gu_archive(p, work, utils)
    runtime = kit.make_jlink_runtime(work / "runtime")
    jre = p.archive(runtime, work / "runtime.p2.l2")
    size_mb = int(os.environ.get("BV_BENCH_MB", "200"))
    records = work / "app"
    records.mkdir()
    with open(records / "payload.bin", "wb") as f:  # incompressible, like a packed application
        f.write(random.Random(1).randbytes(size_mb << 20))
    (records / "app.jar").write_bytes(app_jar.read_bytes())
    setup = p.wrapper(launcher, work / "Setup", "Bench", "00000000001", gu, work / "w",
                      jre_name="rt", jre_version="00000000017", jre_archive=jre,
                      app_version="00000000001",
                      app_records=[records / "app.jar", records / "payload.bin"])
    (records / "payload.bin").unlink()
    data = work / "data"
    data.mkdir()
    first = subprocess.run([str(setup), "BVPREPARE_FOR_LAUNCH_ONLY"], env=env_for(data),
                           capture_output=True, text=True)
    if first.returncode != 0:
        sys.exit("installing failed:\n" + first.stdout[-3000:])
    size = setup.stat().st_size
    print("wrapper: %.1f MB, installed under %s" % (size / 1e6, data))
    subprocess.run(["cat", str(setup)], stdout=subprocess.DEVNULL)
    plain, run = [], []
    for _ in range(runs):
        t, _ = timed(["cat", str(setup)], stdout=subprocess.DEVNULL)
        plain.append(t)
        t, r = timed([str(setup), "BVPREPARE_FOR_LAUNCH_ONLY"], env=env_for(data),
                     capture_output=True, text=True)
        if r.returncode != 0 or "Running without extraction now" not in r.stdout:
            sys.exit("the run did not start without extraction:\n" + r.stdout[-3000:])
        run.append(t)
    a, b = statistics.median(run), statistics.median(plain)
    print("plain read (cat): median %.1f ms, best %.1f ms" % (b * 1e3, min(plain) * 1e3))
    print("run to the launch step: median %.1f ms, best %.1f ms" % (a * 1e3, min(run) * 1e3))
    ratio = a / b
    print("ratio (medians) %.2f, (best) %.2f; target <= 1.3" % (ratio, min(run) / min(plain)))
    return ratio <= 1.3


def make_big_runtime(folder):
    """The system JDK (dereferenced, so the runtime works) plus about 3000 generated files of
    mixed compressibility: about 300 MB."""
    shutil.copytree(JDK, folder, symlinks=False, ignore_dangling_symlinks=True)
    for jsa in folder.rglob("*.jsa"):
        jsa.unlink()
    rng = random.Random(20240601)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
             for _ in range(4000)]
    for i in range(3000):
        sub = folder / "generated" / ("pkg%02d" % (i % 40)) / ("sub%d" % (i % 7))
        sub.mkdir(parents=True, exist_ok=True)
        size = int(rng.lognormvariate(8.5, 1.3)) + 1
        kind = i % 4
        if kind == 0:
            data = b" ".join(rng.choice(words) for _ in range(size // 5 + 1))[:size]
        elif kind == 1:
            data = rng.randbytes(size)
        else:
            block = rng.randbytes(64)
            data = bytearray((block * (size // 64 + 1))[:size])
            for j in range(0, size, 97):
                data[j] = rng.randrange(256)
            data = bytes(data)
        (sub / ("file%04d.%s" % (i, ["txt", "bin", "dat", "cls"][kind]))).write_bytes(data)
    return folder


def bench_install(build, work, runs):
    pack, launcher, utils = tools(build)
    p = make_pack(pack, work)
    gu, app_jar = gu_archive(p, work, utils)
    runtime = make_big_runtime(work / "runtime")
    mb = sum(f.stat().st_size for f in runtime.rglob("*") if f.is_file()) / 1e6
    jre = p.archive(runtime, work / "runtime.p2.l2")
    shutil.rmtree(runtime)
    records = kit.app_records(work / "app", app_jar)
    setup = p.wrapper(launcher, work / "Setup", "Bench", "00000000001", gu, work / "w",
                      jre_name="rt", jre_version="00000000017", jre_archive=jre,
                      app_version="00000000001", app_records=records)
    print("runtime files %.0f MB, runtime archive %.1f MB, wrapper %.1f MB" % (
        mb, jre.stat().st_size / 1e6, setup.stat().st_size / 1e6))
    archives = [gu, jre]
    subprocess.run(["cat", str(setup)] + [str(a) for a in archives], stdout=subprocess.DEVNULL)
    decode, decode2, install, peaks, dumps = [], [], [], [], []
    for i in range(runs):
        for threads, times in (("-T1", decode), ("-T2", decode2)):
            start = time.perf_counter()
            for a in archives:
                subprocess.run(["xz", "-dc", threads, str(a)], stdout=subprocess.DEVNULL,
                               check=True)
            times.append(time.perf_counter() - start)
        data = work / ("data%d" % i)
        data.mkdir()
        t, r, peak = run_with_peak([str(setup), "BVPREPARE_FOR_LAUNCH_ONLY"], env_for(data))
        if r.returncode != 0:
            sys.exit("the install failed:\n" + r.stdout[-3000:])
        install.append(t)
        peaks.append(peak)
        # The class-data dump's share: the prefix of the line after it is its duration.
        m = re.search(r"\+(\d+)\s+\[Spawner\] runSpawnerAndWait returned", r.stdout)
        dumps.append(int(m.group(1)) / 1e3 if m else 0.0)
        shutil.rmtree(data)
    a, b, b2 = statistics.median(install), statistics.median(decode), statistics.median(decode2)
    dump = statistics.median(dumps)
    for i in range(runs):
        print("run %d: xz -dc %.2f s, xz -dc -T2 %.2f s, install %.2f s (dump %.2f s); "
              "without the dump %.3f of xz -dc, %.3f of xz -dc -T2" % (
                  i + 1, decode[i], decode2[i], install[i], dumps[i],
                  (install[i] - dumps[i]) / decode[i], (install[i] - dumps[i]) / decode2[i]))
    print("xz -dc of the archives: median %.2f s; xz -dc -T2: median %.2f s" % (b, b2))
    print("first install (prepare-only): median %.2f s, of which -Xshare:dump %.2f s" % (a, dump))
    print("ratio without the dump %.3f (target <= 0.75), %.3f of xz -dc -T2; with the dump %.3f"
          % ((a - dump) / b, (a - dump) / b2, a / b))
    print("peak memory of the launcher (VmHWM) %.1f MB; target < 96 MB" % max(peaks))
    return (a - dump) / b <= 0.75 and max(peaks) < 96


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in ("installed", "install"):
        sys.exit(__doc__)
    build = pathlib.Path(sys.argv[2] if len(sys.argv) > 2 else ROOT / "build" / "linux")
    work = pathlib.Path(tempfile.mkdtemp(prefix="whole-run-bench."))
    try:
        if sys.argv[1] == "installed":
            ok = bench_installed(build, work, int(os.environ.get("BV_BENCH_RUNS", "7")))
        else:
            ok = bench_install(build, work, int(os.environ.get("BV_BENCH_RUNS", "3")))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
