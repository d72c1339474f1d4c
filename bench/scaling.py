#!/usr/bin/env python3
"""How a full-power batch scales from one core to all of them.

The program is run as a user runs it, `quorvane --compress FORMAT --full-power
--quality balanced OUT FILES...`, held to the first n cores of the machine (n = 1,
2, ... all), once per core count and binary, binaries interleaved so that a load
that comes and goes falls on all of them alike.

  scaling.py similar DIR [--count N]       writes N photo-like PNGs of one size (640 x 480,
                                           each of its own seed): a batch where the ideal,
                                           one worker's time divided by the workers, is
                                           within reach
  scaling.py corpus CORPUS DIR             copies the images of an identity.py corpus into
                                           DIR, the JPEG renamed so that no two outputs
                                           share a name (two such inputs make the whole
                                           batch run one image at a time, by design; the
                                           program follows symbolic links to the files'
                                           own names, so links would not do)
  scaling.py run DIR QUORVANE... [--format png|webp|jpg] [--cores 1,2,4,...]
                 [--repeat R]              the table: per binary and core count the planned
                                           workers, the median wall and CPU seconds, the
                                           peak memory of the process, the speed-up over one
                                           core and its share of the ideal; and whether every
                                           output is the same byte for byte at every core
                                           count and in every binary

Wall times on a shared machine mean little alone: read them with the load
(printed before and after) and the CPU seconds.
"""
import concurrent.futures
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import identity  # noqa: E402

SIMILAR_SIZE = (640, 480)
SIMILAR_FIRST_SEED = 101
# Images named in the tail line of the table.
TAIL_SHOWN = 4


def write_similar(path, seed):
    w, h = SIMILAR_SIZE
    identity.write_png(path, w, h, identity.photo_rows(w, h, seed), 3)


def similar(folder, count):
    os.makedirs(folder, exist_ok=True)
    paths = [os.path.join(folder, "similar-photo-%02d.png" % i) for i in range(count)]
    with concurrent.futures.ProcessPoolExecutor() as pool:
        list(pool.map(write_similar, paths, [SIMILAR_FIRST_SEED + i for i in range(count)]))
    print("%d images in %s" % (count, folder))


def corpus(source, folder):
    os.makedirs(folder, exist_ok=True)
    stems = set()
    # PNGs keep their names; a JPEG of the same stem gets its kind appended.
    for name in sorted(os.listdir(source), key=lambda n: (not n.lower().endswith(".png"), n)):
        path = os.path.join(source, name)
        if not os.path.isfile(path) or not name.lower().endswith((".png", ".jpg", ".jpeg")):
            continue
        stem, ext = os.path.splitext(name)
        target = name
        if stem.lower() in stems:
            target = "%s-%s%s" % (stem, "jpeg" if ext.lower() in (".jpg", ".jpeg") else ext[1:].lower(), ext)
        stems.add(os.path.splitext(target)[0].lower())
        copy = os.path.join(folder, target)
        if os.path.lexists(copy):
            os.remove(copy)
        shutil.copyfile(path, copy)
    print("%d images in %s" % (len(stems), folder))


def workers(cores):
    """The full-power plan: every core but one from three cores on."""
    return cores - 1 if cores >= 3 else 1


