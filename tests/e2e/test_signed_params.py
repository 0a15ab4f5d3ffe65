"""Signed wrappers: `brimvale-pack params` puts the params block into the Authenticode signature of
a wrapper around the real Windows launcher, signed by osslsigncode with a self-signed code-signing
certificate made here by openssl. The signature must keep verifying, other unauthenticated
attributes must stay, and the launcher (under Wine) must read the params from the signed file."""

import os
import pathlib
import re
import struct
import subprocess
import time

import pytest

import kit
import runs

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD_WINDOWS = pathlib.Path(os.environ.get("BV_BUILD_WINDOWS", ROOT / "build" / "windows"))
LAUNCHER = BUILD_WINDOWS / "src" / "launcher" / "entry" / "brimvale-launcher.exe"
WINE = pathlib.Path("/usr/lib/wine/wine64")

PARAMS_MARKER = kit.PARAMS_MARKER
CONTENT_SIZE = 204928
PARAMS_OID = "0.0.0.0.0.0.0"
BLOB_OID = "1.3.6.1.4.1.42921.1.2.1"      # what `osslsigncode add -addUnauthenticatedBlob` adds
TIMESTAMP_OID = "1.3.6.1.4.1.311.3.3.1"   # an RFC 3161 timestamp counter-signature


def run(*args, check=True):
    result = subprocess.run([str(a) for a in args], capture_output=True, text=True, timeout=300)
    if check:
        assert result.returncode == 0, " ".join(map(str, args)) + "\n" + result.stdout + result.stderr
    return result


@pytest.fixture(scope="module")
def certs(tmp_path_factory):
    """A self-signed code-signing certificate, and one for a local timestamping authority."""
    d = tmp_path_factory.mktemp("certs")
    for name, subject, usage in (("signer", "/CN=Brimvale Test Signer/O=Brimvale Tests", "codeSigning"),
                                 ("tsa", "/CN=Brimvale Test TSA", "critical,timeStamping")):
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30",
            "-keyout", d / f"{name}.key", "-out", d / f"{name}.pem", "-subj", subject,
            "-addext", f"extendedKeyUsage={usage}", "-addext", "keyUsage=digitalSignature")
    return d


def sign(certs, unsigned, out, timestamp=False):
    args = ["osslsigncode", "sign", "-certs", certs / "signer.pem", "-key", certs / "signer.key",
            "-n", "Demo", "-h", "sha256"]
    if timestamp:  # osslsigncode's own timestamping authority: no network
        args += ["-TSA-certs", certs / "tsa.pem", "-TSA-key", certs / "tsa.key",
                 "-TSA-time", str(int(time.time()))]
    run(*args, "-in", unsigned, "-out", out)
    return out


def verify(certs, path):
    """osslsigncode verify with our certificates as the trusted roots; (passed, output)."""
    result = run("osslsigncode", "verify", "-CAfile", certs / "signer.pem",
                 "-TSA-CAfile", certs / "tsa.pem", "-in", path, check=False)
    return result.returncode == 0, result.stdout + result.stderr


@pytest.fixture(scope="module")
def unsigned(run_pack, signing_key, tmp_path_factory):
    """A wrapper around the real Windows launcher without a params block: the form to sign."""
    assert LAUNCHER.is_file(), "build the windows preset first"
    d = tmp_path_factory.mktemp("signed-wrapper")
    gu = d / "gu"
    gu.mkdir()
    (gu / "BrimvaleLaunch").write_text("demo\n")
    run_pack("archive", "--quiet", "--key", signing_key.private, "--out", d / "gu.p2.l2", gu,
             check=0)
    (d / "version.txt").write_text("00000000042")
    out = d / "DemoSetup-unsigned.exe"
    result = run_pack("wrapper", "--launcher", LAUNCHER, "--out", out, "--app-name", "Demo",
                      "--gu-version", "00000000042", "--gu-archive", d / "gu.p2.l2",
                      "--gu-version-file", d / "version.txt", "--public-key", signing_key.public_hex,
                      "--install-type", "temp_user", "--update-url", "D", "--no-params", check=0)
    assert "no params block" in result.stdout
    assert PARAMS_MARKER not in out.read_bytes()
    return out


@pytest.fixture(scope="module")
def signed(certs, unsigned):
    return sign(certs, unsigned, unsigned.with_name("DemoSetup-signed.exe"))


