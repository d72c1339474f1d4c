"""Every enabled text of the main window can be read in both looks: at least
4.5:1 against what is drawn behind it, measured from the screen's pixels, with
the window empty, with a queue and a selected row, and after a batch. Icon
buttons (the help buttons) are graphics: at least 3:1."""

import sys
import unittest

from qvharness import WindowTestCase
from qvharness import workspace as ws
from qvharness.contrast import measure_icons, measure_texts

# WCAG 2's contrast for body text, and for graphics that carry meaning.
MINIMUM_RATIO = 4.5
MINIMUM_ICON_RATIO = 3.0


class Contrast(WindowTestCase):
    def check(self, look):
        # Drawn at twice the size, so that even a one-pixel stroke (the dash of an
        # empty cell) has pixels of full ink rather than only antialiased edges.
        s = self.session(look=look, screen_size=(2800, 1800), env={"QT_SCALE_FACTOR": "2"})
        lowest = []

        def measure(stage):
            # No hover highlight: the pointer off the window.
            s.hover((s.screen_size[0] - 5, s.screen_size[1] - 5))
            results = measure_texts(s, s.main_window(), skip=ws.ICON_BUTTONS)
            self.assertGreater(len(results), 10, f"{stage}: texts found")
            low = [r for r in results if r[0] < MINIMUM_RATIO]
            self.assertEqual([], [f"{c.role} {c.name!r}: {v:.2f} ({bg} behind {ink})" for v, c, bg, ink in low],
                             f"{look} look, {stage}: texts below {MINIMUM_RATIO}:1")
            icons = measure_icons(s, s.main_window(), ws.ICON_BUTTONS)
            self.assertGreaterEqual(len(icons), len(ws.HELP_BUTTONS), f"{stage}: icon buttons found")
            faint = [f"{c.name!r}: {v:.2f}" for v, c, _, _ in icons if v < MINIMUM_ICON_RATIO]
            self.assertEqual([], faint, f"{look} look, {stage}: icons below {MINIMUM_ICON_RATIO}:1")
            value, control, _, _ = results[0]
            lowest.append((value, stage, control.role, control.name))

        measure("empty")
        paths = [s.write_image(f"picture-{i}.png", 120, 90, seed=i) for i in range(3)]
        s.add_files(paths)
        ws.choose(s, ws.QUALITY_PICKER, "极致压缩")
        s.click(ws.row(s, "picture-1.png"))
        s.wait_until(lambda: ws.row(s, "picture-1.png").selected, message="the row to be selected")
        measure("queue with a selected row")
        s.click(ws.control(s, ws.START, role="push button"))
        _, confirm = ws.wait_panel(s, ws.REPORT_CONFIRM)
        s.click(confirm)
        ws.wait_no_panel(s)
        measure("after a batch")

        value, stage, role, name = min(lowest)
        print(f"\nlowest text contrast, {look} look: {value:.2f}:1 ({role} {name!r}, {stage})", file=sys.stderr)

    def test_light_look(self):
        self.check("light")

    def test_dark_look(self):
        self.check("dark")


if __name__ == "__main__":
    unittest.main()
