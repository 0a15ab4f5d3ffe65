"""The shipped Windows executable: a 64-bit GUI program that imports only system libraries.
(Its manifest, icon group and version information are read back under Wine by the launcher's
unit tests.)"""

import os
import pathlib
import shutil
import struct
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD_WINDOWS = pathlib.Path(os.environ.get("BV_BUILD_WINDOWS", ROOT / "build" / "windows"))
LAUNCHER = BUILD_WINDOWS / "src" / "launcher" / "entry" / "brimvale-launcher.exe"
OBJDUMP = shutil.which("x86_64-w64-mingw32-objdump")
SYSTEM_DLLS = {"kernel32.dll", "advapi32.dll", "msvcrt.dll", "winmm.dll", "user32.dll",
               "gdi32.dll", "shell32.dll", "comctl32.dll", "ole32.dll", "wininet.dll",
               "winhttp.dll", "version.dll", "ws2_32.dll"}


@pytest.fixture(scope="module")
def image():
    assert LAUNCHER.is_file(), "build the windows preset first"
    return LAUNCHER.read_bytes()


def test_pe32_plus_gui_subsystem(image):
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    assert image[pe:pe + 4] == b"PE\0\0"
    machine = struct.unpack_from("<H", image, pe + 4)[0]
    magic, = struct.unpack_from("<H", image, pe + 24)
    subsystem, = struct.unpack_from("<H", image, pe + 24 + 68)
    assert (machine, magic, subsystem) == (0x8664, 0x20B, 2)  # x64, PE32+, Windows GUI


@pytest.mark.skipif(OBJDUMP is None, reason="MinGW binutils are not installed")
def test_imports_only_system_libraries():
    dump = subprocess.run([OBJDUMP, "-p", str(LAUNCHER)], capture_output=True, text=True,
                          check=True).stdout
    dlls = {line.split(":", 1)[1].strip().lower() for line in dump.splitlines()
            if "DLL Name:" in line}
    assert dlls and dlls <= SYSTEM_DLLS, dlls
    # The splash binds GDI+ on first use, so the launcher starts where it is missing.
    assert "gdiplus.dll" not in dlls
