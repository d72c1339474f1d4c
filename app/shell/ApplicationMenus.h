// The menu bar of the main window:
//   文件  添加图像文件… (Ctrl+O), 添加文件夹… (Ctrl+Shift+O), 设置… (Ctrl+,), 退出 (Ctrl+Q)
//   外观  跟随系统, 浅色, 深色: one choice, the current one checked
//   帮助  检查更新…, 管理文件管理器右键菜单…, 关于Torvik-图片压缩
// and, in no menu, Ctrl+V: a pasted file list goes to the import delegate.
// Each shortcut is defined here once, as an action of the window (so it works
// whether the desktop shows the menu bar in the window or elsewhere). The add
// items are disabled while the queue is working; "检查更新…" also while a
// user-started engine check runs and while the application updater is busy.
// The states follow every change of those values. Main thread.
#ifndef QUORVANE_APPLICATION_MENUS_H
#define QUORVANE_APPLICATION_MENUS_H

#include <QObject>

#include <functional>

class QAction;
class QMainWindow;
class QMenu;

namespace quorvane {

class AppearanceSetting;
class AppUpdateCheck;
class EngineUpdates;
class VantoQueue;

class ApplicationMenus : public QObject {
    Q_OBJECT
  public:
    struct Commands {
        std::function<void()> showSettings;
        std::function<void()> showAbout;
        std::function<void()> manageFileManagers;
        std::function<void()> quit;
        std::function<void()> paste;
    };

    // Builds the menu bar of `window`; engine and updates may be null (no such
    // rule then). Everything given must outlive the window.
    ApplicationMenus(QMainWindow& window, VantoQueue& queue, EngineUpdates* engine, AppUpdateCheck* updates,
                     AppearanceSetting& appearance, Commands commands);

    // Puts the disabled rules and the checked appearance into force now.
    void refresh();

    QMenu* fileMenu() const { return file_; }
    QMenu* appearanceMenu() const { return appearanceMenu_; }
    QMenu* helpMenu() const { return help_; }
    QAction* addFilesAction() const { return addFiles_; }
    QAction* addFoldersAction() const { return addFolders_; }
    QAction* settingsAction() const { return settings_; }
    QAction* quitAction() const { return quit_; }
    QAction* checkForUpdatesAction() const { return checkUpdates_; }
    QAction* fileManagersAction() const { return fileManagers_; }
    QAction* aboutAction() const { return about_; }
    QAction* pasteAction() const { return paste_; }

  private:
    VantoQueue& queue_;
    EngineUpdates* engine_;
    AppUpdateCheck* updates_;
    AppearanceSetting& appearance_;
    QMenu* file_;
    QMenu* appearanceMenu_;
    QMenu* help_;
    QAction* addFiles_;
    QAction* addFolders_;
    QAction* settings_;
    QAction* quit_;
    QAction* checkUpdates_;
    QAction* fileManagers_;
    QAction* about_;
    QAction* paste_;
    QList<QAction*> modes_;
};

}  // namespace quorvane

#endif