def digests(folder, started):
    """SHA-256 of every output, and the seconds from the start to its publication."""
    out, finished = {}, {}
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                out[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
            finished[name] = os.stat(path).st_mtime_ns / 1e9 - started
    return out, finished


def run_once(quorvane, inputs, fmt, cores):
    out = tempfile.mkdtemp(prefix="scaling.")
    command = [quorvane, "--compress", fmt, "--full-power", "--quality", "balanced", out] + inputs
    allowed = set(range(cores))
    started = time.time()
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             preexec_fn=lambda: os.sched_setaffinity(0, allowed))
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    outputs, finished = digests(out, started)
    result = {
        "wall": wall,
        "cpu": usage.ru_utime + usage.ru_stime,
        "rss": usage.ru_maxrss / 1024.0,
        "status": os.waitstatus_to_exitcode(status),
        "outputs": outputs,
        "finished": finished,
    }
    shutil.rmtree(out, ignore_errors=True)
    return result


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def run(folder, binaries, fmt, core_counts, repeat):
    inputs = sorted(os.path.join(folder, n) for n in os.listdir(folder)
                    if n.lower().endswith((".png", ".jpg", ".jpeg", ".webp", ".tif", ".tiff")))
    binaries = [os.path.abspath(b) for b in binaries]
    available = len(os.sched_getaffinity(0))
    core_counts = [c for c in core_counts if c <= available]
    print("%d images in %s, %s balanced, full power; %d cores here; load %s"
          % (len(inputs), folder, fmt, available, load()))
    runs = {}
    for cores in core_counts:
        for _ in range(repeat):
            for b in binaries:
                runs.setdefault((b, cores), []).append(run_once(b, inputs, fmt, cores))
    print("load after: %s" % load())
    reference = runs[(binaries[0], core_counts[0])][0]["outputs"]
    same = all(r["outputs"] == reference for rs in runs.values() for r in rs)
    failed = any(r["status"] != 0 for rs in runs.values() for r in rs)
    print("%-28s %5s %7s %8s %8s %8s %8s %7s" % ("binary", "cores", "workers", "wall s", "cpu s", "rss MiB",
                                                   "speedup", "of ideal"))
    for b in binaries:
        one = statistics.median(r["wall"] for r in runs[(b, core_counts[0])]) * workers(core_counts[0])
        for cores in core_counts:
            rs = runs[(b, cores)]
            wall = statistics.median(r["wall"] for r in rs)
            cpu = statistics.median(r["cpu"] for r in rs)
            rss = max(r["rss"] for r in rs)
            speedup = one / wall
            print("%-28s %5d %7d %8.2f %8.2f %8.1f %8.2f %6.0f%%" % (
                os.path.basename(os.path.dirname(os.path.dirname(b))) + "/" + os.path.basename(b), cores,
                workers(cores), wall, cpu, rss, speedup, 100.0 * speedup / workers(cores)))
    # The tail: the images that finish last on all cores, in the last run.
    for b in binaries:
        finished = runs[(b, core_counts[-1])][-1]["finished"]
        last = sorted(finished.items(), key=lambda kv: -kv[1])[:TAIL_SHOWN]
        print("last to finish on %d cores (%s): %s" % (core_counts[-1], os.path.basename(b), ", ".join(
            "%s %.2f s" % kv for kv in last)))
    print("outputs: %d files, %s at every core count and in every binary%s"
          % (len(reference), "the same" if same else "NOT the same", "; a run FAILED" if failed else ""))
    return 0 if same and not failed else 1


def main(argv):
    if len(argv) >= 2 and argv[0] == "similar":
        count = 32
        if len(argv) == 4 and argv[2] == "--count":
            count = int(argv[3])
        similar(argv[1], count)
        return 0
    if len(argv) == 3 and argv[0] == "corpus":
        corpus(argv[1], argv[2])
        return 0
    if len(argv) >= 3 and argv[0] == "run":
        folder, rest = argv[1], argv[2:]
        binaries, fmt, repeat = [], "png", 1
        available = len(os.sched_getaffinity(0))
        core_counts = sorted({c for c in (1, 2, 4, 8, available) if c <= available})
        while rest:
            if rest[0] == "--format" and len(rest) > 1:
                fmt, rest = rest[1], rest[2:]
            elif rest[0] == "--cores" and len(rest) > 1:
                core_counts, rest = [int(c) for c in rest[1].split(",")], rest[2:]
            elif rest[0] == "--repeat" and len(rest) > 1:
                repeat, rest = int(rest[1]), rest[2:]
            else:
                binaries, rest = binaries + [rest[0]], rest[1:]
        if binaries:
            return run(folder, binaries, fmt, core_counts, repeat)
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
