"""brimvale-pack launch-file and inspect on launch files: the tool writes the same bytes as the
kit's launch_file() for the same inputs (the whole-run tests start GUs from such files), each
format version holds the fields it should, bad input is refused without leaving a file, and
inspect shows a launch file's fields or what the launcher would read differently."""

import subprocess

import pytest

import kit


def pack_bytes(pack_path, *args, check=None):
    """Runs brimvale-pack with arguments given as bytes or text (8-bit texts reach it as they
    are)."""
    result = subprocess.run([str(pack_path)] + [a if isinstance(a, bytes) else str(a) for a in args],
                            capture_output=True, timeout=60)
    if check is not None:
        assert result.returncode == check, (result.returncode, result.stdout, result.stderr)
    return result


def fields(data):
    assert data.endswith(b"\0")
    return data[:-1].split(b"\0")


# kit.launch_file() arguments, and the same inputs as command-line options.
CASES = [
    ("demo GU",
     dict(main_class="demo.gu.Updater", app_name="DemoApp", classpath=["gu.jar"]),
     ["--main-class", "demo.gu.Updater", "--app-name", "DemoApp", "--class-path", "gu.jar",
      "--compatibility-class", kit.GU_COMPAT, "--max-heap", "64"]),
    ("lists in order, values starting with '-', both option forms",
     dict(main_class="a.B", app_name="My App", classpath=["lib/one.jar", "lib/two words.jar", ""],
          compat_class="a.Compat", jvm_mem=1024, extra_args=["--verbose", "", "x=1"],
          app_jvm_options=["-Xss2m", "-Dname=a b", "-XX:+UseG1GC"]),
     ["--class-path=lib/one.jar", "--main-class=a.B", "--class-path", "lib/two words.jar",
      "--class-path=", "--app-name", "My App", "--max-heap=1024", "--arg", "--verbose",
      "--arg=", "--arg", "x=1", "--compatibility-class", "a.Compat", "--jvm-option=-Xss2m",
      "--jvm-option", "-Dname=a b", "--jvm-option=-XX:+UseG1GC", "--format-version", "6"]),
    ("8-bit texts",
     dict(main_class="caf\xe9.Main", app_name="Caf\xe9", classpath=["\xe9t\xe9.jar"],
          compat_class="", jvm_mem=0),
     ["--main-class", "caf\xe9.Main".encode("latin-1"), "--app-name", b"Caf\xe9",
      "--class-path", b"\xe9t\xe9.jar"]),
]


@pytest.mark.parametrize("name, kit_args, options", CASES, ids=[c[0] for c in CASES])
def test_output_equals_the_kits_launch_file(pack_path, tmp_path, name, kit_args, options):
    out = tmp_path / "BrimvaleLaunch"
    result = pack_bytes(pack_path, "launch-file", *options, out, check=0)
    assert result.stdout == b"" and result.stderr == b""
    assert out.read_bytes() == kit.launch_file(**kit_args)
    assert not (tmp_path / "BrimvaleLaunch.part").exists()


def test_defaults_write_empty_texts_and_zeros(pack_path, tmp_path):
    out = tmp_path / "launch"
    pack_bytes(pack_path, "launch-file", "--main-class", "M", out, check=0)
    assert fields(out.read_bytes()) == [b"6", b"M", b"", b"", b"", b"0", b"0", b"0", b"0", b"0",
                                        b"", b"", b"", b"0", b"0"]
    pack_bytes(pack_path, "launch-file", "--main-class", "M", "--initial-heap", "16",
               "--max-heap", "512", out, check=0)
    assert fields(out.read_bytes())[6:8] == [b"512", b"16"]


@pytest.mark.parametrize("version", [2, 3, 4, 5, 6])
def test_each_format_version_holds_its_fields(pack_path, tmp_path, version):
    out = tmp_path / "launch"
    options = ["--main-class", "M", "--class-path", "gu.jar", "--arg", "a1"]
    if version >= 3:
        options += ["--compatibility-class", "C"]
    if version >= 5:
        options += ["--jvm-option", "-Xss2m"]
    pack_bytes(pack_path, "launch-file", *options, "--format-version", version, out, check=0)
    # The version-6 file of the kit, cut after the last field of `version`.
    full = fields(kit.launch_file("M", "", ["gu.jar"], compat_class="C", jvm_mem=0,
                                  extra_args=["a1"], app_jvm_options=["-Xss2m"]))
    last = {2: 12, 3: 13, 4: 15, 5: 17, 6: 18}[version]
    assert fields(out.read_bytes()) == [str(version).encode()] + full[1:last]


