"""The main window's layout and footer as a user meets them: at 800 × 600 the
queue column is 384 wide and the side column 352, and the share comes back after
a resize; the footer's start keys (Ctrl+Return, Ctrl with the keypad's Enter) do
nothing with an empty queue and start a batch with one."""

import unittest

from qvharness import WindowTestCase
from qvharness import workspace as ws

DROP_ZONE = "拖入图像文件或文件夹"
EXPORT_SETTINGS = "导出设置"


def width_of(s, name):
    group = s.find(name, within=s.main_window(), predicate=lambda c: c.role != "label")
    return group.extents[2]


class Layout(WindowTestCase):
    def test_the_columns_follow_the_window_width(self):
        s = self.session()
        s.resize_main_window(800, 600)
        self.assertEqual(384, width_of(s, DROP_ZONE))
        self.assertEqual(352, width_of(s, EXPORT_SETTINGS))
        # 1400 wide: 0.377 of the 1336 points the columns share.
        s.resize_main_window(1400, 700)
        s.wait_until(lambda: width_of(s, EXPORT_SETTINGS) == 504, message="the side column at 504")
        self.assertEqual(1336 - 504, width_of(s, DROP_ZONE))
        s.resize_main_window(800, 600)
        s.wait_until(lambda: width_of(s, DROP_ZONE) == 384, message="the queue column at 384 again")
        # In the narrow column the quality label stands above its picker.
        label = s.find("质量", role="label", within=s.main_window())
        picker = ws.control(s, ws.QUALITY_PICKER, role="push button")
        self.assertLessEqual(label.extents[1] + label.extents[3], picker.extents[1])

    def test_the_start_keys(self):
        s = self.session()
        start = ws.control(s, ws.START, role="push button")
        self.assertFalse(start.enabled)
        s.key("ctrl+Return")
        s.key("ctrl+KP_Enter")
        self.assertEqual([], s.find_all(ws.STOP, role="push button", within=s.main_window()))
        self.assertEqual([], ws.panel_windows(s))
        s.add_files([s.write_image("k.png", seed=1)])
        s.wait_until(lambda: start.enabled, message="开始压缩 to be enabled")
        s.key("ctrl+Return")
        ws.wait_panel(s, ws.REPORT_CONFIRM)
        self.assertEqual(["k.png"], ws.outputs(s))
        s.key("Escape")
        ws.wait_no_panel(s)
        s.key("ctrl+KP_Enter")
        ws.wait_panel(s, ws.REPORT_CONFIRM)
        s.key("Return")
        ws.wait_no_panel(s)
        self.assertEqual(2, len(ws.outputs(s)))
        # The footer: the history, the engine button with its label, the reveal.
        ws.control(s, ws.HISTORY, role="push button")
        ws.control(s, "压缩引擎", role="push button")
        ws.control(s, ws.REVEAL, role="push button")


if __name__ == "__main__":
    unittest.main()
