"""brimvale-pack wrapper and inspect: command-line errors, what inspect shows of a built wrapper,
and wrappers around the launcher's own reading code (the wrapper_probe fixture) that read and
extract what they were packed with."""

import os
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("BV_BUILD_LINUX", ROOT / "build" / "linux"))
PROBE = BUILD / "tests" / "fixtures" / "wrapper_probe"


@pytest.fixture
def pack(run_pack):
    return run_pack


@pytest.fixture
def inputs(tmp_path):
    files = {
        "launcher": b"MZ" + bytes(range(256)) * 20,
        "gu.p2.l2": b"compressed GU",
        "gu-version.txt": b"00087439251",
        "splash.png": b"\x89PNG image",
        "cacerts": b"certificates",
        "jre.p2.l2": b"compressed JRE bytes",
        "Brimvale-Demo-00000000003-archive.p2.l2": b"compressed App",
        "Brimvale-Demo-version.txt": b"00000000003",
        "key.hex": b"3082ABCDEF\n",
    }
    for name, content in files.items():
        (tmp_path / name).write_bytes(content)
    return tmp_path


def base_args(d, out="setup"):
    return ["wrapper", "--launcher", d / "launcher", "--out", d / out, "--app-name", "Demo",
            "--gu-version", "00087439251", "--gu-archive", d / "gu.p2.l2",
            "--gu-version-file", d / "gu-version.txt"]


def test_help_lists_the_options(pack):
    result = pack("wrapper", "--help", check=0)
    for option in ("--launcher", "--gu-archive", "--jre-archive", "--app-record", "--param NAME=VALUE"):
        assert option in result.stdout


@pytest.mark.parametrize("drop", ["--launcher", "--out", "--app-name", "--gu-version", "--gu-archive",
                                  "--gu-version-file"])
def test_required_options(pack, inputs, drop):
    args = base_args(inputs)
    i = args.index(drop)
    del args[i:i + 2]
    result = pack(*args, check=2)
    assert f"brimvale-pack: wrapper: {drop} is required" in result.stderr


@pytest.mark.parametrize("option", ["--launcher", "--gu-archive", "--gu-version-file", "--splash",
                                    "--cacerts"])
def test_missing_input_files(pack, inputs, option):
    args = base_args(inputs)
    missing = inputs / "no-such-file"
    if option in args:
        args[args.index(option) + 1] = missing
    else:
        args += [option, missing]
    result = pack(*args, check=1)
    assert f"cannot read {missing}" in result.stderr
    assert not (inputs / "setup").exists()


@pytest.mark.parametrize("target", ["launcher", "gu.p2.l2", "gu-version.txt"])
def test_output_that_is_an_input_is_refused(pack, inputs, target):
    before = (inputs / target).read_bytes()
    result = pack(*base_args(inputs, out=target), check=1)
    assert "is also an input" in result.stderr
    assert (inputs / target).read_bytes() == before


def test_a_failed_build_keeps_the_earlier_wrapper(pack, inputs):
    pack(*base_args(inputs), check=0)
    before = (inputs / "setup").read_bytes()
    args = base_args(inputs) + ["--splash", inputs / "no-such-file"]
    pack(*args, check=1)
    assert (inputs / "setup").read_bytes() == before
    assert not (inputs / "setup.part").exists()


# (option, value, what the error names); a value of None goes through --param-file.
TOO_LONG = {
    "repair": ("--repair-param", "/" + "R" * 19,
               "Repair Parameter '/RRRRRRRRRRRRRRRRRRR' is 20 bytes long; the field holds at most 19"),
    "reinstall": ("--reinstall-param", "x" * 20, "Reinstall Parameter"),
    "update-url": ("--update-url", "http://" + "u" * 4993, "Update URL"),
    "min-splash": ("--min-splash-ms", "7" * 1024, "Min Splash MS"),
    "param-name": ("--param", "n" * 1024 + "=v", "Param Name"),
    "param-value": ("--param-file", 200000, "Param Value"),
}
FITS = {
    "repair": ("--repair-param", "/" + "R" * 18),
    "update-url": ("--update-url", "http://" + "u" * 4992),
    "param-value": ("--param-file", 199999),
    # Names: at most 64 UTF-16 code units, which 64 CJK characters (192 bytes) take.
    "app-name": ("--app-name", "A" * 64),
    "app-name-cjk": ("--app-name", "\u738B" * 64),
    "jre-name": ("--param", "jre_name=" + "j" * 64),
}


