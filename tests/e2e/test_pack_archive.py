"""brimvale-pack archive, list and verify from the command line: archives that come back byte for
byte when read by the launcher's record rules (written out again here, in Python), signatures
that verify and stop verifying once a covered byte changes, and clear errors."""

import lzma
import os
import pathlib
import re
import subprocess

import pytest

import kit

ROOT = pathlib.Path(__file__).resolve().parents[2]
PACK200_HEADER = b"BVPACK200\n"  # the test pack200 form that tests/fixtures/unpack200 undoes


# ---- reading archives as the launcher does -------------------------------------------------------

def decompress(data):
    """Decodes .xz or .lzma (legacy header with the exact size) like liblzma's auto decoder."""
    if data[:6] == b"\xfd7zXZ\x00":
        return lzma.decompress(data, format=lzma.FORMAT_XZ)
    return lzma.LZMADecompressor(format=lzma.FORMAT_ALONE).decompress(data)


def number(text):
    m = re.match(rb"\s*([+-]?\d+)", text)
    return int(m.group(1)) if m else 0


def extract(stream, target, packed_paths=None):
    """Extracts a decoded archive stream into `target` by the unarchiver's rules; nested *.p2.l2
    records are decoded and extracted into the same folder, type 2 records unpacked. Returns
    (covered byte count, signature record body or None)."""
    pos = 0

    def field():
        nonlocal pos
        end = stream.find(b"\0", pos)
        if end < 0:
            return None
        text, pos = stream[pos:end], end + 1
        return text

    while True:
        start = pos
        kind = field()
        if not kind:
            return start, None
        path = field().decode()
        kind = number(kind)
        if kind == 1:
            os.makedirs(os.path.join(target, path), exist_ok=True)
            continue
        length = number(field())
        if path == "bvArcSpBlock_DigitalSignature1" and length != 0:
            return start, (field(), field())
        content = stream[pos:pos + max(length, 0)]
        pos += max(length, 0)
        if length == 0:
            continue
        out = os.path.join(target, path)
        os.makedirs(os.path.dirname(out) or target, exist_ok=True)
        if kind != 2 and path.endswith("p2.l2"):
            extract(decompress(content), target, packed_paths)
        elif kind == 2:
            assert content.startswith(PACK200_HEADER)
            with open(out, "wb") as f:
                f.write(content[len(PACK200_HEADER):])
            if packed_paths is not None:
                packed_paths.append(path)
        else:
            with open(out, "wb") as f:
                f.write(content)


def tree(folder):
    """{relative path: bytes or None for folders} of everything under `folder`."""
    found = {}
    for dirpath, dirnames, filenames in os.walk(folder):
        rel = os.path.relpath(dirpath, folder)
        for d in dirnames:
            found[os.path.normpath(os.path.join(rel, d))] = None
        for f in filenames:
            with open(os.path.join(dirpath, f), "rb") as fh:
                found[os.path.normpath(os.path.join(rel, f))] = fh.read()
    return found


# ---- fixtures ------------------------------------------------------------------------------------

@pytest.fixture
def source(tmp_path):
    """A folder with nested and empty folders, an empty file, binary content and a pack200 file."""
    src = tmp_path / "src"
    files = {
        "bin/launch.cfg": b"main=demo.Main\n",
        "lib/deep/nested/data.bin": bytes(range(256)) * 3000,
        "lib/text.txt": b"hello, world\n" * 1000,
        "lib/empty.txt": b"",
        "README": b"with a \0 NUL inside",
        "lib/app.pack": PACK200_HEADER + b"PK\x03\x04 a jar, really" * 50,
    }
    for rel, data in files.items():
        (src / rel).parent.mkdir(parents=True, exist_ok=True)
        (src / rel).write_bytes(data)
    (src / "empty" / "folder").mkdir(parents=True)
    return src


def expected_tree(src):
    """What the launcher leaves behind for `source` packed with lib/app.jar=lib/app.pack."""
    want = tree(src)
    del want[os.path.normpath("lib/empty.txt")]
    want[os.path.normpath("lib/app.jar")] = want.pop(os.path.normpath("lib/app.pack"))[len(PACK200_HEADER):]
    return want


