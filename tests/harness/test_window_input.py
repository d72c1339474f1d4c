"""The main window answers the mouse and the keyboard: every check clicks or
types through the X server and reads back what a user would see (a dialog, a
switch's state, the rows, the files on disk, the settings file)."""

import os
import re
import unittest

from qvharness import WindowTestCase
from qvharness import workspace as ws
from qvharness.session import MAIN_WINDOW_TITLE


# Names that stay Latin: the format titles.
FORMATS = ("PNG", "WebP", "JPEG", "PDF")


class WindowInput(WindowTestCase):
    def test_add_menu_opens_the_file_dialog(self):
        s = self.session()
        ws.choose(s, ws.ADD_MENU, ws.ADD_FILES)
        dialog = s.find_window("添加图像文件")
        self.assertEqual("dialog", dialog.role)
        s.key("Escape")
        s.wait_until(lambda: dialog not in s.windows(), message="the dialog to close")
        self.assertEqual("0 张", ws.count_text(s))

    def test_pickers_take_the_mouse(self):
        s = self.session()
        quality = ws.control(s, ws.QUALITY_PICKER, role="push button")
        # Hovering lights the face up.
        s.hover((5, s.screen_size[1] - 5))
        before = s.screenshot(quality)
        s.hover(quality)
        s.wait_until(lambda: s.screenshot(quality).difference(before) > 0.2, message="the hover highlight")

        ws.choose(s, ws.QUALITY_PICKER, "极致压缩")
        s.wait_until(lambda: s.settings().get("exportQuality") == "extreme", message="the stored quality")
        ws.control(s, "可能缩小像素尺寸", role="label")
        self.assertIn("极致压缩", quality.description)

        ws.choose(s, ws.FORMAT_PICKER, "WebP", closes=False)
        s.wait_until(lambda: "webp" in s.settings().get("exportFormats", []), message="the stored formats")

    def test_full_power_switch_toggles(self):
        s = self.session()
        switch = ws.control(s, ws.FULL_POWER_SWITCH, role="check box")
        self.assertFalse(switch.checked)
        s.click(switch)
        s.wait_until(lambda: switch.checked, message="the switch to turn on")
        s.wait_until(lambda: s.settings().get("fullPowerCompression") is True, message="the stored switch")
        s.click(switch)
        s.wait_until(lambda: not switch.checked, message="the switch to turn off")
        s.wait_until(lambda: s.settings().get("fullPowerCompression") is False, message="the stored switch")

    def test_rows_go_with_a_click_and_delete_or_the_remove_button(self):
        s = self.session()
        paths = [s.write_image(f"picture-{i}.png", seed=i) for i in range(3)]
        s.add_files(paths)
        ws.wait_count(s, 3)
        self.assertEqual(["picture-0.png", "picture-1.png", "picture-2.png"], ws.row_names(s))

        s.click(ws.row(s, "picture-1.png"))
        s.key("Delete")
        ws.wait_count(s, 2)
        self.assertEqual(["picture-0.png", "picture-2.png"], ws.row_names(s))

        s.click(ws.row(s, "picture-2.png"))
        remove = ws.control(s, ws.REMOVE, role="push button")
        s.wait_until(lambda: remove.enabled, message="移除 to be enabled")
        s.click(remove)
        ws.wait_count(s, 1)
        self.assertEqual(["picture-0.png"], ws.row_names(s))
        # The originals stay where they were.
        self.assertTrue(all(os.path.exists(p) for p in paths))

    def test_ctrl_a_selects_every_row(self):
        s = self.session()
        paths = [s.write_image(f"photo-{i}.png", seed=i) for i in range(3)]
        s.add_files(paths)
        ws.wait_count(s, 3)
        s.key("ctrl+a")
        s.key("Delete")
        ws.wait_count(s, 0)
        ws.control(s, ws.EMPTY_QUEUE, role="label")

    def test_the_queue_scrolls_with_the_kit_scroller_and_the_wheel(self):
        s = self.session()
        paths = [s.write_image(f"p-{i:02}.png", 32, 32, seed=i) for i in range(16)]
        s.add_files(paths)
        ws.wait_count(s, 16)
        view = ws.queue_scroll_view(s)
        # One scroll bar: the kit's, over the view's right edge, the rows as wide as the view.
        (bar,) = s.find_all(role="scroll bar", within=s.main_window())
        vx, vy, vw, vh = view.extents
        bx, by, bw, bh = bar.extents
        self.assertEqual(vx + vw, bx + bw)
        self.assertTrue(vy <= by and by + bh <= vy + vh)
        first, last = ws.row(s, "p-00.png"), ws.row(s, "p-15.png")
        self.assertEqual(vw, first.extents[2])
        self.assertFalse(ws.inside(last, view))
        # Dragging the thumb to the end shows the last row.
        s.input.drag((bx + bw / 2, by + 12), (bx + bw / 2, by + bh + 40))
        s.wait_until(lambda: ws.inside(last, view), message="the last row to scroll into view")
        # The wheel brings the first back.
        s.input.scroll(*last.center, -20)
        s.wait_until(lambda: ws.inside(first, view), message="the first row to scroll back")

    def test_a_batch_runs_from_the_mouse_and_its_report_closes(self):
        s = self.session()
        paths = [s.write_image(f"batch-{i}.png", 120, 90, seed=i) for i in range(2)]
        s.add_files(paths)
        start = ws.control(s, ws.START, role="push button")
        s.wait_until(lambda: start.enabled, message="开始压缩 to be enabled")
        s.click(start)
        _, confirm = ws.wait_panel(s, ws.REPORT_CONFIRM)
        self.assertEqual(["batch-0.png", "batch-1.png"], ws.outputs(s))
        s.click(confirm)
        ws.wait_no_panel(s)

        # A second batch; its report closes with Escape.
        s.wait_until(lambda: start.enabled, message="开始压缩 to be enabled again")
        s.click(start)
        ws.wait_panel(s, ws.REPORT_CONFIRM)
        s.key("Escape")
        ws.wait_no_panel(s)
        self.assertEqual(4, len(ws.outputs(s)))

    def test_remove_and_clear_are_disabled_while_a_batch_runs(self):
        # On one processor the batch takes one image at a time: long enough to be
        # seen while it runs, however fast the machine.
        s = self.session(cpus=1)
        paths = [s.write_image(f"many-{i:02}.png", 160, 120, seed=i) for i in range(24)]
        s.add_files(paths)
        s.key("ctrl+a")
        remove = ws.control(s, ws.REMOVE, role="push button")
        clear = ws.control(s, ws.CLEAR, role="push button")
        s.wait_until(lambda: remove.enabled and clear.enabled, message="移除 and 清空 enabled while idle")
        s.hover((s.screen_size[0] - 5, s.screen_size[1] - 5))
        idle = s.screenshot(clear)
        s.click(ws.control(s, ws.START, role="push button"))
        stop = ws.control(s, ws.STOP, role="push button")
        # Seen while the batch runs (停止 shows): both disabled, and drawn so.
        s.wait_until(lambda: stop.showing and not remove.enabled and not clear.enabled
                     and s.screenshot(clear).difference(idle) > 0.02,
                     message="移除 and 清空 disabled during the batch")
        # The whole batch on one processor: slow on a loaded machine or a sanitizer build.
        ws.wait_panel(s, ws.REPORT_CONFIRM, timeout=240)
        self.assertEqual(24, len(ws.outputs(s)))

    def test_the_last_row_shows_whole_at_the_smallest_window(self):
        s = self.session()
        paths = [s.write_image(f"p-{i:02}.png", 64, 48, seed=i) for i in range(8)]
        s.add_files(paths)
        s.resize_window(MAIN_WINDOW_TITLE, 800, 600)
        s.wait_until(lambda: s.main_window().extents[2:] == (800, 600), message="the window at 800 x 600")
        view, window = ws.queue_scroll_view(s), s.main_window()
        self.assertTrue(ws.inside(view, window))
        last = ws.row(s, "p-07.png")
        s.input.scroll(*ws.row(s, "p-00.png").center, 20)
        s.wait_until(lambda: ws.inside(last, view), message="the last row whole in the list")
        # The footer is whole too.
        self.assertTrue(ws.inside(ws.control(s, ws.START, role="push button"), window))

    def test_every_control_has_a_name(self):
        s = self.session()
        roles = ws.INTERACTIVE_ROLES + ("progress bar", "scroll bar", "tool bar", "list", "dialog")

        def unnamed():
            # Every control named, and in Chinese (format titles and file names aside).
            latin = re.compile(r"^[A-Za-z ]+$")
            return [f"{c.role} {c.name!r} at {c.extents}" for w in s.windows() for c in w.find_all(showing=True)
                    if c.role in roles and (not c.name.strip() or (latin.match(c.name) and c.name not in FORMATS))]

        self.assertEqual([], unnamed())
        s.add_files([s.write_image(f"n-{i:02}.png", 32, 32, seed=i) for i in range(12)])
        self.assertEqual([], unnamed())
        ws.open_menu(s, ws.QUALITY_PICKER)
        self.assertEqual([], unnamed())
        s.key("Escape")
        s.click(ws.control(s, ws.START, role="push button"))
        ws.wait_panel(s, ws.REPORT_CONFIRM)
        self.assertEqual([], unnamed())

    def test_tab_moves_a_visible_focus_ring(self):
        s = self.session()
        window = s.main_window()
        # The pointer away from every control, so that no hover shows.
        s.hover((s.screen_size[0] - 5, s.screen_size[1] - 5))
        wanted = [ws.ADD_MENU, ws.FORMAT_PICKER, ws.QUALITY_PICKER, ws.CHOOSE_OUTPUT, ws.REPLACE_SWITCH,
                  ws.FULL_POWER_SWITCH, ws.QUALITY_HELP, ws.HISTORY]
        areas = {name: ws.control(s, name).extents for name in wanted}
        unfocused = {name: s.screenshot(areas[name]) for name in wanted}
        seen = []
        for _ in range(3 * len(wanted)):
            s.key("Tab")
            focused = s.wait_until(s.focused, message="a focused control")
            if focused.name in wanted and focused.name not in seen:
                self.assertEqual(areas[focused.name], focused.extents)
                s.wait_until(lambda: s.screenshot(areas[focused.name]).difference(unfocused[focused.name]) > 0.08,
                             message=f"a focus ring on {focused.name}")
                seen.append(focused.name)
            if len(seen) == len(wanted):
                break
        self.assertEqual(sorted(wanted), sorted(seen))
        self.assertIn(window, [s.focused().window()])


if __name__ == "__main__":
    unittest.main()
