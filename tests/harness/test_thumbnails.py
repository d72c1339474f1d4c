"""Thumbnails of a long queue of large photos: 400 hard links to one
24-megapixel JPEG, scrolled through to the end and back with the mouse wheel.
The window's process stays under 1 GB at its peak, no more pictures are decoded
at once than the thumbnail pool has threads, none on the main thread, and no
picture twice (the loader writes what it did to the file named by
QUORVANE_THUMBNAIL_STATS)."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

from qvharness import WindowTestCase
from qvharness.accessible import Control
from qvharness import workspace as ws

# The photo: 6000 x 4000 pixels.
PHOTO_WIDTH = 6000
PHOTO_HEIGHT = 4000
LINKS = 400
# The thumbnail loader's pool (ThumbnailLoader::kDecodeThreads).
DECODE_THREADS = 2
PEAK_LIMIT_KB = 1024 * 1024
# Wheel turns down (and up): each of NOTCHES notches.
SCROLL_STEPS = 80
NOTCHES = 5


def write_photo(path):
    """A 24-megapixel JPEG made with cjpeg from a PPM written row by row."""
    ppm = path + ".ppm"
    base = bytearray()
    for x in range(PHOTO_WIDTH):
        base += bytes((x * 255 // PHOTO_WIDTH, 128, 255 - x * 255 // PHOTO_WIDTH))
    with open(ppm, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (PHOTO_WIDTH, PHOTO_HEIGHT))
        for y in range(PHOTO_HEIGHT):
            row = bytearray(base)
            row[1::3] = bytes([y * 255 // PHOTO_HEIGHT]) * PHOTO_WIDTH
            f.write(row)
    with open(path, "wb") as out:
        subprocess.run(["cjpeg", "-quality", "85", ppm], stdout=out, check=True)
    os.remove(ppm)


def peak_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError("no VmHWM")


class Thumbnails(WindowTestCase):
    def test_a_long_queue_of_large_photos_scrolls_within_memory(self):
        work = tempfile.mkdtemp(prefix="qv-thumbnails-")
        self.addCleanup(shutil.rmtree, work, True)
        stats_path = os.path.join(work, "thumbnail-stats.json")

        def stats():
            try:
                with open(stats_path) as f:
                    return json.load(f)
            except (OSError, ValueError):
                return {}

        s = self.session(env={"QUORVANE_THUMBNAIL_STATS": stats_path})
        folder = os.path.join(s.pictures, "photos")
        os.makedirs(folder)
        photo = os.path.join(work, "photo.jpg")
        write_photo(photo)
        for i in range(LINKS):
            os.link(photo, os.path.join(folder, f"photo-{i:03d}.jpg"))
        s.add_folder(folder)
        ws.wait_count(s, LINKS)
        s.wait_until(lambda: stats().get("decodes", 0) >= 1, message="the first thumbnails")

        queue = s.main_window().find_all(name=ws.QUEUE_LIST, role="list")[0]
        self.assertEqual("photo-399.jpg", Control(queue.accessible.getChildAtIndex(queue.accessible.childCount - 1)).name)
        # The list is as tall as its rows; the scroll view around it shows a part.
        viewport = queue.parent
        self.assertLess(viewport.extents[3], queue.extents[3])
        x, y = viewport.center

        def in_view(index):
            # One row looked up by its place: walking all 400 over the bus is slow.
            row = Control(queue.accessible.getChildAtIndex(index))
            top, height = viewport.extents[1], viewport.extents[3]
            return top <= row.extents[1] and row.extents[1] + row.extents[3] <= top + height

        # To the last row and back to the first, a few notches at a time (more
        # than enough: the list stops at its ends).
        self.assertTrue(in_view(0))
        self.assertFalse(in_view(queue.accessible.childCount - 1))
        for _ in range(SCROLL_STEPS):
            s.input.scroll(x, y, NOTCHES)
        s.wait_until(lambda: in_view(queue.accessible.childCount - 1), message="the last row in view")
        for _ in range(SCROLL_STEPS):
            s.input.scroll(x, y, -NOTCHES)
        s.wait_until(lambda: in_view(0), message="the first row in view")
        # Everything asked for has been answered.
        s.wait_until(lambda: stats().get("pending", 1) == 0 and stats().get("running", 1) == 0,
                     timeout=120, message="the thumbnails to settle")

        done = stats()
        self.assertGreater(done["decodes"], 0)
        self.assertLessEqual(done["maxInFlight"], DECODE_THREADS)
        self.assertEqual(0, done["decodesOnMainThread"])
        self.assertEqual([], [k for k, n in done["keys"].items() if n != 1])
        peak = peak_kb(s.program.process.pid)
        self.assertLess(peak, PEAK_LIMIT_KB, f"peak {peak} KB")
        print(f"thumbnails: {done['decodes']} decodes, {done['dropped']} dropped, "
              f"{done['cacheHits']} from the cache, peak {peak // 1024} MB")


if __name__ == "__main__":
    unittest.main()
