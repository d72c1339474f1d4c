"""Pointer and keyboard input through the X server's XTest extension: the
program sees exactly what a person's mouse and keyboard would send."""

import threading
import time

from Xlib import X, XK
from Xlib import display as xdisplay
from Xlib.ext import xtest

# A pause after each pointer event, so that the program sees a press and its
# release as two moments (a click, not a glitch). Not a wait for the program.
EVENT_GAP_S = 0.02

# Characters that are not keysym names of their own.
_CHAR_KEYSYMS = {
    " ": "space", "/": "slash", ".": "period", "-": "minus", "_": "underscore",
    '"': "quotedbl", "'": "apostrophe", ":": "colon", ",": "comma", "~": "asciitilde",
    "(": "parenleft", ")": "parenright", "+": "plus", "=": "equal", "\n": "Return",
    "\t": "Tab",
}
_MODIFIERS = {
    "ctrl": "Control_L", "control": "Control_L", "shift": "Shift_L", "alt": "Alt_L",
    "super": "Super_L",
}
_BUTTONS = {"left": 1, "middle": 2, "right": 3}


class XInput:
    """Sends input to one display."""

    def __init__(self, display_name):
        self.display = xdisplay.Display(display_name)
        self._spare_keycode = None

    def close(self):
        self.display.close()

    def _flush(self):
        self.display.sync()
        time.sleep(EVENT_GAP_S)

    def windows_of(self, pid):
        """The mapped top-level X windows of a process (by _NET_WM_PID), with their
        titles."""
        d = self.display
        pid_atom = d.intern_atom("_NET_WM_PID")
        name_atom = d.intern_atom("_NET_WM_NAME")
        utf8 = d.intern_atom("UTF8_STRING")
        found = []
        stack = [d.screen().root]
        while stack:
            window = stack.pop()
            try:
                prop = window.get_full_property(pid_atom, X.AnyPropertyType)
                if prop is not None and prop.value and prop.value[0] == pid:
                    if window.get_attributes().map_state == X.IsViewable:
                        title = window.get_full_property(name_atom, utf8)
                        found.append((window, title.value.decode() if title else ""))
                    continue
                stack.extend(window.query_tree().children)
            except Exception:  # the window went away
                continue
        return found

    def resize(self, window, width, height):
        window.configure(width=int(width), height=int(height))
        self._flush()

    def focus(self, window):
        """Gives a window the keyboard, as a window manager does for a new window."""
        window.set_input_focus(X.RevertToParent, X.CurrentTime)
        self._flush()

    def resize(self, window, width, height):
        """Gives a top-level window a new size, as a window manager does when the
        user drags its edge."""
        window.configure(width=int(width), height=int(height))
        self._flush()

    def pointer(self):
        """The pointer's position on the screen."""
        reply = self.display.screen().root.query_pointer()
        return reply.root_x, reply.root_y

    def move(self, x, y):
        xtest.fake_input(self.display, X.MotionNotify, x=int(round(x)), y=int(round(y)))
        self._flush()

    def press(self, button="left"):
        xtest.fake_input(self.display, X.ButtonPress, _BUTTONS[button])
        self._flush()

    def release(self, button="left"):
        xtest.fake_input(self.display, X.ButtonRelease, _BUTTONS[button])
        self._flush()

    def click(self, x, y, button="left", count=1, modifiers=()):
        """Clicks at a point, with the modifier keys ("ctrl", "shift" ...) held."""
        held = [self.key_down(_MODIFIERS.get(m, m)) for m in modifiers]
        self.move(x, y)
        for _ in range(count):
            self.press(button)
            self.release(button)
        for keycode in reversed(held):
            self._send(keycode, False)
        self.display.sync()

    def drag(self, start, end, steps=8):
        self.move(*start)
        self.press()
        for i in range(1, steps + 1):
            self.move(start[0] + (end[0] - start[0]) * i / steps, start[1] + (end[1] - start[1]) * i / steps)
        self.release()

    def scroll(self, x, y, clicks):
        """Turns the wheel: positive clicks scroll down."""
        self.move(x, y)
        button = 5 if clicks > 0 else 4
        for _ in range(abs(clicks)):
            xtest.fake_input(self.display, X.ButtonPress, button)
            xtest.fake_input(self.display, X.ButtonRelease, button)
            self._flush()

    def _keycode(self, keysym_name):
        """The keycode and whether Shift is needed for a keysym name."""
        keysym = XK.string_to_keysym(keysym_name)
        if keysym == 0:
            raise ValueError(f"no keysym {keysym_name!r}")
        for keycode, index in self.display.keysym_to_keycodes(keysym):
            if index in (0, 1):
                return keycode, index == 1
        # Not on the keyboard map: put it on a spare keycode.
        if self._spare_keycode is None:
            first = self.display.display.info.min_keycode
            count = self.display.display.info.max_keycode - first + 1
            mapping = self.display.get_keyboard_mapping(first, count)
            for offset, syms in enumerate(mapping):
                if not any(syms):
                    self._spare_keycode = first + offset
            if self._spare_keycode is None:
                raise ValueError("no spare keycode")
        self.display.change_keyboard_mapping(self._spare_keycode, [(keysym,) * 4])
        self.display.sync()
        return self._spare_keycode, False

    def key_down(self, name):
        """Presses a key (a keysym name) and keeps it down; returns its keycode.
        Pressing it again while it is down is what the keyboard's auto-repeat
        sends."""
        keycode, _ = self._keycode(_MODIFIERS.get(name.lower(), name))
        self._send(keycode, True)
        self.display.sync()
        return keycode

    def hold_key(self, name, repeats, wait_until):
        """Presses a key and keeps it down until the server's auto-repeat has sent
        `repeats` more presses of it (counted through the RECORD extension), then
        lets it go. `wait_until(condition, message=...)` is the session's wait."""
        from Xlib.ext import record
        from Xlib.protocol import rq
        keycode, _ = self._keycode(_MODIFIERS.get(name.lower(), name))
        recorder = xdisplay.Display(self.display.get_display_name())
        context = self.display.record_create_context(0, [record.AllClients], [{
            "core_requests": (0, 0), "core_replies": (0, 0),
            "ext_requests": (0, 0, 0, 0), "ext_replies": (0, 0, 0, 0),
            "delivered_events": (0, 0), "device_events": (X.KeyPress, X.KeyPress),
            "errors": (0, 0), "client_started": False, "client_died": False}])
        # The context must exist before the second connection enables it.
        self.display.sync()
        presses = []

        def seen(reply):
            if reply.category != record.FromServer or reply.client_swapped or not reply.data:
                return
            data = reply.data
            while data:
                event, data = rq.EventField(None).parse_binary_value(data, recorder.display, None, None)
                if event.type == X.KeyPress and event.detail == keycode:
                    presses.append(event.time)

        thread = threading.Thread(target=lambda: recorder.record_enable_context(context, seen), daemon=True)
        thread.start()
        try:
            self._send(keycode, True)
            self.display.sync()
            wait_until(lambda: len(presses) >= 1 + repeats, message=f"{repeats} repeats of {name}")
        finally:
            self._send(keycode, False)
            self.display.record_disable_context(context)
            self.display.sync()
            thread.join(10)
            self.display.record_free_context(context)
            self.display.sync()
            recorder.close()
        return len(presses)

    def key_up(self, name):
        keycode, _ = self._keycode(_MODIFIERS.get(name.lower(), name))
        self._send(keycode, False)
        self.display.sync()

    def _send(self, keycode, down):
        xtest.fake_input(self.display, X.KeyPress if down else X.KeyRelease, keycode)

    def key(self, combo):
        """Presses and releases a key combination such as "Tab", "ctrl+a",
        "shift+Tab", "Escape", "Delete", "Return"."""
        parts = combo.split("+")
        held = []
        for name in parts[:-1]:
            keycode, _ = self._keycode(_MODIFIERS.get(name.lower(), name))
            self._send(keycode, True)
            held.append(keycode)
        name = parts[-1]
        keycode, needs_shift = self._keycode(_CHAR_KEYSYMS.get(name, name))
        shift = None
        if needs_shift and not held:
            shift, _ = self._keycode("Shift_L")
            self._send(shift, True)
        self._send(keycode, True)
        self._send(keycode, False)
        if shift is not None:
            self._send(shift, False)
        for keycode in reversed(held):
            self._send(keycode, False)
        # Keys arrive in order; the server only has to have them.
        self.display.sync()

    def type(self, text):
        """Types plain text, character by character."""
        for char in text:
            self.key(_CHAR_KEYSYMS.get(char, char))
