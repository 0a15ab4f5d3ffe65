"""Building blocks for whole launcher runs, shared by the end-to-end tests and scripts/demo:
the demo GU and App (Java programs in tests/fixtures/java), the GU's launch file, a runtime
archive from a small jlink image of the system JDK, and wrappers made with brimvale-pack.

Nothing here starts a launcher; see the tests and scripts/demo_run.py for that.
"""

import os
import pathlib
import re
import shutil
import struct
import subprocess
import zipfile
import zlib

ROOT = pathlib.Path(__file__).resolve().parents[2]
JAVA_SOURCES = ROOT / "tests" / "fixtures" / "java"
GU_MAIN = "demo.gu.Updater"
GU_COMPAT = "demo.gu.Compat"


def system_jdk():
    """The Debian JDK the build uses (javac, jar, jlink come from it)."""
    javac = pathlib.Path(os.path.realpath(shutil.which("javac") or "/usr/bin/javac"))
    return javac.parent.parent


def build_java(out):
    """Compiles the demo GU and App into out/gu.jar and out/app.jar; returns both paths."""
    out = pathlib.Path(out)
    out.mkdir(parents=True, exist_ok=True)
    jdk = system_jdk()
    jars = {}
    for name in ("gu", "app"):
        classes = out / (name + "-classes")
        shutil.rmtree(classes, ignore_errors=True)
        sources = sorted(str(p) for p in (JAVA_SOURCES / name).rglob("*.java"))
        subprocess.run([str(jdk / "bin" / "javac"), "--release", "11", "-d", str(classes)]
                       + sources, check=True)
        jar = out / (name + ".jar")
        subprocess.run([str(jdk / "bin" / "jar"), "--create", "--file", str(jar), "-C",
                        str(classes), "."], check=True)
        jars[name] = jar
    return jars["gu"], jars["app"]


def build_recording_app(work, kit_jar):
    """The recording App (tests/fixtures/java/kitapp), compiled against the kit: its classes
    folder and app.jar, which carries its own copy of the kit. The App records what it saw to
    <master>/BVApps/kit-app-record.txt."""
    work = pathlib.Path(work)
    classes = work / "classes"
    sources = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "java" / "kitapp"
    subprocess.run([str(system_jdk() / "bin" / "javac"), "--release", "11", "-cp", str(kit_jar),
                    "-d", str(classes)] + sorted(str(p) for p in sources.rglob("*.java")),
                   check=True)
    app_jar = work / "app.jar"
    with zipfile.ZipFile(kit_jar) as kit, zipfile.ZipFile(app_jar, "w") as out:
        for item in kit.infolist():
            if not item.filename.startswith("META-INF/"):
                out.writestr(item, kit.read(item))
        for p in sorted(classes.rglob("*.class")):
            out.write(p, p.relative_to(classes).as_posix())
    return {"classes": classes, "app_jar": app_jar}


def class_file(name, main="public static", superclass="java/lang/Object"):
    """The smallest class file javac could write for class `name` ("demo/Main"): with
    `public static void main(String[])`, an instance `void main()` (main="instance"), or no main
    (main=None)."""
    pool, count = b"", 1

    def entry(data, slots=1):
        nonlocal pool, count
        pool += data
        count += slots
        return count - slots

    def utf8(text):
        return entry(b"\x01" + struct.pack(">H", len(text)) + text.encode())

    this = entry(b"\x07" + struct.pack(">H", utf8(name)))
    parent = entry(b"\x07" + struct.pack(">H", utf8(superclass)))
    methods = b""
    if main:
        access, descriptor = {"public static": (0x0009, "([Ljava/lang/String;)V"),
                              "instance": (0x0001, "()V")}[main]
        methods = struct.pack(">HHHH", access, utf8("main"), utf8(descriptor), 0)
    return (b"\xca\xfe\xba\xbe" + struct.pack(">HHH", 0, 52, count) + pool +
            struct.pack(">HHHHH", 0x0021, this, parent, 0, 0) +
            struct.pack(">H", 1 if main else 0) + methods + b"\x00\x00")


def launch_file(main_class, app_name, classpath, compat_class=GU_COMPAT, jvm_mem=64,
                extra_args=(), app_jvm_options=()):
    """The bytes of a GU's BrimvaleLaunch file (format version 6): NUL-ended texts in order."""
    fields = ["6", main_class, "", app_name, "", "0", str(jvm_mem), "0", str(len(classpath))]
    fields += list(classpath)
    fields += [str(len(extra_args))] + list(extra_args)
    fields += [compat_class, "", "", str(len(app_jvm_options))] + list(app_jvm_options)
    fields += ["0"]
    return b"".join(f.encode("latin-1") + b"\0" for f in fields)


