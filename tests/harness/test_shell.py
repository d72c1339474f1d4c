"""The application shell as a user meets it: a second launch hands its files to
the window already open, the menu bar's items and keys (and what they refuse
while a batch runs), the one About window, the settings window, and quitting
during a batch."""

import os
import shutil
import signal
import stat
import subprocess
import urllib.parse

from qvharness import WindowTestCase
from qvharness import workspace as ws
from qvharness.session import program_path

PRODUCT_NAME = "Torvik-图片压缩"
ABOUT_TITLE = "关于" + PRODUCT_NAME
# The run-time and data folders are named after the bundle identifier.
INSTANCE_FOLDER = os.environ.get("QV_INSTANCE_NAME", "com.kelmori.quorvane")


def handoff_url(path):
    """The file-manager helper's URL of a path (its bytes percent-encoded)."""
    return "torvik-finder://enqueue" + urllib.parse.quote(os.fsencode(path), safe="/")


def write_bmp(path, width=64, height=48):
    """A small 24-bit BMP: with it in a folder of PNG files the import suggests no
    single output format, so the stored formats hold."""
    import struct
    row = (width * 3 + 3) & ~3
    pixels = b"".join(bytes([(x * 4) % 256, (y * 5) % 256, 128] * 1)[:3] for y in range(height) for x in range(width))
    data = b"".join(pixels[y * width * 3:(y + 1) * width * 3].ljust(row, b"\0") for y in range(height))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)
    return path


def launch(s, *args):
    """A second launch of the program in the session's desktop; its exit status."""
    run = subprocess.run([program_path(), *args], env=s.env, cwd=s.pictures, capture_output=True,
                         timeout=120)
    return run.returncode, run.stderr.decode(errors="replace")


MENU_ROLES = ("menu item", "check menu item", "radio menu item")


def menu_item(s, menu, item):
    """Opens a menu of the menu bar with the mouse; returns its item (a control)."""
    s.click(s.find(menu, role="menu item", within=s.main_window()))
    return s.find(item, predicate=lambda c: c.role in MENU_ROLES)


