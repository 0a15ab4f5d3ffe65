"""brimvale-pack keygen: the key pair's files and how they are protected."""

import stat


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
