"""The splash window under Wine, read back from the X display pixel by pixel.

tests/fixtures/splash_driver.exe runs the splash calls one command at a time; between commands
the test takes a screenshot of the whole display (xwd) and compares it with what the window must
show: the picture, the white margin and its grey frame, and the progress strip drawn from the
built-in tiles, which the driver prints from the program's own data ("tiles").

Needs DISPLAY (an X server such as Xvfb with a 24-bit screen; scripts/test starts one) and the
Windows build. Without a display the tests are skipped, unless BV_REQUIRE_DISPLAY=1 (set by
scripts/test), when they fail instead."""

import os
import pathlib
import struct
import subprocess
import time
import zlib

import pytest

from xscreen import capture

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD_WINDOWS = pathlib.Path(os.environ.get("BV_BUILD_WINDOWS", ROOT / "build" / "windows"))
BUILD_LINUX = pathlib.Path(os.environ.get("BV_BUILD_LINUX", ROOT / "build" / "linux"))
DRIVER = BUILD_WINDOWS / "tests" / "fixtures" / "splash_driver.exe"
LAUNCHER = BUILD_WINDOWS / "src" / "launcher" / "entry" / "brimvale-launcher.exe"
WINE = pathlib.Path("/usr/lib/wine/wine64")
STRIP = 18

RED, GREEN, BLUE = 0xC81E28, 0x14963C, 0x2040D0
FRAME, WHITE = 0xC8C8C8, 0xFFFFFF


def win(path):
    return "Z:" + str(path).replace("/", "\\")


