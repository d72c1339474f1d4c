#!/usr/bin/env python3
"""Reference benchmark of `quorvane --compress` against the tools users would run.

Builds a small corpus from installed Debian packages (rendered wallpapers from
desktop-base, icons with alpha from adwaita-icon-theme, gray text pages rendered
with pdftoppm from the Debian FAQ of debian-faq), runs quorvane at every quality
and format and the reference tools at their usual settings, one process at a
time in this process tree, and prints per class and format: total input and
output bytes, the size and wall-time ratio against each tool, peak memory and
the butteraugli distance of each output to its original (both composited onto
white). The headline compares sizes at equal distance: for each image, the
reference tool's smallest output whose distance is no worse than ours.

Usage: run_bench.py BIN_DIR WORK_DIR   (scripts/bench passes build/bin and build/bench)
"""
import concurrent.futures
import glob
import gzip
import hashlib
import os
import shutil
import subprocess
import sys
import time

FORMATS = ["png", "webp", "jpeg"]
QUALITIES = ["lossless", "balanced", "extreme"]
# zopflipng on a full-colour image takes tens of seconds a megapixel: its lossless
# run is limited to images below this many pixels (icons).
ZOPFLI_LOSSLESS_MAX_PIXELS = 300 * 300
# Distances this close count as equal (butteraugli prints six decimals).
DISTANCE_SLACK = 1e-6


# ---- running one program --------------------------------------------------------

class Run:
    def __init__(self, ok, seconds, peak_kib, stdout):
        self.ok, self.seconds, self.peak_kib, self.stdout = ok, seconds, peak_kib, stdout


def run(cmd, stdout_path=None):
    """Runs cmd to completion; wall time and the child's own peak resident memory."""
    out = open(stdout_path, "wb") if stdout_path else subprocess.PIPE
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=out, stderr=subprocess.DEVNULL)
    text = b""
    if out is subprocess.PIPE:
        text = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if stdout_path:
        out.close()
    else:
        proc.stdout.close()
    return Run(proc.returncode == 0, seconds, usage.ru_maxrss, text.decode("utf-8", "replace"))


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


# ---- corpus --------------------------------------------------------------------

