// Interface texts that name the desktop or its file manager, in this edition's
// wording, in one place: the window, the previews and the menus take them from
// here. Each notes the wording it stands in for.
#ifndef QV_KIT_PLATFORMTEXTS_H
#define QV_KIT_PLATFORMTEXTS_H

#include <QString>

namespace quorvane {

struct PlatformTexts {
    // Help menu item; stands for "管理 Finder 右键菜单…".
    static QString manageFileManagerMenu() { return QStringLiteral("管理文件管理器右键菜单…"); }
    // Title of the panel that item opens.
    static QString fileManagerPanelTitle() { return QStringLiteral("文件管理器右键菜单"); }
    // Footer button revealing the outputs; stands for "在 Finder 中查看".
    static QString revealOutputs() { return QStringLiteral("在文件管理器中查看"); }
    // Preview action revealing the original; stands for "在 Finder 中查看原图".
    static QString revealOriginal() { return QStringLiteral("在文件管理器中查看原图"); }
    // The file-manager action's label (the same words as on the other platform).
    static QString fileManagerAction() { return QStringLiteral("用Torvik压缩"); }
    // The About window's platform row; stands for the macOS and Windows lines.
    static QString supportedPlatforms() { return QStringLiteral("Linux（x86-64，Debian 12 或更新版本）"); }
};

}  // namespace quorvane

#endif
