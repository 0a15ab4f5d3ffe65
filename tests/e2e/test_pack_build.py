"""brimvale-pack build: one project file to the setups of both platforms, the update folder and the
build report. The example project carries the recording App (tests/fixtures/java/kitapp) under
the kit's default GU, the stand-in runtime for Windows (in the setup) and a jlink image for Linux
(in the setup and in the update folder, which a local server serves at the project's update
URL)."""

import hashlib
import json
import os
import pathlib
import shutil
import signal
import subprocess
import time

import pytest

import kit
import runs
from update_server import UpdateServer

KIT_JAR = runs.BUILD_LINUX / "java" / "brimvale-kit.jar"
STANDIN = runs.BUILD_WINDOWS / "tests" / "fixtures" / "jre-standin"
PARTS_WINDOWS = runs.BUILD_WINDOWS / "share" / "brimvale"
VERSION = "00001002003"
GU_FOLDER = "Brimvale-Brimvale-%s-complete" % VERSION
APP_FOLDER = "Brimvale-Demo-%s-complete" % VERSION
LINUX_RUNTIME = "Brimvale-LinRT-00017000009-complete"
WINDOWS_RUNTIME = "Brimvale-WinRT-00000000017-complete"

PROJECT = """\
[app]
name = "Demo"
version = "1.2.3"
required_java = 11
update_url = "{url}"
splash = "splash.png"
folder = "app"
main_class = "kitapp.RecordingApp"
arguments = ["--from-project"]

[runtime.windows]
name = "WinRT"
version = 17
folder = "{windows_runtime}"
ship = "setup"

[runtime.linux]
name = "LinRT"
version = "17.0.9"
folder = "{linux_runtime}"
ship = "both"

[signing]
archive_key = "keys/maker.key"
"""


def tree(folder):
    """Every file under `folder`: relative path -> bytes."""
    folder = pathlib.Path(folder)
    return {p.relative_to(folder).as_posix(): p.read_bytes()
            for p in sorted(folder.rglob("*")) if p.is_file()}


@pytest.fixture(scope="module")
def site(tmp_path_factory):
    www = tmp_path_factory.mktemp("site")
    with UpdateServer(www) as server:
        server.www = www
        yield server


@pytest.fixture(scope="module")
def project(tmp_path_factory, site, pack_path):
    """The example project's folder and file."""
    for needed in (KIT_JAR, STANDIN, PARTS_WINDOWS / "brimvale-launcher.exe"):
        if not needed.exists():
            pytest.fail("build the linux and windows presets first (%s)" % needed)
    d = tmp_path_factory.mktemp("project")
    app = kit.build_recording_app(d / "java", KIT_JAR)
    (d / "app").mkdir()
    shutil.copy(app["app_jar"], d / "app" / "app.jar")
    (d / "app" / "notes.txt").write_text("a resource beside the jar\n")
    (d / "keys").mkdir()
    shutil.copy(runs.KEYS / "extract_test.key", d / "keys" / "maker.key")
    kit.make_splash_png(d / "splash.png")
    pack = kit.Pack(pack_path, runs.KEYS / "extract_test.key", runs.KEYS / "extract_test.pub.hex")
    _, linux_runtime = runs.cached_runtime_archive(pack, kit.make_jlink_runtime,
                                                   runs.BUILD_LINUX / "e2e-cache", "linux-runtime")
    (d / "project.toml").write_text(PROJECT.format(
        url=site.url("demo"), windows_runtime=STANDIN, linux_runtime=linux_runtime))
    return d / "project.toml"


@pytest.fixture(scope="module")
def built(project, site, run_pack):
    """The build's output folder, its update folder published on the local server."""
    dist = project.parent / "dist"
    result = run_pack("build", project, check=0)
    assert "built Demo 1.2.3 into" in result.stdout
    shutil.copytree(dist / "update", site.www / "demo")
    return dist