class Shell(WindowTestCase):
    def test_a_second_launch_hands_its_files_over_in_order(self):
        s = self.session()
        s.write_image("a.png", seed=1)
        s.write_image("b c.png", seed=2)
        folder = os.path.join(s.runtime_dir, INSTANCE_FOLDER)
        self.assertEqual(0o700, stat.S_IMODE(os.stat(folder).st_mode))
        status, err = launch(s, "a.png", handoff_url(os.path.join(s.pictures, "b c.png")))
        self.assertEqual(0, status, err)
        s.wait_until(lambda: ws.row_names(s) == ["a.png", "b c.png"], message="both rows, in order")
        # Only one main window: the second launch opened none of its own.
        self.assertEqual(1, len([w for w in s.windows() if w.name == PRODUCT_NAME]))

    def test_menus_refuse_adding_while_a_batch_runs(self):
        # On one processor the batch takes one image at a time, so the copies of
        # one picture outlast the checks, and a stop waits for one image only.
        s = self.session(settings={"exportFormats": ["png", "webp", "jpg"]}, cpus=1)
        album = os.path.join(s.pictures, "album")
        os.makedirs(album)
        first = s.write_image("p0.png", width=1200, height=900, seed=3, folder=album)
        for i in range(1, 16):
            shutil.copy(first, os.path.join(album, f"p{i}.png"))
        write_bmp(os.path.join(album, "z.bmp"))
        status, err = launch(s, album)
        self.assertEqual(0, status, err)
        ws.wait_count(s, 17)

        # Idle: Ctrl+O opens the file dialog.
        s.key("ctrl+o")
        dialog = s.find_window("添加图像文件")
        s.key("Escape")
        s.wait_until(lambda: dialog not in s.windows(), message="the dialog to close")

        s.click(s.find(ws.START, role="push button", within=s.main_window()))
        s.find(ws.STOP, role="push button", within=s.main_window())
        s.key("ctrl+o")
        s.key("ctrl+shift+o")
        # The menu opens after the keys were handled: the batch ran then if it
        # still runs now.
        add = menu_item(s, "文件", "添加图像文件…")
        running = bool(s.find_all(ws.STOP, role="push button", within=s.main_window()))
        self.assertTrue(running, "the batch ended before the check; make it longer")
        self.assertFalse(add.enabled)
        self.assertFalse(s.find("添加文件夹…", predicate=lambda c: c.role in MENU_ROLES).enabled)
        self.assertFalse(any(w.name in ("添加图像文件", "添加文件夹") for w in s.windows()))
        s.key("Escape")
        update = menu_item(s, "帮助", "检查更新…")
        enabled = update.enabled
        if s.find_all(ws.STOP, role="push button", within=s.main_window()):
            self.assertFalse(enabled)
        s.key("Escape")

        # Stopped (or ended by itself meanwhile), the items work again.
        stop = s.find_all(ws.STOP, role="push button", within=s.main_window())
        if stop:
            s.click(stop[0])
        s.wait_until(lambda: s.find_all(ws.START, role="push button", within=s.main_window()),
                     timeout=300, message="the batch to end")
        # The image already being compressed finishes before the report shows.
        _, confirm = ws.wait_panel(s, ws.REPORT_CONFIRM, timeout=120)
        s.click(confirm)
        ws.wait_no_panel(s)
        add = menu_item(s, "文件", "添加图像文件…")
        s.wait_until(lambda: add.enabled, message="the add item to come back")
        s.key("Escape")

    def test_about_is_one_window_with_the_version(self):
        s = self.session()
        for _ in range(2):
            s.click(menu_item(s, "帮助", ABOUT_TITLE))
            about = s.find_window(ABOUT_TITLE)
        self.assertEqual(1, len([w for w in s.windows() if w.name == ABOUT_TITLE]))
        version = s.find(lambda n: n.startswith("版本 "), role="label", within=about)
        self.assertRegex(version.name, r"^版本 \d+\.\d+\.\d+(（.+）)?$")
        s.find("Powered by Velmo", role="label", within=about)
        s.find("开发与发布工具", within=about)
        s.find("支持平台", within=about)

    def test_the_settings_window_and_the_appearance_menu(self):
        s = self.session(look="light")
        s.key("ctrl+comma")
        settings = s.find_window("设置")
        s.find("初始化", role="push button", within=settings)
        s.click(menu_item(s, "外观", "深色"))
        s.wait_until(lambda: s.settings().get("appearance") == "dark", message="the stored appearance")
        dark = menu_item(s, "外观", "深色")
        self.assertTrue(dark.checked)
        s.key("Escape")
        s.click(s.find("初始化", role="push button", within=settings))
        s.wait_until(lambda: s.settings().get("appearance") == "system", message="the reset appearance")

    def test_quitting_during_a_batch_leaves_nothing_behind(self):
        # On one processor the batch outlasts the wait for its 停止 button: on
        # many the engine may finish all 24 before the button is first seen.
        s = self.session(cpus=1, settings={"exportFormats": ["png", "webp", "jpg"], "exportQuality": "extreme"})
        album = os.path.join(s.pictures, "album")
        os.makedirs(album)
        first = s.write_image("p0.png", width=1200, height=900, seed=5, folder=album)
        for i in range(1, 24):
            shutil.copy(first, os.path.join(album, f"p{i}.png"))
        status, err = launch(s, album)
        self.assertEqual(0, status, err)
        ws.wait_count(s, 24)
        s.click(s.find(ws.START, role="push button", within=s.main_window()))
        s.find(ws.STOP, role="push button", within=s.main_window())
        s.key("ctrl+q")
        s.program.process.wait(timeout=300)
        self.assertEqual(0, s.program.process.returncode, s.program_log()[-3000:])
        left = []
        for root, folders, files in os.walk(s.pictures):
            left += [n for n in folders + files if n.startswith((".quorvane-", ".torvik-"))]
        self.assertEqual([], left)
        # The interrupted batch is in the history.
        history = os.path.join(s.data_home, INSTANCE_FOLDER, "CompressionHistory")
        self.assertTrue(os.listdir(history))

    def test_the_file_manager_panel_adds_and_removes_the_users_action(self):
        s = self.session()
        s.click(menu_item(s, "帮助", "管理文件管理器右键菜单…"))
        panel = s.find_window("文件管理器右键菜单")
        toggle = s.find("为当前用户添加Nemo右键菜单", role="check box", within=panel)
        self.assertFalse(toggle.checked)
        s.find("未找到 Nemo", role="label", within=panel)
        copy = os.path.join(s.data_home, "nemo", "actions", INSTANCE_FOLDER + ".nemo_action")
        s.click(toggle)
        s.wait_until(lambda: os.path.exists(copy), message="the user's Nemo action")
        s.wait_until(lambda: toggle.checked, message="the switch to turn on")
        s.find("已为当前用户安装", role="label", within=panel)
        with open(copy, encoding="utf-8") as f:
            text = f.read()
        helper = os.path.join(os.path.dirname(program_path()), "TorvikFinder")
        self.assertIn(f"Exec='{helper}' %F", text)
        self.assertIn("Name=用Torvik压缩", text)
        if os.environ.get("QV_SCREENSHOTS"):
            s.screenshot(panel).save_png(os.path.join(os.environ["QV_SCREENSHOTS"], "file-manager-panel.png"))
            s.click(s.find("帮助", role="menu item", within=s.main_window()))
            s.find("检查更新…", predicate=lambda c: c.role in MENU_ROLES)
            s.screenshot().save_png(os.path.join(os.environ["QV_SCREENSHOTS"], "help-menu.png"))
            s.key("Escape")
        s.click(toggle)
        s.wait_until(lambda: not os.path.exists(copy), message="the user's Nemo action to go")

    def test_sigterm_during_a_batch_quits_in_order(self):
        s = self.session(cpus=1, settings={"exportFormats": ["png", "webp", "jpg"], "exportQuality": "extreme"})
        album = os.path.join(s.pictures, "album")
        os.makedirs(album)
        first = s.write_image("p0.png", width=1200, height=900, seed=6, folder=album)
        for i in range(1, 24):
            shutil.copy(first, os.path.join(album, f"p{i}.png"))
        status, err = launch(s, album)
        self.assertEqual(0, status, err)
        ws.wait_count(s, 24)
        s.click(s.find(ws.START, role="push button", within=s.main_window()))
        s.find(ws.STOP, role="push button", within=s.main_window())
        s.program.process.send_signal(signal.SIGTERM)
        s.program.process.wait(timeout=300)
        self.assertEqual(1, s.program.process.returncode, s.program_log()[-3000:])
        left = []
        for root, folders, files in os.walk(s.pictures):
            left += [n for n in folders + files if n.startswith((".quorvane-", ".torvik-"))]
        self.assertEqual([], left)
        self.assertTrue(os.listdir(os.path.join(s.data_home, INSTANCE_FOLDER, "CompressionHistory")))