# ---- round trips ---------------------------------------------------------------------------------

@pytest.mark.parametrize("fmt", ["lzma", "xz"])
def test_signed_round_trip(run_pack, signing_key, source, tmp_path, fmt):
    out = tmp_path / "app.p2.l2"
    result = run_pack("archive", "--key", signing_key.private, "--out", out, "--format", fmt,
                      "--pack200", "lib/app.jar=lib/app.pack", source, check=0)
    assert "signed with a 4096-bit key" in result.stdout

    data = out.read_bytes()
    stream = decompress(data)
    if fmt == "lzma":
        assert data[0] == 0x5D
        assert int.from_bytes(data[1:5], "little") == 8 << 20
        assert int.from_bytes(data[5:13], "little") == len(stream)
    else:
        assert data[:6] == b"\xfd7zXZ\x00" and data[7] == 0x04  # CRC64

    target = tmp_path / "target"
    target.mkdir()
    unpacked = []
    covered, signature = extract(stream, str(target), unpacked)
    assert tree(target) == expected_tree(source)
    assert unpacked == ["lib/app.jar"]
    assert signature is not None and number(signature[0]) == covered
    assert re.fullmatch(rb"[0-9A-F]{1024}", signature[1])

    listing = run_pack("list", out, check=0).stdout
    assert re.search(r"^folder +- +empty/folder$", listing, re.M)
    assert re.search(r"^file +0 +lib/empty.txt$", listing, re.M)
    assert re.search(r"^pack200 +\d+ +lib/app.jar", listing, re.M)
    assert "lib/app.pack" not in listing
    assert "%d bytes covered; signature record present" % covered in listing

    verified = run_pack("verify", "--public", signing_key.public_hex, out, check=0)
    assert "signature valid" in verified.stdout


def test_default_is_xz_in_blocks_whatever_the_threads(run_pack, signing_key, tmp_path):
    """Without --format the archive is .xz in 8 MiB blocks that state their sizes (what the
    launcher decodes on several threads); the bytes do not depend on --threads; --format lzma is
    still one stream."""
    source = tmp_path / "src"
    source.mkdir()
    # 20 MB that compress fast: three blocks.
    line = b"".join(b"%08d some text that repeats with a counter\n" % i for i in range(4000))
    (source / "big.txt").write_bytes(line * 100)
    outs = {}
    for name, args in (("default", []), ("one", ["--threads", "1"]), ("two", ["--threads", "2"]),
                       ("lzma", ["--format", "lzma"])):
        outs[name] = tmp_path / (name + ".p2.l2")
        result = run_pack("archive", "--key", signing_key.private, "--out", outs[name], *args,
                          source, check=0)
        assert "(%s, signed" % ("lzma" if name == "lzma" else "xz") in result.stdout
    assert kit.xz_block_count(outs["default"]) == 3
    assert outs["one"].read_bytes() == outs["default"].read_bytes() == outs["two"].read_bytes()
    assert outs["lzma"].read_bytes()[0] == 0x5D
    assert decompress(outs["lzma"].read_bytes()) == decompress(outs["default"].read_bytes())
    verified = run_pack("verify", "--public", signing_key.public_hex, outs["default"], check=0)
    assert "signature valid" in verified.stdout


def test_nested_archive_is_listed_and_verified(run_pack, signing_key, tmp_path):
    inner_src = tmp_path / "inner"
    (inner_src / "plugins").mkdir(parents=True)
    (inner_src / "plugins" / "p.txt").write_bytes(b"plugin")
    outer_src = tmp_path / "outer"
    outer_src.mkdir()
    (outer_src / "top.txt").write_bytes(b"top")
    run_pack("archive", "--key", signing_key.private, "--out", outer_src / "runtime.p2.l2",
             inner_src, check=0)
    out = tmp_path / "outer.p2.l2"
    result = run_pack("archive", "--key", signing_key.private, "--out", out, outer_src, check=0)
    assert "1 nested archives" in result.stdout

    listing = run_pack("list", out, check=0).stdout
    assert re.search(r"^nested +\d+ +runtime.p2.l2$", listing, re.M)
    assert re.search(r"^    file +6 +plugins/p.txt$", listing, re.M)

    verified = run_pack("verify", "--public", signing_key.public_hex, out, check=0).stdout
    assert verified.count("signature valid") == 2

    target = tmp_path / "target"
    target.mkdir()
    extract(decompress(out.read_bytes()), str(target))
    assert tree(target) == {"top.txt": b"top", "plugins": None,
                            os.path.normpath("plugins/p.txt"): b"plugin"}


