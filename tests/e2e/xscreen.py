"""Screenshots of an X display read back pixel by pixel: `xwd -root` captures the whole screen
and the XWD format (a big-endian header, colour map entries, then the pixel rows) is read here,
so no image library is needed."""

import struct
import subprocess


class Screenshot:
    def __init__(self, data):
        header = struct.unpack_from(">25I", data, 0)
        (header_size, _version, _format, _depth, self.width, self.height, _xoffset, byte_order,
         _unit, _bit_order, _pad, bits_per_pixel, bytes_per_line, _visual, red_mask, green_mask,
         blue_mask, _bits_per_rgb, _entries, ncolors) = header[:20]
        if bits_per_pixel not in (24, 32):
            raise ValueError("expected a true-colour screen, got %d bits per pixel"
                             % bits_per_pixel)
        self._bytes = bits_per_pixel // 8
        self._order = "<" if byte_order == 0 else ">"
        self._masks = (red_mask, green_mask, blue_mask)
        self._stride = bytes_per_line
        self._data = data
        self._start = header_size + ncolors * 12

    def pixel(self, x, y):
        """The colour at (x, y) as 0xRRGGBB."""
        at = self._start + y * self._stride + x * self._bytes
        value = int.from_bytes(self._data[at:at + self._bytes],
                               "little" if self._order == "<" else "big")
        out = 0
        for mask in self._masks:
            shift = (mask & -mask).bit_length() - 1
            out = (out << 8) | ((value & mask) >> shift)
        return out

    def row(self, y, x0, x1):
        return [self.pixel(x, y) for x in range(x0, x1)]


def capture(display):
    data = subprocess.run(["xwd", "-root", "-silent", "-display", display], check=True,
                          capture_output=True, timeout=30).stdout
    return Screenshot(data)
