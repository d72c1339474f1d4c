"""The update window of a per-user installation as a user meets it: a check
offers the signed release with its notes, "安装" installs it into the versions
folder with "current" on it and the running release untouched, and "重新启动"
starts the new version in the program's place, offered only while the queue is
idle.

The program run here is app_update_window_host: the real updater, installing
session and window over an in-process HTTPS server, with a stand-in main
window (the release hosts of the real program cannot be reached from a test)."""

import os
import time

from qvharness import WindowTestCase

WINDOW_TITLE = "软件更新"
INSTANCE_FOLDER = os.environ.get("QV_INSTANCE_NAME", "com.kelmori.quorvane")
# Installing includes the probe of the new program: a loaded machine is slow.
INSTALL_TIMEOUT_S = 120


def tree(folder):
    """Every entry below folder with its inode and times."""
    entries = {}
    for root, folders, files in os.walk(folder):
        for name in [""] + folders + files:
            path = os.path.join(root, name)
            st = os.lstat(path)
            entries[os.path.relpath(path, folder)] = (st.st_ino, st.st_mode, st.st_size, st.st_mtime_ns,
                                                      st.st_ctime_ns)
    return entries


class AppUpdate(WindowTestCase):
    def setUp(self):
        super().setUp()
        # The host program stands in for quorvane in this test's session.
        os.environ["QV_QUORVANE"] = os.environ["QV_UPDATE_WINDOW_HOST"]

    def versions(self, s):
        return os.path.join(s.data_home, INSTANCE_FOLDER, "versions")

    def test_install_and_restart_into_the_new_version(self):
        s = self.session()
        window = s.find_window(WINDOW_TITLE)
        s.find("发现新版本 1.3.21", role="label", within=window)
        s.find("新增：更快的 PNG 压缩。\n修复了若干问题。", role="label", within=window)
        s.find("稍后", role="push button", within=window)
        if os.environ.get("QV_SCREENSHOTS"):
            s.screenshot(window).save_png(os.path.join(os.environ["QV_SCREENSHOTS"], "app-update-offer.png"))
        before = tree(os.path.join(self.versions(s), "1.3.20"))

        s.click(s.find("安装", role="push button", within=window))
        s.find("新版本 1.3.21 已安装", role="label", within=window, timeout=INSTALL_TIMEOUT_S)
        self.assertEqual("1.3.21", os.readlink(os.path.join(self.versions(s), "current")))
        self.assertEqual(before, tree(os.path.join(self.versions(s), "1.3.20")))
        self.assertEqual([], [n for n in os.listdir(self.versions(s)) if n.startswith(".install-")])

        s.click(s.find("重新启动", role="push button", within=window))
        # The new version's program writes its mark and ends.
        mark = os.path.join(s.home, "restarted")
        deadline = time.monotonic() + INSTALL_TIMEOUT_S
        while not os.path.exists(mark):
            self.assertLess(time.monotonic(), deadline, "the new version did not start")
            time.sleep(0.05)
        with open(mark) as f:
            self.assertEqual("1.3.21", f.read().strip())

    def test_restart_waits_for_the_queue(self):
        s = self.session(args=["busy"])
        window = s.find_window(WINDOW_TITLE)
        s.click(s.find("安装", role="push button", within=window))
        s.find("新版本 1.3.21 已安装", role="label", within=window, timeout=INSTALL_TIMEOUT_S)
        s.find("压缩任务完成后即可重新启动，使用新版本。", role="label", within=window)
        self.assertEqual([], s.find_all("重新启动", role="push button", within=window))
        # The batch ends: the restart is offered.
        s.click(s.find("完成压缩", role="push button", within=s.main_window()))
        s.find("重新启动", role="push button", within=window)
        s.click(s.find("稍后", role="push button", within=window))
        s.wait_until(lambda: not [w for w in s.windows() if w.name == WINDOW_TITLE], message="the window to close")
        self.assertEqual("1.3.21", os.readlink(os.path.join(self.versions(s), "current")))

    def test_cancelling_the_download_leaves_the_installation_as_it_was(self):
        s = self.session(args=["slow"])
        window = s.find_window(WINDOW_TITLE)
        before = tree(os.path.join(self.versions(s), "1.3.20"))
        s.click(s.find("安装", role="push button", within=window))
        s.find("正在下载更新", role="label", within=window)
        bar = s.find("下载进度", role="progress bar", within=window)
        # The first chunk has arrived, the rest is held back by the server.
        s.wait_until(lambda: (bar.value or 0) > 0, message="the progress bar to move")
        s.find(lambda n: n.endswith("%"), role="label", within=window)
        s.click(s.find("取消", role="push button", within=window))
        s.wait_until(lambda: not [w for w in s.windows() if w.name == WINDOW_TITLE], message="the window to close")
        self.assertEqual("1.3.20", os.readlink(os.path.join(self.versions(s), "current")))
        self.assertEqual([], [n for n in os.listdir(self.versions(s)) if n.startswith(".install-")])
        self.assertFalse(os.path.exists(os.path.join(self.versions(s), "1.3.21")))
        self.assertEqual(before, tree(os.path.join(self.versions(s), "1.3.20")))