def test_unsigned_archive(run_pack, signing_key, source, tmp_path):
    out = tmp_path / "plain.p2.l2"
    assert "not signed" in run_pack("archive", "--out", out, source, check=0).stdout
    stream = decompress(out.read_bytes())
    assert b"bvArcSpBlock_" not in stream
    assert "no signature record" in run_pack("list", out, check=0).stdout
    result = run_pack("verify", "--public", signing_key.public_hex, out, check=1)
    assert "NOT SIGNED" in result.stdout


# ---- verification failures -----------------------------------------------------------------------

def test_changed_covered_byte_fails_verification(run_pack, signing_key, source, tmp_path):
    out = tmp_path / "app.p2.l2"
    run_pack("archive", "--key", signing_key.private, "--out", out, source, check=0)
    stream = bytearray(decompress(out.read_bytes()))
    at = stream.index(b"hello, world")
    stream[at] ^= 0x20
    tampered = tmp_path / "tampered.p2.l2"
    tampered.write_bytes(lzma.compress(bytes(stream), format=lzma.FORMAT_XZ))
    result = run_pack("verify", "--public", signing_key.public_hex, tampered, check=1)
    assert "signature INVALID" in result.stdout


def test_other_key_fails_verification(run_pack, signing_key, source, tmp_path):
    run_pack("keygen", "--out", tmp_path / "other", check=0)
    out = tmp_path / "app.p2.l2"
    run_pack("archive", "--key", tmp_path / "other.key", "--out", out, source, check=0)
    assert "signature INVALID" in run_pack("verify", "--public", signing_key.public_hex, out,
                                           check=1).stdout
    run_pack("verify", "--public", tmp_path / "other.pub.hex", out, check=0)


