"""The main window's pop-ups and pop-overs as a user meets them, through the X
server: each help button opens its pop-over on the first click and closes it on
the second (which does not open it again), a click elsewhere closes it too; the
replace switch asks first, and "取消" leaves it off; the window behind a pop-up
is dimmed and takes no clicks, and a click on it leaves the pop-up the keyboard."""

import unittest

from qvharness import WindowTestCase
from qvharness import workspace as ws

# A line of each help pop-over's content.
HELP_TEXTS = {
    ws.FORMATS_HELP: "PSD 读取合成图，PDF 或兼容 PDF 的 AI 可逐页导出为图片。",
    ws.QUALITY_HELP: "压缩质量怎么选",
    ws.REPLACE_HELP: "保留图片原格式。只压小了一点时，会先问你。",
    ws.FULL_POWER_HELP: "开启后可提高批量压缩速度，会占用更多系统资源，可能使其他应用变慢、增加耗电和发热。画质和体积目标保持不变。",
}


class Popovers(WindowTestCase):
    def test_help_buttons_open_and_close_their_popovers(self):
        s = self.session()
        for name, text in HELP_TEXTS.items():
            button = ws.control(s, name, role="push button")
            self.assertFalse("expanded" in button.states, name)
            s.click(button)
            s.wait_until(lambda: ws.popover(s, name), message=f"the {name} pop-over")
            popover = ws.popover(s, name)
            s.find(text, within=popover)
            # It opens below the button, its arrow under the button's middle.
            _, top, _, height = popover.extents
            self.assertGreater(top + height / 2, button.extents[1] + button.extents[3])
            # The second click closes it and does not open it again.
            s.click(button)
            s.wait_until(lambda: "expanded" not in button.states, message=f"the {name} pop-over to close")
            s.hover((5, s.screen_size[1] - 5))
            self.assertFalse(ws.popover(s, name))
            # Closed by a click elsewhere, it opens again on the next click.
            s.click(button)
            s.wait_until(lambda: ws.popover(s, name), message=f"the {name} pop-over again")
            # (the queue's title: outside every pop-over, which open under their buttons)
            s.click(ws.control(s, "图片队列", role="label"))
            s.wait_until(lambda: "expanded" not in button.states, message=f"the {name} pop-over to go")
            s.click(button)
            s.wait_until(lambda: ws.popover(s, name), message=f"the {name} pop-over a third time")
            s.key("Escape")
            s.wait_until(lambda: "expanded" not in button.states, message=f"Escape to close {name}")

    def test_the_replace_switch_asks_before_it_turns_on(self):
        s = self.session()
        switch = ws.control(s, ws.REPLACE_SWITCH, role="check box")
        s.click(switch)
        panel, cancel = ws.wait_panel(s, "取消")
        s.find("开启压缩后替换原文件？", within=panel)
        self.assertFalse(switch.checked)
        # Return activates neither button.
        s.key("Return")
        s.find("确认开启", role="push button", within=panel)
        s.click(cancel)
        ws.wait_no_panel(s)
        self.assertFalse(switch.checked)
        self.assertFalse(s.settings().get("replaceOriginalsAfterCompression"))
        # Confirmed, it turns on and is stored; turning it off asks nothing.
        s.click(switch)
        panel, confirm = ws.wait_panel(s, "确认开启")
        s.click(confirm)
        ws.wait_no_panel(s)
        s.wait_until(lambda: switch.checked, message="the switch to be on")
        s.wait_until(lambda: s.settings().get("replaceOriginalsAfterCompression") is True,
                     message="the stored setting")
        s.click(switch)
        s.wait_until(lambda: not switch.checked, message="the switch to be off")
        self.assertEqual([], ws.panel_windows(s))
        s.wait_until(lambda: s.settings().get("replaceOriginalsAfterCompression") is False,
                     message="the stored setting off")

    def test_the_window_behind_a_popup_is_dimmed_and_takes_no_clicks(self):
        self.check_dimmed(self.session())

    def test_under_a_window_manager_a_click_behind_a_popup_leaves_it_the_keyboard(self):
        self.check_dimmed(self.session(window_manager="openbox"))

    def check_dimmed(self, s):
        quality = ws.control(s, ws.QUALITY_PICKER, role="push button")
        s.hover((5, s.screen_size[1] - 5))
        before = s.screenshot(quality)
        s.click(ws.control(s, ws.HISTORY, role="push button"))
        panel, _ = ws.wait_panel(s, ws.PANEL_CLOSE)
        s.wait_until(lambda: not quality.enabled, message="the window's controls to be disabled")
        s.wait_until(lambda: s.screenshot(quality).difference(before) > 0.05, message="the window to dim")
        # A click on the window's picker opens nothing.
        s.click(quality)
        self.assertNotIn("expanded", quality.states)
        s.key("Escape")
        ws.wait_no_panel(s)
        s.wait_until(lambda: quality.enabled, message="the controls to take clicks again")
        s.hover((5, s.screen_size[1] - 5))
        s.wait_until(lambda: s.screenshot(quality).difference(before) < 0.02, message="the dimming to go")


if __name__ == "__main__":
    unittest.main()