def test_build_writes_every_setup_and_the_update_folder_and_twice_gives_the_same_bytes(
        built, project, run_pack, site, tmp_path):
    files = tree(built)
    assert sorted(p for p in files if "/" not in p) == [
        "Demo-1.2.3-linux", "Demo-1.2.3-linux-online", "Demo-1.2.3-windows.exe",
        "build-report.json", "build-report.txt"]
    for platform in ("windows", "linux"):
        names = {p.split("/")[-1] for p in files if p.startswith("update/%s/" % platform)}
        expected = {"Brimvale-Brimvale-version.txt", "Brimvale-Brimvale-%s-archive.p2.l2" % VERSION,
                    "Brimvale-Demo-version.txt", "Brimvale-Demo-%s-archive.p2.l2" % VERSION}
        if platform == "linux":  # the Windows runtime ships in the setup only
            expected |= {"Brimvale-LinRT-version.txt", "Brimvale-LinRT-00017000009-archive.p2.l2"}
        assert names == expected, platform
    assert files["update/linux/Brimvale-LinRT-version.txt"] == b"00017000009"
    # The report lists every other file with its size and digest, and what each setup carries.
    report = json.loads(files["build-report.json"])
    listed = {f["path"]: f for f in report["files"]}
    assert set(listed) == set(files) - {"build-report.json", "build-report.txt"}
    for path, f in listed.items():
        assert f["size"] == len(files[path]) and \
            f["sha256"] == hashlib.sha256(files[path]).hexdigest(), path
    assert listed["Demo-1.2.3-linux"]["carries"] == [
        "GU " + VERSION, "runtime LinRT 00017000009", "App Demo " + VERSION]
    assert listed["Demo-1.2.3-linux-online"]["carries"] == ["GU " + VERSION, "App Demo " + VERSION]
    text = files["build-report.txt"].decode()
    assert "%12d  %s  Demo-1.2.3-windows.exe\n" % (listed["Demo-1.2.3-windows.exe"]["size"],
                                                   listed["Demo-1.2.3-windows.exe"]["sha256"]) in text
    assert ("online: downloads its runtime LinRT 17.0.9 (Brimvale-LinRT-00017000009-archive.p2.l2)"
            " from %s/linux/; carries GU %s, App Demo %s\n" % (site.url("demo"), VERSION, VERSION)
            in text), text
    assert "offline: downloads nothing (its runtime is inside); carries GU" in text
    assert text.endswith("\n")
    # The launcher part of the Windows setup is the stripped release launcher, within budget, and
    # names its debug information, which the output keeps.
    launcher = (PARTS_WINDOWS / "brimvale-launcher.exe").read_bytes()
    assert len(launcher) <= 800 * 1024, len(launcher)
    assert files["Demo-1.2.3-windows.exe"].startswith(launcher)
    assert b"brimvale-launcher.exe.debug" in launcher
    assert "symbols/brimvale-launcher.exe.debug" in files

    again = run_pack("build", project, "--out", tmp_path / "again", "--quiet", check=0)
    assert again.stdout == ""
    assert tree(tmp_path / "again") == files


def test_linux_setup_installs_and_starts_the_app_through_the_default_gu(built, tmp_path):
    run = runs.run_linux(built / "Demo-1.2.3-linux", tmp_path / "data", "user-arg")
    assert run.status == 0, run.stdout[-4000:]
    assert {GU_FOLDER, APP_FOLDER, LINUX_RUNTIME} <= set(run.folders())
    record = dict(line.split("=", 1) for line in
                  (run.master / "BVApps" / "kit-app-record.txt").read_text().splitlines()
                  if not line.startswith("arg="))
    assert record["launched"] == "true" and record["app_name"] == "Demo"
    assert record["jre_name"] == "LinRT"
    assert record["app_dir"] == str(run.master / GU_FOLDER)
    args = [line[4:] for line in
            (run.master / "BVApps" / "kit-app-record.txt").read_text().splitlines()
            if line.startswith("arg=")]
    assert args == ["--from-project", "user-arg"]
    # The App's folder holds its whole folder from the project and the launch file build wrote.
    assert (run.master / APP_FOLDER / "notes.txt").read_text() == "a resource beside the jar\n"
    assert (run.master / APP_FOLDER / "BrimvaleLaunch").is_file()


def test_online_linux_setup_downloads_its_runtime_from_the_published_update_folder(built,
                                                                                    tmp_path):
    run = runs.run_linux(built / "Demo-1.2.3-linux-online", tmp_path / "data")
    assert run.status == 0, run.stdout[-4000:]
    assert LINUX_RUNTIME in run.folders()
    assert "/demo/linux/Brimvale-LinRT-00017000009-archive.p2.l2" in run.log()
    assert (run.master / "BVApps" / "kit-app-record.txt").is_file()


@pytest.mark.skipif(not runs.WINE.exists(), reason="Wine is not installed")
def test_windows_setup_installs_under_wine_and_starts_the_default_gu(built, tmp_path):
    run = runs.run_windows(built / "Demo-1.2.3-windows.exe", tmp_path / "appdata")
    assert run.status == 0, run.stdout[-4000:]
    assert {GU_FOLDER, APP_FOLDER, WINDOWS_RUNTIME} <= set(run.folders())
    assert (run.master / GU_FOLDER / "bvutils_win64.dll").is_file()
    started = (run.master / WINDOWS_RUNTIME / "jvm-record.txt").read_text().splitlines()
    assert any(line in started for line in ("main=brimvale/kit/gu/DefaultGu",
                                            "find_class=brimvale/kit/gu/DefaultGu")), started
    # The GU folder lists the kit's classes: the runtime's launcher made the GU's class-data
    # archive, and the JVM got it.
    archives = list((run.master / GU_FOLDER / "unrestricted").glob("BVClassData-*.jsa"))
    assert len(archives) == 1, archives
    archive = archives[0]
    assert "class-data archive was made: %s" % runs.win(archive) in run.log(), run.log()[-3000:]
    # (the record escapes each backslash)
    assert "option=-XX:SharedArchiveFile=%s" % runs.win(archive).replace("\\", "\\\\") \
        in started, started


# ------------------------------------------------------------------- small projects

SMALL = """\
[app]
name = "Demo"
version = 7
required_java = 8
jars = ["app.jar"]
main_class = "demo.Main"
{runtime}
[signing]
archive_key = "maker.key"
{authenticode}"""

WINDOWS_STANDIN = """
[runtime.windows]
name = "WinRT"
version = 17
folder = "{folder}"
ship = "setup"
""".format(folder=STANDIN)


@pytest.fixture
def small(tmp_path):
    """A project folder with a jar that holds demo/Main.class and the test key; write_project
    writes its project file."""
    import zipfile
    with zipfile.ZipFile(tmp_path / "app.jar", "w") as jar:
        jar.writestr("demo/Main.class", kit.class_file("demo/Main"))
    shutil.copy(runs.KEYS / "extract_test.key", tmp_path / "maker.key")
    return tmp_path


