"""The standard dialogs the window opens speak Chinese, and open where a user
expects: the add pickers in Pictures (else home, never the working folder),
the output chooser in the output folder, else in the first queued file's."""

import os
import unittest

from qvharness import WindowTestCase
from qvharness import workspace as ws

# Texts of Qt's file dialog that must not stay English.
ENGLISH = ("Cancel", "Look in:", "File name:", "Files of type:", "Back", "Forward", "Parent Directory",
           "Create New Folder", "List View", "Detail View", "Name", "Size", "Type", "Date Modified")


class Dialogs(WindowTestCase):
    def test_the_add_dialog_speaks_chinese_and_opens_in_pictures(self):
        s = self.session()
        dialog = ws.open_dialog(s, ws.ADD_MENU, ws.ADD_FILES, "添加图像文件")
        s.find("取消", role="push button", within=dialog)
        s.find("添加", role="push button", within=dialog)
        names = {c.name for c in dialog.find_all(showing=True)}
        self.assertEqual([], [e for e in ENGLISH if e in names])
        self.assertEqual(s.pictures, ws.dialog_folder(dialog))

    def test_without_a_pictures_folder_the_add_dialog_opens_at_home(self):
        s = self.session()
        os.rmdir(s.pictures)
        dialog = ws.open_dialog(s, ws.ADD_MENU, ws.ADD_FOLDER, "添加文件夹")
        self.assertEqual(s.home, ws.dialog_folder(dialog))

    def test_the_output_chooser_opens_in_the_first_files_folder_then_in_the_output(self):
        s = self.session()
        album = os.path.join(s.pictures, "album")
        chosen = os.path.join(s.home, "outputs")
        os.mkdir(album)
        os.mkdir(chosen)
        s.add_files([s.write_image("a.png", folder=album)])
        s.click(ws.control(s, ws.CHOOSE_OUTPUT, role="push button"))
        dialog = s.find_window("选择输出位置")
        self.assertEqual(album, ws.dialog_folder(dialog))
        s.find("选定文件夹", role="push button", within=dialog)
        # Another folder typed in and chosen with Return.
        s.wait_until(lambda: s.focused() is not None and s.focused().role == "text",
                     message="the folder field to take the keyboard")
        s.key("ctrl+a")
        s.type(chosen + "\n")
        s.wait_until(lambda: dialog not in s.windows(), message="the dialog to close")
        ws.control(s, "~/outputs", role="label")

        s.click(ws.control(s, ws.CHOOSE_OUTPUT, role="push button"))
        dialog = s.find_window("选择输出位置")
        self.assertEqual(chosen, ws.dialog_folder(dialog))


if __name__ == "__main__":
    unittest.main()
