#!/usr/bin/env python3
"""Peak heap of one image's encode, two builds side by side.

A batch worker encodes one image at a time, so the memory a worker needs is the
peak of one `qvtool encode`. Process max RSS also counts the binary's code pages
and pages the allocator keeps after a free, so it cannot tell two builds apart
by a few hundred KiB; this script measures the live heap instead. It preloads
libqv_heap_peak.so (bench/heap_peak.c, built into build/lib), which adds up the
usable size of every block live at a time, the codec libraries' blocks included,
and reports the largest sum at exit.

  heap_compare.py BASE_QVTOOL NEW_QVTOOL CORPUS [--lib PATH] [--threads 1,2,3]
                  [--lend N] [--qualities balanced,extreme,lossless]
                  [--formats png,webp,jpg] [--runs N] [--jobs N] [--out FILE]

encodes every image of CORPUS (its .png and .jpg files) with both builds at
every format, quality and thread count, and with --lend N (default 2; 0 = none)
once more at each thread count with N lent threads. A build whose usage does not
know --lend (one from before lending) runs that row without it, as a batch of
that build would. With threads over one the order in which threads allocate
varies, so each encode runs --runs times (default 1) and the largest peak
counts. One line per encode: name, format, quality, threads, lent, both peaks
in KiB and the difference; then the largest differences and a count of the
encodes where the new build needs more. --out writes the table as TSV, with
one more column: the difference in the peak's part held in blocks the
allocator mapped on their own (whole pages; see heap_peak.c), which tells a
block mapped in one build and served from the heap in the other.
"""
import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_LIB = os.path.join(HERE, "..", "build", "lib", "libqv_heap_peak.so")


def knows_lend(qvtool):
    r = subprocess.run([qvtool], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return b"--lend" in r.stdout


def peak_of(qvtool, lib, src, kind, fmt, quality, threads, lend, scratch):
    """The heap peak of one encode and its part in blocks mapped on their own, in bytes; None when it failed."""
    report = tempfile.NamedTemporaryFile(dir=scratch, delete=False)
    report.close()
    out = report.name + "." + fmt
    command = [qvtool, "encode", src, kind, fmt, quality, out, "--threads", str(threads)]
    if lend:
        command += ["--lend", str(lend)]
    env = dict(os.environ, LD_PRELOAD=lib, QV_HEAP_PEAK_OUT=report.name)
    r = subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(report.name) as f:
        words = f.read().split()
    os.remove(report.name)
    if os.path.exists(out):
        os.remove(out)
    # Exit 1 is "no output" (the encoder gave nothing smaller): still a valid peak.
    if r.returncode not in (0, 1) or len(words) < 2 or words[0] != "heap-peak":
        return None
    mapped = int(words[words.index("mapped-at-peak") + 1]) if "mapped-at-peak" in words else 0
    return int(words[1]), mapped


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("base")
    ap.add_argument("new")
    ap.add_argument("corpus")
    ap.add_argument("--lib", default=DEFAULT_LIB)
    ap.add_argument("--threads", default="1,2,3")
    ap.add_argument("--lend", type=int, default=2)
    ap.add_argument("--qualities", default="balanced,extreme,lossless")
    ap.add_argument("--formats", default="png,webp,jpg")
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--out")
    a = ap.parse_args(argv)
    lib = os.path.abspath(a.lib)
    if not os.path.exists(lib):
        print("heap_compare: %s is missing (build the bench target qv_heap_peak)" % lib, file=sys.stderr)
        return 2
    tools = [os.path.abspath(a.base), os.path.abspath(a.new)]
    lends = [knows_lend(t) for t in tools]
    names = sorted(n for n in os.listdir(a.corpus) if n.endswith((".png", ".jpg")))
    settings = [(t, 0) for t in map(int, a.threads.split(","))]
    if a.lend:
        settings += [(t, a.lend) for t, _ in list(settings)]
    work = [(n, f, q, t, l) for n in names for f in a.formats.split(",") for q in a.qualities.split(",")
            for t, l in settings]
    # The largest first, so that the pool does not end on one long encode.
    work.sort(key=lambda w: -os.path.getsize(os.path.join(a.corpus, w[0])))

    scratch = tempfile.mkdtemp(prefix="heap-compare.")

    def measure(w):
        name, fmt, quality, threads, lend = w
        src = os.path.join(a.corpus, name)
        kind = "jpeg" if name.endswith(".jpg") else "png"
        peaks = []
        for tool, can_lend in zip(tools, lends):
            runs = [peak_of(tool, lib, src, kind, fmt, quality, threads, lend if can_lend else 0, scratch)
                    for _ in range(a.runs)]
            peaks.append(None if None in runs else max(runs, key=lambda r: r[0]))
        return w, peaks

    with concurrent.futures.ThreadPoolExecutor(max_workers=a.jobs) as pool:
        results = list(pool.map(measure, work))
    os.rmdir(scratch)
    results.sort(key=lambda r: r[0])

    rows, failed = [], []
    print("%-44s %-4s %-8s %2s %4s %10s %10s %9s" % ("image", "fmt", "quality", "t", "lent", "base KiB", "new KiB",
                                                     "diff KiB"))
    for (name, fmt, quality, threads, lend), (base, new) in results:
        if base is None or new is None:
            failed.append((name, fmt, quality, threads, lend))
            continue
        diff = (new[0] - base[0]) / 1024.0
        mapped = (new[1] - base[1]) / 1024.0
        rows.append((name, fmt, quality, threads, lend, base[0] / 1024.0, new[0] / 1024.0, diff, mapped))
        print("%-44s %-4s %-8s %2d %4d %10.1f %10.1f %+9.1f" % rows[-1][:8])
    if a.out:
        with open(a.out, "w") as f:
            for r in rows:
                f.write("%s\t%s\t%s\t%d\t%d\t%.1f\t%.1f\t%.1f\t%.1f\n" % r)
    higher = [r for r in rows if r[7] > 0]
    print()
    print("%d encodes compared; new build higher in %d, lower in %d, equal in %d" %
          (len(rows), len(higher), sum(r[7] < 0 for r in rows), sum(r[7] == 0 for r in rows)))
    for r in sorted(higher, key=lambda r: -r[7])[:15]:
        print("  higher: %-40s %-4s %-8s t%d lent %d  %+.1f KiB (%.1f -> %.1f; mapped blocks %+.1f)" %
              (r[0], r[1], r[2], r[3], r[4], r[7], r[5], r[6], r[8]))
    for f in failed:
        print("  failed: %s %s %s t%d lent %d" % f)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