def write_project(folder, text):
    path = pathlib.Path(folder) / "project.toml"
    path.write_text(text)
    return path


@pytest.mark.parametrize("text, where, says", [
    (SMALL.replace('version = 7\n', ''), ":1: app.version", "missing"),
    (SMALL.replace('main_class', 'main_klass'), ":6: app.main_klass", "unknown key"),
    (SMALL.replace('required_java = 8', 'required_java = "8"'), ":4: app.required_java",
     "integer"),
    (SMALL.replace('"app.jar"', '"gone.jar"'), ":5: app.jars", "does not exist"),
    (SMALL.replace('"Demo"', '"Demo/../x"'), ":2: app.name", "cannot name"),
    (SMALL.replace('{runtime}', '[runtime.linux]\nname = "demo"\nversion = 1\nfolder = "."\n'
                   'ship = "setup"\n'), ":8: runtime.linux.name", "App Name"),
    (SMALL.replace('demo.Main', 'demo.Other'), ":6: app.main_class", "demo/Other.class"),
    (SMALL.replace('version = 7', 'version = "1.2"'), ":3: app.version", "is not a version"),
], ids=["missing key", "unknown key", "wrong type", "missing file", "unsafe App Name",
        "colliding runtime name", "main class not in the jars", "not a version"])
def test_a_bad_project_gives_one_line_and_leaves_the_output_as_it_was(small, run_pack, text,
                                                                      where, says):
    project = write_project(small, text.format(runtime="", authenticode=""))
    dist = small / "dist"
    dist.mkdir()
    (dist / "build-report.json").write_text("{}\n")  # a previous build's output
    result = run_pack("build", project, check=1)
    lines = result.stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith("brimvale-pack: build: " + str(project) + where), \
        result.stderr
    assert says in lines[0]
    assert tree(dist) == {"build-report.json": b"{}\n"}
    assert sorted(p.name for p in small.iterdir()) == ["app.jar", "dist", "maker.key",
                                                        "project.toml"]


def test_build_refuses_an_output_folder_it_did_not_make_and_missing_parts(small, run_pack):
    project = write_project(small, SMALL.format(runtime="", authenticode=""))
    (small / "mine").mkdir()
    (small / "mine" / "thesis.txt").write_text("keep me")
    result = run_pack("build", project, "--out", small / "mine", check=1)
    assert "not a build's output" in result.stderr
    assert tree(small / "mine") == {"thesis.txt": b"keep me"}
    (small / "parts").mkdir()
    result = run_pack("build", project, "--parts", small / "parts", check=1)
    assert "missing the Windows launcher (brimvale-launcher.exe)" in result.stderr
    assert "looked in " + str(small / "parts") in result.stderr
    assert not (small / "dist").exists()


def softhsm_module():
    found = sorted(pathlib.Path("/usr/lib").rglob("libsofthsm2.so"))
    if not found:
        pytest.fail("SoftHSM2 is missing: run scripts/bootstrap")
    return found[0]


@pytest.fixture(scope="module")
def signer(tmp_path_factory):
    """A self-signed code-signing certificate and its key, as files and in a SoftHSM token
    (PIN 1234)."""
    d = tmp_path_factory.mktemp("authenticode")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30",
                    "-keyout", d / "signer.key", "-out", d / "signer.pem", "-subj",
                    "/CN=Brimvale Build Test", "-addext", "extendedKeyUsage=codeSigning",
                    "-addext", "keyUsage=digitalSignature"], check=True, capture_output=True)
    subprocess.run(["openssl", "pkey", "-in", d / "signer.key", "-outform", "DER", "-out",
                    d / "signer.der"], check=True)
    (d / "tokens").mkdir()
    conf = d / "softhsm2.conf"
    conf.write_text("directories.tokendir = %s\nobjectstore.backend = file\n" % (d / "tokens"))
    env = dict(os.environ, SOFTHSM2_CONF=str(conf))
    subprocess.run(["softhsm2-util", "--init-token", "--free", "--label", "bvbuild", "--pin",
                    "1234", "--so-pin", "5678"], check=True, capture_output=True, env=env)
    subprocess.run(["pkcs11-tool", "--module", softhsm_module(), "--token-label", "bvbuild",
                    "--login", "--pin", "1234", "--write-object", d / "signer.der", "--type",
                    "privkey", "--id", "01", "--label", "signer"],
                   check=True, capture_output=True, env=env)
    return d


