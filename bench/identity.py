#!/usr/bin/env python3
"""Byte-identity check of the engine's outputs across builds.

A change that is meant to make the engine faster must not change a single output
byte, at any thread count. This script encodes a fixed corpus with one `qvtool`
at every format, quality and thread count (1, 2 and 3), records the SHA-256 of
each output, and compares two such records.

  identity.py corpus DIR                    writes the generated images and copies the
                                            images of the reference benchmark's corpus
  identity.py run QVTOOL DIR OUT [--set quick|full] [--jobs N] [--lend N]
                                            encodes every image of the set, writes one
                                            line "sha256 name format quality threads"
                                            per output ("none" when the encoder gave
                                            nothing) to OUT, and CPU seconds to OUT.times;
                                            --lend N lends every encode N threads, as a
                                            batch lends its idle workers, which must not
                                            change an output: compare with a record made
                                            without it
  identity.py compare A B                   exit 0 when every output recorded in B is the
                                            same in A (B may be the quick set, A the full
                                            one), else prints each difference, exits 1

Keep a copy of the unchanged build's qvtool outside the tree, run it once to get
the reference record, then run the new build after every change and compare.

The generated images cover the classes the searches treat differently: photos
(one past 2,000,000 pixels, where the lossless PNG jobs run in parallel, and one
past 8,000,000, where the balanced WebP search overlaps its encodes), a JPEG
photo, screenshots, icons with soft alpha, an icon with the alpha-254 artefact,
a clean gray text page and a gray scan. They are made here with fixed seeds, so
every run of `corpus` writes the same files.
"""
import concurrent.futures
import hashlib
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

FORMATS = ["png", "webp", "jpg"]
QUALITIES = ["balanced", "extreme", "lossless"]
THREADS = [1, 2, 3]


# ---- writing images --------------------------------------------------------------

def write_png(path, width, height, rows, channels):
    """rows: a list of bytes objects, one per row, channels bytes per pixel."""
    colour = {1: 0, 3: 2, 4: 6}[channels]
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        f.write(chunk(b"IEND", b""))


def clamp(v):
    return 0 if v < 0 else 255 if v > 255 else int(v)


def photo_rows(width, height, seed):
    """Smooth, many-coloured gradients with sensor noise and a few soft blobs."""
    rnd = random.Random(seed)
    blobs = [(rnd.uniform(0, width), rnd.uniform(0, height), rnd.uniform(0.05, 0.3) * width,
              [rnd.uniform(-90, 90) for _ in range(3)]) for _ in range(6)]
    rows = []
    for y in range(height):
        row = bytearray(width * 3)
        fy = y / height
        for x in range(width):
            fx = x / width
            r = 90 + 80 * math.sin(3.1 * fx + 1.3 * fy)
            g = 110 + 70 * math.sin(2.3 * fy - 1.7 * fx + 0.4)
            b = 120 + 60 * math.cos(1.9 * (fx + fy))
            for bx, by, rad, tint in blobs:
                d2 = ((x - bx) ** 2 + (y - by) ** 2) / (rad * rad)
                if d2 < 4:
                    w = math.exp(-d2)
                    r += tint[0] * w
                    g += tint[1] * w
                    b += tint[2] * w
            n = rnd.randint(-5, 5)
            row[x * 3] = clamp(r + n)
            row[x * 3 + 1] = clamp(g + n + rnd.randint(-2, 2))
            row[x * 3 + 2] = clamp(b + n)
        rows.append(bytes(row))
    return rows


def screenshot_rows(width, height, seed):
    """Flat interface colours: a title bar gradient, panels, lines of dark 'text'
    and one picture area."""
    rnd = random.Random(seed)
    px = [bytearray([240, 241, 243] * width) for _ in range(height)]

    def fill(x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(height, y1)):
            px[y][max(0, x0) * 3:min(width, x1) * 3] = bytes(c) * (min(width, x1) - max(0, x0))

    for y in range(min(40, height)):
        fill(0, y, width, y + 1, (40 + y, 60 + y, 110 + y))
    fill(0, 40, 220, height, (225, 228, 233))
    for i in range(12):
        fill(16, 60 + i * 34, 200, 84 + i * 34, (200, 210, 230) if i == 3 else (225, 228, 233))
        fill(24, 66 + i * 34, 24 + rnd.randint(60, 150), 76 + i * 34, (60, 60, 70))
    y = 70
    while y < height - 320:
        x = 250
        while x < width - 40:
            w = rnd.randint(8, 60)
            fill(x, y, x + w, y + 9, (30, 30, 34))
            fill(x, y + 9, x + w, y + 10, (140, 140, 150))  # anti-aliased lower edge
            x += w + rnd.randint(5, 9)
        y += 18 + (22 if rnd.random() < 0.15 else 0)
    pic = photo_rows(min(420, width - 260), 240, seed + 1)
    for j, r in enumerate(pic):
        yy = height - 290 + j
        if 0 <= yy < height:
            px[yy][260 * 3:260 * 3 + len(r)] = r
    return [bytes(r) for r in px]