def pe_fields(data):
    """(checksum offset, security directory entry offset) of a PE32+ image."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    optional = pe + 24
    assert struct.unpack_from("<H", data, optional)[0] == 0x20B
    return optional + 64, optional + 112 + 4 * 8


def pe_checksum(data):
    """The image checksum, summed with its own field as zero."""
    checksum_at, _ = pe_fields(data)
    words = data[:checksum_at] + bytes(4) + data[checksum_at + 4:]
    if len(words) % 2:
        words += b"\0"
    total = 0
    for (word,) in struct.iter_unpack("<H", words):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return total + len(data)


def signature_der(path, tmp_path):
    out = tmp_path / (path.name + ".p7")
    out.unlink(missing_ok=True)
    run("osslsigncode", "extract-signature", "-in", path, "-out", out)
    return out


def unauthenticated_attributes(path, tmp_path):
    """openssl's reading of the first signer's unauthenticated attributes: {oid: [value lines]}."""
    listing = run("openssl", "asn1parse", "-inform", "DER", "-in", signature_der(path, tmp_path)).stdout
    lines = listing.splitlines()
    start = next(i for i, l in enumerate(lines) if re.search(r"d=5 .*cont \[ 1 \]", l))
    attributes = {}
    current = None
    for line in lines[start + 1:]:
        depth = int(re.search(r"d=(\d+)", line).group(1))
        if depth <= 5:
            break
        if depth == 7 and "OBJECT" in line:
            current = line.rsplit(":", 1)[1].strip()
            attributes[current] = []
        elif depth > 7:
            attributes[current].append(line)
    return attributes, signature_der(path, tmp_path).read_bytes()


def params_content(path, tmp_path):
    """The content of the params attribute's inner [0], as openssl finds it."""
    attributes, der = unauthenticated_attributes(path, tmp_path)
    assert PARAMS_OID in attributes
    inner = [l for l in attributes[PARAMS_OID] if "prim" in l and "cont [ 0 ]" in l]
    assert len(inner) == 1 and "cons: cont [ 0 ]" in attributes[PARAMS_OID][0], attributes[PARAMS_OID]
    offset, header, length = map(int, re.search(r"(\d+):d=\d+\s+hl=(\d+)\s+l=\s*(\d+)", inner[0]).groups())
    return der[offset + header:offset + header + length]


block = kit.params_block


def test_params_go_into_the_signature_and_it_still_verifies(run_pack, certs, signed, tmp_path):
    assert verify(certs, signed)[0]
    out = tmp_path / "DemoSetup.exe"
    result = run_pack("params", "--param", "update_url=http://127.0.0.1:9/updates",
                      "--param", "jre_name=runtime", "--param", "force_spawn=true", signed,
                      "--out", out, check=0)
    assert re.fullmatch(r"wrote .*: 3 params inside the signature \(signed by CN = Brimvale Test "
                        r"Signer, O = Brimvale Tests\); 1 file, .* in, .* out \(ratio [\d.]+\), "
                        r"[\d.]+ s\n", result.stdout), result.stdout
    passed, report = verify(certs, out)
    assert passed, report
    assert "invalid PE checksum" not in report

    data, before = out.read_bytes(), signed.read_bytes()
    checksum_at, security_at = pe_fields(data)
    assert struct.unpack_from("<I", data, checksum_at)[0] == pe_checksum(data)
    table_at, table_size = struct.unpack_from("<II", data, security_at)
    assert table_at + table_size == len(data) and table_size % 8 == 0
    length, revision, kind = struct.unpack_from("<IHH", data, table_at)
    assert (length, revision, kind) == (table_size, 0x200, 2)
    # Only the checksum and the security directory changed before the table.
    changed = [i for i in range(table_at) if data[i] != before[i]]
    assert all(checksum_at <= i < checksum_at + 4 or security_at + 4 <= i < security_at + 8
               for i in changed), changed

    content = params_content(out, tmp_path)
    assert len(content) == CONTENT_SIZE
    expected = block([("update_url", "http://127.0.0.1:9/updates"), ("jre_name", "runtime"),
                      ("force_spawn", "true")])
    assert content == expected + bytes(CONTENT_SIZE - len(expected))
    # The launcher's search from the start of the file lands on that block.
    assert data.find(PARAMS_MARKER) == data.find(content)

    shown = run_pack("inspect", out, check=0).stdout
    assert shown.startswith("signature: signed by CN = Brimvale Test Signer, O = Brimvale Tests "
                            "(1 signer, 1 unauthenticated attribute;")
    assert ("params block: inside the signature, in an unauthenticated attribute of the first "
            "signer (204928 bytes); marker at offset %d\n" % data.find(PARAMS_MARKER)) in shown
    assert shown.endswith("params (3):\n  update_url=http://127.0.0.1:9/updates\n"
                          "  jre_name=runtime\n  force_spawn=true\n")


