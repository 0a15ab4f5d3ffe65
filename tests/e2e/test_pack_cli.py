"""brimvale-pack as a command-line tool: help for every command, usage errors with status 2, a
progress line only on a terminal, the one-line summary, and --quiet."""

import os
import pty
import re
import select
import subprocess

import pytest

COMMANDS = ["keygen", "archive", "list", "verify", "wrapper", "params", "inspect", "launch-file",
            "check-project"]

SUMMARY = r"\d+ files?, [\d.]+ (bytes|kB|MB|GB) in, [\d.]+ (bytes|kB|MB|GB) out \(ratio [\d.]+\), [\d.]+ s"


@pytest.mark.parametrize("command", COMMANDS)
def test_every_command_has_help_and_refuses_an_unknown_option(run_pack, command):
    text = run_pack(command, "--help", check=0).stdout
    assert text.startswith("usage: brimvale-pack " + command)
    result = run_pack(command, "--no-such-option", "x", check=2)
    assert result.stderr.startswith("brimvale-pack: %s: " % command)
    assert "unknown" in result.stderr.splitlines()[0]


# What follows the message of a usage error: a pointer to --help, or the whole usage text.
TO_OPTIONS = "Run 'brimvale-pack {command} --help' for the options.\n"
TO_MORE = "Run 'brimvale-pack {command} --help' for more.\n"
WHOLE_USAGE = object()

USAGE_ERRORS = [
    ("keygen", [], "--out NAME is required", TO_OPTIONS),
    ("keygen", ["--out"], "--out needs a NAME", TO_OPTIONS),
    ("keygen", ["--out", "k", "extra"], "unknown argument 'extra'", TO_OPTIONS),
    ("archive", [], "DIR is required", TO_OPTIONS),
    ("archive", ["--key"], "--key needs a private key file", TO_OPTIONS),
    ("archive", ["d", "--out"], "--out needs a file name", TO_OPTIONS),
    ("archive", ["--format"], "--format takes lzma or xz", TO_OPTIONS),
    ("archive", ["--pack200", "a=", "d"], "--pack200 takes UNPACKED=PACKED", TO_OPTIONS),
    ("archive", ["d1", "d2"], "more than one DIR given ('d1', 'd2')", TO_OPTIONS),
    ("list", [], "FILE is required", WHOLE_USAGE),
    ("list", ["a", "b"], "more than one FILE given", WHOLE_USAGE),
    ("list", ["-x", "a"], "unknown option '-x'", WHOLE_USAGE),
    ("verify", [], "--public HEXFILE is required", WHOLE_USAGE),
    ("verify", ["--public", "k"], "FILE is required", WHOLE_USAGE),
    ("verify", ["a", "--public"], "--public needs a key file", WHOLE_USAGE),
    ("verify", ["a", "b"], "more than one FILE given", WHOLE_USAGE),
    ("verify", ["--frob", "--public", "k", "a"], "unknown option '--frob'", WHOLE_USAGE),
    ("verify", ["--public=k"], "FILE is required", WHOLE_USAGE),
    ("verify", ["--public=k", "--publicity=k", "a"], "unknown option '--publicity=k'",
     WHOLE_USAGE),
    ("inspect", [], "SETUP is required", TO_MORE),
    ("inspect", ["a", "b"], "more than one SETUP given", TO_MORE),
    ("inspect", ["a", "-"], "unknown option '-'", TO_MORE),
    ("params", ["--out", "o"], "IN is required", TO_OPTIONS),
    ("params", ["a", "b", "--out", "o"], "more than one IN given ('a', 'b')", TO_OPTIONS),
    ("params", ["a", "--param-file"], "--param-file needs a value", TO_OPTIONS),
    ("params", ["--param-file", "=f", "a"], "--param-file takes NAME=FILE, got '=f'", TO_OPTIONS),
    ("launch-file", ["--main-class", "M"], "OUTPUT is required", TO_OPTIONS),
    ("launch-file", ["out"], "--main-class is required", TO_OPTIONS),
    ("launch-file", ["out", "--arg"], "--arg needs a value", TO_OPTIONS),
    ("launch-file", ["out", "x", "--main-class", "M"], "more than one OUTPUT given", TO_OPTIONS),
    ("wrapper", [], "--launcher is required", TO_OPTIONS),
    ("wrapper", ["--out"], "--out needs a value", TO_OPTIONS),
    ("wrapper", ["--param", "x"], "--param takes NAME=VALUE, got 'x'", TO_OPTIONS),
    ("wrapper", ["--bare", "--launcher", "l", "--out", "o", "--app-name", "A", "--gu-version", "1"],
     "--bare takes no --gu-version", TO_OPTIONS),
]


@pytest.mark.parametrize("command, args, message, after", USAGE_ERRORS)
def test_usage_errors_exit_2_with_one_message_and_a_pointer(run_pack, command, args, message,
                                                            after):
    result = run_pack(command, *args, check=2)
    if after is WHOLE_USAGE:
        after = run_pack(command, "--help", check=0).stdout
    else:
        after = after.format(command=command)
    assert result.stderr == "brimvale-pack: %s: %s\n%s" % (command, message, after)
    assert result.stdout == ""


