"""The main window as a user sees it: where its controls are and what they
show. Tests say what they do in these words; when the window changes, this is
the one place to follow it."""

import os

from .session import MAIN_WINDOW_TITLE

# Names of the main window's controls (their accessible names, as shown).
ADD_MENU = "添加"
ADD_FILES = "添加图像文件…"
ADD_FOLDER = "添加文件夹…"
FORMAT_PICKER = "格式"
QUALITY_PICKER = "质量"
CHOOSE_OUTPUT = "选择输出位置…"
REPLACE_SWITCH = "压缩后替换原文件"
FULL_POWER_SWITCH = "全功率"
REMOVE = "移除"
CLEAR = "清空"
START = "开始压缩"
STOP = "停止"
HISTORY = "历史记录"
REVEAL = "在文件管理器中查看"
REPORT_CONFIRM = "知道了"
REPORT_REVEAL = "在文件管理器中打开"
PANEL_CLOSE = "关闭"
# The help buttons, by their labels, and the popovers they open.
FORMATS_HELP = "支持的图片格式"
QUALITY_HELP = "压缩质量说明"
REPLACE_HELP = "压缩后替换原文件说明"
FULL_POWER_HELP = "全功率说明"
HELP_BUTTONS = (FORMATS_HELP, QUALITY_HELP, REPLACE_HELP, FULL_POWER_HELP)
RESET_OUTPUT = "恢复默认输出位置"
# Buttons that show an icon, not their name: their contrast is that of a
# graphic (3:1), not of text.
ICON_BUTTONS = HELP_BUTTONS + (RESET_OUTPUT,)
EMPTY_QUEUE = "队列为空"
# The preview pane, the comparison preview it opens and the divider beside it.
PREVIEW_FORMAT = "预览格式"
PREVIEW_THUMBNAIL = "放大图像预览"
PREVIEW_EMPTY = "导入图片后显示预览"
PREVIEW_SPLIT = "原图和压缩图对比"
PREVIEW_SCALE = "预览缩放"
PREVIEW_OUTPUT_MENU = "压缩图格式"
PANEL_MAXIMIZE = "最大化窗口"
PANEL_RESTORE = "还原窗口"
DIVIDER = "预览区域宽度"
# The step actions of a slider, as assistive tools name them.
INCREASE = "Increase"
DECREASE = "Decrease"

# The folder beside each original that outputs go to, with one folder a format.
OUTPUT_FOLDER = "压缩结果"
FORMAT_FOLDERS = {"png": "PNG压缩", "webp": "Webp压缩", "jpg": "JPEG压缩", "pdf": "PDF压缩"}


# The roles of controls a user operates (labels of the same name are not).
INTERACTIVE_ROLES = ("push button", "check box", "toggle button", "menu item", "check menu item",
                     "radio menu item", "list item", "slider", "combo box", "text")


def control(s, name, role=None, **options):
    """A control of the main window by its accessible name; without a role, the
    first that a user can operate (not a label that reads the same)."""
    if role is None:
        options.setdefault("predicate", lambda c: c.role in INTERACTIVE_ROLES)
    return s.find(name, role=role, within=s.main_window(), **options)


QUEUE_LIST = "图片队列"


def queue_rows(s):
    """The queue's rows in order, as (file name, row control)."""
    lists = s.main_window().find_all(name=QUEUE_LIST, role="list", showing=True)
    if not lists:
        return []
    return [(item.name, item) for item in lists[0].children if item.role == "list item" and item.showing]


def queue_list(s):
    """The list that holds the queue's rows."""
    return s.find(QUEUE_LIST, role="list", within=s.main_window())


def queue_scroll_view(s):
    """The scroll view around the queue's rows: the list's viewport's parent."""
    return queue_list(s).parent.parent


def inside(control, outer):
    """Whether a control lies wholly within another's extents."""
    x, y, w, h = control.extents
    ox, oy, ow, oh = outer.extents
    return x >= ox and y >= oy and x + w <= ox + ow and y + h <= oy + oh


def row_names(s):
    return [name for name, _ in queue_rows(s)]


def row(s, file_name):
    """The row of a queued file (waits for it)."""
    return s.wait_until(lambda: dict(queue_rows(s)).get(file_name), message=f"the row of {file_name}")


def open_dialog(s, face_name, item_name, title):
    """Opens a file dialog from a menu of the main window; returns it."""
    choose(s, face_name, item_name)
    return s.find_window(title)


def dialog_folder(dialog):
    """The folder a Qt file dialog shows: its folder box's current text."""
    boxes = dialog.find_all(role="combo box", showing=True)
    return boxes[0].name if boxes else None


def count_text(s):
    """The queue's count, as shown ("2 张")."""
    labels = s.main_window().find_all(role="label", name=lambda n: n.endswith(" 张"))
    return labels[0].name if labels else None


def wait_count(s, count):
    s.wait_until(lambda: count_text(s) == f"{count} 张", message=f"the queue to show {count} 张")


def open_menu(s, face_name):
    """Opens a menu or picker of the main window and returns its face."""
    face = control(s, face_name, role="push button")
    s.click(face)
    s.wait_until(lambda: "expanded" in face.states, message=f"the {face_name} menu to open")
    return face


def choose(s, face_name, item_name, closes=True):
    """Chooses a row of a menu or picker with the mouse. A menu that stays open
    after a choice (the format menu) is closed with Escape when `closes` is
    false."""
    face = open_menu(s, face_name)
    s.click(s.find(item_name, within=face))
    if not closes:
        s.key("Escape")
    s.wait_until(lambda: "expanded" not in face.states, message=f"the {face_name} menu to close")


def outputs(s, fmt="png", folder=None):
    """The files written for one format beside the originals in `folder`
    (default: the Pictures folder)."""
    base = os.path.join(folder or s.pictures, OUTPUT_FOLDER, FORMAT_FOLDERS[fmt])
    if not os.path.isdir(base):
        return []
    return sorted(os.listdir(base))


def panel_windows(s):
    """The floating panels shown over the main window (not the main window, not
    file dialogs)."""
    return [w for w in s.windows() if w.role != "frame" or w.name != MAIN_WINDOW_TITLE
            if w.role not in ("dialog", "file chooser")]


def wait_panel(s, button_name, timeout=None):
    """Waits for a floating panel that holds a button of this name; returns
    (panel window, button)."""
    def found():
        for w in s.windows():
            if w.name == MAIN_WINDOW_TITLE and w.role == "frame":
                continue
            buttons = w.find_all(name=button_name, role="push button", showing=True)
            if buttons:
                return w, buttons[0]
        return None
    if timeout is None:
        return s.wait_until(found, message=f"a panel with {button_name!r}")
    return s.wait_until(found, timeout=timeout, message=f"a panel with {button_name!r}")


def wait_no_panel(s):
    s.wait_until(lambda: not any(w for w in s.windows() if not (w.name == MAIN_WINDOW_TITLE and w.role == "frame")),
                 message="the panel to close")


def popover(s, help_name):
    """The popover a help button shows now, or None."""
    button = control(s, help_name, role="push button")
    panes = [c for c in button.children if c.role != "label" and c.showing]
    return panes[-1] if "expanded" in button.states and panes else None