@pytest.mark.parametrize("how", ["key file", "pkcs11", "key file, no runtime table"])
def test_authenticode_signed_windows_setup_verifies_with_its_params_inside(small, run_pack,
                                                                           signer, how):
    if how.startswith("key file"):
        authenticode = '\n[signing.authenticode]\ncertificate = "%s"\nkey = "%s"\n' % (
            signer / "signer.pem", signer / "signer.key")
        env = {}
    else:
        authenticode = ('\n[signing.authenticode]\ncertificate = "%s"\n'
                        'pkcs11_uri = "pkcs11:token=bvbuild;object=signer;type=private"\n'
                        'pkcs11_module = "%s"\n') % (signer / "signer.pem", softhsm_module())
        env = {"SOFTHSM2_CONF": str(signer / "softhsm2.conf"),
               "BRIMVALE_AUTHENTICODE_PASSWORD": "1234"}
    runtime = "" if how.endswith("no runtime table") else WINDOWS_STANDIN
    project = write_project(small, SMALL.format(runtime=runtime, authenticode=authenticode))
    run_pack("build", project, "--quiet", check=0, env=env)
    setup = small / "dist" / "Demo-7-windows.exe"
    verify = subprocess.run(["osslsigncode", "verify", "-CAfile", signer / "signer.pem", "-in",
                             setup], capture_output=True, text=True)
    assert verify.returncode == 0, verify.stdout + verify.stderr
    shown = run_pack("inspect", setup, check=0).stdout
    # Every signed setup carries its params block, even without pairs of the project's own.
    assert "params block: inside the signature" in shown
    assert ("jre_name=DemoJRE" if not runtime else "jre_name=WinRT") in shown
    # The file that handed the password to osslsigncode is gone.
    assert not [p for p in tree(small) if "password" in p]
    notes = {f["path"]: f.get("note") for f in
             json.loads((small / "dist" / "build-report.json").read_text())["files"]}
    assert notes["Demo-7-windows.exe"].endswith("Authenticode-signed")
    assert "signed" not in notes["Demo-7-linux"]


def test_a_token_without_its_pin_names_the_variable_for_it(small, run_pack, signer):
    authenticode = ('\n[signing.authenticode]\ncertificate = "%s"\n'
                    'pkcs11_uri = "pkcs11:token=bvbuild;object=signer;type=private"\n'
                    'pkcs11_module = "%s"\n') % (signer / "signer.pem", softhsm_module())
    project = write_project(small, SMALL.format(runtime=WINDOWS_STANDIN, authenticode=authenticode))
    result = run_pack("build", project, "--quiet", check=1,
                      env={"SOFTHSM2_CONF": str(signer / "softhsm2.conf")})
    lines = result.stderr.splitlines()
    assert len(lines) == 1, result.stderr
    assert "BRIMVALE_AUTHENTICODE_PASSWORD is not set: a PKCS#11 token needs its PIN" in lines[0]


def test_installed_tool_finds_its_parts_in_share(small, tmp_path):
    """`cmake --install` of both builds gives <prefix>/bin/brimvale-pack and the parts in
    <prefix>/share/brimvale, where the installed tool finds them on its own."""
    prefix = tmp_path / "prefix"
    for build in (runs.BUILD_LINUX, runs.BUILD_WINDOWS):
        subprocess.run(["cmake", "--install", str(build), "--prefix", str(prefix)], check=True,
                       capture_output=True)
    assert sorted(p.name for p in (prefix / "share" / "brimvale").iterdir()) == sorted(
        [name + debug for name in ("brimvale-launcher", "brimvale-launcher.exe",
                                   "bvutils_linux64.so", "bvutils_win64.dll")
         for debug in ("", ".debug")] + ["brimvale-kit.jar", "brimvale-kit.classlist"])
    project = write_project(small, SMALL.format(runtime="", authenticode=""))
    subprocess.run([str(prefix / "bin" / "brimvale-pack"), "build", str(project), "--quiet"],
                   check=True)
    setup = (small / "dist" / "Demo-7-linux").read_bytes()
    assert setup.startswith((prefix / "share" / "brimvale" / "brimvale-launcher").read_bytes())