def test_params_change_again_and_a_changed_tail_breaks_the_signature(run_pack, certs, signed,
                                                                      tmp_path):
    first = tmp_path / "first.exe"
    run_pack("params", "-q", "--param", "a=1", "--param", "b=2", "--param", "a=3", signed,
             "--out", first, check=0)
    assert params_content(first, tmp_path).startswith(block([("a", "3"), ("b", "2")]) + b"\0")
    # In place, replacing one value and adding another: the others stay, in their order.
    run_pack("params", "-q", "--param", "b=two", "--param", "c=", first, "--out", first, check=0)
    assert params_content(first, tmp_path).startswith(block([("a", "3"), ("b", "two"), ("c", "")]))
    assert verify(certs, first)[0]
    cleared = tmp_path / "cleared.exe"
    run_pack("params", "-q", "--clear", "--param", "c=1", first, "--out", cleared, check=0)
    assert params_content(cleared, tmp_path).startswith(block([("c", "1")]) + b"\0")
    assert verify(certs, cleared)[0]
    assert cleared.stat().st_size == first.stat().st_size  # the block keeps its size

    data = bytearray(cleared.read_bytes())
    name_at = data.index(b"Demo\0\0\0" + b"00000000042\0")  # App Name, empty versions, GU
    data[name_at + 1] ^= 0x20
    tampered = tmp_path / "tampered.exe"
    tampered.write_bytes(bytes(data))
    passed, report = verify(certs, tampered)
    assert not passed, report


@pytest.mark.parametrize("extra", ["blob", "timestamp"])
def test_other_unauthenticated_attributes_are_kept(run_pack, certs, unsigned, tmp_path, extra):
    if extra == "blob":
        plain = sign(certs, unsigned, tmp_path / "plain.exe")
        source = tmp_path / "with-blob.exe"
        run("osslsigncode", "add", "-addUnauthenticatedBlob", "-in", plain, "-out", source)
        oid = BLOB_OID
    else:
        # Debian 12's own osslsigncode (2.5) has no timestamping authority of its own.
        if "-TSA-certs" not in run("osslsigncode", "--help", check=False).stdout:
            pytest.skip("this osslsigncode cannot make a timestamp without a network service")
        source = sign(certs, unsigned, tmp_path / "stamped.exe", timestamp=True)
        oid = TIMESTAMP_OID
    passed, report = verify(certs, source)
    assert passed, report
    before, _ = unauthenticated_attributes(source, tmp_path)
    assert list(before) == [oid]

    out = tmp_path / "out.exe"
    run_pack("params", "-q", "--param", "update_url=http://127.0.0.1:9/", source, "--out", out,
             check=0)
    passed, report = verify(certs, out)
    assert passed, report
    if extra == "timestamp":
        assert "Timestamp Server Signature verification: ok" in report
    after, _ = unauthenticated_attributes(out, tmp_path)
    assert sorted(after) == sorted([oid, PARAMS_OID])
    # The same attribute, only at another offset.
    assert [l.split(":", 1)[1] for l in after[oid]] == [l.split(":", 1)[1] for l in before[oid]]
    assert "2 unauthenticated attributes" in run_pack("inspect", out, check=0).stdout


def test_unsigned_wrappers_get_the_block_appended(run_pack, unsigned, tmp_path):
    out = tmp_path / "plain.exe"
    result = run_pack("params", "--param", "jre_name=rt", unsigned, "--out", out, check=0)
    assert "1 params appended (the file is not signed)" in result.stdout
    data = out.read_bytes()
    original = unsigned.read_bytes()
    checksum_at, _ = pe_fields(data)
    assert data[:checksum_at] == original[:checksum_at]
    assert data[checksum_at + 4:len(original)] == original[checksum_at + 4:]
    assert data[len(original):] == block([("jre_name", "rt")])
    assert struct.unpack_from("<I", data, checksum_at)[0] == pe_checksum(data)
    assert out.stat().st_mode & 0o777 == unsigned.stat().st_mode & 0o777
    # Again: the block at the end is replaced, not added to.
    run_pack("params", "-q", "--param", "update_url=u", out, "--out", out, check=0)
    assert out.read_bytes()[len(original):] == block([("jre_name", "rt"), ("update_url", "u")])
    shown = run_pack("inspect", out, check=0).stdout
    assert shown.startswith("signature: none\n")
    assert "params block: appended after the tail; marker at offset %d" % len(original) in shown


