"""brimvale-pack check-project: a good project file is described and exits 0; a faulty one
gives one line naming the file, the line and the key, and exit status 1."""

import shutil
import zipfile

import pytest

import kit
import runs

GOOD = """\
[app]
name = "Demo"
version = "2.0.15"
required_java = 17
folder = "dist"
main_class = "demo.Main"

[runtime.windows]
name = "DemoJRE"
version = 17
folder = "jre"
ship = "setup"

[signing]
archive_key = "maker.pem"
"""


@pytest.fixture
def project(tmp_path):
    """A project folder with the App's jar, a runtime folder and a key; the file is written by
    the test."""
    (tmp_path / "dist").mkdir()
    with zipfile.ZipFile(tmp_path / "dist" / "demo.jar", "w") as jar:
        jar.writestr("demo/Main.class", kit.class_file("demo/Main"))
    # A Windows runtime as build checks it: the stand-in's programs, VM, modules and release.
    shutil.copytree(runs.BUILD_WINDOWS / "tests" / "fixtures" / "jre-standin", tmp_path / "jre")
    (tmp_path / "maker.pem").write_text("key")
    return tmp_path / "demo.toml"


def test_a_good_project_is_described(run_pack, project, tmp_path):
    project.write_text(GOOD)
    # Paths are the project file's, not the working folder's.
    out = run_pack("check-project", project, check=0, cwd="/").stdout
    assert "app: Demo 00002000015, perm_user, Java 17 or later, update URL none" in out
    assert "App: 1 jar(s), main class demo.Main" in out
    assert "GU: the kit's default GU (brimvale.kit.gu.DefaultGu), max heap 64 MB" in out
    assert ("runtime windows: DemoJRE 00000000017, %s, in the setup only" % (tmp_path / "jre")
            in out)
    assert "runtime linux: none" in out
    assert "setups not Authenticode-signed" in out


@pytest.mark.parametrize("old, new, where", [
    ('version = "2.0.15"', 'version = "2.0.x"', ':3: app.version: "2.0.x" is not a version'),
    ('main_class = "demo.Main"', 'main_class = "demo.App"', ":6: app.main_class: demo.App is not"),
    ('folder = "jre"', 'folder = "jre17"', ':11: runtime.windows.folder: "jre17" does not exist'),
    ('name = "DemoJRE"', 'name = "Demo"', ":9: runtime.windows.name: "),
    ('name = "Demo"', 'name = "%s"' % ("D" * 65), ':2: app.name: "%s" is 65 characters long '
     '(UTF-16 code units); the launcher takes at most 64' % ("D" * 65)),
    ('name = "DemoJRE"', 'name = "%s"' % ("J" * 240), ':9: runtime.windows.name: "%s" is 240 '
     'characters long' % ("J" * 240)),
    ('name = "Demo"', 'name = "BRIMVALE"', ':2: app.name: "BRIMVALE" is the GU\'s folder name'),
    ('name = "DemoJRE"', 'name = "brimVale"',
     ':9: runtime.windows.name: "brimVale" is also the GU\'s folder name'),
    ('name = "DemoJRE"', 'name = "dEMO"', ':9: runtime.windows.name: "dEMO" is also the App Name'),
    ("[signing]", "[signing]\narchve_key = 1", ":15: signing.archve_key: unknown key"),
    ('ship = "setup"', 'ship = "setup', ":12: "),
    # What would reach users' machines and fail or mislead there.
    ('required_java = 17', 'required_java = 21', ':11: runtime.windows.folder: the runtime is '
     'Java 17 (17.0.2 in its release file), below app.required_java = 21'),
    ('name = "Demo"', 'name = "Demo\u202eexe.txt"', ":2: app.name: holds U+202E, an invisible"),
    ('name = "Demo"', 'name = "De\u200bmo"', ":2: app.name: holds U+200B, an invisible"),
    ('required_java = 17', 'required_java = 17\nupdate_url = "http://bob:pw@h.example/x"',
     ':5: app.update_url: "http://bob:pw@h.example/x" carries a user name or password'),
    ('required_java = 17', 'required_java = 17\nupdate_url = "https:///x"',
     ':5: app.update_url: "https:///x" names no host'),
    ('required_java = 17', 'required_java = 17\nupdate_url = "http://h/my app"',
     ':5: app.update_url: "http://h/my app" holds a space or control character'),
    ('required_java = 17', 'required_java = 17\nupdate_url = "http://h/\\u0007x"',
     ':5: app.update_url: "http://h/\\x07x" holds a space or control character'),
    ('required_java = 17', 'required_java = 17\nupdate_url = "http://h/x?v=1#top"',
     ':5: app.update_url: "http://h/x?v=1#top" has a query or fragment'),
    ('main_class = "demo.Main"', 'main_class = "demo.Main"\narguments = ["a\\u0000b"]',
     ':7: app.arguments: holds a NUL character'),
    ('required_java = 17', 'required_java = 17\nsplash = "dist/demo.jar"',
     ':5: app.splash: {dir}/dist/demo.jar is not a PNG picture'),
    ('required_java = 17', 'required_java = 17\nsplash = "huge.png"',
     ':5: app.splash: {dir}/huge.png is 20000x20000 pixels; the launcher shows a splash of at '
     'most 8192'),
    ('[signing]', '[signing]\n' + "[" + ".".join(["x"] * 50000) + "]",
     ": tables, arrays or dotted keys nested deeper than 64 levels"),
    ('[signing]', "[signing]\nx = " + "{a = " * 30000 + "1" + "}" * 30000,
     ": tables, arrays or dotted keys nested deeper than 64 levels"),
], ids=lambda value: value if len(value) < 60 else value[:57] + "...")
def test_a_fault_is_one_line_and_status_1(run_pack, project, old, new, where):
    # A 20000x20000 PNG as far as its header goes: the size is read before any decoding.
    (project.parent / "huge.png").write_bytes(
        b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR" + (20000).to_bytes(4, "big") * 2 + b"\x08\x06\0\0\0")
    where = where.replace("{dir}", str(project.parent))
    project.write_text(GOOD.replace(old, new, 1))
    result = run_pack("check-project", project, check=1)
    assert result.stdout == ""
    assert result.stderr.startswith("brimvale-pack: check-project: %s%s" % (project, where))
    assert result.stderr.count("\n") == 1
