"""The makers' guide, run from its own text: the shell blocks of docs/makers-guide.md marked
<!-- quickstart --> run in order, as one script, in a folder that holds a hello-world app.jar
written here. Only the guide's example update URL (which becomes the local server's) and JDK
folder (which becomes this machine's) are replaced. Then the built update folder is served and
the online setup installs from it. The tool is the one `cmake --install` puts into a prefix, as the
guide says to install it."""

import os
import re
import shutil
import subprocess

import pytest

import kit
import runs
from update_server import UpdateServer

GUIDE = runs.ROOT / "docs" / "makers-guide.md"
EXAMPLE_URL = "https://downloads.example.com/hello"
EXAMPLE_JDK = "/usr/lib/jvm/java-17-openjdk-amd64"
HELLO = """\
package hello;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;

public final class Main {
    public static void main(String[] args) throws Exception {
        System.out.println("Hello, world");
        Files.write(Paths.get(System.getenv("HELLO_OUT")),
                    ("Hello, world from " + System.getProperty("java.home")).getBytes(StandardCharsets.UTF_8));
    }
}
"""


def quickstart(text):
    blocks = re.findall(r"<!-- quickstart -->\s*```sh\n(.*?)```", text, re.S)
    assert len(blocks) >= 3, "the guide's quick start is not marked"
    return "set -euo pipefail\n" + "\n".join(blocks)


@pytest.fixture(scope="module")
def guide_run(tmp_path_factory):
    d = tmp_path_factory.mktemp("guide")
    work, home = d / "work", d / "home"
    (d / "src" / "hello").mkdir(parents=True)
    work.mkdir()
    home.mkdir()
    (d / "src" / "hello" / "Main.java").write_text(HELLO)
    jdk = kit.system_jdk()
    subprocess.run([str(jdk / "bin" / "javac"), "--release", "8", "-d", str(d / "classes"),
                    str(d / "src" / "hello" / "Main.java")], check=True, capture_output=True)
    subprocess.run([str(jdk / "bin" / "jar"), "--create", "--file", str(work / "app.jar"), "-C",
                    str(d / "classes"), "."], check=True)
    # The tool as the guide installs it: both builds through `cmake --install`, whose parts
    # keep the modes the install gives them.
    prefix = d / "prefix"
    for build in (runs.BUILD_LINUX, runs.BUILD_WINDOWS):
        subprocess.run(["cmake", "--install", str(build), "--prefix", str(prefix)], check=True,
                       capture_output=True)
    www = d / "www"
    www.mkdir()
    with UpdateServer(www) as server:
        script = quickstart(GUIDE.read_text())
        script = script.replace(EXAMPLE_URL, server.url("hello")).replace(EXAMPLE_JDK, str(jdk))
        env = {k: v for k, v in os.environ.items()
               if k not in ("XDG_DATA_HOME", "DISPLAY", "http_proxy", "https_proxy",
                            "HTTP_PROXY", "HTTPS_PROXY")}
        env.update(PATH="%s:%s" % (prefix / "bin", env["PATH"]), HOME=str(home),
                   HELLO_OUT=str(d / "offline.txt"))
        result = subprocess.run(["bash", "-c", script], cwd=work, env=env, capture_output=True,
                                text=True, timeout=600)
        shutil.copytree(work / "dist" / "update", www / "hello")
        online = runs.run_linux(work / "dist" / "Hello-1.0.0-linux-online", d / "online-data",
                                env={"HELLO_OUT": str(d / "online.txt"), "HOME": str(home)})
        online = runs.Run(online.status, online.stdout, d / "online-data" / "Brimvale-Hello")
        yield d, result, online


def test_the_quick_start_installs_and_starts_the_app(guide_run):
    d, result, _ = guide_run
    assert result.returncode == 0, result.stdout[-3000:] + result.stderr[-3000:]
    master = d / "home" / ".local" / "share" / "Brimvale-Hello"
    assert (d / "offline.txt").read_text() == "Hello, world from %s" % (
        master / "Brimvale-HelloJRE-00017000009-complete")
    # What the guide's commands printed: the checked project, the report, the installation.
    for shown in ("app: Hello 00001000000", "Hello-1.0.0-linux-online", "logs"):
        assert shown in result.stdout, shown


def test_the_online_setup_installs_from_the_published_update_folder(guide_run):
    d, _, online = guide_run
    assert online.status == 0, online.stdout[-4000:]
    assert "Brimvale-HelloJRE-00017000009-complete" in online.folders()
    assert "/hello/linux/Brimvale-HelloJRE-00017000009-archive.p2.l2" in online.log()
    assert (d / "online.txt").read_text().startswith("Hello, world from " + str(online.master))