def make_bad_inputs(certs, unsigned, signed, d, run_pack):
    not_pe = d / "random.bin"
    not_pe.write_bytes(b"neither a program nor a wrapper\n" * 128)
    outside = d / "outside.exe"
    data = bytearray(signed.read_bytes())
    _, security_at = pe_fields(data)
    struct.pack_into("<I", data, security_at, len(data) - 8)  # the table runs past the end
    outside.write_bytes(bytes(data))
    broken = d / "broken.exe"
    data = bytearray(unsigned.read_bytes())
    struct.pack_into("<H", data, struct.unpack_from("<I", data, 0x3C)[0] + 24, 0x999)
    broken.write_bytes(bytes(data))
    # The same signature with its outermost length in a longer form than DER allows: it still
    # verifies, but OpenSSL would write it back differently.
    ber = d / "ber.exe"
    data = bytearray(signed.read_bytes())
    table_at, _ = struct.unpack_from("<II", data, security_at)
    der = bytes(data[table_at + 8:])
    assert der[:2] == b"\x30\x82"
    der = b"\x30\x83\x00" + der[2:4 + int.from_bytes(der[2:4], "big")]
    entry = (8 + len(der) + 7) & ~7
    data = data[:table_at] + struct.pack("<IHH", entry, 0x200, 2) + der
    data += bytes(table_at + entry - len(data))
    struct.pack_into("<I", data, security_at + 4, entry)
    ber.write_bytes(bytes(data))
    assert verify(certs, ber)[0]
    big = d / "big.txt"
    big.write_text("v" * 120000)
    signed_block = d / "signed-part.exe"
    run_pack("params", "-q", "--param", "x=1", unsigned, "--out", d / "with-block.exe", check=0)
    sign(certs, d / "with-block.exe", signed_block)
    return {
        "no PE": (not_pe, [], "is neither a Windows executable nor a wrapper"),
        "table outside": (outside, [], "lies outside the file"),
        "unknown magic": (broken, [], "unknown magic 0x999"),
        "oversized block": (signed, ["--param-file", f"a={big}", "--param-file", f"b={big}"],
                            "inside a signature it holds at most 204928"),
        "unreadable value file": (signed, ["--param-file", f"a={d / 'no-such-file'}"],
                                  "cannot read"),
        "block in the signed part": (signed_block, ["--param", "x=2"],
                                     "already holds a params block in its signed part"),
        "missing": (d / "missing.exe", [], "cannot read"),
        "folder": (d, [], "is a folder, not a file"),
        "non-canonical signature": (ber, [], "not in canonical DER"),
    }


def test_bad_inputs_are_refused_and_nothing_is_written(run_pack, certs, unsigned, signed,
                                                       tmp_path):
    for case, (source, extra, message) in make_bad_inputs(certs, unsigned, signed, tmp_path,
                                                          run_pack).items():
        before = source.read_bytes() if source.is_file() else None
        out = tmp_path / "out.exe"
        result = run_pack("params", *extra, "--param", "other=1", source, "--out", out, check=1)
        assert message in result.stderr, (case, result.stderr)
        assert len(result.stderr.splitlines()) == 1, (case, result.stderr)
        assert result.stderr.startswith("brimvale-pack: params: ")
        assert not out.exists() and not (tmp_path / "out.exe.part").exists(), case
        if before is not None:
            assert source.read_bytes() == before, case


