"""Small real images for the program to compress."""

import random

from .screen import Image


def gradient(width, height, seed=0):
    """A smooth RGB picture with a little noise: something a compressor can
    shrink, and different for each seed."""
    rng = random.Random(seed)
    rgb = bytearray(width * height * 3)
    i = 0
    for y in range(height):
        for x in range(width):
            noise = rng.randrange(6)
            rgb[i] = (x * 255 // max(1, width - 1) + seed * 37) % 256
            rgb[i + 1] = (y * 255 // max(1, height - 1) + noise) % 256
            rgb[i + 2] = ((x + y) * 127 // max(1, width + height) + seed * 11) % 256
            i += 3
    return Image(width, height, rgb)


def write_png(path, width=96, height=72, seed=0):
    """Writes a gradient PNG to `path` and returns the path."""
    gradient(width, height, seed).save_png(path)
    return path