def test_cut_archive_is_damaged(run_pack, signing_key, source, tmp_path):
    out = tmp_path / "app.p2.l2"
    run_pack("archive", "--key", signing_key.private, "--out", out, source, check=0)
    cut = tmp_path / "cut.p2.l2"
    cut.write_bytes(out.read_bytes()[: out.stat().st_size // 2])
    assert "damaged" in run_pack("list", cut, check=1).stdout
    assert "DAMAGED" in run_pack("verify", "--public", signing_key.public_hex, cut, check=1).stdout


# ---- errors --------------------------------------------------------------------------------------

def test_help(run_pack):
    for command, words in (("archive", ["--key", "--out", "--format", "--threads", "--pack200",
                                        "unpack200"]),
                           ("list", ["FILE"]), ("verify", ["--public", "Exit status"])):
        text = run_pack(command, "--help", check=0).stdout
        for word in words:
            assert word in text, (command, word)


def test_archive_errors(run_pack, signing_key, source, tmp_path):
    garbage = tmp_path / "garbage.key"
    garbage.write_text("not a key\n")
    cases = [
        (["--out", tmp_path / "a.l2", tmp_path / "missing"], 1, "not a folder"),
        (["--key", garbage, "--out", tmp_path / "a.l2", source], 1, "cannot use key"),
        (["--key", signing_key.public_hex, "--out", tmp_path / "a.l2", source], 1, "cannot use key"),
        (["--key", tmp_path / "nokey", "--out", tmp_path / "a.l2", source], 1, "cannot use key"),
        (["--out", tmp_path / "no" / "such" / "a.l2", source], 1, "cannot create"),
        (["--out", source / "inside.p2.l2", source], 1, "lies inside"),
        (["--pack200", "lib/x.jar=lib/none.pack", "--out", tmp_path / "a.l2", source], 1,
         "not a file of the folder"),
        (["--pack200", "nonsense", "--out", tmp_path / "a.l2", source], 2, "UNPACKED=PACKED"),
        (["--format", "zip", "--out", tmp_path / "a.l2", source], 2, "lzma or xz"),
        (["--threads", "0", "--out", tmp_path / "a.l2", source], 2, "from 1 to 64"),
        (["--threads", "2x", "--out", tmp_path / "a.l2", source], 2, "from 1 to 64"),
        (["--out", tmp_path / "a.l2", source, "--threads"], 2, "from 1 to 64"),
        (["--out", tmp_path / "a.l2"], 2, "DIR is required"),
        ([source], 2, "--out FILE is required"),
        (["--bogus", source], 2, "unknown option"),
    ]
    for args, status, message in cases:
        result = run_pack("archive", *args, check=status)
        assert "brimvale-pack: archive: " in result.stderr and message in result.stderr, args
    assert not (tmp_path / "a.l2").exists()
    assert not (source / "inside.p2.l2").exists()


def test_list_and_verify_errors(run_pack, signing_key, tmp_path):
    junk = tmp_path / "junk.l2"
    junk.write_bytes(b"this is no compressed archive")
    assert "cannot open" in run_pack("list", tmp_path / "missing.l2", check=1).stderr
    assert "damaged" in run_pack("list", junk, check=1).stdout
    assert "FILE is required" in run_pack("list", check=2).stderr
    bad_key = tmp_path / "bad.hex"
    bad_key.write_text("00112233")
    assert "no usable public key" in run_pack("verify", "--public", bad_key, junk, check=1).stderr
    assert "cannot read public key" in run_pack("verify", "--public", tmp_path / "none", junk,
                                                check=1).stderr
    assert "--public HEXFILE is required" in run_pack("verify", junk, check=2).stderr
    assert "DAMAGED" in run_pack("verify", "--public", signing_key.public_hex, junk, check=1).stdout


def test_extract_tool_ends_on_a_truncated_archive(run_pack, tmp_path):
    """The bench's extraction (the launcher's file pipeline) closes its input at the file's end:
    a cut archive fails within seconds with nothing left behind, a whole one extracts."""
    build = pathlib.Path(os.environ.get("BV_BUILD_LINUX", ROOT / "build" / "linux"))
    tool = build / "bench" / "extract_tool"
    if not tool.is_file():
        pytest.skip("extract_tool is built with the benchmarks (BV_BUILD_BENCH)")
    tree = tmp_path / "tree"
    (tree / "d").mkdir(parents=True)
    (tree / "d" / "big.bin").write_bytes(os.urandom(300000))
    (tree / "small.txt").write_text("small")
    for fmt in ("lzma", "xz", "xz-blocks"):
        archive = tmp_path / ("a-" + fmt + ".p2.l2")
        run_pack("archive", "--format", fmt.split("-")[0], "--out", archive, tree, check=0)
        if fmt == "xz-blocks":  # as the xz program writes it, for the threaded decoder
            archive.write_bytes(kit.xz_in_blocks(archive.read_bytes()))
            assert kit.xz_block_count(archive) > 3
        whole = tmp_path / ("whole-" + fmt)
        whole.mkdir()
        subprocess.run([str(tool), str(archive), str(whole)], capture_output=True, timeout=60,
                       check=True)
        assert (whole / "small.txt").read_text() == "small"
        data = archive.read_bytes()
        for cut in (20, len(data) // 2):
            cut_file = tmp_path / "cut.p2.l2"
            cut_file.write_bytes(data[:cut])
            target = tmp_path / ("target-%s-%d" % (fmt, cut))
            target.mkdir()
            result = subprocess.run([str(tool), str(cut_file), str(target)], capture_output=True,
                                    text=True, timeout=60)
            said = result.stdout + result.stderr  # the log's copy goes to standard error
            assert result.returncode == 1, said
            assert "Deleting the unfinished folder" in said
            assert not target.exists()