def build_corpus(work, bench_image):
    corpus = os.path.join(work, "corpus")
    shutil.rmtree(corpus, ignore_errors=True)
    classes = {}

    art = sorted(glob.glob("/usr/share/desktop-base/*-theme/grub/grub-4x3.png"))
    classes["wallpaper"] = [(os.path.basename(os.path.dirname(os.path.dirname(p))), p) for p in art]

    icons = sorted(glob.glob("/usr/share/icons/Adwaita/256x256/*/*.png"))
    big = sorted(glob.glob("/usr/share/icons/Adwaita/512x512/*/*.png"))
    icons += big[:: max(1, len(big) // 6)][:6]
    symbolic = sorted(glob.glob("/usr/share/icons/Adwaita/96x96/*/*.png"))
    icons += symbolic[:: max(1, len(symbolic) // 3)][:3]
    classes["icon"] = [(os.path.splitext(os.path.basename(p))[0].replace(".symbolic", ""), p) for p in icons]

    pages = []
    faq = "/usr/share/doc/debian/FAQ/debian-faq.en.pdf.gz"
    if os.path.exists(faq):
        pdf = os.path.join(work, "debian-faq.pdf")
        with gzip.open(faq) as src, open(pdf, "wb") as dst:
            shutil.copyfileobj(src, dst)
        stem = os.path.join(work, "faq-page")
        subprocess.run(["pdftoppm", "-gray", "-png", "-r", "100", "-f", "3", "-l", "6", pdf, stem], check=True)
        pages = [(os.path.splitext(os.path.basename(p))[0], p) for p in sorted(glob.glob(stem + "-*.png"))]
    classes["text"] = pages

    images = {}
    seen = set()
    for cls, items in classes.items():
        folder = os.path.join(corpus, cls)
        os.makedirs(folder)
        images[cls] = []
        for name, source in items:
            with open(source, "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            if digest in seen:  # themes that link another theme's files
                continue
            seen.add(digest)
            path = os.path.join(folder, name + ".png")
            shutil.copyfile(source, path)
            flat = os.path.join(folder, name + ".flat.png")
            ppm = os.path.join(folder, name + ".ppm")
            subprocess.run([bench_image, "flatten", path, flat], check=True)
            subprocess.run([bench_image, "ppm", path, ppm], check=True)
            w, h = png_size(path)
            images[cls].append({"name": name, "path": path, "flat": flat, "ppm": ppm,
                                "bytes": os.path.getsize(path), "pixels": w * h, "width": w, "height": h})
        if not images[cls]:
            del images[cls]
    return images


# ---- the runs ------------------------------------------------------------------

class Output:
    """One output of one run on one image."""
    def __init__(self, image, path, seconds, peak_kib, lossless_claim=False):
        self.image, self.path, self.seconds, self.peak_kib = image, path, seconds, peak_kib
        self.bytes = os.path.getsize(path) if path else None
        self.lossless_claim = lossless_claim
        self.distance = None


def quorvane_runs(bin_dir, work, images, fmt, quality, hashes):
    out_root = os.path.join(work, "out", "quorvane", fmt, quality)
    results = []
    for img in images:
        out_dir = os.path.join(out_root, img["name"])
        shutil.rmtree(out_dir, ignore_errors=True)
        os.makedirs(out_dir)
        r = run([os.path.join(bin_dir, "quorvane"), "--compress", fmt, "--quality", quality, out_dir, img["path"]])
        path = None
        for line in r.stdout.splitlines():
            fields = line.split("\t")
            if len(fields) >= 5 and os.path.exists(fields[4]):
                path = fields[4]
        out = Output(img, path, r.seconds, r.peak_kib)
        if path:
            with open(path, "rb") as f:
                hashes.append("%s  %s/%s/%s/%s" % (hashlib.sha256(f.read()).hexdigest(), fmt, quality,
                                                   os.path.basename(os.path.dirname(img["path"])), img["name"]))
        results.append(out)
    return results


def tool_run(work, tool, img, cmd_of, ext, lossless=False, before=None):
    """Runs one reference tool configuration on one image. cmd_of(out_path) gives
    the command; before, when given, is an earlier Output whose time and memory
    count as part of this one (a tool that works on another tool's file)."""
    folder = os.path.join(work, "out", "tools", tool.replace(" ", "_").replace("/", "_"))
    os.makedirs(folder, exist_ok=True)
    out_path = os.path.join(folder, img["name"] + ext)
    if os.path.exists(out_path):
        os.remove(out_path)
    cmd, stdout_path = cmd_of(out_path)
    r = run(cmd, stdout_path)
    ok = r.ok and os.path.exists(out_path) and os.path.getsize(out_path) > 0
    seconds, peak = r.seconds, r.peak_kib
    if before is not None:
        seconds += before.seconds
        peak = max(peak, before.peak_kib)
    return Output(img, out_path if ok else None, seconds, peak, lossless)


def reference_runs(work, images, fmt):
    """{tool label: [Output per image]}, and the ladder families for the headline
    ({family: [labels]}). The first label of each family is its usual setting."""
    runs, families = {}, {}

    def add(label, family, outputs):
        runs[label] = outputs
        families.setdefault(family, []).append(label)

    if fmt == "png":
        for q in [None, 90, 75, 60, 40]:
            label = "pngquant" if q is None else "pngquant -Q 0-%d" % q
            extra = [] if q is None else ["--quality", "0-%d" % q]
            add(label, "pngquant", [tool_run(work, label, img, lambda o, img=img, extra=extra:
                                             (["pngquant", "--force", "--output", o] + extra + [img["path"]], None),
                                             ".png") for img in images])
        base = runs["pngquant"]
        add("pngquant+zopflipng", "pngquant+zopflipng",
            [tool_run(work, "pngquant+zopflipng", b.image, lambda o, b=b: (["zopflipng", "-y", b.path, o], None),
                      ".png", before=b) if b.path else Output(b.image, None, 0, 0) for b in base])
        add("optipng -o2", "optipng", [tool_run(work, "optipng -o2", img, lambda o, img=img:
                                                (["optipng", "-quiet", "-o2", "-out", o, img["path"]], None),
                                                ".png", lossless=True) for img in images])
        zop = []
        for img in images:
            if img["pixels"] <= ZOPFLI_LOSSLESS_MAX_PIXELS:
                zop.append(tool_run(work, "zopflipng", img, lambda o, img=img: (["zopflipng", "-y", img["path"], o],
                                                                                  None), ".png", lossless=True))
            else:
                zop.append(Output(img, None, 0, 0))
        add("zopflipng", "zopflipng", zop)
    elif fmt == "webp":
        for q in [75, 100, 90, 60, 40, 20]:
            label = "cwebp -q %d" % q
            add(label, "cwebp", [tool_run(work, label, img, lambda o, img=img, q=q:
                                          (["cwebp", "-quiet", "-q", str(q), img["path"], "-o", o], None), ".webp")
                                 for img in images])
        add("cwebp -lossless", "cwebp", [tool_run(work, "cwebp -lossless", img, lambda o, img=img:
                                                  (["cwebp", "-quiet", "-lossless", img["path"], "-o", o], None),
                                                  ".webp", lossless=True) for img in images])
    else:
        for q in [75, 100, 95, 90, 60, 40, 20]:
            label = "cjpeg -q %d" % q
            add(label, "cjpeg", [tool_run(work, label, img, lambda o, img=img, q=q:
                                          (["cjpeg", "-quality", str(q), "-optimize", "-progressive", img["ppm"]], o),
                                          ".jpg") for img in images])
        base = runs["cjpeg -q 95"]
        for m in [85, 95, 75, 60, 40]:
            label = "jpegoptim -m%d" % m
            outputs = []
            for b in base:
                if not b.path:
                    outputs.append(Output(b.image, None, 0, 0))
                    continue
                outputs.append(tool_run(work, label, b.image, lambda o, b=b, m=m:
                                        (["sh", "-c", 'jpegoptim --quiet --max=%d --all-progressive --strip-all '
                                          '--stdout "$1" > "$2"' % m, "sh", b.path, o], None), ".jpg", before=b))
            add(label, "jpegoptim (on cjpeg -q 95)", outputs)
    return runs, families


# ---- distances -----------------------------------------------------------------

def measure_distances(bin_dir, outputs, workers):
    bench_image = os.path.join(bin_dir, "bench_image")

    def one(out):
        img = out.image
        if out.path is None:
            return
        if out.path == img["path"] or out.bytes == img["bytes"] and open(out.path, "rb").read() == open(img["path"], "rb").read():
            out.distance = 0.0
            return
        if subprocess.run([bench_image, "same", img["path"], out.path]).returncode == 0:
            out.distance = 0.0
            return
        flat = out.path + ".flat.png"
        # A scaled-down output (extreme) is compared at the original's size.
        subprocess.run([bench_image, "flatten", out.path, flat, str(img["width"]), str(img["height"])], check=True)
        r = subprocess.run(["butteraugli", img["flat"], flat], capture_output=True, text=True)
        try:
            out.distance = float(r.stdout.strip().split()[0])
        except (ValueError, IndexError):
            out.distance = None
        os.remove(flat)

    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        list(pool.map(one, outputs))


# ---- tables --------------------------------------------------------------------

def fmt_bytes(n):
    return "{:,}".format(n) if n is not None else "-"


def ratio(a, b):
    return "%.3f" % (a / b) if a and b else "-"


def summary(outputs):
    done = [o for o in outputs if o.path]
    dists = [o.distance for o in done if o.distance is not None]
    return {
        "n": len(done),
        "in": sum(o.image["bytes"] for o in done),
        "out": sum(o.bytes for o in done),
        "seconds": sum(o.seconds for o in done),
        "peak": max((o.peak_kib for o in outputs), default=0),
        "mean": sum(dists) / len(dists) if dists else None,
        "max": max(dists) if dists else None,
    }


def pair_totals(ours, theirs):
    """Totals over the images both runs produced an output for."""
    a = b = ta = tb = 0
    for o, t in zip(ours, theirs):
        if o.path and t.path:
            a, b, ta, tb = a + o.bytes, b + t.bytes, ta + o.seconds, tb + t.seconds
    return a, b, ta, tb


def print_tables(cls, fmt, images, ours, runs, families, headline):
    total_in = sum(i["bytes"] for i in images)
    print("\n=== %s / %s: %d images, %s input bytes" % (cls, fmt.upper(), len(images), fmt_bytes(total_in)))
    print("%-28s %4s %12s %12s %7s %9s %8s %7s %7s" % ("run", "ok", "in bytes", "out bytes", "out/in", "time s",
                                                    "peak MiB", "mean d", "max d"))
    usual = [fam[0] for fam in families.values()] + ["cwebp -lossless"] * (fmt == "webp")
    rows = [("quorvane " + q, ours[q]) for q in QUALITIES] + [(t, runs[t]) for t in usual]
    for label, outputs in rows:
        s = summary(outputs)
        print("%-28s %4d %12s %12s %7s %9.2f %8.1f %7s %7s" % (
            label, s["n"], fmt_bytes(s["in"]), fmt_bytes(s["out"]), ratio(s["out"], s["in"]), s["seconds"],
            s["peak"] / 1024.0, "%.3f" % s["mean"] if s["mean"] is not None else "-",
            "%.3f" % s["max"] if s["max"] is not None else "-"))
    print("  ours/tool (same images): size ratio, wall-time ratio")
    print("  %-14s" % "" + "".join("%24s" % t[:23] for t in usual))
    print("  %-14s" % "" + "".join("%24s" % "size       time" for t in usual))
    for q in QUALITIES:
        cells = []
        for t in usual:
            a, b, ta, tb = pair_totals(ours[q], runs[t])
            cells.append("%11s %11s" % (ratio(a, b), ratio(ta, tb)))
        print("  %-14s" % q + "".join("%24s" % c for c in cells))

    print("  equal distance (headline): per image, each tool's smallest output no worse than ours")
    for q in QUALITIES:
        for family, labels in families.items():
            matched = our_total = their_total = 0
            n = 0
            for i, mine in enumerate(ours[q]):
                if not mine.path or mine.distance is None:
                    continue
                n += 1
                fits = [runs[l][i] for l in labels if runs[l][i].path and runs[l][i].distance is not None
                        and runs[l][i].distance <= mine.distance + DISTANCE_SLACK]
                if not fits:
                    continue
                best = min(fits, key=lambda o: o.bytes)
                matched += 1
                our_total += mine.bytes
                their_total += best.bytes
            headline.append((cls, fmt, q, family, matched, n, our_total, their_total))
            print("  %-10s vs %-28s matched %2d/%-2d  ours %12s  tool %12s  ours/tool %s" % (
                q, family, matched, n, fmt_bytes(our_total), fmt_bytes(their_total), ratio(our_total, their_total)))


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    bin_dir, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    for tool in ["pngquant", "zopflipng", "optipng", "cwebp", "cjpeg", "jpegoptim", "butteraugli", "pdftoppm"]:
        if shutil.which(tool) is None:
            print("run_bench: %s is missing (scripts/install-deps installs it)" % tool)
            return 2
    os.makedirs(work, exist_ok=True)
    shutil.rmtree(os.path.join(work, "out"), ignore_errors=True)
    started = time.perf_counter()
    images = build_corpus(work, os.path.join(bin_dir, "bench_image"))
    print("corpus: " + ", ".join("%s %d images (%s bytes)" % (c, len(v), fmt_bytes(sum(i["bytes"] for i in v)))
                                 for c, v in images.items()))

    hashes, everything, plan = [], [], []
    for cls, imgs in images.items():
        for fmt in FORMATS:
            ours = {q: quorvane_runs(bin_dir, work, imgs, fmt, q, hashes) for q in QUALITIES}
            runs, families = reference_runs(work, imgs, fmt)
            for outputs in list(ours.values()) + list(runs.values()):
                everything.extend(outputs)
            plan.append((cls, fmt, imgs, ours, runs, families))
    timed = time.perf_counter() - started
    measure_distances(bin_dir, everything, max(1, (os.cpu_count() or 2) // 2))

    headline = []
    for cls, fmt, imgs, ours, runs, families in plan:
        print_tables(cls, fmt, imgs, ours, runs, families, headline)

    print("\n=== Headline: bytes at equal distance, ours / the tool's smallest output no worse than ours")
    print("%-10s %-5s %-9s %-28s %9s %12s %12s %9s" % ("class", "fmt", "quality", "tool", "matched", "ours",
                                                       "tool", "ours/tool"))
    for cls, fmt, q, family, matched, n, a, b in headline:
        print("%-10s %-5s %-9s %-28s %4d/%-4d %12s %12s %9s" % (cls, fmt, q, family, matched, n, fmt_bytes(a),
                                                                 fmt_bytes(b), ratio(a, b)))
    with open(os.path.join(work, "quorvane-outputs.sha256"), "w") as f:
        f.write("\n".join(sorted(hashes)) + "\n")
    print("\nquorvane outputs: %d, digests in %s" % (len(hashes), os.path.join(work, "quorvane-outputs.sha256")))
    print("timed runs %.0f s, whole benchmark %.0f s" % (timed, time.perf_counter() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
