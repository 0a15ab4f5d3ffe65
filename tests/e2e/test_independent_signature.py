"""Archive signatures checked against an independent implementation (pss_reference.py).

(a) An archive built, signed and compressed entirely in Python must pass
    `brimvale-pack verify`, and fail it once one covered byte changes.
(b) An archive made by `brimvale-pack archive` must carry a signature that the Python
    implementation accepts over exactly the bytes before the signature record.

The path of brimvale-pack comes from BV_PACK (default: <BV_BUILD_LINUX or build/linux>/tools/pack/
brimvale-pack).
"""

import lzma
import os
import pathlib
import subprocess

import pytest

import pss_reference as ref

ROOT = pathlib.Path(__file__).resolve().parents[2]
SIGNATURE_PATH = b"bvArcSpBlock_DigitalSignature1"
NOT_READY = "not available in this build yet"


def pack_path():
    if os.environ.get("BV_PACK"):
        return pathlib.Path(os.environ["BV_PACK"])
    build = pathlib.Path(os.environ.get("BV_BUILD_LINUX", ROOT / "build" / "linux"))
    return build / "tools" / "pack" / "brimvale-pack"


def run_pack(*args):
    pack = pack_path()
    if not pack.exists():
        pytest.fail("brimvale-pack not found at %s (build it or set BV_PACK)" % pack)
    result = subprocess.run([str(pack)] + [str(a) for a in args], capture_output=True, text=True,
                            timeout=300)
    if NOT_READY in result.stderr:
        pytest.skip("brimvale-pack %s: %s" % (args[0], result.stderr.strip()))
    return result


# ---- archive streams ----------------------------------------------------------------------------

def record(kind, path, content=None):
    out = str(kind).encode() + b"\0" + path.encode() + b"\0"
    if content is not None:
        out += str(len(content)).encode() + b"\0" + content
    return out


def signature_record(covered, signature_hex):
    body = str(covered).encode() + b"\0" + signature_hex.encode() + b"\0"
    return b"0\0" + SIGNATURE_PATH + b"\0" + str(len(body)).encode() + b"\0" + body


def compress(stream):
    """.lzma (LZMA_Alone): properties 0x5D, 8 MiB dictionary. Python's encoder ends the stream
    with an end marker and states no size; the size is left unknown because liblzma may refuse a
    stream that has both, depending on where its input chunks happen to end."""
    data = bytearray(lzma.compress(stream, format=lzma.FORMAT_ALONE, filters=[
        {"id": lzma.FILTER_LZMA1, "preset": 6, "dict_size": 8 << 20}]))
    assert data[0] == 0x5D and data[5:13] == b"\xff" * 8 and lzma.decompress(bytes(data)) == stream
    return bytes(data)


def _field(stream, pos):
    end = stream.index(b"\0", pos)
    return stream[pos:end], end + 1


def _number(text):
    """strtol-like: leading white space and a sign, digits up to the first non-digit."""
    text = text.decode("latin-1").lstrip()
    sign, digits = 1, ""
    if text[:1] in "+-":
        sign, text = (-1 if text[0] == "-" else 1), text[1:]
    for ch in text:
        if not ch.isdigit():
            break
        digits += ch
    return sign * int(digits) if digits else 0


def parse_stream(stream):
    """Returns (records, covered byte count, Signature Length value, Signature Hex)."""
    records, pos = [], 0
    while pos < len(stream):
        start = pos
        kind, pos = _field(stream, pos)
        if kind == b"":
            break
        path, pos = _field(stream, pos)
        if path == SIGNATURE_PATH:
            _, pos = _field(stream, pos)  # Archive File Length: neither hashed nor used
            covered_value, pos = _field(stream, pos)
            signature_hex, pos = _field(stream, pos)
            return records, start, _number(covered_value), signature_hex.decode()
        if _number(kind) == 1:
            records.append((path.decode(), None))
            continue
        length_text, pos = _field(stream, pos)
        length = max(_number(length_text), 0)
        records.append((path.decode(), stream[pos:pos + length]))
        pos += length
    return records, pos, None, None


# ---- fixtures -----------------------------------------------------------------------------------

@pytest.fixture(scope="module")
def python_key():
    """A 4096-bit key from `openssl genrsa` when openssl exists, else made in Python."""
    return ref.openssl_generate_key(4096) or ref.python_generate_key(4096)


@pytest.fixture(scope="module")
def signed_by_python(python_key, tmp_path_factory):
    folder = tmp_path_factory.mktemp("python-archive")
    payload = (record(1, "app") + record(1, "app/lib") +
               record(0, "app/lib/a.jar", bytes(range(256)) * 40) +
               record(0, "app/readme.txt", b"hello from the packer\n") +
               record(0, "app/empty.txt", b""))
    digest = ref.mixed(payload)
    signature = ref.sign(python_key, digest)
    assert ref.verify(python_key, digest, signature)
    public = folder / "python.pub.hex"
    public.write_text(ref.encode_spki(python_key).hex().upper())
    return folder, payload, signature.hex().upper(), public


def write_archive(folder, name, stream):
    path = folder / name
    path.write_bytes(compress(stream))
    return path


# ---- tests --------------------------------------------------------------------------------------

