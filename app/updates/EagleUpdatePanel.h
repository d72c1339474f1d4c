// The pop-up panel in which the user accepts an offered Eagle plug-in release:
// the installed and the new version with the release notes, the download and
// verification of the package, and the hand-over to Eagle, whose own window then
// asks to confirm the installation. Exactly 440 × 290; the presenter hosts it in
// its floating panel and it closes only through the `close` action it is given.
//
// Phases: offer → downloading → verifying → ready, or failed from any of them
// (a failed download, Eagle missing, Eagle not starting); "重试" downloads
// anew. While downloading or verifying the panel is busy: no close or primary
// button, and the secondary button reads "取消更新" and cancels.
//
// The download runs on a thread of the panel's own; its progress and results
// come back through the event loop and are dropped once that download was
// cancelled or replaced. Cancelling the panel's download (the secondary button,
// the panel being hidden or destroyed) stops it at its next check; the
// destructor waits for the thread, so nothing outlives the widget.
#ifndef QUORVANE_EAGLE_UPDATE_PANEL_H
#define QUORVANE_EAGLE_UPDATE_PANEL_H

#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "CancelToken.h"
#include "EagleEnvironment.h"
#include "EagleRelease.h"

class QLabel;
class QProgressBar;
class QScrollArea;
class QStackedWidget;

namespace quorvane {

class WorkspaceButton;
class WorkspaceIconButton;

class EagleUpdatePanel : public QWidget {
    Q_OBJECT
  public:
    enum class Phase { offer, downloading, verifying, ready, failed };

    static constexpr int kWidth = 440;
    static constexpr int kHeight = 290;
    static constexpr const char* headerText = "Torvik · 设置与帮助";
    static constexpr const char* notInstalledText = "尚未安装";

    EagleUpdatePanel(EagleRelease release, std::function<void()> close,
                     EagleEnvironment environment = EagleEnvironment::standard(), QWidget* parent = nullptr);
    ~EagleUpdatePanel() override;

    const EagleRelease& release() const { return release_; }
    Phase phase() const { return phase_; }
    bool isBusy() const { return phase_ == Phase::downloading || phase_ == Phase::verifying; }
    std::int64_t count() const { return count_; }
    const std::optional<std::filesystem::path>& package() const { return package_; }
    const std::optional<std::string>& installedVersion() const { return installedVersion_; }

    // The primary button: the same package to Eagle again when ready, else a new
    // download.
    void primaryAction();
    void startDownload();
    void openInEagle(const std::filesystem::path& package);
    // Reads the installed plug-in version anew (when built, and whenever the
    // application becomes active).
    void refreshInstalledVersion();

    // "16 KB / 40 KB".
    static QString byteText(std::int64_t count, std::int64_t size);
    // count × 100 / size in whole percent, "40%"; "0%" for a size of 0.
    static QString percentText(std::int64_t count, std::int64_t size);
    // Title, body and button texts of a phase.
    static QString title(Phase phase);
    static QString bodyText(Phase phase);

    QLabel* titleLabel() const { return title_; }
    QLabel* bodyLabel() const { return body_; }
    QLabel* currentVersionLabel() const { return current_; }
    QLabel* newVersionLabel() const { return newVersion_; }
    QLabel* notesLabel() const { return notes_; }
    QLabel* byteLabel() const { return bytes_; }
    QLabel* percentLabel() const { return percent_; }
    QProgressBar* progressBar() const { return progress_; }
    WorkspaceIconButton* closeButton() const { return closeButton_; }
    WorkspaceButton* secondaryButton() const { return secondary_; }
    WorkspaceButton* primaryButton() const { return primary_; }

  signals:
    void phaseChanged(quorvane::EagleUpdatePanel::Phase phase);

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    void setPhase(Phase phase);
    void refresh();
    void cancelTask();
    void joinTask();
    // Runs `update` on this thread unless download `id` is no longer the current one.
    void post(std::uint64_t id, std::function<void()> update);

    EagleRelease release_;
    std::function<void()> close_;
    EagleEnvironment environment_;

    Phase phase_ = Phase::offer;
    std::int64_t count_ = 0;
    std::optional<std::filesystem::path> package_;
    std::optional<std::string> installedVersion_;
    std::uint64_t taskId_ = 0;
    CancelToken taskCancel_;
    std::thread task_;

    QLabel* title_;
    QStackedWidget* bodies_;
    QLabel* current_;
    QLabel* newVersion_;
    QScrollArea* notesArea_;
    QLabel* notes_;
    QLabel* bytes_;
    QLabel* percent_;
    QProgressBar* progress_;
    QLabel* body_;
    WorkspaceIconButton* closeButton_;
    WorkspaceButton* secondary_;
    WorkspaceButton* primary_;
};

}  // namespace quorvane

#endif