def icon_rows(size, seed, artefact=False):
    """RGBA: a shaded disk with an anti-aliased rim and a soft drop shadow on a
    transparent ground. With artefact, every visible pixel has alpha 254 instead of
    255 (a common export fault)."""
    rnd = random.Random(seed)
    cx = cy = size / 2
    rad = size * 0.34
    rows = []
    for y in range(size):
        row = bytearray(size * 4)
        for x in range(size):
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
            ds = math.hypot(x + 0.5 - cx - size * 0.03, y + 0.5 - cy - size * 0.05)
            cover = min(1.0, max(0.0, rad + 0.5 - d))
            shadow = max(0.0, min(1.0, (rad + size * 0.06 - ds) / (size * 0.06))) * 0.35
            t = (x + y) / (2 * size)
            r, g, b = 230 - 150 * t, 120 + 80 * t, 60 + 160 * t
            if (int(x / size * 8) + int(y / size * 8)) % 2 == 0:
                r, g, b = r * 0.9, g * 0.9, b * 0.9
            a = cover + shadow * (1 - cover)
            if a <= 0:
                continue
            mix = cover / a
            o = x * 4
            row[o] = clamp(r * mix + rnd.randint(-1, 1))
            row[o + 1] = clamp(g * mix)
            row[o + 2] = clamp(b * mix)
            alpha = clamp(a * 255 + 0.5)
            if artefact and alpha == 255:
                alpha = 254
            row[o + 3] = alpha
        rows.append(bytes(row))
    return rows


def page_rows(width, height, seed, scan):
    """A gray text page: paragraphs of word-shaped strokes. Clean: paper exactly 255
    and ink exactly 0 with gray edges. Scan: paper and ink with noise and a slight
    shading across the page."""
    rnd = random.Random(seed)
    ink = [[False] * width for _ in range(height)]
    y = 80
    while y < height - 100:
        x = 90
        while x < width - 90:
            w = rnd.randint(12, 70)
            for yy in range(y, y + 14):
                line = ink[yy]
                for xx in range(x, min(width - 90, x + w)):
                    if (xx * 7 + yy * 3) % 11 < 8:
                        line[xx] = True
            x += w + rnd.randint(8, 14)
        y += 26 if rnd.random() > 0.12 else 52
    rows = []
    for y in range(height):
        row = bytearray(width)
        line = ink[y]
        for x in range(width):
            if scan:
                paper = 236 - 10 * (x / width) + rnd.randint(-4, 4)
                row[x] = clamp(rnd.randint(18, 50) if line[x] else paper)
            elif line[x]:
                row[x] = 0
            elif (x > 0 and line[x - 1]) or (x + 1 < width and line[x + 1]):
                row[x] = 128
            else:
                row[x] = 255
        rows.append(bytes(row))
    return rows


GENERATED = [
    # name, set, maker
    ("photo-800", "quick", lambda p: write_png(p, 800, 600, photo_rows(800, 600, 1), 3)),
    ("screenshot-1280", "quick", lambda p: write_png(p, 1280, 800, screenshot_rows(1280, 800, 2), 3)),
    ("icon-512", "quick", lambda p: write_png(p, 512, 512, icon_rows(512, 3), 4)),
    ("icon-256", "quick", lambda p: write_png(p, 256, 256, icon_rows(256, 4), 4)),
    ("icon254-256", "quick", lambda p: write_png(p, 256, 256, icon_rows(256, 5, artefact=True), 4)),
    ("page-850", "quick", lambda p: write_png(p, 850, 1100, page_rows(850, 1100, 6, False), 1)),
    ("scan-850", "quick", lambda p: write_png(p, 850, 1100, page_rows(850, 1100, 7, True), 1)),
    ("photo-1800", "full", lambda p: write_png(p, 1800, 1200, photo_rows(1800, 1200, 8), 3)),
    ("photo-3600", "full", lambda p: write_png(p, 3600, 2300, photo_rows(3600, 2300, 9), 3)),
]


