"""The result sheet after a real batch and the history sheet from the footer,
driven through the X server and read back by accessible names: the batch's
formats in the sheet's table, Return closing only the result sheet, Escape
closing the history, and a history row that opens on a click."""

import unittest

from qvharness import WindowTestCase
from qvharness import workspace as ws


class Sheets(WindowTestCase):
    def run_batch(self, s, count):
        paths = [s.write_image(f"sheet-{i}.png", 120, 90, seed=i) for i in range(count)]
        s.add_files(paths)
        ws.choose(s, ws.FORMAT_PICKER, "WebP", closes=False)
        start = ws.control(s, ws.START, role="push button")
        s.wait_until(lambda: start.enabled, message="开始压缩 to be enabled")
        s.click(start)
        return ws.wait_panel(s, ws.REPORT_CONFIRM)

    def test_a_real_batch_shows_its_formats_and_return_closes_the_sheet(self):
        s = self.session()
        panel, confirm = self.run_batch(s, 2)
        # The title, the headline (a heading) and one table row per format, each
        # read as one element with its four texts.
        s.find("任务已完成", role="label", within=panel)
        s.find("已导出 4 个文件", role="heading", within=panel)
        for title in ("PNG", "WebP"):
            s.find(lambda n, t=title: n.startswith(f"{t}, 2, ") and " → " in n, within=panel)
        s.find("格式, 文件数, 原图 → 导出, 体积变化", within=panel)
        # The outputs exist, so the sheet offers to show them.
        s.find(ws.REPORT_REVEAL, role="push button", within=panel)
        self.assertEqual(["sheet-0.png", "sheet-1.png"], ws.outputs(s))
        self.assertEqual(["sheet-0.webp", "sheet-1.webp"], ws.outputs(s, "webp"))
        s.key("Return")
        ws.wait_no_panel(s)

    def test_the_history_opens_from_the_footer_and_escape_closes_it(self):
        s = self.session(look="dark")
        self.run_batch(s, 1)
        s.key("Return")
        ws.wait_no_panel(s)

        s.click(ws.control(s, ws.HISTORY, role="push button"))
        panel, _ = ws.wait_panel(s, ws.PANEL_CLOSE)
        s.find(ws.HISTORY, role="label", within=panel)
        row = s.find(lambda n: n.endswith("任务已完成"), role="push button", within=panel)
        self.assertEqual("展开任务详情", row.description)
        self.assertIn("collapsed", row.states)
        # A click opens the row with the batch's details.
        s.click(row)
        s.wait_until(lambda: "expanded" in row.states, message="the row to open")
        self.assertEqual("收起任务详情", row.description)
        s.find("已处理 1/1 张 · 已导出 2 个文件", role="label", within=panel)
        s.find(lambda n: n.startswith("WebP, 1 个, "), within=panel)
        # Return leaves the history open: the click after it still reaches the row
        # and shuts it. Escape closes the history.
        s.key("Return")
        s.click(row)
        s.wait_until(lambda: "collapsed" in row.states, message="the row to shut")
        s.key("Escape")
        ws.wait_no_panel(s)


if __name__ == "__main__":
    unittest.main()
