"""Tamper sweep over a small signed archive, installed natively the way the launcher installs
every signed archive (the extract developer option: file reader, LZMA stage, unarchiver,
signature check, verified with its built-in test key).

One byte is changed per case: each of the first 300 bytes of the decoded record stream, 400
positions spread over the rest of it (recompressed in the archive's own format, so the change
reaches the record parser and the hash while the signature record stays as signed), and 300
positions of the compressed file itself. Every case must either install exactly the original
tree or end with a non-zero status and nothing installed: no target folder, no stray file.
"""

import concurrent.futures
import lzma
import os
import random
import shutil
import subprocess
import time

import pytest

import kit
import runs

LAUNCHER = runs.BUILD_LINUX / "src" / "launcher" / "entry" / "brimvale-launcher"
XZ_MAGIC = b"\xfd7zXZ\x00"
WORKERS = max(2, min(4, os.cpu_count() or 2))


def source_tree(folder):
    """A few small files (text, bytes that do not compress, nested folders, an empty folder)."""
    rng = random.Random(12)
    files = {
        "README.txt": b"Demo application\nsecond line\n" * 4,
        "lib/app.jar": bytes(rng.randrange(256) for _ in range(2048)),
        "lib/native/tool.bin": bytes(range(256)) * 3,
        "conf/settings.properties": b"mode=offline\nretries=3\nname=demo\n",
    }
    for name, data in files.items():
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).write_bytes(data)
    (folder / "data" / "cache").mkdir(parents=True)
    return folder


def snapshot(folder):
    """Every file (its bytes) and every folder under `folder`, by relative path."""
    return {str(p.relative_to(folder)): (p.read_bytes() if p.is_file() else "<dir>")
            for p in sorted(folder.rglob("*"))}


def decode(archive):
    fmt = lzma.FORMAT_XZ if archive.startswith(XZ_MAGIC) else lzma.FORMAT_ALONE
    return fmt, lzma.decompress(archive, format=fmt)


def encode(fmt, stream, archive):
    """`stream` compressed in the container of `archive` (.lzma: its dictionary size and
    literal/position settings; .xz: preset 6 with CRC64, as the pack tool writes it)."""
    if fmt == lzma.FORMAT_XZ:
        return lzma.compress(stream, format=fmt, check=lzma.CHECK_CRC64, preset=6)
    props = archive[0]
    lc, rest = props % 9, props // 9
    dictionary = int.from_bytes(archive[1:5], "little")
    return lzma.compress(stream, format=fmt, filters=[{
        "id": lzma.FILTER_LZMA1, "preset": 6, "dict_size": dictionary, "lc": lc,
        "lp": rest % 5, "pb": rest // 5}])


def changed(data, position):
    """`data` with the byte at `position` changed; the kind of change rotates with the position
    (NUL, low bit, case bit, all bits, a path separator), so field ends, digits, letters and
    separators are all met."""
    old = data[position]
    new = (0x00, old ^ 0x01, old ^ 0x20, old ^ 0xFF, ord("/"))[position % 5]
    if new == old:
        new = old ^ 0x01
    out = bytearray(data)
    out[position] = new
    return bytes(out)


def spread(start, end, count):
    """`count` distinct positions spread evenly over [start, end)."""
    count = min(count, end - start)
    return sorted({start + (i * (end - start)) // count for i in range(count)})


def install(archive_bytes, folder):
    """Runs the extract option on `archive_bytes` in `folder`; returns (status, output, target)."""
    folder.mkdir()
    (folder / "test.p2.l2").write_bytes(archive_bytes)
    target = folder / "target"
    target.mkdir()
    result = subprocess.run([str(LAUNCHER), "--fennowdale-extracttest", "x"], cwd=folder,
                            capture_output=True, text=True, errors="replace", timeout=120,
                            env=dict(os.environ, TMPDIR=str(target)))
    return result.returncode, result.stdout + result.stderr, target


def verdict(archive_bytes, folder, expected):
    """None when the case obeys the rule, else what went wrong."""
    status, output, target = install(archive_bytes, folder)
    stray = sorted(n for n in os.listdir(folder) if n not in ("test.p2.l2", "target"))
    problem = None
    if stray:
        problem = "files outside the target: %s" % stray
    elif status == 0:
        if not target.is_dir() or snapshot(target) != expected:
            got = snapshot(target) if target.is_dir() else None
            problem = "status 0 but the tree differs: %s" % (
                sorted(got) if got is not None else "no target folder")
    elif status != 1:
        problem = "status %d (a crash?)" % status
    elif not target.is_dir() or any(target.iterdir()):
        # The option's target is the user's temporary folder: it stays, with nothing added.
        problem = "status 1 but the target folder holds %s" % (
            sorted(snapshot(target)) if target.is_dir() else "nothing: it was deleted")
    if problem is None:
        shutil.rmtree(folder)
        return None, status
    return problem + "\n" + output[-1500:], status


@pytest.fixture(scope="module")
def signed(tmp_path_factory):
    if not LAUNCHER.is_file():
        pytest.fail("build the linux preset first (%s)" % LAUNCHER)
    work = tmp_path_factory.mktemp("tamper")
    tree = source_tree(work / "tree")
    pack = kit.Pack(runs.BUILD_LINUX / "tools" / "pack" / "brimvale-pack",
                    runs.KEYS / "extract_test.key", runs.KEYS / "extract_test.pub.hex")
    archive = pack.archive(tree, work / "signed.p2.l2").read_bytes()
    fmt, stream = decode(archive)
    expected = snapshot(tree)
    # The sweep means something only if the untouched archive, and its stream recompressed
    # here, install the tree.
    for label, data in (("original", archive), ("recompressed", encode(fmt, stream, archive))):
        problem, status = verdict(data, work / label, expected)
        assert problem is None and status == 0, problem
    return archive, fmt, stream, expected, work


def cases(signed, group):
    archive, fmt, stream, _, _ = signed
    if group == "decoded-first-300":
        return [(p, encode(fmt, changed(stream, p), archive)) for p in range(300)]
    if group == "decoded-spread-400":
        return [(p, encode(fmt, changed(stream, p), archive))
                for p in spread(300, len(stream), 400)]
    # The header (properties, dictionary size, stream size) in full, the rest spread.
    header = 13 if fmt == lzma.FORMAT_ALONE else 12
    positions = list(range(header)) + spread(header, len(archive), 300 - header)
    return [(p, changed(archive, p)) for p in positions]


@pytest.mark.parametrize("group", ["decoded-first-300", "decoded-spread-400", "compressed-300"])
def test_every_tampered_archive_installs_the_original_or_nothing(signed, group):
    _, _, stream, expected, work = signed
    todo = cases(signed, group)
    assert len(todo) == (400 if group == "decoded-spread-400" else 300)
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        outcomes = list(pool.map(
            lambda case: (case[0], verdict(case[1], work / ("%s-%d" % (group, case[0])),
                                           expected)), todo))
    elapsed = time.monotonic() - started
    broken = ["position %d: %s" % (p, problem) for p, (problem, _) in outcomes if problem]
    installed = sum(1 for _, (problem, status) in outcomes if not problem and status == 0)
    print("%s: %d cases (stream %d bytes) in %.1f s with %d workers: %d installed the "
          "original, %d refused" % (group, len(todo), len(stream), elapsed, WORKERS, installed,
                                    len(todo) - installed - len(broken)))
    assert not broken, "\n\n".join(broken[:5])