@pytest.mark.parametrize("command, args", [
    ("list", ["{missing}"]),
    ("inspect", ["{missing}"]),
    ("verify", ["--public", "{missing}", "a"]),
    ("params", ["--param-file", "a={missing}", "in", "--out", "o"]),
    ("wrapper", ["--param-file", "a={missing}"]),
    ("launch-file", ["--main-class", "M", "{missing}/BrimvaleLaunch"]),
])
def test_other_failures_exit_1_with_one_line(run_pack, tmp_path, command, args):
    missing = str(tmp_path / "missing")
    result = run_pack(command, *[a.format(missing=missing) for a in args], check=1)
    assert result.stderr.startswith("brimvale-pack: %s: " % command)
    assert missing in result.stderr
    assert result.stderr.count("\n") == 1, result.stderr


def test_top_level_usage(run_pack):
    listing = run_pack("--help", check=0).stdout
    for command in COMMANDS:
        assert "\n  %s " % command in listing
    assert "unknown command 'frob'" in run_pack("frob", check=2).stderr
    run_pack(check=2)


def run_on_terminal(pack_path, *args):
    """Runs brimvale-pack with its standard error on a pseudo-terminal; (status, stdout, what the
    terminal showed)."""
    master, slave = pty.openpty()
    process = subprocess.Popen([str(pack_path)] + [str(a) for a in args], stdout=subprocess.PIPE,
                               stderr=slave, stdin=subprocess.DEVNULL)
    os.close(slave)
    shown = b""
    while True:
        ready, _, _ = select.select([master], [], [], 60)
        if not ready:
            break
        try:
            piece = os.read(master, 65536)
        except OSError:  # the program closed its end
            break
        if not piece:
            break
        shown += piece
    stdout = process.stdout.read().decode()
    process.wait(timeout=60)
    os.close(master)
    return process.returncode, stdout, shown.decode("latin-1")


@pytest.fixture
def tree(tmp_path):
    folder = tmp_path / "tree"
    folder.mkdir()
    for i in range(3):
        (folder / ("file%d.bin" % i)).write_bytes(os.urandom(200000) + bytes(300000))
    return folder


def test_archive_progress_summary_and_quiet(run_pack, pack_path, tree, tmp_path):
    out = tmp_path / "a.p2.l2"
    status, stdout, shown = run_on_terminal(pack_path, "archive", "--out", out, tree)
    assert status == 0
    assert re.search(r"brimvale-pack archive: [\d.]+ (bytes|kB|MB) of 1\.50 MB \(\d+%\)", shown), shown
    assert shown.endswith("\r\x1b[K")  # the line is wiped before the summary
    assert re.fullmatch(r"wrote .* \(xz, not signed\): 0 folders, 3 files, 0 pack200, 0 nested "
                        r"archives; .*; 3 files, 1\.50 MB in, [\d.]+ kB out \(ratio 0\.[0-9]+\), "
                        r"[\d.]+ s\n", stdout), stdout

    status, stdout, shown = run_on_terminal(pack_path, "archive", "--quiet", "--out", out, tree)
    assert (status, stdout, shown) == (0, "", "")

    # Not on a terminal: no progress line, only the summary.
    result = run_pack("archive", "--out", out, tree, check=0)
    assert result.stderr == "" and re.search(SUMMARY, result.stdout)


def test_wrapper_and_params_progress_summary_and_quiet(run_pack, pack_path, tree, tmp_path):
    launcher = tmp_path / "launcher"
    launcher.write_bytes(b"MZ" + bytes(3000000))
    (tmp_path / "v.txt").write_text("00000000001")
    base = ["wrapper", "--launcher", launcher, "--gu-version", "00000000001", "--app-name", "X",
            "--gu-archive", tree / "file0.bin", "--gu-version-file", tmp_path / "v.txt"]
    setup = tmp_path / "setup"
    status, stdout, shown = run_on_terminal(pack_path, *base, "--out", setup, "--no-params")
    assert status == 0
    assert re.search(r"brimvale-pack wrapper: [\d.]+ (bytes|kB|MB) of 3\.50 MB", shown), shown
    assert re.fullmatch(r"wrote .*: 4 records, no params block .*; 3 files, 3\.50 MB in, 3\.50 MB "
                        r"out \(ratio 1\.00\), [\d.]+ s\n", stdout), stdout

    status, stdout, shown = run_on_terminal(pack_path, "params", "--param", "a=b", setup,
                                            "--out", setup)
    assert status == 0
    assert "brimvale-pack params: " in shown
    assert re.fullmatch(r"wrote .*: 1 params appended \(the file is not signed\); %s\n" % SUMMARY,
                        stdout), stdout

    for args in (base + ["--out", setup, "--quiet"], ["params", "-q", setup, "--out", setup]):
        status, stdout, shown = run_on_terminal(pack_path, *args)
        assert (status, stdout, shown) == (0, "", ""), args