def write_png(path, width, height, colour):
    """A plain 8-bit RGB PNG (no pHYs chunk, so it is drawn at 96 DPI); colour(x, y) -> 0xRRGGBB."""
    rows = b"".join(b"\0" + b"".join(colour(x, y).to_bytes(3, "big") for x in range(width))
                    for y in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    path.write_bytes(b"\x89PNG\r\n\x1a\n"
                     + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                     + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
    return path


def halves(width):
    """Red on the left half of the picture, green on the right."""
    return lambda x, y: RED if x < width // 2 else GREEN


@pytest.fixture(scope="module")
def display():
    name = os.environ.get("DISPLAY")
    if not name:
        if os.environ.get("BV_REQUIRE_DISPLAY") == "1":
            pytest.fail("DISPLAY is not set but BV_REQUIRE_DISPLAY=1")
        pytest.skip("no X display (set DISPLAY, e.g. to an Xvfb server)")
    if not WINE.exists():
        pytest.skip("Wine is not installed")
    shot = capture(name)
    assert (shot.width, shot.height) == (1024, 768), "the tests expect a 1024 x 768 screen"
    return name


def wine_env(display_name):
    env = dict(os.environ, WINEDEBUG="-all", DISPLAY=display_name)
    env.setdefault("WINEPREFIX", str(BUILD_WINDOWS / "wineprefix"))
    for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"):
        env.pop(name, None)
    return env


class Driver:
    def __init__(self, display_name):
        assert DRIVER.is_file(), "build the windows preset first"
        self.display = display_name
        # Latin-1 both ways: a character U+0000..U+00FF is the byte of the same value.
        self.proc = subprocess.Popen([str(WINE), str(DRIVER)], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, encoding="latin-1",
                                     env=wine_env(display_name))
        self.log = []  # lines the splash code logged

    def __call__(self, command, timeout=30):
        """Runs one command; returns its answer's values and the lines logged while it ran."""
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        word = command.split()[0]
        lines = []
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            line = self.proc.stdout.readline()
            if not line:
                raise AssertionError("driver ended during %r; output %r" % (command, lines))
            line = line.rstrip("\r\n")
            if line == "ok " + word or line.startswith("ok %s " % word):
                self.log += lines
                return line[len("ok " + word):].strip(), lines
            lines.append(line)
        raise AssertionError("no answer to %r" % command)

    def value(self, command):
        return self(command)[0]

    def tiles(self):
        self.proc.stdin.write("tiles\n")
        self.proc.stdin.flush()
        tiles = {}
        while True:
            line = self.proc.stdout.readline().rstrip("\r\n")
            if line == "ok tiles":
                return tiles
            _, name, w, h, *colours = line.split()
            w, h = int(w), int(h)
            tiles[name] = [[int(colours[y * w + x], 16) for x in range(w)] for y in range(h)]

    def close(self):
        try:
            self("quit", timeout=15)
            self.proc.wait(timeout=15)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()


@pytest.fixture
def driver(display):
    drivers = []

    def start():
        d = Driver(display)
        drivers.append(d)
        return d

    yield start
    for d in drivers:
        d.close()


@pytest.fixture(scope="module")
def tiles(display):
    d = Driver(display)
    try:
        return d.tiles()
    finally:
        d.close()


def expected_strip(tiles, width, progress, phase=0):
    """The strip's columns as the paint must leave them: list of columns, each 18 colours.
    Follows the painter's order: fill run, then track run over it; or the marquee."""
    columns = [None] * width

    def put(tile, x, src_x, count):
        for i in range(count):
            if 0 <= x + i < width:
                columns[x + i] = [tiles[tile][y][src_x + i] for y in range(STRIP)]

    if progress >= 0:
        # Tiles overlap by one column; a run stops with the tile that reaches its end.
        end = min(width, width * progress // 100)
        for run, start, stop in (("fill", 0, end), ("track", end, width)):
            for x in range(start, stop, 3):
                put(run, x, 0, min(4, width - x))
                if x + 4 >= stop:
                    break
    elif progress == -1:
        for x in range(phase - 10, width, 10):
            if x < 0:
                put("marquee", 0, -x, 10 + x)
            else:
                put("marquee", x, 0, min(10, width - x))
    return columns


def strip_on_screen(shot, left, top, width):
    return [[shot.pixel(left + x, top + y) for y in range(STRIP)] for x in range(width)]


def wait_for(display_name, check, timeout=5.0):
    """Screenshots until check(shot) gives no complaint (None); fails with the last complaint."""
    deadline = time.monotonic() + timeout
    while True:
        shot = capture(display_name)
        complaint = check(shot)
        if complaint is None:
            return shot
        if time.monotonic() > deadline:
            pytest.fail(complaint)
        time.sleep(0.1)


def strip_matches(expected, left, top):
    def check(shot):
        seen = strip_on_screen(shot, left, top, len(expected))
        for x, (want, got) in enumerate(zip(expected, seen)):
            if want != got:
                return "strip column %d: expected %s, screen shows %s" % (
                    x, [hex(c) for c in want], [hex(c) for c in got])
        return None
    return check


def centred(width, height):
    return (1024 - width) // 2, (768 - height) // 2


def show_picture(d, path, margin=0):
    if margin:
        assert d.value("buffer %d" % margin) == "0"
    d("start")
    d("configure " + win(path))
    d("show")


# ------------------------------------------------------------------------------- the strip

@pytest.mark.parametrize("width, progress, blue_end", [
    (301, 50, 150),    # fillEnd = 150: blue on 0..149, grey from 150
    (301, 0, 0),       # all grey
    (301, 100, 301),   # all blue; W - 1 = 300 is a multiple of 3: last column is the dark edge
    (302, 100, 302),   # W - 1 = 301 is not: the last tile is cut, no dark edge at the end
    (301, 150, 301),   # above 100: a full bar
    (301, 33, 99),
], ids=lambda v: str(v))
def test_progress_strip(driver, tiles, tmp_path, width, progress, blue_end):
    picture = write_png(tmp_path / "p.png", width, 100, halves(width))
    d = driver()
    show_picture(d, picture)
    d("progress %d" % progress)
    left, top = centred(width, 100)
    assert d.value("rect") == "%d %d %d %d" % (left, top, width, 100 + STRIP)
    expected = expected_strip(tiles, width, progress)
    shot = wait_for(d.display, strip_matches(expected, left, top + 100))
    # The visible rule, stated plainly as well: blue (fill tile) up to fillEnd, grey after.
    fill_colours = {c for row in tiles["fill"] for c in row}
    track_colours = {c for row in tiles["track"] for c in row}
    for x in range(width):
        colour = shot.pixel(left + x, top + 100 + 9)
        assert colour in (fill_colours if x < blue_end else track_colours), x
    dark_edge = tiles["fill"][9][3]
    last = shot.pixel(left + width - 1, top + 100 + 9)
    if blue_end == width:
        assert (last == dark_edge) == ((width - 1) % 3 == 0)
    # The picture sits above the strip at its own size.
    assert shot.pixel(left, top) == RED and shot.pixel(left + width - 1, top + 99) == GREEN


def test_marquee_moves_one_pixel_per_paint_with_period_11(driver, tiles, tmp_path):
    width = 301
    d = driver()
    show_picture(d, write_png(tmp_path / "p.png", width, 100, halves(width)))
    d("progress -1")
    left, top = centred(width, 100)
    # The timer scrolls the strip on its own. The look repeats every eleven ticks, and phases 0
    # and 10 look the same, so one shot after a fixed wait can land on the same look again: the
    # check is that some later shot differs.
    first = wait_for(d.display, lambda s: None if s.pixel(left, top + 100) != 0 else "no strip")
    first_strip = strip_on_screen(first, left, top + 100, 20)
    wait_for(d.display, lambda s: None if strip_on_screen(s, left, top + 100, 20) != first_strip
             else "the strip does not move on its own")
    d("pause")  # from now on only explicit paints move it

    def phase_on_screen():
        seen = strip_on_screen(capture(d.display), left, top + 100, width)
        matches = [p for p in range(10) if expected_strip(tiles, width, -1, p) == seen]
        assert len(matches) == 1, "the strip is not the marquee tile at any offset"
        return matches[0]

    d("paint")
    offsets = [phase_on_screen()]
    for _ in range(23):
        d("paint")
        offsets.append(phase_on_screen())
    # phase = (previous + 1) mod 11, and phases 0 and 10 look the same.
    starts = [p for p in range(11)
              if all(offsets[i] == ((p + i) % 11) % 10 for i in range(len(offsets)))]
    assert starts, "offsets seen: %s" % offsets


# ------------------------------------------------------------------------- picture and margin

def test_margin_draws_a_grey_frame_round_the_picture_only(driver, tiles, tmp_path):
    picture = write_png(tmp_path / "p.png", 301, 100, halves(301))
    d = driver()
    show_picture(d, picture, margin=10)
    assert d.value("size") == "321 120"
    d("progress 0")
    left, top = centred(321, 120)
    assert d.value("rect") == "%d %d 321 138" % (left, top)
    shot = wait_for(d.display, strip_matches(expected_strip(tiles, 321, 0), left, top + 120))
    for x in range(321):
        assert shot.pixel(left + x, top) == FRAME and shot.pixel(left + x, top + 119) == FRAME, x
    for y in range(120):
        assert shot.pixel(left, top + y) == FRAME and shot.pixel(left + 320, top + y) == FRAME, y
    # White margin inside the frame, the picture at (10, 10) at its own size.
    for x, y, colour in [(1, 1, WHITE), (9, 60, WHITE), (311, 60, WHITE), (160, 110, WHITE),
                         (10, 10, RED), (159, 109, RED), (160, 10, GREEN), (310, 109, GREEN)]:
        assert shot.pixel(left + x, top + y) == colour, (x, y)


def test_picture_400_by_300_with_margin_5(driver, tmp_path):
    d = driver()
    show_picture(d, write_png(tmp_path / "p.png", 400, 300, lambda x, y: BLUE), margin=5)
    assert d.value("size") == "410 310"
    left, top = centred(410, 310)
    assert d.value("rect") == "%d %d 410 310" % (left, top)
    d("progress -1")
    assert d.value("rect") == "%d %d 410 328" % (left, top)  # grows downward, top edge fixed
    d("progress -100")
    assert d.value("rect") == "%d %d 410 310" % (left, top)  # and shrinks back
    d("progress 20")
    d("progress 30")
    assert d.value("rect") == "%d %d 410 328" % (left, top)  # grows once only
    # Several download threads leaving "no strip" at the same moment grow it once too.
    for _ in range(5):
        d("progress -100")
        d("race 16 0")
        assert d.value("rect") == "%d %d 410 328" % (left, top)


def test_second_picture_is_ignored_and_surface_keeps_first_size(driver, tiles, tmp_path):
    first = write_png(tmp_path / "first.png", 301, 100, halves(301))
    second = write_png(tmp_path / "second.png", 200, 50, lambda x, y: BLUE)
    d = driver()
    d("start")
    d("configure " + win(first))
    d("configure " + win(second))
    assert d.value("size") == "301 100"
    d("show")
    d("progress 100")
    left, top = centred(301, 100)
    # A surface at the second picture's size would leave the strip short of 301 columns.
    shot = wait_for(d.display, strip_matches(expected_strip(tiles, 301, 100), left, top + 100))
    assert shot.pixel(left, top) == RED and shot.pixel(left + 300, top + 99) == GREEN


def test_undecodable_picture_counts_as_0_by_0(driver, tmp_path):
    d = driver()
    show_picture(d, tmp_path / "missing.png", margin=10)
    assert d.value("size") == "20 20"
    d("progress 0")
    left, top = centred(20, 20)
    assert d.value("rect") == "%d %d 20 38" % (left, top)
    shot = wait_for(d.display, lambda s: None if s.pixel(left, top) == FRAME else "no frame")
    assert shot.pixel(left + 10, top + 10) == WHITE and d.log == []


def test_path_bytes_are_taken_as_code_points(driver, tmp_path):
    # Byte 0x80 names U+0080 (not the euro sign of code page 1252); Wine keeps that name on disk
    # in UTF-8.
    write_png(tmp_path / "x\u0080.png", 33, 7, lambda x, y: BLUE)
    d = driver()
    d("start")
    d("configure " + win(tmp_path) + "\\x\x80.png")
    assert d.value("size") == "33 7"


# ------------------------------------------------------------------------------ margin limits

def test_margin_and_picture_beyond_the_surface_limit_are_refused(driver, tmp_path):
    d = driver()
    values, lines = d("buffer 5000")
    assert values == "-1" and any("Refusing splash_buffer 5000" in l for l in lines)
    assert d.value("buffer -5000") == "-1"
    d("buffer 100")
    d("start")
    wide = write_png(tmp_path / "wide.png", 8100, 4, lambda x, y: BLUE)
    _, lines = d("configure " + win(wide))
    assert any("Refusing splash_buffer 100" in l for l in lines), lines
    assert d.value("size") == "8100 4"  # the picture stays, without margin

    d2 = driver()
    d2("start")
    huge = write_png(tmp_path / "huge.png", 8193, 2, lambda x, y: BLUE)
    _, lines = d2("configure " + win(huge))
    assert any("8193 x 2" in l and "not shown" in l for l in lines), lines
    assert d2.value("size") == "0 0"
    d2("wait 300")
    _, lines = d2("show")
    assert lines and lines[-1].endswith("Error starting SplashThread")

    # A picture's declared size is read from its header, before the imaging library would
    # decode (and allocate) all of it: a header alone is enough to refuse it.
    d3 = driver()
    d3("start")
    (tmp_path / "giant.png").write_bytes(b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR" +
                                         (20000).to_bytes(4, "big") * 2 + b"\x08\x06\0\0\0")
    _, lines = d3("configure " + win(tmp_path / "giant.png"))
    assert any("20000 x 20000" in l and "not shown" in l for l in lines), lines
    assert d3.value("size") == "0 0"


# ------------------------------------------------------------------------------ the lifecycle

def test_no_picture_no_window_and_error_after_the_wait(driver):
    d = driver()
    d("start")
    d("wait 300")
    started = time.monotonic()
    _, lines = d("show")
    assert time.monotonic() - started >= 0.3
    assert [l.split(None, 1)[1] for l in lines] == ["Error starting SplashThread"]
    assert d.value("windows") == "0 thread"  # the ended thread stays recorded
    _, lines = d("show")  # only posts to the recorded thread
    assert lines == []
    d("stop")
    assert d.value("windows") == "0 none"


def test_show_twice_one_window_stop_three_times(driver, tmp_path):
    d = driver()
    show_picture(d, write_png(tmp_path / "p.png", 120, 40, halves(120)))
    started = time.monotonic()
    d("show")
    assert time.monotonic() - started < 1.0
    assert d.value("windows") == "1 thread"
    for _ in range(3):
        d("stop")
    assert d.value("windows") == "0 none"
    assert d.log == []
    # A fresh thread and window with the same picture; the strip comes back with the next value.
    d("show")
    left, top = centred(120, 40)
    assert d.value("rect") == "%d %d 120 40" % (left, top)
    assert d.value("windows") == "1 thread"


def test_cleanup_shuts_the_picture_down(driver, tmp_path):
    d = driver()
    show_picture(d, write_png(tmp_path / "p.png", 120, 40, halves(120)))
    _, lines = d("cleanup")
    assert [l.split(None, 1)[1] for l in lines] == ["[HttpDownloader] Cleaning up..."]
    assert d.value("windows") == "0 none"
    # Shown again after the imaging library is shut down: no picture, so no window.
    d("wait 300")
    _, lines = d("show")
    assert lines[-1].endswith("Error starting SplashThread")
    assert d.value("windows") == "0 thread"


def test_window_is_not_activated(driver, tmp_path):
    d = driver()
    assert d.value("foreground") == "1"
    show_picture(d, write_png(tmp_path / "p.png", 120, 40, halves(120)))
    assert d.value("windows") == "1 thread"
    assert d.value("active") == "1"
    for value in (-1, 50, -100):  # growing and shrinking raise the window, never activate it
        d("progress %d" % value)
        assert d.value("active") == "1", value


# ---------------------------------------------------------------------------------- plain mode

def test_plain_mode_is_a_300_by_30_bar(driver, tmp_path):
    d = driver()
    d("mode plain")
    d("start")
    d("configure " + win(write_png(tmp_path / "p.png", 120, 40, halves(120))))
    d("show")
    left, top = centred(300, 30)
    assert d.value("rect") == "%d %d 300 30" % (left, top)
    d("progress -1")  # an empty bar
    empty = wait_for(d.display, lambda s: None if s.pixel(left + 150, top + 15) != 0 else "none")
    empty_colour = empty.pixel(left + 150, top + 15)
    assert empty.pixel(left + 20, top + 15) == empty_colour
    d("progress 40")

    def forty_percent(shot):
        row = [shot.pixel(left + x, top + 15) for x in range(300)]
        filled = [x for x in range(300) if row[x] != empty_colour]
        inner = [x for x in filled if 5 <= x < 295]
        if not inner or abs(max(inner) + 1 - 120) > 4 or min(inner) > 5:
            return "filled columns: %s" % (inner[:3] + ["..."] + inner[-3:] if inner else inner)
        return None

    wait_for(d.display, forty_percent)
    # Configure in plain mode did nothing: the image-mode state has no picture.
    d("mode image")
    assert d.value("size") == "0 0"


# -------------------------------------------------------------------------- developer option

EXPECTED_TESTSPLASH = (
    ["[TestSplash] Initialising splash", "[TestSplash] Configure splash to use fd_logo.png",
     "[TestSplash] Show", "[TestSplash] SetProgress -1", "[TestSplash] Sleep"]
    + [l for p in range(0, 100, 10) for l in ("[TestSplash] SetProgress %d" % p,
                                              "[TestSplash] Sleep")]
    + ["[TestSplash] SetProgress 100"])


def plain_lines(output):
    return [l for l in output.replace("\r\n", "\n").splitlines() if l.startswith("[TestSplash]")]


def test_testsplash_option_under_wine(display, tiles, tmp_path):
    assert LAUNCHER.is_file(), "build the windows preset first"
    write_png(tmp_path / "fd_logo.png", 200, 60, halves(200))
    proc = subprocess.Popen([str(WINE), str(LAUNCHER), "-TESTSPLASH", "a", "b"], cwd=tmp_path,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            errors="replace", env=wine_env(display))
    try:
        left, top = centred(200, 60)
        # The marquee runs for a second under the picture from the current folder.
        shot = wait_for(display, lambda s: None if s.pixel(left, top) == RED else "no picture")
        assert shot.pixel(left + 199, top + 59) == GREEN
        out, _ = proc.communicate(timeout=120)
    finally:
        if proc.poll() is None:
            proc.kill()
    assert proc.returncode == 1, out
    assert plain_lines(out) == EXPECTED_TESTSPLASH
    assert "[HttpDownloader] Cleaning up..." in out


def test_testsplash_option_on_linux(tmp_path):
    launcher = BUILD_LINUX / "src" / "launcher" / "entry" / "brimvale-launcher"
    assert launcher.is_file(), "build the linux preset first"
    result = subprocess.run([str(launcher), "-TESTSPLASH"], cwd=tmp_path, capture_output=True,
                            text=True, timeout=120)
    assert result.returncode == 1, result.stdout + result.stderr
    assert plain_lines(result.stdout) == EXPECTED_TESTSPLASH