def test_jlink_makes_the_linux_runtime_from_a_jdk_whose_archive_serves_the_gus_start(
        small, run_pack):
    # A real App this time: it prints one line and uses nothing else of the JDK.
    jdk = kit.system_jdk()
    (small / "src" / "demo").mkdir(parents=True)
    (small / "src" / "demo" / "Main.java").write_text(
        'package demo;\npublic class Main {\n    public static void main(String[] args) {\n'
        '        System.out.println("started");\n    }\n}\n')
    subprocess.run([str(jdk / "bin" / "javac"), "--release", "8", "-d", str(small / "classes"),
                    str(small / "src" / "demo" / "Main.java")], check=True)
    (small / "app.jar").unlink()
    subprocess.run([str(jdk / "bin" / "jar"), "--create", "--file", str(small / "app.jar"),
                    "-C", str(small / "classes"), "."], check=True)
    project = write_project(small, SMALL.format(
        runtime='[runtime.linux]\nname = "Linked"\nversion = 17\nship = "setup"\n'
                'jlink = { jdk = "%s", modules = ["java.base"] }\n' % jdk, authenticode=""))
    run_pack("build", project, "--quiet", check=0)
    setup = small / "dist" / "Demo-7-linux"
    shown = run_pack("inspect", setup, check=0).stdout
    assert "Brimvale-Linked-00000000017-archive.p2.l2" in shown
    run = runs.run_linux(setup, small / "data", "BVPREPARE_FOR_LAUNCH_ONLY")
    runtime = run.master / "Brimvale-Linked-00000000017-complete"
    gu_folder = run.master / "Brimvale-Brimvale-00000000007-complete"
    assert (runtime / "bin" / "java").is_file() and (runtime / "lib" / "modules").is_file(), \
        run.stdout[-3000:]
    # The runtime's class list names the JDK classes of the default GU's start, so the dump the
    # install ran put them into the class-data archive: a start then loads every JDK class from
    # there, none from the runtime's modules.
    assert "java/net/URLClassLoader\n" in (runtime / "lib" / "classlist").read_text()
    classes = small / "classes.log"
    (run.master / "BVApps" / "JRE-LastSuccessfulOptions-Brimvale-Linked-00000000017-complete") \
        .write_bytes(b"1\0-Xlog:class+load:file=%s\0" % str(classes).encode())
    run = runs.run_linux(setup, small / "data")
    assert run.status == 0 and "started" in run.stdout, run.stdout[-3000:]
    loaded = classes.read_text()
    assert " demo.Main source: " in loaded
    assert "source: shared objects file" in loaded
    assert [line for line in loaded.splitlines() if "source: jrt:/" in line] == []
    # The GU folder lists the kit's classes, so that start made the GU's own archive first and
    # mapped the GU's classes from it.
    assert "class-data archive was made" in run.log()
    assert " brimvale.kit.gu.DefaultGu source: shared objects file" in loaded
    lso = run.master / "BVApps" / "JRE-LastSuccessfulOptions-Brimvale-Linked-00000000017-complete"
    unrestricted = gu_folder / "unrestricted"

    def start(made, gu_source, *options):
        classes.unlink()
        lso.write_bytes(b"%d\0" % (1 + len(options)) + b"".join(
            o.encode() + b"\0" for o in ("-Xlog:class+load:file=%s" % classes,) + options))
        run = runs.run_linux(setup, small / "data")
        assert run.status == 0 and "started" in run.stdout, run.stdout[-3000:]
        log = run.log()
        assert ("-Xshare:dump" in log) == (made is not None), log[-3000:]
        if made:
            assert "class-data archive " + made in log, log[-3000:]
        line = [x for x in classes.read_text().splitlines()
                if " brimvale.kit.gu.DefaultGu source: " in x]
        assert len(line) == 1 and line[0].endswith(gu_source), line
        # Nothing is left of the makes but the current archive and its stamp.
        kept = sorted(p.name for p in unrestricted.iterdir()
                      if not p.name.startswith("BVLaunchProperties-"))
        archived = gu_source.endswith("shared objects file")
        assert kept[-1] == "BVClassData.stamp" and len(kept) == (2 if archived else 1), kept
        return log

    shared = "source: shared objects file"
    log = start(None, shared)  # made once, used from then on
    assert "Using the GU's class-data archive %s" % (unrestricted / "BVClassData-") in log
    # A jar that changed (a repair writes it anew), or an option that changes how objects are
    # laid out, would make the JVM drop the archive without a word and start without any: the
    # changed stamp makes it again instead, and the dump gets the option too.
    gu_jar = gu_folder / "brimvale-kit.jar"
    os.utime(gu_jar, (gu_jar.stat().st_atime, gu_jar.stat().st_mtime + 60))
    start("was made", shared)
    start("was made", shared, "-XX:-UseCompressedOops")
    start(None, shared, "-XX:-UseCompressedOops")
    # A dump the runtime refuses is not tried again at every start; the GU starts without an
    # archive.
    class_list = gu_folder / "BrimvaleClassList"
    class_list.write_text(class_list.read_text() + "@no-such-tag\n")
    start("was not made", "brimvale-kit.jar")
    log = start(None, "brimvale-kit.jar")
    assert "The GU's class-data archive could not be made for this runtime" in log


def test_a_gu_of_the_projects_own_goes_into_the_gu_folder_with_its_launch_file(small, run_pack):
    from test_pack_archive import decompress, extract
    import zipfile
    with zipfile.ZipFile(small / "gu.jar", "w") as jar:
        for name in ("my/Gu.class", "my/Check.class"):
            jar.writestr(name, b"\xca\xfe\xba\xbe")
    text = SMALL.format(runtime='[gu]\njars = ["gu.jar"]\nmain_class = "my.Gu"\n'
                                'compatibility_class = "my.Check"\nmax_heap_mb = 96\n',
                        authenticode="")
    text = text.replace('jars = ["app.jar"]', 'jars = ["app.jar"]\nupdate_url = "http://127.0.0.1:9/x"')
    run_pack("build", write_project(small, text), "--quiet", check=0)
    archive = small / "dist" / "update" / "linux" / "Brimvale-Brimvale-00000000007-archive.p2.l2"
    extract(decompress(archive.read_bytes()), small / "gu")
    assert tree(small / "gu")["gu.jar"] == (small / "gu.jar").read_bytes()
    assert sorted(tree(small / "gu")) == ["BrimvaleLaunch", "bvutils_linux64.so", "gu.jar"]
    shown = run_pack("inspect", small / "gu" / "BrimvaleLaunch", check=0).stdout
    for field in ("my.Gu", "my.Check", "96", "gu.jar"):
        assert field in shown, shown
    assert "brimvale" not in shown.lower().replace("brimvalelaunch", "")


# ------------------------------------------------------- what the user's machine would meet

def all_parts(folder, mode):
    """Both builds' release parts copied into `folder` with `mode`, as a tool installed without
    run bits would find them."""
    folder.mkdir()
    for build in (runs.BUILD_LINUX, runs.BUILD_WINDOWS):
        for part in (build / "share" / "brimvale").iterdir():
            shutil.copy(part, folder / part.name)
            os.chmod(folder / part.name, mode)
    return folder