def option_value(d, option, value):
    if option == "--param-file":  # a value longer than a command line allows
        (d / "value.txt").write_text("v" * value)
        return f"n={d / 'value.txt'}"
    return value


@pytest.mark.parametrize("case", TOO_LONG.keys())
def test_values_too_long_for_their_field_are_refused(pack, inputs, case):
    option, value, message = TOO_LONG[case]
    result = pack(*base_args(inputs), option, option_value(inputs, option, value), check=1)
    assert message in result.stderr
    assert not (inputs / "setup").exists()


@pytest.mark.parametrize("case", FITS.keys())
def test_values_that_just_fit_are_taken(pack, inputs, case):
    option, value = FITS[case]
    pack(*base_args(inputs), option, option_value(inputs, option, value), check=0)


def test_param_file_value_is_the_whole_file(pack, inputs):
    (inputs / "image.b64").write_text("UE5HIQ==")
    pack(*base_args(inputs), "--param", "a=1", "--param-file", f"splash_image={inputs / 'image.b64'}", check=0)
    result = pack("inspect", inputs / "setup", check=0)
    assert "params (2):\n  a=1\n  splash_image=UE5HIQ==\n" in result.stdout


# Status 2: the command line itself is wrong; status 1: a value or file is refused.
@pytest.mark.parametrize("extra,status,message", [
    (["--install-type", "everyone"], 2, "--install-type must be perm_user, perm_all or temp_user"),
    (["--gu-version", "1.2"], 1, "--gu-version '1.2' must be a decimal number"),
    (["--app-name", "My-App"], 1, "--app-name 'My-App' must not hold -"),
    (["--param", "jre_name=../x"], 1, "jre_name '../x' must hold only letters"),
    (["--param", "jre_name=a#b"], 1, "jre_name 'a#b' must hold only letters"),
    (["--app-name", "CON"], 1, "--app-name 'CON' must not hold"),
    (["--app-name", "Demo."], 1, "--app-name 'Demo.' must not hold"),
    (["--param", "=value"], 2, "--param takes NAME=VALUE"),
    (["--jre-version", "00000000017"], 2, "--jre-version and --jre-archive go together"),
    (["--app-version", "3", "--app-record", "APP"], 2, "exactly two --app-record files"),
    (["--frobnicate", "x"], 2, "unknown option '--frobnicate'"),
    (["--app-name"], 2, "--app-name needs a value"),
    (["--no-params", "--param", "a=b"], 2, "--no-params and --param/--param-file exclude"),
    (["--public-key", "GU"], 1, "must hold hexadecimal text only"),
    # Names become folder names: too long for one, or taking the GU's or each other's folders.
    (["--app-name", "A" * 65], 1, "--app-name '%s' is 65 characters long (UTF-16 code units); "
                                  "the launcher takes at most 64 (it names folders)" % ("A" * 65)),
    (["--app-name", "\u738B" * 65], 1, "--app-name '%s' is 65 characters long"
                                       % ("\u738B" * 65)),
    # Java cannot load classes from below a folder whose name holds one.
    (["--app-name", "Ana \U0001F680"], 1, "nor hold a character outside Unicode's basic plane "
                                          "such as an emoji"),
    (["--param", "jre_name=" + "j" * 240], 1, "jre_name '%s' is 240 characters long" % ("j" * 240)),
    (["--app-name", "BRIMVALE"], 1, "--app-name 'BRIMVALE': it is the GU's folder name Brimvale "
                                    "(in any case), so its folders would be taken for the GU's"),
    (["--param", "jre_name=brimvale"], 1, "jre_name 'brimvale': it is the GU's folder name"),
    (["--param", "jre_name=dEMO"], 1, "--app-name 'Demo' and jre_name 'dEMO': the App Name and the "
                                      "JRE name are the same (in any case), so their folders would "
                                      "be taken for each other"),
])
def test_bad_values_are_refused(pack, inputs, extra, status, message):
    extra = [str(inputs / "Brimvale-Demo-version.txt") if e == "APP" else
             str(inputs / "gu.p2.l2") if e == "GU" else e for e in extra]
    result = pack(*base_args(inputs), *extra, check=status)
    assert message in result.stderr
    assert len(result.stderr.splitlines()) <= 2  # the error, and where the options are told
    assert not (inputs / "setup").exists()


