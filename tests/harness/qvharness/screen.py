"""Pictures of the screen as the X server shows it, and PNG files of them."""

import struct
import zlib

from Xlib import X


class Image:
    """An RGB picture: `width`, `height` and `rgb`, three bytes per pixel, rows
    top to bottom."""

    def __init__(self, width, height, rgb):
        self.width = width
        self.height = height
        self.rgb = rgb

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def crop(self, x, y, width, height):
        """The part inside the rectangle, cut to the picture's bounds."""
        x0, y0 = max(0, int(x)), max(0, int(y))
        x1, y1 = min(self.width, int(x + width)), min(self.height, int(y + height))
        if x1 <= x0 or y1 <= y0:
            return Image(0, 0, bytearray())
        out = bytearray()
        for row in range(y0, y1):
            start = (row * self.width + x0) * 3
            out += self.rgb[start:start + (x1 - x0) * 3]
        return Image(x1 - x0, y1 - y0, out)

    def pixels(self):
        """Every pixel as an (r, g, b) tuple, row by row."""
        data = self.rgb
        return [tuple(data[i:i + 3]) for i in range(0, len(data), 3)]

    def difference(self, other):
        """The share of pixels that differ from `other` (same size) by more than a
        rounding step in some channel."""
        if (self.width, self.height) != (other.width, other.height):
            raise ValueError("pictures of different sizes")
        differing = 0
        a, b = self.rgb, other.rgb
        for i in range(0, len(a), 3):
            if (abs(a[i] - b[i]) > 2 or abs(a[i + 1] - b[i + 1]) > 2 or abs(a[i + 2] - b[i + 2]) > 2):
                differing += 1
        return differing / max(1, self.width * self.height)

    def save_png(self, path):
        """Writes the picture as an 8-bit RGB PNG."""
        rows = bytearray()
        stride = self.width * 3
        for y in range(self.height):
            rows.append(0)
            rows += self.rgb[y * stride:(y + 1) * stride]

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body +
                    struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(bytes(rows), 6)))
            f.write(chunk(b"IEND", b""))


def grab(display, x=0, y=0, width=None, height=None):
    """The screen's pixels inside a rectangle (default: all of it)."""
    root = display.screen().root
    geometry = root.get_geometry()
    width = geometry.width - x if width is None else width
    height = geometry.height - y if height is None else height
    reply = root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF)
    data = reply.data
    # 24-bit depth comes as 32 bits a pixel, blue green red unused.
    rgb = bytearray(width * height * 3)
    rgb[0::3] = data[2::4]
    rgb[1::3] = data[1::4]
    rgb[2::3] = data[0::4]
    return Image(width, height, rgb)
