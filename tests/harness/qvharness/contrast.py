"""Contrast of rendered text against what lies behind it, from pixels."""

from collections import Counter


def _linear(channel):
    c = channel / 255.0
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def luminance(rgb):
    """The relative luminance of an sRGB colour (WCAG 2)."""
    r, g, b = rgb
    return 0.2126 * _linear(r) + 0.7152 * _linear(g) + 0.0722 * _linear(b)


def ratio(a, b):
    """The WCAG contrast ratio of two colours, 1 to 21."""
    la, lb = luminance(a), luminance(b)
    hi, lo = max(la, lb), min(la, lb)
    return (hi + 0.05) / (lo + 0.05)


def text_contrast(image):
    """The contrast of the text drawn in a picture of one text element: the
    background is the picture's most frequent colour, the ink the pixel that
    stands out from it most (the core of a glyph stroke; antialiased edges lie in
    between). Returns (ratio, background, ink); ratio 1 when nothing is drawn."""
    pixels = image.pixels()
    if not pixels:
        return 1.0, None, None
    background = Counter(pixels).most_common(1)[0][0]
    lb = luminance(background)
    ink = max(pixels, key=lambda p: abs(luminance(p) - lb))
    return ratio(background, ink), background, ink
