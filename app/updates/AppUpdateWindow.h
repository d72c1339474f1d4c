// The window of the installing update session, "软件更新": a top-level window
// over the glass backdrop that follows the session (InstallingUpdateSession).
//
//   checking     "正在检查更新…"                 取消
//   offering     "发现新版本 X", both versions and the release notes
//                                                稍后 · 安装
//   downloading  "正在下载更新", bytes, percent and the bar
//                                                取消
//   verifying    "正在校验更新包"                取消
//   installing   "正在安装新版本"                取消 (none once the switch began)
//   installed    "新版本 X 已安装"               稍后 · 重新启动 (only while the
//                                                queue is idle)
//   failed       "更新失败" and the reason       知道了
//
// The window comes up when a cycle begins and goes away when the session is
// idle again. Closing it is "稍后" while an update is offered or installed,
// "取消" while one is checked or installed, and refused once the switch began.
#ifndef QUORVANE_APP_UPDATE_WINDOW_H
#define QUORVANE_APP_UPDATE_WINDOW_H

#include <QWidget>

#include <filesystem>
#include <functional>

class QLabel;
class QProgressBar;
class QScrollArea;
class QStackedWidget;

namespace quorvane {

class InstallingUpdateSession;
class VantoQueue;
class WorkspaceButton;

class AppUpdateWindow : public QWidget {
    Q_OBJECT
  public:
    static QString title() { return QStringLiteral("软件更新"); }
    static constexpr int kWidth = 440;
    static constexpr int kHeight = 300;

    // `restart` starts the installed program in place of this one. `over`: the
    // window this one is centred over when it first appears.
    AppUpdateWindow(InstallingUpdateSession& session, VantoQueue& queue,
                    std::function<void(const std::filesystem::path& program)> restart, QWidget* over);

    QLabel* titleLabel() const { return title_; }
    QLabel* bodyLabel() const { return body_; }
    QLabel* notesLabel() const { return notes_; }
    QProgressBar* progressBar() const { return progress_; }
    WorkspaceButton* secondaryButton() const { return secondary_; }
    WorkspaceButton* primaryButton() const { return primary_; }

    // Title and body of the session's state (the body of an installed release
    // depends on whether the queue is working).
    static QString title(const InstallingUpdateSession& session);
    static QString body(const InstallingUpdateSession& session, bool queueWorking);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void refresh();
    void present();
    void secondaryAction();
    void primaryAction();

    InstallingUpdateSession& session_;
    VantoQueue& queue_;
    std::function<void(const std::filesystem::path&)> restart_;
    QWidget* over_;
    bool placed_ = false;

    QWidget* backdrop_;
    QLabel* title_;
    QStackedWidget* bodies_;
    QLabel* versions_;
    QScrollArea* notesArea_;
    QLabel* notes_;
    QLabel* bytes_;
    QLabel* percent_;
    QProgressBar* progress_;
    QLabel* body_;
    WorkspaceButton* secondary_;
    WorkspaceButton* primary_;
};

}  // namespace quorvane

#endif
