#!/usr/bin/env python3
"""Whole batches on all cores: quorvane against the reference tools over the same files.

For each class of images (each sub-folder of CORPUS, or CORPUS itself) and each
format, one `quorvane --compress FMT --full-power --quality balanced` batch of
all the class's images is timed for every build given, and the usual reference
tool (pngquant, cwebp -q 75, cjpeg -q 75 -optimize -progressive) is run over the
same files with one process per core, as a user would run it side by side.
Runs are interleaved (build A, build B, ..., tool; again) and the median wall
time of --runs rounds is printed, with each build's time over the tool's and
the speed-up of each build over the first.

Usage: all_cores.py CORPUS BIN_DIR [BIN_DIR ...] [--runs N] [--work DIR]
  (each BIN_DIR holds quorvane and bench_image; the corpus of `make bench` is
   build/bench/corpus)
"""
import argparse
import concurrent.futures
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

FORMATS = {"png": ".png", "webp": ".webp", "jpeg": ".jpg"}


def images_of(folder):
    return sorted(os.path.join(folder, n) for n in os.listdir(folder)
                  if n.lower().endswith((".png", ".jpg", ".jpeg")) and not n.endswith(".flat.png"))


def classes_of(corpus):
    subs = sorted(d for d in os.listdir(corpus) if os.path.isdir(os.path.join(corpus, d)))
    found = [(d, images_of(os.path.join(corpus, d))) for d in subs]
    found = [(d, imgs) for d, imgs in found if imgs]
    return found if found else [(os.path.basename(os.path.normpath(corpus)), images_of(corpus))]


def timed(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def quorvane_batch(bin_dir, fmt, images, out):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    subprocess.run([os.path.join(bin_dir, "quorvane"), "--compress", fmt, "--full-power", "--quality", "balanced",
                    out] + images, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def tool_command(fmt, image, ppm, out):
    if fmt == "png":
        return ["pngquant", "--force", "--output", out, image], None
    if fmt == "webp":
        return ["cwebp", "-quiet", "-q", "75", image, "-o", out], None
    return ["cjpeg", "-quality", "75", "-optimize", "-progressive", ppm], out


def tool_batch(fmt, images, ppms, out):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)

    def one(i):
        cmd, stdout_path = tool_command(fmt, images[i], ppms[i],
                                        os.path.join(out, "%03d%s" % (i, FORMATS[fmt])))
        with open(stdout_path, "wb") if stdout_path else open(os.devnull, "wb") as sink:
            # pngquant exits 99 when it cannot reach its quality: not a failure here.
            subprocess.run(cmd, stdout=sink, stderr=subprocess.DEVNULL)

    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
        list(pool.map(one, range(len(images))))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("corpus")
    ap.add_argument("bins", nargs="+")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--work")
    args = ap.parse_args()
    work = args.work or tempfile.mkdtemp(prefix="qv-all-cores-")
    bins = [os.path.abspath(b) for b in args.bins]
    print("all cores: %d; builds: %s; median of %d interleaved rounds" % (os.cpu_count(), ", ".join(bins),
                                                                          args.runs))
    header = "%-10s %-5s %6s" % ("class", "fmt", "images") + "".join(
        "  %9s %8s" % ("build%d s" % (i + 1), "/tool") for i in range(len(bins))) + "  %8s" % "tool s"
    if len(bins) > 1:
        header += "".join("  %9s" % ("b1/b%d" % (i + 1)) for i in range(1, len(bins)))
    print(header)
    for name, images in classes_of(args.corpus):
        ppm_dir = os.path.join(work, "ppm", name)
        os.makedirs(ppm_dir, exist_ok=True)
        ppms = []
        for img in images:
            ppm = os.path.join(ppm_dir, os.path.splitext(os.path.basename(img))[0] + ".ppm")
            if not os.path.exists(ppm):
                subprocess.run([os.path.join(bins[0], "bench_image"), "ppm", img, ppm], check=True)
            ppms.append(ppm)
        for fmt in FORMATS:
            times = [[] for _ in bins]
            tool = []
            for _ in range(args.runs):
                for i, b in enumerate(bins):
                    times[i].append(timed(lambda: quorvane_batch(b, fmt, images,
                                                                 os.path.join(work, "out", "b%d" % i))))
                tool.append(timed(lambda: tool_batch(fmt, images, ppms, os.path.join(work, "out", "tool"))))
            med = [statistics.median(t) for t in times]
            t = statistics.median(tool)
            line = "%-10s %-5s %6d" % (name, fmt, len(images)) + "".join("  %9.2f %8.1f" % (m, m / t) for m in med)
            line += "  %8.2f" % t
            if len(bins) > 1:
                line += "".join("  %9.2f" % (med[0] / m) for m in med[1:])
            print(line, flush=True)
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