def test_setups_run_carry_a_params_block_and_name_their_runtime_without_a_runtime_table(
        small, run_pack, tmp_path):
    parts = all_parts(tmp_path / "parts", 0o644)
    project = write_project(small, SMALL.format(runtime="", authenticode=""))
    run_pack("build", project, "--parts", parts, "--quiet", check=0)
    for setup in ("Demo-7-linux", "Demo-7-windows.exe"):
        path = small / "dist" / setup
        assert os.stat(path).st_mode & 0o777 == 0o755, setup
        shown = run_pack("inspect", path, check=0).stdout
        # The runtime copied from the machine or downloaded is named after the App, not "".
        assert "params (1):\n  jre_name=DemoJRE\n" in shown, shown
    # A params update_url would be carried and never read: the tail names its own URL.
    result = run_pack("params", small / "dist" / "Demo-7-linux", "--param",
                      "update_url=http://127.0.0.1:9/x", "--out", tmp_path / "changed", check=1)
    assert "update_url: " in result.stderr and "only when that URL is D" in result.stderr
    assert not (tmp_path / "changed").exists()


@pytest.mark.skipif(not runs.WINE.exists(), reason="Wine is not installed")
def test_windows_setup_without_a_runtime_asks_for_a_runtime_named_after_the_app(
        small, run_pack, site, tmp_path):
    text = SMALL.format(runtime="", authenticode="").replace(
        'jars = ["app.jar"]', 'jars = ["app.jar"]\nupdate_url = "%s"' % site.url("noruntime"))
    run_pack("build", write_project(small, text), "--quiet", check=0)
    result = runs.run_windows(small / "dist" / "Demo-7-windows.exe", tmp_path / "appdata")
    run = runs.Run(result.status, result.stdout, tmp_path / "appdata" / "Brimvale-Demo")
    assert run.status == 1  # nothing is published: no runtime to be had
    assert "/noruntime/windows/Brimvale-DemoJRE-version.txt" in run.log(), run.log()[-3000:]
    assert "Brimvale--" not in run.log()


def test_a_runtime_that_changed_under_its_version_is_refused_until_the_version_rises(
        small, run_pack):
    runtime = small / "winrt"
    shutil.copytree(STANDIN, runtime)
    text = SMALL.format(runtime=WINDOWS_STANDIN.replace(str(STANDIN), str(runtime)),
                        authenticode="")
    project = write_project(small, text)
    run_pack("build", project, "--quiet", check=0)
    report = json.loads((small / "dist" / "build-report.json").read_text())
    assert [r["name"] for r in report["runtimes"]] == ["WinRT"]
    before = tree(small / "dist")
    run_pack("build", project, "--quiet", check=0)  # the same tree again is fine
    (runtime / "lib" / "added.txt").write_text("a module the maker added\n")
    result = run_pack("build", project, check=1)
    assert "runtime.windows.version: the runtime's files changed, but its version 17 did not" \
        in result.stderr and "raise runtime.windows.version" in result.stderr
    assert tree(small / "dist") == before
    write_project(small, text.replace("version = 17", "version = 18"))
    run_pack("build", project, "--quiet", check=0)


@pytest.fixture(scope="module")
def logging_jar(tmp_path_factory):
    """A jar whose demo.Main uses java.util.logging, which jdeps finds."""
    d = tmp_path_factory.mktemp("logging")
    (d / "demo").mkdir()
    (d / "demo" / "Main.java").write_text(
        "package demo;\npublic final class Main {\n    public static void main(String[] a) {\n"
        "        java.util.logging.Logger.getLogger(\"demo\").info(\"hi\");\n    }\n}\n")
    jdk = kit.system_jdk()
    subprocess.run([jdk / "bin" / "javac", "--release", "8", "-d", d / "classes",
                    d / "demo" / "Main.java"], check=True, capture_output=True)
    subprocess.run([jdk / "bin" / "jar", "--create", "--file", d / "app.jar", "-C",
                    d / "classes", "."], check=True)
    return d / "app.jar"


@pytest.mark.parametrize("case", ["module missing from a runtime folder", "jlink's own error",
                                  "public key as archive key"])
def test_build_errors_name_the_key_and_say_what_to_do(small, run_pack, logging_jar, case):
    shutil.copy(logging_jar, small / "app.jar")
    runtime, says = "", []
    text = SMALL
    if case == "module missing from a runtime folder":
        (small / "linrt").mkdir()
        (small / "linrt" / "release").write_text('JAVA_VERSION="17.0.9"\nMODULES="java.base"\n')
        runtime = '[runtime.linux]\nname = "LinRT"\nversion = 17\nfolder = "linrt"\nship = "setup"\n'
        says = ["runtime.linux.folder: the runtime lacks java.logging, which the App's jars need"]
    elif case == "jlink's own error":
        runtime = ('[runtime.linux]\nname = "LinRT"\nversion = 17\nship = "setup"\n'
                   'jlink = { jdk = "%s", modules = ["java.loging"] }\n' % kit.system_jdk())
        says = ["runtime.linux.jlink: ", "Error: Module java.loging not found"]
    else:
        shutil.copy(runs.KEYS / "extract_test.pub.hex", small / "maker.pub.hex")
        text = SMALL.replace('"maker.key"', '"maker.pub.hex"')
        says = ["signing.archive_key: ", "is the public half of a key", "NAME.key"]
    result = run_pack("build", write_project(small, text.format(runtime=runtime, authenticode="")),
                      check=1)
    lines = result.stderr.splitlines()
    assert len(lines) == 1, result.stderr
    for said in says:
        assert said in lines[0], lines[0]
    assert "\tat " not in lines[0] and "java.base/" not in lines[0]