def make_corpus(folder):
    os.makedirs(folder, exist_ok=True)
    for name, which, maker in GENERATED:
        path = os.path.join(folder, which + "-" + name + ".png")
        if not os.path.exists(path):
            maker(path + ".tmp")
            os.replace(path + ".tmp", path)
    # A JPEG original: the small photo through cjpeg.
    jpeg = os.path.join(folder, "quick-photo-800.jpg")
    if not os.path.exists(jpeg):
        rows = photo_rows(800, 600, 1)
        ppm = jpeg + ".ppm"
        with open(ppm, "wb") as f:
            f.write(b"P6\n800 600\n255\n" + b"".join(rows))
        with open(jpeg, "wb") as out:
            subprocess.run(["cjpeg", "-quality", "90", ppm], stdout=out, check=True)
        os.remove(ppm)
    # The reference benchmark's corpus: wallpapers, icons, text pages.
    import run_bench
    bench_image = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "bin", "bench_image")
    work = os.path.join(folder, "bench-work")
    os.makedirs(work, exist_ok=True)
    images = run_bench.build_corpus(work, bench_image)
    for cls, items in images.items():
        for i, img in enumerate(items):
            which = "quick" if i < 2 else "full"
            shutil.copyfile(img["path"], os.path.join(folder, "%s-%s-%s.png" % (which, cls, img["name"])))
    shutil.rmtree(work)


# ---- running ---------------------------------------------------------------------

def inputs(folder, which):
    names = sorted(n for n in os.listdir(folder) if n.endswith((".png", ".jpg")))
    return [n for n in names if which == "full" or n.startswith("quick-")]


def encode_one(qvtool, folder, scratch, name, fmt, quality, threads, lend):
    src = os.path.join(folder, name)
    kind = "jpeg" if name.endswith(".jpg") else "png"
    out = os.path.join(scratch, "%s.%s.%s.%d" % (name, fmt, quality, threads))
    start = time.perf_counter()
    command = [qvtool, "encode", src, kind, fmt, quality, out, "--threads", str(threads)]
    if lend:
        command += ["--lend", str(lend)]
    r = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    digest = "none"
    if r.returncode == 0:
        with open(out, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        os.remove(out)
    elif r.returncode != 1:
        digest = "exit-%d" % r.returncode
    return "%s %s %s %s %d" % (digest, name, fmt, quality, threads), wall


def run(qvtool, folder, out_path, which, jobs, lend=0):
    qvtool = os.path.abspath(qvtool)
    scratch = out_path + ".scratch"
    os.makedirs(scratch, exist_ok=True)
    work = [(n, f, q, t) for n in inputs(folder, which) for f in FORMATS for q in QUALITIES for t in THREADS]
    # The slowest first, so that the pool does not end on one long job.
    work.sort(key=lambda w: -os.path.getsize(os.path.join(folder, w[0])))
    lines, times = [], []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = [pool.submit(encode_one, qvtool, folder, scratch, *w, lend) for w in work]
        for fut in futures:
            line, wall = fut.result()
            lines.append(line)
            times.append("%.3f %s" % (wall, line.split(" ", 1)[1]))
    shutil.rmtree(scratch, ignore_errors=True)
    with open(out_path, "w") as f:
        f.write("\n".join(sorted(lines, key=lambda l: l.split(" ", 1)[1])) + "\n")
    with open(out_path + ".times", "w") as f:
        f.write("\n".join(sorted(times, key=lambda l: l.split(" ", 1)[1])) + "\n")
    print("%d outputs (%d empty) in %s" % (len(lines), sum(l.startswith("none") for l in lines), out_path))


def compare(a, b):
    def load(p):
        with open(p) as f:
            return {l.split(" ", 1)[1]: l.split(" ", 1)[0] for l in f.read().split("\n") if l}
    ra, rb = load(a), load(b)
    # B may cover a subset of A (the quick set against a full reference).
    keys = sorted(rb)
    bad = [k for k in keys if ra.get(k) != rb.get(k)]
    for k in bad:
        print("differs: %s  %s -> %s" % (k, ra.get(k, "missing"), rb.get(k, "missing")))
    print("%d outputs compared, %d differ" % (len(keys), len(bad)))
    return 1 if bad else 0


def main(argv):
    if len(argv) >= 2 and argv[0] == "corpus":
        make_corpus(argv[1])
        return 0
    if len(argv) >= 4 and argv[0] == "run":
        which, jobs, lend = "quick", 6, 0
        rest = argv[4:]
        while rest:
            if rest[0] == "--set":
                which = rest[1]
            elif rest[0] == "--jobs":
                jobs = int(rest[1])
            elif rest[0] == "--lend":
                lend = int(rest[1])
            else:
                print(__doc__)
                return 2
            rest = rest[2:]
        run(argv[1], argv[2], argv[3], which, jobs, lend)
        return 0
    if len(argv) == 3 and argv[0] == "compare":
        return compare(argv[1], argv[2])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
