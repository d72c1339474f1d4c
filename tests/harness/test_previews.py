"""The preview pane, the comparison preview it opens and the divider beside it,
driven through the X server and read back by accessible names: the pane's
format picker, the preview's split, menu and percentage, Return that leaves the
preview open and Escape that closes it, the maximize button, and the divider
that a drag or an assistive tool widens."""

import os
import unittest

from qvharness import WindowTestCase
from qvharness import workspace as ws


class Previews(WindowTestCase):
    def compress(self, s, names, formats=("WebP",)):
        """Adds the images, adds formats to PNG, runs a batch and closes its report."""
        paths = [s.write_image(name, 320, 240, seed=i) for i, name in enumerate(names)]
        s.add_files(paths)
        for f in formats:
            ws.choose(s, ws.FORMAT_PICKER, f, closes=False)
        start = ws.control(s, ws.START, role="push button")
        s.wait_until(lambda: start.enabled, message="开始压缩 to be enabled")
        s.click(start)
        ws.wait_panel(s, ws.REPORT_CONFIRM)
        s.key("Return")
        ws.wait_no_panel(s)
        return paths

    def test_the_pane_opens_the_comparison_on_the_format_it_shows(self):
        s = self.session()
        self.compress(s, ["pane-0.png"])
        s.click(ws.row(s, "pane-0.png"))
        ws.choose(s, ws.PREVIEW_FORMAT, "WebP")
        s.click(ws.control(s, ws.PREVIEW_THUMBNAIL, role="push button"))
        panel, _ = ws.wait_panel(s, ws.PANEL_MAXIMIZE)
        # Loaded: the split of the original and the WebP image, the menu on WebP,
        # a percentage.
        s.find("图像预览，原图与WebP 压缩图对比", within=panel)
        switch = s.find(ws.PREVIEW_SPLIT, role="check box", within=panel)
        s.wait_until(lambda: switch.checked, message="the split to be on")
        menu = s.find(ws.PREVIEW_OUTPUT_MENU, role="push button", within=panel)
        self.assertIn("WebP 压缩图", menu.description)
        scale = s.find(ws.PREVIEW_SCALE, role="label", within=panel)
        s.wait_until(lambda: scale.description.endswith("%"), message="a percentage")

        # Return does not close the preview: the maximize button still answers.
        s.key("Return")
        before = panel.extents
        s.click(s.find(ws.PANEL_MAXIMIZE, role="push button", within=panel))
        s.wait_until(lambda: panel.extents[2] > before[2] and panel.extents[3] > before[3],
                     message="the panel to fill the screen")
        s.click(s.find(ws.PANEL_RESTORE, role="push button", within=panel))
        s.wait_until(lambda: panel.extents == before, message="the panel to return to its frame")
        # A double click on the strip beside the canvas does the same.
        canvas = s.find(lambda n: n.startswith("图像预览，"), role="image", within=panel)
        cx, cy, cw, ch = canvas.extents
        s.click((cx - 12, cy + ch / 2), count=2)
        s.wait_until(lambda: panel.extents[2] > before[2], message="the strip to maximize the panel")
        cx, cy, cw, ch = canvas.extents
        s.click((cx + cw + 12, cy + ch / 2), count=2)
        s.wait_until(lambda: panel.extents == before, message="the other strip to restore it")
        s.key("Escape")
        ws.wait_no_panel(s)

    def test_dragging_the_divider_left_widens_the_preview_column(self):
        s = self.session()
        divider = ws.control(s, ws.DIVIDER, role="slider")
        pane = ws.control(s, ws.PREVIEW_EMPTY, role="label")
        width = divider.value
        x, y = divider.center
        s.input.drag((x, y), (x - 100, y))
        s.wait_until(lambda: divider.value == width + 100, message="the column 100 points wider")
        # Far to the left it stops where the queue column is 330 wide; far to the
        # right at 352.
        x, y = divider.center
        s.input.drag((x, y), (5, y))
        maximum = divider.value
        self.assertGreater(maximum, width + 100)
        x, y = divider.center
        s.input.drag((x, y), (s.screen_size[0] - 5, y))
        s.wait_until(lambda: divider.value == 352, message="the column at its least width")
        self.assertTrue(pane.showing)

        # An assistive tool steps it by 24.
        x, y = divider.center
        s.input.drag((x, y), (x - 148, y))
        s.wait_until(lambda: divider.value == 500, message="the column at 500")
        divider.do_action(ws.INCREASE)
        s.wait_until(lambda: divider.value == 524, message="the column at 524")


if __name__ == "__main__":
    unittest.main()