# ------------------------------------- what build deletes, and what it never ships

def test_build_replaces_only_what_it_made_and_never_an_input(small, run_pack, tmp_path):
    project = write_project(small, SMALL.format(runtime="", authenticode=""))
    dist = small / "dist"
    # A planted report that lists a file of the maker's: only build's own, unchanged files go.
    (dist / "docs").mkdir(parents=True)
    (dist / "docs" / "thesis.txt").write_text("keep me")
    (dist / "notes.txt").write_text("mine too")
    (dist / "build-report.json").write_text(json.dumps({"files": [
        {"path": "docs/thesis.txt", "size": 7,
         "sha256": hashlib.sha256(b"keep me").hexdigest()},
        {"path": "../project.toml"}, {"path": "notes.txt"},
        {"path": "Demo-7-linux", "size": "big", "sha256": 7}, 42],
        "runtimes": [{"platform": 1, "name": ["WinRT"]}, "x"]}))
    result = run_pack("build", project, "--out", "dist/", cwd=small, check=0)
    assert "left in dist/, not made by build: docs/thesis.txt, notes.txt" in result.stderr
    assert (dist / "docs" / "thesis.txt").read_text() == "keep me"
    first = tree(dist)
    # Again: the earlier build's files are replaced, the maker's stay, nothing else is left.
    (dist / "Demo-7-linux").write_bytes(b"changed by hand")
    result = run_pack("build", project, "--out", "dist/", cwd=small, check=1)
    assert "holds Demo-7-linux, which this build writes but no earlier build made (or it " \
        "changed since)" in result.stderr
    (dist / "Demo-7-linux").unlink()
    run_pack("build", project, "--out", "dist/", cwd=small, check=0)
    assert tree(dist) == first
    assert sorted(p.name for p in small.iterdir()) == ["app.jar", "dist", "maker.key",
                                                        "project.toml"]
    # Through a link, the folder it names is the output and the link stays.
    (tmp_path / "real").mkdir()
    (small / "linked").symlink_to(tmp_path / "real")
    run_pack("build", project, "--out", small / "linked", "--quiet", check=0)
    assert (small / "linked").is_symlink() and (tmp_path / "real" / "Demo-7-linux").is_file()
    # An output folder that holds an input would be read and then deleted.
    shutil.copy(small / "app.jar", dist / "app.jar")
    write_project(small, SMALL.format(runtime="", authenticode="").replace(
        '"app.jar"', '"dist/app.jar"'))
    result = run_pack("build", project, check=1)
    assert "overlap: build would replace what it reads" in result.stderr
    assert (dist / "app.jar").is_file()


def private_key(path, der=False):
    subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024",
                    "-outform", "DER" if der else "PEM", "-out", path], check=True,
                   capture_output=True)


