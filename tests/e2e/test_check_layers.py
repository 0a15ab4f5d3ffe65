"""scripts/check-layers on small trees of its own: each include is judged by the folder that holds
the header, arrows that point down pass, and every other one is named by file, line and arrow."""

import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]

# One header in every folder; platform's OS halves share a name, which is no ambiguity.
HEADERS = [
    "src/platform/platform.h", "src/platform/posix/traits.h", "src/platform/win32/traits.h",
    "src/util/log.h", "src/format/name_rules.h", "src/stream/stages.h",
    "src/archive/unarchiver.h", "src/net/download.h", "src/jre/runtime_search.h",
    "src/launch/launch_app.h", "src/splash/splash.h", "src/launcher/flow.h",
    "src/maker/archive_writer.h", "tools/pack/cli.h", "src/bvutils/bvutils.h",
]


def check(tmp_path, includer, include, extra=()):
    for header in list(HEADERS) + list(extra):
        (tmp_path / header).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / header).write_text("#pragma once\n")
    source = tmp_path / includer
    source.parent.mkdir(parents=True, exist_ok=True)
    source.write_text('// first line\n#include <vector>\n#include "%s"\n' % include)
    return subprocess.run(["/usr/bin/python3", str(ROOT / "scripts" / "check-layers"), "--root",
                           str(tmp_path)], capture_output=True, text=True, timeout=60)


@pytest.mark.parametrize("includer, include", [
    ("src/util/fs.cpp", "platform.h"),
    ("src/util/fs.cpp", "traits.h"),
    ("src/stream/ring.cpp", "name_rules.h"),
    ("src/archive/unarchiver.cpp", "../stream/stages.h"),
    ("src/jre/runtime_search.cpp", "launch_app.h"),
    ("src/splash/splash.cpp", "download.h"),
    ("src/launcher/entry/main.cpp", "runtime_search.h"),
    ("src/maker/archive_writer.cpp", "unarchiver.h"),
    ("tools/pack/cmd_list.cpp", "archive_writer.h"),
    ("tools/pack/cmd_list.cpp", "name_rules.h"),
])
def test_arrows_down_pass(tmp_path, includer, include):
    result = check(tmp_path, includer, include)
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""


@pytest.mark.parametrize("includer, include, why", [
    ("src/util/fs.cpp", "unarchiver.h", "util -> archive: an arrow up"),
    ("src/format/name_rules.cpp", "stages.h", "format -> stream: an arrow up"),
    ("src/launch/launch_app.cpp", "runtime_search.h", "launch -> jre: launch and jre are on one"),
    ("src/splash/splash.cpp", "launch_app.h", "splash -> launch: splash and launch are on one"),
    ("src/launcher/provision.cpp", "archive_writer.h",
     "launcher -> maker: maker is used by brimvale-pack only"),
    ("src/net/download.cpp", "cli.h", "net -> tools/pack: tools/pack is used by brimvale-pack"),
    ("src/maker/signer.cpp", "download.h", "maker -> net: maker may use only"),
    ("tools/pack/cmd_list.cpp", "splash.h", "tools/pack -> splash: tools/pack may use only"),
    ("src/util/fs.cpp", "nosuch.h", "no header of that name"),
    ("src/bvutils/bvutils.c", "log.h", "bvutils -> util: bvutils stands alone and uses no"),
    ("src/launcher/locations.cpp", "bvutils.h",
     "launcher -> bvutils: bvutils stands alone and is used by no folder"),
])
def test_other_arrows_are_named(tmp_path, includer, include, why):
    result = check(tmp_path, includer, include)
    assert result.returncode == 1
    lines = result.stderr.splitlines()
    assert len(lines) == 2 and lines[1].startswith("check-layers: 1 include"), result.stderr
    assert lines[0].startswith('%s:3: #include "%s": %s' % (includer, include, why)), lines[0]


def test_a_name_in_two_folders_is_ambiguous(tmp_path):
    result = check(tmp_path, "src/stream/ring.cpp", "log.h", extra=["src/net/log.h"])
    assert result.returncode == 1
    assert 'src/stream/ring.cpp:3: #include "log.h": ambiguous, held by net, util' in result.stderr


def test_a_folder_outside_the_layers_is_named(tmp_path):
    result = check(tmp_path, "src/gadgets/gadget.cpp", "log.h")
    assert result.returncode == 1
    assert "src/gadgets/gadget.cpp: folder gadgets has no place in the layers" in result.stderr
