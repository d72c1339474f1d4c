"""The queue list under the mouse and the keyboard, through the X server: a row
dragged to a new place, a small move that stays a click, Ctrl and Shift clicks,
a drag during a batch that moves nothing, a held Delete that removes once, and
Ctrl+A in a text field that stays with the field."""

import os
import unittest

from qvharness import WindowTestCase
from qvharness import workspace as ws


def top_of(row):
    x, y, w, h = row.extents
    return x + w / 2, y


class QueueList(WindowTestCase):
    def queue(self, s, names, **options):
        paths = [s.write_image(name, seed=i, **options) for i, name in enumerate(names)]
        s.add_files(paths)
        ws.wait_count(s, len(names))
        return paths

    def test_a_row_dragged_down_moves_and_a_small_move_is_a_click(self):
        s = self.session()
        self.queue(s, ["a.png", "b.png", "c.png"])
        # Pressed 10 below the top of a, released 120 lower: after the last row.
        x, y = top_of(ws.row(s, "a.png"))
        s.input.drag((x, y + 10), (x, y + 130))
        s.wait_until(lambda: ws.row_names(s) == ["b.png", "c.png", "a.png"], message="a after c")
        self.assertTrue(ws.row(s, "a.png").selected)
        # A move of 4 points is a click: with Ctrl held it adds b to the selection
        # (a drag would select b alone), and nothing moves.
        x, y = top_of(ws.row(s, "b.png"))
        s.input.key_down("ctrl")
        s.input.drag((x, y + 10), (x, y + 14), steps=2)
        s.input.key_up("ctrl")
        s.wait_until(lambda: ws.row(s, "b.png").selected, message="b to be selected")
        self.assertTrue(ws.row(s, "a.png").selected)
        self.assertEqual(["b.png", "c.png", "a.png"], ws.row_names(s))
        # Released beside the list: nothing moves.
        x, y = top_of(ws.row(s, "c.png"))
        list_x, _, list_w, _ = s.find(ws.QUEUE_LIST, role="list").extents
        s.input.drag((x, y + 10), (list_x + list_w + 40, y - 60))
        s.wait_until(lambda: ws.row(s, "c.png").selected, message="c to be selected by its drag")
        self.assertEqual(["b.png", "c.png", "a.png"], ws.row_names(s))

    def test_ctrl_and_shift_clicks_select_and_a_drag_moves_the_selection(self):
        s = self.session()
        self.queue(s, ["a.png", "b.png", "c.png", "d.png"])
        s.click(ws.row(s, "a.png"))
        s.click(ws.row(s, "c.png"), modifiers=("ctrl",))
        s.wait_until(lambda: ws.row(s, "c.png").selected, message="c added by Ctrl")
        self.assertTrue(ws.row(s, "a.png").selected)
        self.assertFalse(ws.row(s, "b.png").selected)
        # Dragging a selected row moves the whole selection, in its order, before d.
        x, y = top_of(ws.row(s, "c.png"))
        s.input.drag((x, y + 10), (x, y + 10 + 46))
        s.wait_until(lambda: ws.row_names(s) == ["b.png", "a.png", "c.png", "d.png"], message="a and c before d")
        # Shift extends from the anchor.
        s.click(ws.row(s, "b.png"))
        s.click(ws.row(s, "d.png"), modifiers=("shift",))
        s.wait_until(lambda: all(ws.row(s, n).selected for n in ("b.png", "a.png", "c.png", "d.png")),
                     message="the range b to d")

    def test_rows_stay_in_place_while_a_batch_runs(self):
        # Large pictures on one processor, so that the batch outlasts the drag however
        # fast the machine.
        s = self.session(cpus=1, settings={"exportFormats": ["png", "webp", "jpg"], "exportQuality": "extreme"})
        names = [f"big-{i}.png" for i in range(12)]
        self.queue(s, names, width=1600, height=1200)
        order = ws.row_names(s)
        self.assertEqual(sorted(names), sorted(order))
        s.click(ws.control(s, ws.START, role="push button"))
        s.find(ws.STOP, role="push button", within=s.main_window())
        x, y = top_of(ws.row(s, order[0]))
        s.input.drag((x, y + 10), (x, y + 130))
        # Still working: the drag happened during the batch, and moved nothing.
        self.assertTrue(s.find_all(ws.STOP, role="push button", within=s.main_window()))
        self.assertEqual(order, ws.row_names(s))
        s.click(s.find(ws.STOP, role="push button", within=s.main_window()))

    def test_a_held_delete_removes_the_selection_once(self):
        s = self.session()
        self.queue(s, ["a.png", "b.png", "c.png"])
        s.click(ws.row(s, "b.png"))
        s.wait_until(lambda: ws.row(s, "b.png").selected, message="b to be selected")
        # Held down, the keyboard repeats the key; only the first press counts.
        s.input.hold_key("Delete", 3, s.wait_until)
        ws.wait_count(s, 2)
        self.assertEqual(["a.png", "c.png"], ws.row_names(s))
        # Shift+Delete is no delete key of the queue.
        s.click(ws.row(s, "c.png"))
        s.wait_until(lambda: ws.row(s, "c.png").selected, message="c to be selected")
        s.key("shift+Delete")
        s.key("ctrl+shift+a")
        s.key("Delete")
        ws.wait_count(s, 1)
        self.assertEqual(["a.png"], ws.row_names(s))

    def test_ctrl_a_in_a_text_field_selects_its_text(self):
        s = self.session()
        self.queue(s, ["a.png", "b.png"])
        s.click(ws.row(s, "a.png"))
        ws.choose(s, ws.ADD_MENU, ws.ADD_FILES)
        dialog = s.find_window("添加图像文件")
        s.wait_until(lambda: s.focused() is not None and s.focused().role == "text",
                     message="the name field to take the keyboard")
        s.type("abc")
        s.key("ctrl+a")
        s.type("x")
        field = s.focused()
        s.wait_until(lambda: field.text == "x", message="the field's text to be replaced")
        s.key("Escape")
        s.wait_until(lambda: dialog not in s.windows(), message="the dialog to close")
        # The queue's selection is what it was.
        self.assertTrue(ws.row(s, "a.png").selected)
        self.assertFalse(ws.row(s, "b.png").selected)
        s.key("ctrl+a")
        s.wait_until(lambda: ws.row(s, "b.png").selected, message="Ctrl+A in the window to select all")


if __name__ == "__main__":
    unittest.main()
