"""The main window answers the mouse and the keyboard: every check clicks or
types through the X server and reads back what a user would see (a dialog, a
switch's state, the rows, the files on disk, the settings file)."""

import os
import unittest

from qvharness import WindowTestCase
from qvharness import workspace as ws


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

    def test_tab_moves_a_visible_focus_ring(self):
        s = self.session()
        window = s.main_window()
        # The pointer away from every control, so that no hover shows.
        s.hover((s.screen_size[0] - 5, s.screen_size[1] - 5))
        wanted = [ws.ADD_MENU, ws.FORMAT_PICKER, ws.QUALITY_PICKER, ws.CHOOSE_OUTPUT, ws.REPLACE_SWITCH,
                  ws.FULL_POWER_SWITCH, ws.SETTINGS]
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
