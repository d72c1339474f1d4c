// The footer: one row, left to right, of
//   1  "历史记录" (history icon)                                     always
//   2a "有新版本 X" (the application updater's release)            while one is found
//   2b the engine button: the engine service's title, a spinner
//      while the user's own check runs, the current engine as tooltip  otherwise
//   3  "Eagle 插件有更新"                      while an offer stands and the queue is idle
//   4a a progress bar 100 wide and "done / total"                  while a batch runs
//   4b a spinner                        while the updater's user check runs (no import)
//   5  the status line (one line, its text as tooltip)             when not empty
//   6  flexible space
//   7  "在文件管理器中查看"                     once outputs exist and no batch runs
//   8a "停止" while a batch runs, else 8b "开始压缩" (Ctrl+Return, Ctrl+keypad Enter)
// Visibility and enabled states follow FooterRules on every change of what they
// read. 64 points high, items 10 apart and inset 12 left and right, on the raised
// panel fill. The footer changes the models only through the actions below and
// the models' own operations. Main thread.
#ifndef QUORVANE_FOOTER_BAR_H
#define QUORVANE_FOOTER_BAR_H

#include <QWidget>

#include <functional>

#include "EagleRelease.h"
#include "FooterRules.h"
#include "WorkspaceModels.h"

class QLabel;
class QTimer;

namespace quorvane {

class ElidedLabel;
class FooterButton;
class WorkspaceProgressBar;
class VantoQueue;
class WorkspaceButton;
class WorkspaceSpinner;

class FooterBar : public QWidget {
    Q_OBJECT
  public:
    struct Actions {
        std::function<void()> showHistory;
        // With the release the button shows.
        std::function<void(const EagleRelease&)> openEagleUpdate;
        std::function<void()> startCompression;
    };

    FooterBar(VantoQueue& queue, WorkspaceModels models, Actions actions, QWidget* parent = nullptr);

    void refresh();
    FooterRules::Inputs inputs() const;

    FooterButton* historyButton() const { return history_; }
    WorkspaceButton* appUpdateButton() const { return appUpdate_; }
    FooterButton* engineButton() const { return engine_; }
    WorkspaceButton* eagleButton() const { return eagle_; }
    WorkspaceProgressBar* progressBar() const { return progress_; }
    QLabel* countLabel() const { return count_; }
    WorkspaceSpinner* updaterSpinner() const { return updaterSpinner_; }
    ElidedLabel* statusLabel() const { return status_; }
    WorkspaceButton* revealButton() const { return reveal_; }
    WorkspaceButton* stopButton() const { return stop_; }
    WorkspaceButton* startButton() const { return start_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    VantoQueue& queue_;
    WorkspaceModels models_;
    Actions actions_;
    FooterButton* history_;
    WorkspaceButton* appUpdate_;
    FooterButton* engine_;
    WorkspaceButton* eagle_;
    WorkspaceProgressBar* progress_;
    QLabel* count_;
    WorkspaceSpinner* updaterSpinner_;
    ElidedLabel* status_;
    WorkspaceButton* reveal_;
    WorkspaceButton* stop_;
    WorkspaceButton* start_;
    // Redraws the progress of a batch of one image, whose estimate moves with time.
    QTimer* ticker_;
};

}  // namespace quorvane

#endif