def full_wrapper(pack, d, launcher=None):
    args = base_args(d)
    if launcher:
        args[args.index("--launcher") + 1] = launcher
    args += ["--splash", d / "splash.png", "--cacerts", d / "cacerts",
             "--jre-version", "00000000017", "--jre-archive", d / "jre.p2.l2",
             "--app-version", "00000000003",
             "--app-record", d / "Brimvale-Demo-00000000003-archive.p2.l2",
             "--app-record", d / "Brimvale-Demo-version.txt",
             "--public-key", d / "key.hex", "--install-type", "perm_all", "--silent-param", "/S",
             "--repair-param", "/REPAIR", "--reinstall-param", "/REINSTALL", "--required-java", "8",
             "--update-url", "D", "--skip-system-jre", "--min-splash-ms", "700",
             "--can-override-splash",
             "--param", "update_url=http://updates.example/", "--param", "jre_name=Windows64JRE",
             "--param", "empty="]
    pack(*args, check=0)
    return d / "setup"


def test_inspect_shows_fields_records_and_params(pack, inputs):
    setup = full_wrapper(pack, inputs)
    # The key is a stand-in that no RSA key reads as: inspect says the launcher would stop.
    result = pack("inspect", setup, check=1)
    launcher_size = (inputs / "launcher").stat().st_size
    expected = f"""signature: none (not a Windows executable)
tail marker at offset {launcher_size}
static fields:
  App Name: Demo
  App Version: 00000000003
  JRE Version: 00000000017
  GU Version: 00087439251
  Min Splash MS: 700
  Signature Public Key: 3082ABCDEF
  Can Override Splash: 1
  Install Type: perm_all
  Silent Parameter: /S
  Required Java Version: 8
  Update URL: D
  Skip System JRE: 1
  Repair Parameter: /REPAIR
  Reinstall Parameter: /REINSTALL
records (7 expected):
  nativesplash.png  type 0  length 10
  cacerts  type 0  length 12
  Brimvale-Brimvale-00087439251-archive.p2.l2  type 0  length 13
  Brimvale-Brimvale-version.txt  type 0  length 11
  Brimvale-Windows64JRE-00000000017-archive.p2.l2  type 0  length 20
  Brimvale-Demo-00000000003-archive.p2.l2  type 0  length 14
  Brimvale-Demo-version.txt  type 0  length 11
"""
    assert result.stdout.startswith(expected), result.stdout
    params = result.stdout[len(expected):]
    lines = params.splitlines()
    assert lines[0].startswith("params block: appended after the tail; marker at offset ")
    assert lines[1:] == ["params (3):", "  update_url=http://updates.example/",
                         "  jre_name=Windows64JRE", "  empty=",
                         "problem: the archive key in the tail does not import (the public key "
                         "text is not a hexadecimal DER RSA key)"]
    # The params block closes the file.
    offset = int(lines[0].rsplit(" ", 1)[1])
    block = setup.read_bytes()[offset + 64:]
    assert block == b"3\0update_url\0http://updates.example/\0jre_name\0Windows64JRE\0empty\0\0"


def test_optional_records_are_empty_or_absent(pack, inputs):
    pack(*base_args(inputs), check=0)
    result = pack("inspect", inputs / "setup", check=0)
    assert "records (4 expected):\n  nativesplash.png  type 0  length 0\n  cacerts  type 0  length 0\n" in result.stdout
    assert "Install Type: perm_user\n" in result.stdout
    assert "params (0):\n" in result.stdout


def test_inspect_refuses_a_file_without_a_tail(pack, inputs):
    result = pack("inspect", inputs / "launcher", check=1)
    assert "holds no wrapper tail marker" in result.stderr


def test_a_wrapper_is_no_launcher(pack, inputs):
    setup = full_wrapper(pack, inputs)
    args = base_args(inputs, out="setup2")
    args[args.index("--launcher") + 1] = setup
    result = pack(*args, check=1)
    assert "already holds the tail marker" in result.stderr
    assert not (inputs / "setup2").exists()


def probe_path():
    if not PROBE.is_file():
        pytest.fail(f"{PROBE} is not built (it is part of the bv_fixtures target)")
    return PROBE