REFUSED = [
    (["--max-heap", "lots"], "--max-heap takes a whole decimal number, not 'lots'"),
    (["--max-heap=-5"], "--max-heap takes a whole decimal number, not '-5'"),
    (["--initial-heap", "99999999999"], "--initial-heap takes a whole decimal number"),
    (["--format-version", "7"], "format version 7 is not one of 2 to 6"),
    (["--format-version", "1"], "format version 1 is not one of 2 to 6"),
    (["--format-version", "2", "--compatibility-class", "C"],
     "format version 2 has no compatibility class (3 or later)"),
    (["--format-version", "4", "--jvm-option=-Xss2m"],
     "format version 4 has no JVM options (5 or later)"),
    (["--app-name", "a" * 1023], "the app name is 1023 bytes long; at most 1022 are read back whole"),
    # The launcher copies its runtime's launcher to bin/<App Name> only for a name it accepts.
    (["--app-name", "../../outside/x"], "--app-name '../../outside/x' must not hold \\, /, :"),
    (["--app-name", "a" * 65], "--app-name '%s' is 65 characters long (UTF-16 code units)" % ("a" * 65)),
    (["--class-path", "ok.jar", "--class-path", "b" * 1100],
     "class path entry 2 is 1100 bytes long"),
    (["--arg=x"] * 1000, "1000 extra arguments; the launcher takes 999"),
    (["--max-heap", "64"] + ["--jvm-option=-Da"] * 1000,
     "1000 JVM options; the launcher takes 999 beside the heap options"),
    (["--frob=1"], "unknown option '--frob=1'"),
]


@pytest.mark.parametrize("options, message", REFUSED, ids=[r[1][:40] for r in REFUSED])
def test_bad_input_is_a_usage_error_and_writes_nothing(pack_path, tmp_path, options, message):
    out = tmp_path / "BrimvaleLaunch"
    result = pack_bytes(pack_path, "launch-file", "--main-class", "M", *options, out, check=2)
    lines = result.stderr.decode("latin-1").splitlines()
    assert lines[0].startswith("brimvale-pack: launch-file: " + message), lines[0]
    assert lines[1:] == ["Run 'brimvale-pack launch-file --help' for the options."]
    assert list(tmp_path.iterdir()) == []


def test_help(run_pack):
    text = run_pack("launch-file", "--help", check=0).stdout
    for option in ("--main-class", "--class-path", "--app-name", "--max-heap", "--initial-heap",
                   "--arg", "--compatibility-class", "--jvm-option", "--format-version",
                   "--jvm-option=-Xss2m"):
        assert option in text
    assert "launch-file --main-class CLASS" in run_pack("--help", check=0).stdout


def test_inspect_shows_a_launch_file_by_name_or_by_content(pack_path, tmp_path):
    out = tmp_path / "BrimvaleLaunch"
    pack_bytes(pack_path, "launch-file", "--main-class", "demo.gu.Updater", "--app-name", "Demo",
               "--max-heap", "256", "--class-path", "gu.jar", "--class-path", "lib/x.jar",
               "--arg", "--fast", "--compatibility-class", "demo.gu.Compat",
               "--jvm-option=-Xss2m", out, check=0)
    expected = [
        "format version: 6",
        "main class: demo.gu.Updater",
        "app name: Demo",
        "maximum heap: 256 MB (-Xmx256m)",
        "initial heap: none",
        "class path (2):",
        "  gu.jar",
        "  lib/x.jar",
        "arguments (1):",
        "  --fast",
        "compatibility class: demo.gu.Compat",
        "JVM options (1):",
        "  -Xss2m",
    ]
    other = tmp_path / "launch.bin"
    other.write_bytes(out.read_bytes())
    for path in (out, other):
        result = pack_bytes(pack_path, "inspect", path, check=0)
        lines = result.stdout.decode().splitlines()
        assert lines[0] == "launch file: %s" % path
        assert lines[1:] == expected


def test_inspect_names_what_the_launcher_would_read_differently(pack_path, tmp_path):
    out = tmp_path / "BrimvaleLaunch"
    base = kit.launch_file("M", "A", ["gu.jar"])
    cases = [
        (base + b"extra\0", ["problem: 6 bytes after the last field, which the launcher does "
                             "not read"]),
        (base[:-2], ["problem: the file ends before its last field; the launcher reads what is "
                     "missing as empty"]),
        (base.replace(b"gu.jar", b"g" * 1030),
         # The entry's last 7 bytes become the argument count, and everything after moves one
         # field on: the last field's text is left over.
         ["problem: Classpath Entry is cut at 1023 bytes, and the rest of it is read as the "
          "next field", "problem: 2 bytes after the last field, which the launcher does not read"]),
        (kit.launch_file("M", "A", [], app_jvm_options=["-Da"] * 1000),
         ["problem: 1000 JVM options; the launcher takes 999"]),
    ]
    for data, problems in cases:
        out.write_bytes(data)
        result = pack_bytes(pack_path, "inspect", out, check=1)
        lines = result.stdout.decode("latin-1").splitlines()
        assert [line for line in lines if line.startswith("problem: ")] == problems, lines
    # Not named BrimvaleLaunch and not a launch file either: still no wrapper.
    odd = tmp_path / "odd.bin"
    odd.write_bytes(base + b"extra\0")
    result = pack_bytes(pack_path, "inspect", odd, check=1)
    assert result.stderr.decode() == "brimvale-pack: inspect: %s holds no wrapper tail marker\n" % odd
