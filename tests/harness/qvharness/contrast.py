"""Contrast of rendered text against what lies behind it, from pixels."""

from collections import Counter


def _linear_value(channel):
    c = channel / 255.0
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


_LINEAR = [_linear_value(c) for c in range(256)]


def luminance(rgb):
    """The relative luminance of an sRGB colour (WCAG 2)."""
    r, g, b = rgb
    return 0.2126 * _LINEAR[r] + 0.7152 * _LINEAR[g] + 0.0722 * _LINEAR[b]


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
    data = image.rgb
    if not data:
        return 1.0, None, None
    counts = Counter(zip(data[0::3], data[1::3], data[2::3]))
    background = counts.most_common(1)[0][0]
    lb = luminance(background)
    ink = max(counts, key=lambda p: abs(luminance(p) - lb))
    return ratio(background, ink), background, ink


# Roles whose accessible name is drawn as text inside their extents.
TEXT_ROLES = ("label", "push button", "menu item", "check menu item", "radio menu item", "heading",
              "table cell", "table column header", "text", "page tab")
# How far the fading edges of a scroll view reach.
FADE_EDGE_PX = 22


def _inside(inner, outer):
    x, y, w, h = inner
    ox, oy, ow, oh = outer
    return x >= ox and y >= oy and x + w <= ox + ow and y + h <= oy + oh


def _faded_regions(root):
    """The fading edges of every scroll view under `root` that scrolls, and the
    visible area of every one that scrolls (a scroll view is the parent of a
    showing scroll bar)."""
    faded, views = [], []
    for bar in root.find_all(role="scroll bar", showing=True):
        view = bar.parent
        if view is None:
            continue
        x, y, w, h = extents = view.extents
        views.append(extents)
        faded.append((x, y, w, FADE_EDGE_PX))
        faded.append((x, y + h - FADE_EDGE_PX, w, FADE_EDGE_PX))
    return faded, views


def _overlaps(a, b):
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    return ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah


def measure_texts(s, root, skip=()):
    """The contrast of every enabled, showing text of `root` (a window) against
    what lies behind it, from one screenshot; texts in the fading edge of a
    scroll view, or cut off by it, and controls named in `skip` are left out.
    Returns a list of (ratio, control, background, ink), lowest first."""
    shot = s.screenshot()
    faded, views = _faded_regions(root)
    out = []
    for control in root.find_all(showing=True, predicate=lambda c: c.role in TEXT_ROLES):
        if not control.name.strip() or not control.enabled or control.name in skip:
            continue
        extents = control.extents
        if extents[2] <= 0 or extents[3] <= 0:
            continue
        if any(_overlaps(extents, f) for f in faded):
            continue
        if any(_overlaps(extents, v) and not _inside(extents, v) for v in views):
            continue
        value, background, ink = text_contrast(shot.crop(*extents))
        out.append((value, control, background, ink))
    out.sort(key=lambda item: item[0])
    return out


def measure_icons(s, root, names):
    """The contrast of the icon buttons of `root` named in `names` against what
    lies behind them, as measure_texts measures texts."""
    shot = s.screenshot()
    out = []
    for control in root.find_all(showing=True, predicate=lambda c: c.role == "push button" and c.name in names):
        if not control.enabled:
            continue
        value, background, ink = text_contrast(shot.crop(*control.extents))
        out.append((value, control, background, ink))
    out.sort(key=lambda item: item[0])
    return out
