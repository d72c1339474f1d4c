/*
 * Shows one row for each entry of FileManagerActions::kinds() and turns its switch into adding or
 * removing the user's copy. Control runs in a circle: a flipped switch calls toggled(), which
 * changes the disk, and refresh() then sets all rows from what the disk holds, so a switch whose
 * action failed goes back. The rows are made in the order of kinds(), and that index ties label,
 * switch and kind together.
 */
#include "FileManagerActionsWindow.h"

#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "AppearanceContext.h"
#include "GlassBackdrop.h"
#include "GlassSettings.h"
#include "PlatformTexts.h"
#include "TextInk.h"
#include "WorkspaceSwitch.h"
#include "WindowPresentation.h"

namespace quorvane {

FileManagerActionsWindow::FileManagerActionsWindow(FileManagerActions actions, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      actions_(std::move(actions)) {
    setWindowTitle(PlatformTexts::fileManagerPanelTitle());
    setAccessibleName(PlatformTexts::fileManagerPanelTitle());
    setAttribute(Qt::WA_QuitOnClose, false);

    // The backdrop lies behind the content as its sibling (a parent that takes no
    // mouse events would pass that on to the switches) and follows the window's size.
    backdrop_ = new GlassBackdrop(GlassSettings::shared(), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window keeps the size its layout asks for: the user cannot resize it, and it grows when
    // the error line appears.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* content = new QWidget;
    layout->addWidget(content);
    backdrop_->lower();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(14);

    auto* intro = new QLabel(QStringLiteral("在文件管理器中选中图像或文件夹，右键选择「") +
                             PlatformTexts::fileManagerAction() +
                             QStringLiteral("」即可加入队列。右侧开关为当前用户添加或移除这一菜单项。"));
    intro->setWordWrap(true);
    intro->setFixedWidth(380);
    useSecondaryInk(intro);
    column->addWidget(intro);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(10);
    const auto& kinds = FileManagerActions::kinds();
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        auto* name = new QLabel(kinds[i].name);
        QFont font = name->font();
        font.setBold(true);
        name->setFont(font);
        auto* status = new QLabel;
        useSecondaryInk(status);
        // The switch's name says what it adds; the row shows only its track.
        auto* toggle =
            new WorkspaceSwitch(QStringLiteral("为当前用户添加") + kinds[i].name + QStringLiteral("右键菜单"),
                                WorkspaceSwitchStyle(true, false));
        toggle->setCheckable(true);
        const int row = static_cast<int>(i);
        grid->addWidget(name, row, 0);
        grid->addWidget(status, row, 1);
        grid->addWidget(toggle, row, 2, Qt::AlignRight);
        // The row is captured by value, because the loop variable is gone when the signal arrives.
        connect(toggle, &QAbstractButton::toggled, this, [this, row](bool on) { toggled(row, on); });
        rows_.push_back(Row{status, toggle});
    }
    column->addLayout(grid);
    error_ = new QLabel;
    error_->setWordWrap(true);
    error_->setFixedWidth(380);
    error_->hide();
    column->addWidget(error_);

    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { restyleInk(this); });
    restyleInk(this);
    // Comes last because refresh() indexes rows_ by kind and needs all rows in place.
    refresh();
}

QString FileManagerActionsWindow::statusText(const FileManagerActions::Kind& kind,
                                             const FileManagerActions::Status& status) {
    // The order decides when several states hold: a copy for all users hides the user's own, and
    // an installed copy is reported even where the file manager was not found.
    if (status.installedForAll) return QStringLiteral("已为所有用户安装");
    if (status.installedForUser) return QStringLiteral("已为当前用户安装");
    if (!status.fileManagerFound) return QStringLiteral("未找到 ") + kind.name;
    return QStringLiteral("未安装");
}

void FileManagerActionsWindow::refresh() {
    const auto& kinds = FileManagerActions::kinds();
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const auto status = actions_.status(kinds[i]);
        rows_[i].status->setText(statusText(kinds[i], status));
        // setChecked() emits toggled when the state changes, which would add or remove a copy and
        // call refresh() again. The blocker lasts for this pass of the loop.
        const QSignalBlocker quiet(rows_[i].toggle);
        rows_[i].toggle->setChecked(status.installedForUser);
    }
}

void FileManagerActionsWindow::toggled(int row, bool on) {
    const auto& kind = FileManagerActions::kinds().at(static_cast<std::size_t>(row));
    QString error;
    const bool done = on ? actions_.installForUser(kind, &error) : actions_.removeForUser(kind, &error);
    // A success also clears the message of an earlier failure. The rows are read again in both
    // cases, since after a failure the switch shows the wish and not the disk.
    error_->setText(done ? QString() : error);
    error_->setVisible(!done);
    refresh();
}

void FileManagerActionsWindow::present(QWidget* over) {
    // The copies may have changed on the disk while the window was hidden.
    refresh();
    presentWindow(*this, over, placed_);
}

void FileManagerActionsWindow::resizeEvent(QResizeEvent* event) {
    // The backdrop is not in the layout, so its size has to be set by hand.
    backdrop_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

}  // namespace quorvane
