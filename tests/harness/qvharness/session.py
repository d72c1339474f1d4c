"""One run of the real program under a private X server, driven like a person
drives it.

    with Session(look="dark") as s:
        s.click(s.find("添加", role="push button"))
        s.click(s.find("添加图像文件…"))
        dialog = s.find_window("添加图像文件")

A session makes a temporary home (HOME, XDG_CONFIG_HOME, XDG_DATA_HOME,
XDG_RUNTIME_DIR with mode 0700, and a Pictures folder named in user-dirs.dirs),
starts Xvfb, optionally a window manager and a compositor, a private D-Bus
session bus with the AT-SPI accessibility bus, and `quorvane` with accessibility
on. It ends all of them, and removes the home unless asked to keep it.
"""

import json
import os
import shutil
import tempfile
import time

from . import accessible, processes, screen
from .accessible import Control
from .xinput import XInput

# Waits are generous: ctest runs several harness programs at once on a loaded
# machine, and a wait ends as soon as its condition holds.
DEFAULT_TIMEOUT_S = 30.0
# How often a wait looks again.
POLL_INTERVAL_S = 0.05
# The program's application name on the accessibility bus.
APPLICATION_NAME = "Quorvane"
# The main window's title.
MAIN_WINDOW_TITLE = "Torvik-图片压缩"


# The buses the accessibility client of this process is bound to (see start).
_started_in_this_process = False


class Timeout(AssertionError):
    """A condition did not come true in time."""


def program_path():
    """The `quorvane` to run: $QV_QUORVANE, else $QV_BIN_DIR/quorvane, else the
    build folder next to the tests."""
    if os.environ.get("QV_QUORVANE"):
        return os.environ["QV_QUORVANE"]
    if os.environ.get("QV_BIN_DIR"):
        return os.path.join(os.environ["QV_BIN_DIR"], "quorvane")
    here = os.path.dirname(os.path.abspath(__file__))
    return os.path.normpath(os.path.join(here, "..", "..", "..", "build", "bin", "quorvane"))


