"""brimvale-pack keygen: the key pair's files and how they are protected."""

import stat
import subprocess
import time


def test_private_key_is_readable_by_its_owner_only(run_pack, tmp_path):
    run_pack("keygen", "--out", tmp_path / "k", check=0)
    private = tmp_path / "k.key"
    public = tmp_path / "k.pub.hex"
    assert stat.S_IMODE(private.stat().st_mode) == 0o600
    assert private.read_text().startswith("-----BEGIN RSA PRIVATE KEY-----")
    text = public.read_text()
    assert len(text) == 1100 and all(c in "0123456789ABCDEF" for c in text)


def test_existing_key_is_not_replaced_without_force(run_pack, tmp_path):
    (tmp_path / "k.key").write_text("keep me")
    result = run_pack("keygen", "--out", tmp_path / "k", check=1)
    assert "--force" in result.stderr
    assert (tmp_path / "k.key").read_text() == "keep me"


def test_forced_replacement_swaps_the_pair_whole(run_pack, tmp_path):
    run_pack("keygen", "--out", tmp_path / "k", check=0)
    old_public = (tmp_path / "k.pub.hex").read_text()
    run_pack("keygen", "--out", tmp_path / "k", "--force", check=0)
    assert (tmp_path / "k.pub.hex").read_text() != old_public
    assert stat.S_IMODE((tmp_path / "k.key").stat().st_mode) == 0o600
    assert sorted(p.name for p in tmp_path.iterdir()) == ["k.key", "k.pub.hex"]


def test_interrupted_replacement_keeps_the_old_pair(pack_path, run_pack, tmp_path):
    run_pack("keygen", "--out", tmp_path / "k", check=0)
    old = {p.name: p.read_bytes() for p in tmp_path.iterdir()}
    proc = subprocess.Popen([str(pack_path), "keygen", "--out", str(tmp_path / "k"), "--force"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.1)  # key generation takes far longer
    proc.kill()
    proc.wait()
    now = {p.name: p.read_bytes() for p in tmp_path.iterdir() if not p.name.endswith(".part")}
    if proc.returncode == 0:  # it won the race after all: then the new pair is whole
        assert now["k.key"] != old["k.key"] and now["k.pub.hex"] != old["k.pub.hex"]
    else:
        assert now == old
