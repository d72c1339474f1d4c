"""Pop-up panels and menus: the window behind a panel is dimmed and takes no
input, and rounded pop-ups show no black corners, without a compositing
manager (a shape mask) and with one (translucency), without and with a window
manager."""

import unittest

from qvharness import WindowTestCase
from qvharness import workspace as ws

# The dimming over the window while a panel shows.
DIM_ALPHA = {"light": 0.18, "dark": 0.28}
# How far a pixel may stray from what it should show (rounding, antialiasing).
TOLERANCE = 4


def _close(a, b, tolerance=TOLERANCE):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def _dimmed(pixel, alpha):
    return tuple(round(c * (1 - alpha)) for c in pixel)


class Popups(WindowTestCase):
    def backdrop_point(self, s):
        """A point of the main window where only the backdrop is drawn: the
        middle of its left margin."""
        x, y, w, h = s.main_window().extents
        return (x + 10, y + h // 2)

    def check_report_dims_and_blocks(self, look):
        s = self.session(look=look)
        s.add_files([s.write_image("one.png", 120, 90)])
        point = self.backdrop_point(s)
        s.hover((s.screen_size[0] - 5, s.screen_size[1] - 5))
        before = s.screenshot().pixel(*point)
        switch = ws.control(s, ws.FULL_POWER_SWITCH, role="check box")

        s.click(ws.control(s, ws.START, role="push button"))
        panel, _ = ws.wait_panel(s, ws.REPORT_CONFIRM)
        want = _dimmed(before, DIM_ALPHA[look])
        s.wait_until(lambda: _close(s.screenshot().pixel(*point), want),
                     message=f"the window dimmed to {want} (from {before})")
        # The content is disabled: a click on the switch changes nothing.
        self.assertFalse(switch.enabled)
        s.click(switch)
        s.key("Escape")
        ws.wait_no_panel(s)
        s.wait_until(lambda: switch.enabled, message="the content to take input again")
        self.assertFalse(switch.checked)
        self.assertFalse(s.settings().get("fullPowerCompression", False))
        s.wait_until(lambda: _close(s.screenshot().pixel(*point), before), message="the dimming to go")

    def check_corners(self, s):
        """The corners of an open menu and of a panel show what lies behind them."""
        s.hover((s.screen_size[0] - 5, s.screen_size[1] - 5))
        face = ws.open_menu(s, ws.ADD_MENU)
        (menu,) = face.find_all(role="popup menu")
        mx, my, mw, mh = menu.extents
        shot = s.screenshot()
        for corner in ((mx + 1, my + 1), (mx + mw - 2, my + 1), (mx + 1, my + mh - 2), (mx + mw - 2, my + mh - 2)):
            self.assertNotEqual((0, 0, 0), shot.pixel(*corner), f"menu corner {corner}")
        s.key("Escape")
        s.wait_until(lambda: "expanded" not in face.states, message="the menu to close")

        s.add_files([s.write_image("one.png", 120, 90)])
        s.hover((s.screen_size[0] - 5, s.screen_size[1] - 5))
        behind = s.screenshot()
        s.click(ws.control(s, ws.START, role="push button"))
        panel, _ = ws.wait_panel(s, ws.REPORT_CONFIRM)
        px, py, pw, ph = panel.extents
        corners = ((px + 1, py + 1), (px + pw - 2, py + 1), (px + 1, py + ph - 2), (px + pw - 2, py + ph - 2))
        alpha = DIM_ALPHA[s.look]
        # Outside the rounded surface: the dimmed window, never black.
        s.wait_until(lambda: all(_close(s.screenshot().pixel(*c), _dimmed(behind.pixel(*c), alpha), 12)
                                 for c in corners),
                     message="the panel's corners to show the window behind")
        s.key("Escape")
        ws.wait_no_panel(s)

    def test_a_panel_dims_the_light_window_and_blocks_its_content(self):
        self.check_report_dims_and_blocks("light")

    def test_a_panel_dims_the_dark_window_and_blocks_its_content(self):
        self.check_report_dims_and_blocks("dark")

    def test_rounded_pop_ups_without_a_compositor(self):
        self.check_corners(self.session(look="dark"))

    def test_rounded_pop_ups_with_a_window_manager_and_a_compositor(self):
        self.check_corners(self.session(look="light", window_manager="openbox", compositor=True))


if __name__ == "__main__":
    unittest.main()
