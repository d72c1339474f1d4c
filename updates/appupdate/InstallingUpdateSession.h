// The update session of a per-user installation (UserInstallation): it reads
// the feed, offers the release with its notes, and on the user's word
// downloads, verifies and installs it into the versions folder (AppInstaller),
// after which the new version starts with the next launch, or at once through
// "重新启动".
//
// One cycle (checkForUpdates), all on the main thread, the transfers and the
// installation on a worker thread of the session's own:
//   checking    the feed at the delegate's address, at most 64 KiB, is read and
//               the newest item whose signed statement verifies under
//               "TorvikAppUpdateKey" and that is newer than the running version
//               is chosen;
//   offering    the window shows it; postpone() ("稍后") ends the cycle,
//               install() ("安装") goes on;
//   downloading the delegate may point the request elsewhere (prepareDownload,
//               with the item's own version), then the archive is fetched;
//   verifying, installing
//               AppInstaller's later phases;
//   installed   the cycle has ended; the window offers to restart.
// A failure ends the cycle with its CycleError (network and feed failures let
// the updater try the next feed host) and, unless the updater starts another
// cycle at once, shows its text (failed). cancel() stops a check or an
// installation before the switch; during an installation it counts as a
// cancelled download.
//
// updateInProgress() is true from checking to the end of installing.
#ifndef QUORVANE_INSTALLING_UPDATE_SESSION_H
#define QUORVANE_INSTALLING_UPDATE_SESSION_H

#include <QString>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "AppRelease.h"
#include "CancelToken.h"
#include "HttpClient.h"
#include "P256PublicKey.h"
#include "SafeArchiveExtractor.h"
#include "UpdateSession.h"
#include "UserInstallation.h"

namespace quorvane {

class InstallingUpdateSession : public UpdateSession {
    Q_OBJECT
  public:
    enum class State { idle, checking, offering, downloading, verifying, installing, installed, failed };
    Q_ENUM(State)

    // Idle time-out of the feed request, in seconds.
    static constexpr double feedTimeout = 15;
    static constexpr const char* noUsableReleaseText = "更新清单中没有可以安装的新版本。";
    static constexpr const char* feedUnreadableText = "更新清单无法读取。";
    static constexpr const char* feedUnavailableText = "无法取得更新清单，请稍后再试。";
    static constexpr const char* networkFailureText = "网络连接失败，请稍后再试。";

    struct Options {
        UserInstallation installation;
        P256PublicKey key;  // "TorvikAppUpdateKey"
        HttpClient::Settings http = HttpClient::Settings::applicationUpdater();
        SafeArchiveExtractor::Limits limits;
    };

    InstallingUpdateSession(Delegate& delegate, Options options, QObject* parent = nullptr);
    // Cancels the work in flight and waits for it; nothing of it is applied.
    ~InstallingUpdateSession() override;

    bool start(QString& error) override;
    void checkForUpdates() override;
    bool updateInProgress() const override;

    // ---- What the window shows ------------------------------------------------
    State state() const { return state_; }
    // The release on offer (offering to installed).
    const std::optional<AppRelease>& release() const { return release_; }
    QString runningVersion() const { return QString::fromStdString(options_.installation.running.label()); }
    // Archive bytes received and the signed length, while downloading.
    std::int64_t received() const { return received_; }
    std::int64_t length() const { return release_ ? release_->length : 0; }
    // The text of the failure shown (failed).
    const QString& failureText() const { return failure_; }
    // The installed release's program (installed).
    std::optional<std::filesystem::path> installedProgram() const;
    // True while cancel() stops the work (checking, and installing before the switch).
    bool canCancel() const;

    // ---- The window's actions -------------------------------------------------
    void install();
    void postpone();
    void cancel();
    // Closes the failure or installed state.
    void dismiss();

  signals:
    void stateChanged();
    void progressChanged();
    // A cycle began: the window should come up.
    void presentationRequested();

  private:
    static bool isWorking(State state);
    void setState(State state);
    void endCycle(std::optional<CycleError> error, const QString& failure);
    void installFinished(std::optional<std::filesystem::path> installed, std::optional<CycleError> error,
                         QString failure, bool cancelled);
    // Runs `update` on the main thread unless task `task` is no longer current.
    void post(std::uint64_t task, std::function<void()> update);

    Options options_;
    State state_ = State::idle;
    std::optional<AppRelease> release_;
    std::int64_t received_ = 0;
    QString failure_;
    std::optional<std::filesystem::path> installed_;
    std::optional<ReleaseVersion> installedVersion_;
    bool switching_ = false;
    bool cancelling_ = false;
    // The cycle has reported its end; the state follows on the next turn of the
    // event loop unless the updater starts another cycle first.
    bool ending_ = false;

    std::uint64_t task_ = 0;
    std::uint64_t cycle_ = 0;
    CancelToken taskCancel_;
    CancelToken lifetime_;
    std::shared_ptr<std::atomic<std::int64_t>> progressBytes_;
    std::shared_ptr<std::atomic<bool>> progressPosted_;
    QThreadPool worker_;
};

}  // namespace quorvane

#endif