# The params block's marker, as brimvale-pack writes it and the launcher looks for it.
PARAMS_MARKER = bytes.fromhex(
    "59BDC952AA35ADBB10EFDE672C47E0B5D4821F8152A102442AEBAA7B793B9345"
    "AED2097A3E2F2EFAFF1DF09B197C15B81E6DC610417E5CED51B1191C3CE294D8")
TAIL_MARKER_SIZE = 128


def params_block(pairs):
    """The bytes of a params block: marker, count and NUL-ended names and values."""
    out = PARAMS_MARKER + b"%d\0" % len(pairs)
    for name, value in pairs:
        out += name.encode() + b"\0" + value.encode() + b"\0"
    return out


def make_splash_png(path, width=240, height=120):
    """A small splash picture: a blue field with a lighter band (no pHYs chunk, so it is drawn
    at its pixel size)."""
    rows = []
    for y in range(height):
        light = height // 3 <= y < 2 * height // 3
        pixel = bytes((90, 160, 230)) if light else bytes((20, 60, 140))
        rows.append(b"\0" + pixel * width)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))
    pathlib.Path(path).write_bytes(png)
    return pathlib.Path(path)


def make_gu_tree(folder, gu_jar, utils_library, app_name="DemoApp", pack=None):
    """A GU folder: launch file, the GU's jar and its utility library. With `pack` (a Pack), the
    launch file is written by `brimvale-pack launch-file`, else by launch_file() here."""
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    if pack is not None:
        pack.launch_file(folder / "BrimvaleLaunch", GU_MAIN, app_name, ["gu.jar"])
    else:
        (folder / "BrimvaleLaunch").write_bytes(launch_file(GU_MAIN, app_name, ["gu.jar"]))
    shutil.copy(gu_jar, folder / "gu.jar")
    shutil.copy(utils_library, folder / pathlib.Path(utils_library).name)
    return folder


def make_jlink_runtime(out, jdk=None):
    """A small runtime image (java.base only) made by `jdk`'s jlink (the system JDK's by
    default)."""
    out = pathlib.Path(out)
    if out.exists():
        shutil.rmtree(out)
    jdk = jdk or system_jdk()
    subprocess.run([str(jdk / "bin" / "jlink"), "--add-modules", "java.base", "--output",
                    str(out), "--strip-debug", "--no-header-files", "--no-man-pages"],
                   check=True)
    # The installer regenerates the class-data archive for the installed files.
    for jsa in out.rglob("*.jsa"):
        jsa.unlink()
    return out


class Pack:
    """brimvale-pack with one signing key."""

    def __init__(self, pack, key, public_hex):
        self.pack = pathlib.Path(pack)
        self.key = pathlib.Path(key)
        self.public_hex = pathlib.Path(public_hex)

    def run(self, *args):
        result = subprocess.run([str(self.pack)] + [str(a) for a in args], capture_output=True,
                                text=True)
        if result.returncode != 0:
            raise RuntimeError("brimvale-pack %s failed (%d):\n%s%s" % (
                " ".join(str(a) for a in args), result.returncode, result.stdout,
                result.stderr))
        return result

    def launch_file(self, out, main_class, app_name, classpath, compat_class=GU_COMPAT,
                    jvm_mem=64, extra_args=(), app_jvm_options=()):
        """The launch file that launch_file() describes, written by the tool (format version 6)."""
        args = ["launch-file", "--main-class", main_class, "--app-name", app_name,
                "--compatibility-class", compat_class, "--max-heap", str(jvm_mem)]
        args += ["--class-path=" + entry for entry in classpath]
        args += ["--arg=" + arg for arg in extra_args]
        args += ["--jvm-option=" + option for option in app_jvm_options]
        self.run(*(args + [out]))
        return pathlib.Path(out)

    def archive(self, folder, out, signed=True):
        args = ["archive", "--out", out, folder]
        if signed:
            args[1:1] = ["--key", self.key]
        self.run(*args)
        return pathlib.Path(out)

    def wrapper(self, launcher, out, app_name, gu_version, gu_archive, work, jre_name="rt",
                jre_version=None, jre_archive=None, app_version=None, app_records=(),
                update_url=None, params=(), extra=()):
        """A wrapper around `launcher`. `work` receives the small files the tail needs."""
        work = pathlib.Path(work)
        work.mkdir(parents=True, exist_ok=True)
        version_file = work / "gu-version.txt"
        version_file.write_text(gu_version)
        args = ["wrapper", "--launcher", launcher, "--out", out, "--app-name", app_name,
                "--public-key", self.public_hex, "--install-type", "perm_user",
                "--silent-param", "/S", "--repair-param", "/REPAIR",
                "--reinstall-param", "/REINSTALL", "--param", "jre_name=" + jre_name]
        if gu_version:
            args += ["--gu-version", gu_version, "--gu-archive", gu_archive,
                     "--gu-version-file", version_file]
        if jre_version:
            args += ["--jre-version", jre_version, "--jre-archive", jre_archive]
        if app_version:
            args += ["--app-version", app_version]
            for record in app_records:
                args += ["--app-record", record]
        if update_url:
            args += ["--update-url", update_url]
        for p in params:
            args += ["--param", p]
        args += list(extra)
        self.run(*args)
        return pathlib.Path(out)


