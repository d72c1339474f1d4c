// The footer: "历史记录", the batch progress with its count, the status line,
// "在文件管理器中查看" once outputs exist, and "开始压缩" (Ctrl+Return) or, while a
// batch runs, "停止". The settings are a window of their own (SettingsWindow).
#ifndef QUORVANE_FOOTER_BAR_H
#define QUORVANE_FOOTER_BAR_H

#include <QWidget>

class QLabel;
class QTimer;

namespace quorvane {

class VantoQueue;
class WorkspaceButton;
class WorkspaceProgressBar;

class FooterBar : public QWidget {
    Q_OBJECT
  public:
    explicit FooterBar(VantoQueue& queue, QWidget* parent = nullptr);

    void refresh();

    WorkspaceButton* historyButton() const { return history_; }
    WorkspaceButton* startButton() const { return start_; }
    WorkspaceButton* stopButton() const { return stop_; }
    WorkspaceButton* revealButton() const { return reveal_; }
    WorkspaceProgressBar* progressBar() const { return progress_; }
    QLabel* countLabel() const { return count_; }
    QLabel* statusLabel() const { return status_; }

  signals:
    void historyRequested();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    VantoQueue& queue_;
    WorkspaceButton* history_;
    WorkspaceProgressBar* progress_;
    QLabel* count_;
    QLabel* status_;
    WorkspaceButton* reveal_;
    WorkspaceButton* stop_;
    WorkspaceButton* start_;
    // Redraws the progress of a batch of one image, whose estimate moves with time.
    QTimer* ticker_;
};

}  // namespace quorvane

#endif