class Session:
    """The program and its private desktop.

    look: "light", "dark" or "system" (the stored appearance setting).
    settings: more keys for the settings file, written before the start.
    window_manager: None or "openbox". compositor: run xcompmgr.
    screen_size: the X screen's size. args: the program's arguments.
    env: more environment variables for the program.
    cpus: run the program on that many processors only (it plans its workers from
    them), e.g. 1 for a batch slow enough to be seen while it runs.
    """

    def __init__(self, look="light", settings=None, window_manager=None, compositor=False,
                 screen_size=(1400, 900), args=(), env=None, keep_home=False, cpus=None):
        self.look = look
        self.extra_settings = dict(settings or {})
        self.window_manager = window_manager
        self.compositor = compositor
        self.screen_size = screen_size
        self.args = list(args)
        self.extra_env = dict(env or {})
        self.keep_home = keep_home
        self.cpus = cpus
        self._helpers = []
        self.program = None
        self.input = None

    # Start and stop ---------------------------------------------------------

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self):
        global _started_in_this_process
        if _started_in_this_process:
            raise processes.HarnessError(
                "one session a process: the accessibility client stays on the first session's buses "
                "(run tests through WindowTestCase or ctest)")
        _started_in_this_process = True
        self.root = tempfile.mkdtemp(prefix="qv-harness-")
        self.home = os.path.join(self.root, "home")
        self.logs = os.path.join(self.root, "logs")
        self.config_home = os.path.join(self.home, ".config")
        self.data_home = os.path.join(self.home, ".local", "share")
        self.runtime_dir = os.path.join(self.root, "runtime")
        self.pictures = os.path.join(self.home, "Pictures")
        for folder in (self.home, self.logs, self.config_home, self.data_home, self.pictures):
            os.makedirs(folder, exist_ok=True)
        os.mkdir(self.runtime_dir, 0o700)
        os.chmod(self.runtime_dir, 0o700)
        with open(os.path.join(self.config_home, "user-dirs.dirs"), "w") as f:
            f.write('XDG_PICTURES_DIR="$HOME/Pictures"\n')
        self.settings_path = os.path.join(self.config_home, APPLICATION_NAME, "settings.json")
        os.makedirs(os.path.dirname(self.settings_path), mode=0o700)
        settings = {"appearance": self.look, "compressionTelemetryEnabled": False}
        settings.update(self.extra_settings)
        with open(self.settings_path, "w") as f:
            json.dump(settings, f)

        env = {k: v for k, v in os.environ.items()
               if k not in ("QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                            "AT_SPI_BUS_ADDRESS", "XDG_CURRENT_DESKTOP", "QT_QPA_PLATFORMTHEME",
                            "SESSION_MANAGER", "XAUTHORITY")}
        env.update(HOME=self.home, XDG_CONFIG_HOME=self.config_home, XDG_DATA_HOME=self.data_home,
                   XDG_RUNTIME_DIR=self.runtime_dir, XDG_CACHE_HOME=os.path.join(self.home, ".cache"))
        x, self.display_name = processes.start_x_server(env, self.logs, self.screen_size)
        self._helpers.append(x)
        env["DISPLAY"] = self.display_name
        self.input = XInput(self.display_name)
        if self.window_manager:
            self._helpers.append(processes.start_window_manager(env, self.logs, self.window_manager))
        if self.compositor:
            self._helpers.append(processes.start_compositor(env, self.logs))
        bus, address = processes.start_session_bus(env, self.logs)
        self._helpers.append(bus)
        env["DBUS_SESSION_BUS_ADDRESS"] = address
        self._helpers.append(processes.start_accessibility_bus(env, self.logs))
        # This process talks to the same buses (pyatspi connects on import).
        for key in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
            os.environ[key] = env[key]
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)

        env.update(QT_ACCESSIBILITY="1", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
        env.update(self.extra_env)
        self.env = env
        accessible.device_pixel_ratio = float(env.get("QT_SCALE_FACTOR") or 1.0)
        command = [program_path()] + self.args
        if self.cpus:
            command = ["taskset", "-c", ",".join(str(c) for c in sorted(os.sched_getaffinity(0))[:self.cpus])] + command
        self.program = processes.Helper("quorvane", command, env, self.logs, cwd=self.home)
        self._helpers.append(self.program)
        self.main_window()
        if not self.window_manager:
            self.activate(MAIN_WINDOW_TITLE)
        else:
            # The window manager reparents and places the window, then gives it
            # the keyboard: until then a control's place on the screen can still
            # move, and a click read from it may land beside it.
            main = self.find_window(MAIN_WINDOW_TITLE)
            self.wait_until(lambda: "active" in main.states, message=f"{MAIN_WINDOW_TITLE!r} to become active")

    def resize_window(self, title, width, height):
        """Resizes the program's window of this title, as a user dragging its
        edge would (the program keeps its minimum size)."""
        def window():
            for w, name in self.input.windows_of(self.program.process.pid):
                if name == title:
                    return w
            return None
        self.input.resize(self.wait_until(window, message=f"the X window {title!r}"), width, height)

    def activate(self, title):
        """Gives the program's window of this title the keyboard, as a window
        manager does for a new window (without one, nothing else would)."""
        def window():
            for w, name in self.input.windows_of(self.program.process.pid):
                if name == title:
                    return w
            return None
        self.input.focus(self.wait_until(window, message=f"the X window {title!r}"))
        main = self.find_window(title)
        self.wait_until(lambda: "active" in main.states, message=f"{title!r} to become active")

    def stop(self):
        if self.input is not None:
            try:
                self.input.close()
            except Exception:
                pass
            self.input = None
        for helper in reversed(self._helpers):
            helper.stop()
        self._helpers = []
        if getattr(self, "root", None) and not self.keep_home:
            shutil.rmtree(self.root, ignore_errors=True)

    def program_log(self):
        """What the program wrote to its standard error so far."""
        try:
            with open(self.program.log_path, "rb") as f:
                return f.read().decode(errors="replace")
        except (OSError, AttributeError):
            return ""

    # Waiting ----------------------------------------------------------------

    def wait_until(self, condition, timeout=DEFAULT_TIMEOUT_S, message="condition"):
        """Polls `condition` until it returns something true and returns that;
        raises Timeout after `timeout` seconds. Accessibility errors while the
        program changes its tree count as "not yet"."""
        deadline = time.monotonic() + timeout
        last_error = None
        while True:
            if self.program is not None and not self.program.running():
                raise AssertionError(f"the program ended (status {self.program.process.returncode}) "
                                     f"while waiting for {message}\n{self.program_log()[-3000:]}")
            accessible.pump_events()
            try:
                result = condition()
                if result:
                    return result
            except Exception as error:  # the tree changed under the query
                last_error = error
            if time.monotonic() > deadline:
                detail = f" (last error: {last_error!r})" if last_error else ""
                raise Timeout(f"timed out after {timeout:.0f} s waiting for {message}{detail}")
            time.sleep(POLL_INTERVAL_S)

    # The accessibility tree -------------------------------------------------

    def application(self):
        """The program's application element."""
        def found():
            pid = self.program.process.pid
            for app in accessible.applications():
                try:
                    if app.accessible.get_process_id() == pid:
                        return app
                except Exception:
                    continue
            return None
        return self.wait_until(found, message="the program on the accessibility bus")

    def windows(self):
        """The program's top-level elements that are showing."""
        return [w for w in self.application().children if w.showing]

    def main_window(self):
        return self.find_window(MAIN_WINDOW_TITLE, role="frame")

    def find_window(self, title, role=None, timeout=DEFAULT_TIMEOUT_S):
        """Waits for a showing top-level element with this title (or a callable
        on the title), and returns it."""
        def found():
            for w in self.windows():
                if role is not None and w.role != role:
                    continue
                if (title(w.name) if callable(title) else w.name == title):
                    return w
            return None
        return self.wait_until(found, timeout, f"a window titled {title!r}")

    def find(self, name=None, role=None, within=None, showing=True, predicate=None,
             timeout=DEFAULT_TIMEOUT_S):
        """Waits for a control (in `within`, default: all of the program's
        windows) and returns the first that matches; see Control.find_all."""
        def found():
            roots = [within] if within is not None else self.windows()
            for root in roots:
                matches = root.find_all(name=name, role=role, showing=showing, predicate=predicate)
                if matches:
                    return matches[0]
            return None
        return self.wait_until(found, timeout, f"a control {role or ''} {name!r}")

    def find_all(self, name=None, role=None, within=None, showing=True, predicate=None):
        roots = [within] if within is not None else self.windows()
        out = []
        for root in roots:
            out += root.find_all(name=name, role=role, showing=showing, predicate=predicate)
        return out

    def wait_gone(self, name=None, role=None, within=None, timeout=DEFAULT_TIMEOUT_S):
        """Waits until no showing control matches."""
        self.wait_until(lambda: not self.find_all(name=name, role=role, within=within), timeout,
                        f"{role or 'control'} {name!r} to go away")

    def focused(self):
        """The control that has the keyboard focus, or None."""
        for w in self.windows():
            found = w.find_all(predicate=lambda c: c.focused)
            if found:
                return found[-1]
        return None

    def dump(self):
        """The program's accessibility tree as text."""
        try:
            return self.application().dump()
        except Exception as error:
            return f"<no tree: {error}>"

    # Input ------------------------------------------------------------------

    def _point(self, target):
        if isinstance(target, Control):
            x, y, w, h = target.extents
            if w <= 0 or h <= 0:
                raise AssertionError(f"{target} has no place on the screen")
            return (x + w / 2, y + h / 2)
        return target

    def click(self, target, button="left", count=1, modifiers=()):
        """Clicks the middle of a control (or a point) through the X server, with
        modifier keys ("ctrl", "shift") held."""
        self.input.click(*self._point(target), button=button, count=count, modifiers=modifiers)

    def resize_main_window(self, width, height):
        """Resizes the main window through the X server (the way a window manager
        passes on a drag of its edge) and waits until the window has the size."""
        def x_window():
            for w, name in self.input.windows_of(self.program.process.pid):
                if name == MAIN_WINDOW_TITLE:
                    return w
            return None
        self.input.resize(self.wait_until(x_window, message="the main X window"), width, height)
        main = self.main_window()
        self.wait_until(lambda: tuple(main.extents[2:]) == (width, height),
                        message=f"the main window at {width} x {height}")

    def hover(self, target):
        self.input.move(*self._point(target))

    def key(self, combo):
        """A key or combination: "Tab", "shift+Tab", "ctrl+a", "Delete" ..."""
        self.input.key(combo)

    def type(self, text):
        self.input.type(text)

    # What a user sees -------------------------------------------------------

    def screenshot(self, region=None):
        """The screen (or the region (x, y, w, h), or a control's extents) as an
        Image."""
        if isinstance(region, Control):
            region = region.extents
        if region is None:
            return screen.grab(self.input.display)
        x, y, w, h = region
        x0, y0 = max(0, int(x)), max(0, int(y))
        x1 = min(self.screen_size[0], int(x + w))
        y1 = min(self.screen_size[1], int(y + h))
        return screen.grab(self.input.display, x0, y0, max(1, x1 - x0), max(1, y1 - y0))

    def settings(self):
        """The program's settings file as it is on disk now."""
        with open(self.settings_path) as f:
            return json.load(f)

    # Helpers for common steps -----------------------------------------------

    def write_image(self, name, width=96, height=72, seed=0, folder=None):
        """A real PNG in the Pictures folder (or `folder`); returns its path."""
        from .images import write_png
        path = os.path.join(folder or self.pictures, name)
        return write_png(path, width, height, seed)

    def add_folder(self, folder):
        """Adds a folder the way a user does: the add menu, "添加文件夹…", the
        folder dialog, the folder's path typed into it, Return."""
        window = self.main_window()
        self.click(self.find("添加", role="push button", within=window))
        self.click(self.find("添加文件夹…"))
        dialog = self.find_window("添加文件夹")
        self.wait_until(lambda: self.focused() is not None and self.focused().role == "text",
                        message="the folder dialog's name field to take the keyboard")
        self.key("ctrl+a")
        self.type(os.path.dirname(folder.rstrip("/")) + "/\n")
        self.key("ctrl+a")
        self.type(os.path.basename(folder.rstrip("/")) + "\n")
        self.wait_until(lambda: not dialog.showing or dialog not in self.windows(),
                        message="the folder dialog to close")

    def add_files(self, paths):
        """Adds files the way a user does: the add menu, "添加图像文件…", the file
        dialog, the names typed into it, Return. Waits until the queue lists them."""
        window = self.main_window()
        self.click(self.find("添加", role="push button", within=window))
        self.click(self.find("添加图像文件…"))
        dialog = self.find_window("添加图像文件")
        folder = os.path.dirname(paths[0])
        self.wait_until(lambda: self.focused() is not None and self.focused().role == "text",
                        message="the file dialog's name field to take the keyboard")
        self.key("ctrl+a")
        self.type(folder + "/\n")
        names = " ".join(f'"{os.path.basename(p)}"' for p in paths)
        self.key("ctrl+a")
        self.type(names + "\n")
        self.wait_until(lambda: not dialog.showing or dialog not in self.windows(),
                        message="the file dialog to close")
        if not self.window_manager:
            # A window manager gives the keyboard back to the main window.
            self.activate(MAIN_WINDOW_TITLE)
        from .workspace import row_names
        wanted = {os.path.basename(p) for p in paths}
        self.wait_until(lambda: wanted <= set(row_names(self)), message=f"the queue to list {sorted(wanted)}")