def test_the_launcher_code_reads_the_wrapper_it_is_packed_in(pack, inputs, tmp_path, signing_key):
    # A key field that does not import ends the run, so this wrapper carries a real one.
    (inputs / "key.hex").write_text(signing_key.public_text + "\n")
    setup = full_wrapper(pack, inputs, launcher=probe_path())
    assert os.access(setup, os.X_OK)
    report = tmp_path / "report.txt"
    env = dict(os.environ, BV_PROBE_OUT=str(report))
    # The probe's log is on standard error (BRIMVALE_LOG=stderr, set for every test): read with
    # standard output, in order.
    run = subprocess.run([str(setup), "/s", "/REPAIR"], env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True, timeout=60)
    assert run.returncode == 0, run.stdout
    text = report.read_text()
    for line in ("App Name=Demo", "GU Version=00087439251", "Install Type=perm_all", "Update URL=D",
                 "jre_name=Windows64JRE", "update_url=http://updates.example/", "silent=1", "repair=1",
                 "reinstall=0"):
        assert line + "\n" in text, text
    assert "[Extractor] Found Params marker. Extracting now..." in run.stdout
    assert "[Extractor] Will use Dynamic Update URL: http://updates.example/" in run.stdout


def test_signed_records_are_extracted_with_the_key_in_the_tail(pack, signing_key, tmp_path):
    """Archives made by `brimvale-pack archive`, packed with the matching public key: the launcher
    code extracts and verifies the GU, JRE and App archives from the tail."""
    trees = {"gu": {"lib/gu.jar": "GU jar", "bvutils_win64.dll": "dll"},
             "jre": {"bin/java": "java", "release": "JAVA_VERSION=\"1.8.0\""},
             "app": {"app.jar": "App jar"}}
    for name, files in trees.items():
        for rel, content in files.items():
            path = tmp_path / "trees" / name / rel
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(content)
        pack("archive", "--key", signing_key.private, "--out", tmp_path / f"{name}.p2.l2",
             tmp_path / "trees" / name, check=0)
    (tmp_path / "gu-version.txt").write_text("00087439251")
    (tmp_path / "Brimvale-Demo-version.txt").write_text("00000000003")
    setup = tmp_path / "setup"
    pack("wrapper", "--launcher", probe_path(), "--out", setup, "--app-name", "Demo",
         "--gu-version", "00087439251", "--gu-archive", tmp_path / "gu.p2.l2",
         "--gu-version-file", tmp_path / "gu-version.txt",
         "--jre-version", "00000000017", "--jre-archive", tmp_path / "jre.p2.l2",
         "--app-version", "00000000003", "--app-record", tmp_path / "app.p2.l2",
         "--app-record", tmp_path / "Brimvale-Demo-version.txt",
         "--public-key", signing_key.public_hex, "--param", "jre_name=Windows64JRE", check=0)
    out = tmp_path / "out"
    out.mkdir()
    env = dict(os.environ, BV_PROBE_EXTRACT=str(out))
    run = subprocess.run([str(setup)], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         text=True, timeout=120)
    assert run.returncode == 0, run.stdout[-3000:]
    for files in trees.values():
        for rel, content in files.items():
            assert (out / rel).read_text() == content, rel
    assert (out / "Brimvale-Brimvale-version.txt").read_text() == "00087439251"
    assert (out / "Brimvale-Demo-version.txt").read_text() == "00000000003"
    assert "[Extractor] Public Key: " in run.stdout
    assert run.stdout.count("[Unarchiver] Verifying signature") == 3

    # An App archive without a signature is refused by a launcher that carries a key: the run
    # ends with status 1 and the App's files are deleted again.
    pack("archive", "--out", tmp_path / "app.p2.l2", tmp_path / "trees" / "app", check=0)
    pack("wrapper", "--launcher", probe_path(), "--out", setup, "--app-name", "Demo",
         "--gu-version", "00087439251", "--gu-archive", tmp_path / "gu.p2.l2",
         "--gu-version-file", tmp_path / "gu-version.txt",
         "--app-version", "00000000003", "--app-record", tmp_path / "app.p2.l2",
         "--app-record", tmp_path / "Brimvale-Demo-version.txt",
         "--public-key", signing_key.public_hex, check=0)
    refused = tmp_path / "refused"
    refused.mkdir()
    env = dict(os.environ, BV_PROBE_EXTRACT=str(refused))
    run = subprocess.run([str(setup)], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         text=True, timeout=120)
    assert run.returncode == 1, run.stdout[-3000:]
    assert "[Unarchiver] ERROR - unable to verify signature of hash of archive." in run.stdout
    assert run.stdout.count("[Unarchiver] Verifying signature") == 1  # only the GU is signed
    assert not (refused / "app.jar").exists()