# The wrapper's App Name is Demo. A jre_name names the runtime's folders beside the App's and
# the GU's: too long for a folder name, or one of theirs in any case, is refused.
@pytest.mark.parametrize("jre_name, message", [
    ("j" * 240, "jre_name '%s' is 240 characters long (UTF-16 code units); the launcher takes at "
                "most 64 (it names folders)" % ("j" * 240)),
    ("j" * 65, "is 65 characters long"),
    ("BrimVale", "jre_name 'BrimVale': it is the GU's folder name Brimvale (in any case), so its "
                 "folders would be taken for the GU's"),
    ("DEMO", "the wrapper's App Name 'Demo' and jre_name 'DEMO': the App Name and the JRE name "
             "are the same (in any case), so their folders would be taken for each other"),
], ids=["240 letters", "65 letters", "the GU's", "the App Name"])
def test_params_refuses_a_jre_name_that_cannot_name_its_folders(run_pack, unsigned, signed,
                                                                 tmp_path, jre_name, message):
    for source in (unsigned, signed):
        out = tmp_path / "out.exe"
        result = run_pack("params", "--param", "jre_name=" + jre_name, source, "--out", out,
                          check=1)
        assert result.stderr.startswith("brimvale-pack: params: ")
        assert message in result.stderr and len(result.stderr.splitlines()) == 1, result.stderr
        assert not out.exists() and not (tmp_path / "out.exe.part").exists()
    run_pack("params", "-q", "--param", "jre_name=" + "j" * 64, unsigned, "--out", out, check=0)


def test_params_value_over_its_field_is_refused(run_pack, signed, tmp_path):
    (tmp_path / "v").write_text("v" * 200000)
    result = run_pack("params", "--param-file", f"a={tmp_path / 'v'}", signed, "--out",
                      tmp_path / "out.exe", check=1)
    assert "Param Value" in result.stderr and "holds at most 199999" in result.stderr
    assert not (tmp_path / "out.exe").exists()


@pytest.mark.parametrize("args, message", [
    ([], "IN is required"),
    (["IN"], "--out OUT is required"),
    (["IN", "--out"], "--out needs a value"),
    (["--param", "novalue", "IN", "--out", "x"], "--param takes NAME=VALUE"),
    (["--frob", "IN", "--out", "x"], "unknown option '--frob'"),
    (["IN", "IN2", "--out", "x"], "more than one IN given"),
])
def test_params_usage_errors(run_pack, args, message):
    result = run_pack("params", *args, check=2)
    assert message in result.stderr
    assert run_pack("params", "--help", check=0).stdout.startswith("usage: brimvale-pack params")


@pytest.mark.skipif(not WINE.exists(), reason="Wine is not installed")
def test_the_launcher_reads_the_params_from_its_signature(run_pack, certs, signed, tmp_path):
    setup = tmp_path / "DemoSetup.exe"
    run_pack("params", "-q", "--param", "update_url=http://127.0.0.1:9/updates",
             "--param", "jre_name=signedrt", "--param", "force_spawn=true", signed,
             "--out", setup, check=0)
    assert verify(certs, setup)[0]
    appdata = tmp_path / "appdata"
    appdata.mkdir()
    win = runs.win
    command = "set APPDATA=%s&& %s" % (win(appdata), win(setup))
    result = runs.wine_cmd(command)
    out = result.stdout.replace("\r\n", "\n")
    # The GU installs; no runtime can be had (nothing answers on port 9 of this machine), so the
    # run ends there with status 1, after reading every param.
    assert result.returncode == 1, out + result.stderr
    assert "[JREDownload] Failed to download JRE version file" in out
    for line in ("[Extractor] Found Params marker. Extracting now...",
                 "+++ Processing 3 dynamic properties",
                 "[DynProps] Dynamic Param 2: force_spawn=[true]",
                 "[DynProps] JRE name from dynamic launch properties is signedrt",
                 "[Extractor] Found tail marker",
                 "[Extractor] Will use Dynamic Update URL: http://127.0.0.1:9/updates"):
        assert line in out, line
    logs = list((appdata / "Brimvale-Demo" / "logs").glob("Wrapper-*.log"))
    assert len(logs) == 1
    assert "No JRE name override, will continue to use signedrt" in logs[0].read_text("latin-1")


def test_inspect_counts_no_unauthenticated_attributes_as_0(run_pack, certs, unsigned, tmp_path):
    """A setup signed without params or timestamp: its signer has no unauthenticated
    attributes, shown as 0 (not as the library's -1 for "no list")."""
    signed = sign(certs, unsigned, tmp_path / "signed.exe")
    shown = run_pack("inspect", signed, check=0).stdout
    assert "(1 signer, 0 unauthenticated attributes;" in shown, shown[:400]