@pytest.mark.parametrize("message,digest", [
    (b"", "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"),
    (b"abc", "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45"),
])
def test_reference_keccak_matches_known_vectors(message, digest):
    assert ref.keccak256(message).hex() == digest
    assert ref.mixed(message)[32:].hex() == digest


def test_reference_spki_round_trips_and_matches_openssl_size(python_key):
    der = ref.encode_spki(python_key)
    assert len(der) == 550
    back = ref.decode_spki(der)
    assert (back.n, back.e) == (python_key.n, 65537)


def test_pack_verify_accepts_python_signed_archive(signed_by_python):
    folder, payload, signature_hex, public = signed_by_python
    good = write_archive(folder, "good.p2.l2",
                         payload + signature_record(len(payload), signature_hex))
    result = run_pack("verify", "--public", public, good)
    assert result.returncode == 0, result.stdout + result.stderr

    # The signature record's own length field is neither hashed nor used.
    record_bytes = bytearray(signature_record(len(payload), signature_hex))
    at = record_bytes.index(b"\0", len(b"0\0" + SIGNATURE_PATH + b"\0"))
    record_bytes[at - 1:at] = b"9"
    odd_length = write_archive(folder, "odd-length.p2.l2", payload + bytes(record_bytes))
    result = run_pack("verify", "--public", public, odd_length)
    assert result.returncode == 0, result.stdout + result.stderr


@pytest.mark.parametrize("where", ["content", "header", "nul"])
def test_pack_verify_rejects_one_changed_byte(signed_by_python, where):
    folder, payload, signature_hex, public = signed_by_python
    changed = bytearray(payload)
    if where == "content":
        at = payload.index(b"hello")
    elif where == "header":
        at = payload.index(b"readme.txt")
    else:
        at = payload.index(b"app/lib\0") + len(b"app/lib")
    changed[at] ^= 0x20
    bad = write_archive(folder, "bad-%s.p2.l2" % where,
                        bytes(changed) + signature_record(len(payload), signature_hex))
    result = run_pack("verify", "--public", public, bad)
    assert result.returncode != 0, "a changed %s byte was accepted" % where


def test_pack_verify_rejects_another_key(signed_by_python, tmp_path):
    folder, payload, signature_hex, _ = signed_by_python
    keygen = run_pack("keygen", "--out", tmp_path / "other")
    assert keygen.returncode == 0, keygen.stderr
    good = write_archive(folder, "for-other-key.p2.l2",
                         payload + signature_record(len(payload), signature_hex))
    result = run_pack("verify", "--public", tmp_path / "other.pub.hex", good)
    assert result.returncode != 0


def test_pack_archive_signature_verifies_in_python(tmp_path):
    keygen = run_pack("keygen", "--out", tmp_path / "maker")
    assert keygen.returncode == 0, keygen.stderr
    public_text = (tmp_path / "maker.pub.hex").read_text()
    assert len(public_text.strip()) == 1100
    key = ref.decode_spki(bytes.fromhex(public_text.strip()))
    assert key.bits == 4096 and key.e == 65537

    source = tmp_path / "payload"
    (source / "bin").mkdir(parents=True)
    (source / "bin" / "tool.dat").write_bytes(os.urandom(300000))
    (source / "notes.txt").write_bytes(b"made by brimvale-pack\n")
    archive = tmp_path / "made.p2.l2"
    result = run_pack("archive", "--key", tmp_path / "maker.key", "--out", archive, source)
    assert result.returncode == 0, result.stdout + result.stderr

    stream = lzma.decompress(archive.read_bytes())
    records, covered, covered_value, signature_hex = parse_stream(stream)
    assert signature_hex is not None, "no signature record"
    assert covered_value == covered
    assert len(signature_hex) == 1024 and signature_hex == signature_hex.upper()
    contents = dict(records)
    assert b"made by brimvale-pack\n" in contents.values()

    digest = ref.mixed(stream[:covered])
    signature = bytes.fromhex(signature_hex)
    assert ref.verify(key, digest, signature)
    tampered = bytearray(stream[:covered])
    tampered[covered // 2] ^= 0x01
    assert not ref.verify(key, ref.mixed(bytes(tampered)), signature)


@pytest.mark.parametrize("path,reason", [
    ("../escape.txt", "leads outside the target folder"),
    ("lib/COM1", "names a Windows device"),
    ("nul.txt", "names a Windows device"),
    ("a\x01b", "holds a control character"),
])
def test_pack_verify_and_list_apply_the_launchers_path_rules(signed_by_python, python_key, path,
                                                            reason):
    """A validly signed archive that the launcher would refuse is reported with the record and a
    non-zero status, never as "signature valid" alone."""
    folder, _, _, public = signed_by_python
    payload = record(0, "app/ok.txt", b"fine") + record(0, path, b"planted")
    signature = ref.sign(python_key, ref.mixed(payload))
    archive = write_archive(folder, "refused.p2.l2",
                            payload + signature_record(len(payload), signature.hex().upper()))
    verified = run_pack("verify", "--public", public, archive)
    assert verified.returncode == 1, verified.stdout + verified.stderr
    assert "signature valid, but 1 record REFUSED by the launcher" in verified.stdout
    assert "REFUSED by the launcher: record '" in verified.stdout and reason in verified.stdout
    listed = run_pack("list", archive)
    assert listed.returncode == 1, listed.stdout + listed.stderr
    assert "REFUSED by the launcher: its path " + reason in listed.stdout