@pytest.mark.parametrize("case, says", [
    ("the guide's layout with app.folder = '.'", "is the archive key (signing.archive_key)"),
    ("the project file", "is the project file"),
    ("a PEM private key", "holds a private key"),
    ("a DER private key", "holds a private key"),
    ("the output folder in it", "overlap: build would replace what it reads"),
    ("a key in the runtime", "runtime.windows: "),
    ("a link out of the folder", "outside the folder"),
    ("a link to a folder that holds it", "a folder that holds it: the tree would never end"),
    ("a FIFO", "is neither a file nor a folder"),
    ("a backslash in a name", "a name with \\ in it"),
])
def test_build_refuses_a_folder_that_would_ship_a_secret_or_never_end(
        small, run_pack, tmp_path_factory, case, says):
    tmp_path = tmp_path_factory.mktemp("outside")
    out = tmp_path / "dist"
    app = small / "app"
    app.mkdir()
    shutil.copy(small / "app.jar", app / "app.jar")
    runtime = ""
    if case == "the guide's layout with app.folder = '.'":
        app = small
    elif case == "the project file":
        pass  # written into the App's folder below
    elif case == "a PEM private key":
        (app / "conf").mkdir()
        private_key(app / "conf" / "server.pem")
    elif case == "a DER private key":
        private_key(app / "signer.der", der=True)
    elif case == "the output folder in it":
        out = app / "dist"
    elif case == "a key in the runtime":
        shutil.copytree(STANDIN, small / "winrt")
        private_key(small / "winrt" / "lib" / "leftover.key")
        runtime = WINDOWS_STANDIN.replace(str(STANDIN), str(small / "winrt"))
    elif case == "a link out of the folder":
        (tmp_path / "secret.txt").write_text("not for users")
        (app / "readme.txt").symlink_to(tmp_path / "secret.txt")
    elif case == "a link to a folder that holds it":
        (app / "a").mkdir()
        (app / "a" / "loop").symlink_to(app)
    elif case == "a FIFO":
        os.mkfifo(app / "pipe")
    else:
        (app / "dir").mkdir()
        (app / "dir" / "file.txt").write_text("one")
        (app / "dir\\file.txt").write_text("two")
    text = SMALL.format(runtime=runtime, authenticode="").replace(
        'jars = ["app.jar"]', 'folder = "%s"' % os.path.relpath(app, small))
    project = small / "project.toml"
    if case == "the project file":
        text = text.replace('folder = "app"', 'folder = "."').replace('"maker.key"', '"../maker.key"')
        project = app / "project.toml"
    project.write_text(text)
    result = subprocess.run([str(runs.BUILD_LINUX / "tools" / "pack" / "brimvale-pack"), "build",
                             str(project), "--out", str(out)],
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 1, result.stdout + result.stderr
    lines = result.stderr.splitlines()
    assert len(lines) == 1 and says in lines[0], result.stderr
    assert not out.exists()
    assert not [p for p in out.parent.iterdir() if p.name.startswith(".dist")]


def test_links_inside_the_folder_keep_working(small, run_pack):
    from test_pack_archive import decompress, extract
    app = small / "app"
    (app / "lib").mkdir(parents=True)
    shutil.copy(small / "app.jar", app / "app.jar")
    (app / "lib" / "data.txt").write_text("shared data\n")
    (app / "data-link.txt").symlink_to("lib/data.txt")
    (app / "lib-link").symlink_to("lib")
    text = SMALL.format(runtime="", authenticode="").replace(
        'jars = ["app.jar"]', 'folder = "app"\nupdate_url = "http://127.0.0.1:9/x"')
    run_pack("build", write_project(small, text), "--quiet", check=0)
    extract(decompress((small / "dist" / "update" / "linux" /
                        "Brimvale-Demo-00000000007-archive.p2.l2").read_bytes()), small / "got")
    got = tree(small / "got")
    assert got["data-link.txt"] == got["lib/data.txt"] == got["lib-link/data.txt"] == \
        b"shared data\n"


def test_the_authenticode_passphrase_reaches_the_signer_through_a_pipe_only(small, run_pack,
                                                                           signer,
                                                                           tmp_path_factory):
    """A stand-in osslsigncode records what it could read through -readpass and whether the
    passphrase lies in any file of the project or its stage while it runs, then fails."""
    tmp_path = tmp_path_factory.mktemp("fake-signer")
    fake = tmp_path / "bin" / "osslsigncode"
    fake.parent.mkdir()
    fake.write_text("#!/bin/sh\n"
                    "while [ $# -gt 0 ]; do [ \"$1\" = -readpass ] && from=$2; shift; done\n"
                    "cat \"$from\" > %s/read.txt\n"
                    "grep -rl 'pass phrase 42' %s > %s/found.txt\n"
                    "exit 1\n" % (tmp_path, small, tmp_path))
    fake.chmod(0o755)
    authenticode = '\n[signing.authenticode]\ncertificate = "%s"\nkey = "%s"\n' % (
        signer / "signer.pem", signer / "signer.key")
    project = write_project(small, SMALL.format(runtime="", authenticode=authenticode))
    run_pack("build", project, "--quiet", check=1,
             env={"PATH": "%s:%s" % (fake.parent, os.environ["PATH"]),
                  "BRIMVALE_AUTHENTICODE_PASSWORD": "pass phrase 42"})
    assert (tmp_path / "read.txt").read_text() == "pass phrase 42"
    assert (tmp_path / "found.txt").read_text() == ""


def test_a_build_stopped_by_a_signal_removes_what_it_made(small, tmp_path):
    runtime = small / "bigrt"
    shutil.copytree(STANDIN, runtime)
    (runtime / "lib" / "noise.bin").write_bytes(os.urandom(16 << 20))  # seconds of xz
    project = write_project(small, SMALL.format(
        runtime=WINDOWS_STANDIN.replace(str(STANDIN), str(runtime)), authenticode=""))
    build = subprocess.Popen([str(runs.BUILD_LINUX / "tools" / "pack" / "brimvale-pack"), "build",
                              str(project), "--quiet", "--threads", "1"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    stage = small / ".dist.partial"
    for _ in range(200):
        if (stage / ".work" / "runtime-windows.p2.l2").exists() or build.poll() is not None:
            break
        time.sleep(0.05)
    build.send_signal(signal.SIGTERM)
    _, stderr = build.communicate(timeout=120)
    assert build.returncode == -signal.SIGTERM, stderr
    assert "stopped before it was done" in stderr
    assert not stage.exists() and not (small / "dist").exists()


def test_inspect_of_a_params_block_of_millions_of_pairs_keeps_few_in_memory(small, run_pack,
                                                                           tmp_path):
    run_pack("build", write_project(small, SMALL.format(runtime="", authenticode="")),
             "--quiet", check=0)
    setup = (small / "dist" / "Demo-7-linux").read_bytes()
    at = setup.rindex(kit.PARAMS_MARKER)
    pairs = 3_000_000
    big = tmp_path / "big"
    big.write_bytes(setup[:at] + kit.PARAMS_MARKER + b"%d\0" % (50_000_000) +
                    b"a\0\0" * pairs)
    result = subprocess.run(["/usr/bin/time", "-f", "maxrss_kb=%M",
                             str(runs.BUILD_LINUX / "tools" / "pack" / "brimvale-pack"),
                             "inspect", str(big)], capture_output=True, text=True, timeout=120)
    assert "params (50000000):" in result.stdout
    assert "  ... and %d pairs more, not shown\n" % (pairs - 1000) in result.stdout
    assert "problem: the params block ends after %d of 50000000 pairs" % pairs in result.stdout
    rss = int(result.stderr.rsplit("maxrss_kb=", 1)[1])
    assert rss < 64 * 1024, rss  # all pairs kept would take several hundred MB
