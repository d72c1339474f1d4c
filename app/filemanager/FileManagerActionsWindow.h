// The window "文件管理器右键菜单" behind the help menu's "管理文件管理器右键菜单…":
// one row per file manager that has our action (Nemo, Dolphin, Nautilus),
// whether the file manager was found and whether the action "用Torvik压缩" is in
// place for every user or for this user, and a switch that adds or removes this
// user's copy. A failure shows its reason under the rows. Made once and kept;
// it never keeps the program running after the main window has closed.
#ifndef QUORVANE_FILE_MANAGER_ACTIONS_WINDOW_H
#define QUORVANE_FILE_MANAGER_ACTIONS_WINDOW_H

#include <QWidget>

#include <vector>

#include "FileManagerActions.h"

class QLabel;

namespace quorvane {

class WorkspaceSwitch;

class FileManagerActionsWindow : public QWidget {
    Q_OBJECT
  public:
    explicit FileManagerActionsWindow(FileManagerActions actions, QWidget* parent = nullptr);

    // Reads the states anew, shows the window (centred over `over` the first
    // time) and brings it forward.
    void present(QWidget* over);
    // Reads the states anew.
    void refresh();

    // The status text of a row: "未找到 Nemo", "已为所有用户安装", "已为当前用户安装"
    // or "未安装".
    static QString statusText(const FileManagerActions::Kind& kind, const FileManagerActions::Status& status);

    WorkspaceSwitch* switchFor(int row) const { return rows_.at(static_cast<std::size_t>(row)).toggle; }
    QLabel* statusFor(int row) const { return rows_.at(static_cast<std::size_t>(row)).status; }
    QLabel* errorLabel() const { return error_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QWidget* backdrop_;
    struct Row {
        QLabel* status;
        WorkspaceSwitch* toggle;
    };
    void toggled(int row, bool on);

    FileManagerActions actions_;
    std::vector<Row> rows_;
    QLabel* error_;
    bool placed_ = false;
};

}  // namespace quorvane

#endif