def rewrite_wrapper(pack, wrapper, out, app_name=None, params=None):
    """A copy of an unsigned `wrapper` (made by `pack`, a Pack) whose App Name or params block is
    written here as raw bytes, past the tool's checks: for names that the launcher must refuse
    by itself. `params` replaces the params block at the end of the file."""
    wrapper, out = pathlib.Path(wrapper), pathlib.Path(out)
    shown = pack.run("inspect", wrapper).stdout
    data = wrapper.read_bytes()
    name_at = int(re.search(r"^tail marker at offset (\d+)$", shown, re.M).group(1)) \
        + TAIL_MARKER_SIZE
    if params is not None:
        at = int(re.search(r"^params block: .*; marker at offset (\d+)$", shown, re.M).group(1))
        assert at > name_at, "the params block must follow the tail"
        data = data[:at] + params_block(params)
    if app_name is not None:
        data = data[:name_at] + app_name.encode() + data[data.index(b"\0", name_at):]
    out.write_bytes(data)
    out.chmod(wrapper.stat().st_mode & 0o777)
    return out


def app_records(folder, app_jar):
    """The two App records of an offline wrapper: the App's jar and a small note."""
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    shutil.copy(app_jar, folder / "app.jar")
    note = folder / "app-version.txt"
    note.write_text("demo app\n")
    return [folder / "app.jar", note]


# ---- .xz in blocks, as the xz program writes it ----------------------------------------------------

XZ_MAGIC = b"\xfd7zXZ\x00"


def xz_in_blocks(compressed, block_size="64KiB"):
    """The archive stream of `compressed` (.lzma or .xz) compressed again by the xz program in
    blocks of `block_size` that state their sizes (`xz -T2 --block-size=...`)."""
    stream = subprocess.run(["xz", "-dc"], input=compressed, capture_output=True,
                            check=True).stdout
    return subprocess.run(["xz", "-6", "-T2", "--block-size=" + block_size, "-c"], input=stream,
                          capture_output=True, check=True).stdout


def xz_block_count(path):
    """The blocks of the .xz file at `path`, as `xz --robot --list` counts them."""
    listing = subprocess.run(["xz", "--robot", "--list", str(path)], capture_output=True,
                             text=True, check=True).stdout
    fields = next(line for line in listing.splitlines() if line.startswith("file\t")).split("\t")
    return int(fields[2])


def _varint(data, at):
    value, shift = 0, 0
    while True:
        byte = data[at]
        value |= (byte & 0x7F) << shift
        at += 1
        shift += 7
        if not byte & 0x80:
            return value, at


def with_hungry_first_block(xz):
    """`xz` with the first block header asking for a 4 GiB dictionary (LZMA2 property 40) and
    its CRC32 made good again; the data and the index stay as they were."""
    data = bytearray(xz)
    start = len(XZ_MAGIC) + 6  # magic, stream flags, CRC32
    size = (data[start] + 1) * 4
    flags = data[start + 1]
    at = start + 2
    if flags & 0x40:
        _, at = _varint(data, at)
    if flags & 0x80:
        _, at = _varint(data, at)
    filter_id, at = _varint(data, at)
    props, at = _varint(data, at)
    assert filter_id == 0x21 and props == 1, "the first filter is not LZMA2"
    data[at] = 40
    data[start + size - 4:start + size] = struct.pack("<I", zlib.crc32(data[start:start + size - 4]))
    return bytes(data)
