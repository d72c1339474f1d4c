"""The helper processes of a session: the X server, a window manager, a
compositor, the private D-Bus session bus and the accessibility bus.

Every process is started in its own process group and ended with its group, so
nothing a session starts outlives it. Nothing here uses a fixed display number
or bus address: the X server picks a free display (-displayfd) and each bus
prints its own address, so many sessions run side by side.
"""

import os
import select
import shutil
import signal
import subprocess
import time

# How long a helper may take to come up on a loaded machine.
START_TIMEOUT_S = 30.0
# How long a process gets to end after SIGTERM before SIGKILL.
STOP_TIMEOUT_S = 5.0
# The at-spi bus launcher and its registry daemon.
ATSPI_BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


class HarnessError(RuntimeError):
    """A helper could not be started: the machine lacks something (see
    scripts/install-deps) or it is far too loaded."""


def _read_line(fd, timeout, what):
    """Reads one line from a pipe within `timeout` seconds."""
    deadline = time.monotonic() + timeout
    data = b""
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0:
            raise HarnessError(f"{what} did not answer within {timeout:.0f} s")
        ready, _, _ = select.select([fd], [], [], left)
        if not ready:
            continue
        chunk = os.read(fd, 256)
        if not chunk:
            raise HarnessError(f"{what} ended before it answered")
        data += chunk
    return data.decode().strip()


class Helper:
    """One started process with its log file."""

    def __init__(self, name, argv, env, log_dir, pass_fds=(), stdout=None, cwd=None):
        if shutil.which(argv[0]) is None and not os.path.exists(argv[0]):
            raise HarnessError(f"{argv[0]} is missing: run scripts/install-deps")
        self.name = name
        self.log_path = os.path.join(log_dir, name + ".log")
        self._log = open(self.log_path, "wb")
        self.process = subprocess.Popen(
            argv,
            env=env,
            cwd=cwd,
            stdin=subprocess.DEVNULL,
            stdout=stdout if stdout is not None else self._log,
            stderr=self._log,
            pass_fds=pass_fds,
            start_new_session=True,
        )

    def running(self):
        return self.process.poll() is None

    def stop(self):
        """Ends the process and its whole group: SIGTERM, then SIGKILL."""
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.process.wait(STOP_TIMEOUT_S)
            except subprocess.TimeoutExpired:
                pass
        # Children of the group that stayed behind (a bus the launcher started).
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        try:
            self.process.wait(STOP_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            pass
        self._log.close()


def start_x_server(env, log_dir, size):
    """Xvfb on a display it picks itself; returns (helper, ":N")."""
    read_end, write_end = os.pipe()
    try:
        helper = Helper(
            "xvfb",
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{size[0]}x{size[1]}x24",
             "-nolisten", "tcp", "-noreset", "+extension", "XTEST"],
            env, log_dir, pass_fds=(write_end,))
    finally:
        os.close(write_end)
    try:
        number = _read_line(read_end, START_TIMEOUT_S, "Xvfb")
    finally:
        os.close(read_end)
    return helper, ":" + number


def start_session_bus(env, log_dir):
    """A private D-Bus session bus; returns (helper, address)."""
    read_end, write_end = os.pipe()
    try:
        helper = Helper(
            "dbus", ["dbus-daemon", "--session", "--nofork", f"--print-address={write_end}"],
            env, log_dir, pass_fds=(write_end,))
    finally:
        os.close(write_end)
    try:
        address = _read_line(read_end, START_TIMEOUT_S, "dbus-daemon")
    finally:
        os.close(read_end)
    return helper, address


def start_accessibility_bus(env, log_dir):
    """The AT-SPI bus launcher on the session bus of `env`; it starts the
    accessibility bus at once and the registry daemon on first use."""
    return Helper("atspi", [ATSPI_BUS_LAUNCHER, "--launch-immediately"], env, log_dir)


def start_window_manager(env, log_dir, name):
    """A small window manager ("openbox") on the display of `env`."""
    if name != "openbox":
        raise HarnessError(f"unknown window manager {name!r}")
    config = os.path.join(os.path.dirname(__file__), "openbox-rc.xml")
    return Helper("openbox", ["openbox", "--config-file", config, "--sm-disable"], env, log_dir)


def start_compositor(env, log_dir):
    """A compositing manager (xcompmgr), so translucent windows blend."""
    return Helper("xcompmgr", ["xcompmgr"], env, log_dir)
