// The application updater: keeps the program itself up to date and carries the
// offer of Eagle plug-in updates. One per process, made by the application
// beside the queue and the engine service; every member is used on the main
// thread, and every published field changes and notifies there.
//
// What it does:
// - Looks for a release newer than the running version by racing three sources:
//   the Gitee releases page, the release index on GitHub's raw-file host and the
//   index on the fallback mirror; the first newer release any of them reports
//   wins. In the same pass it looks up the Eagle plug-in (EagleRelease::latest).
// - A background loop (runPeriodicChecks, one pass every 900 seconds on the
//   boot-time clock, none in a test build) only publishes what it found:
//   availableVersion and the Eagle offer (never shown twice for one version).
// - A check the user starts (checkNow: "检查更新…", the footer's "有新版本 X")
//   also shows its outcome as a notice and hands a found release to the update
//   session (UpdateSession: on this system the notify-only one unless a factory
//   says otherwise), serving the session's four duties: the feed address, the
//   archive address next to the feed, a cancelled download, and the fallback to
//   the next feed host (Gitee, GitHub, mirror; each at most once per check).
//
// Published fields (each with its change signal):
//   status              "正在检查更新…" while a user check runs, else empty
//   availableVersion    label of the newer release last found, else empty
//   sessionInProgress   the session's update-in-progress flag
//   notice              a message for the main window to show once (takeNotice)
//   eagleRelease        the Eagle release on offer (the footer's button)
//   pendingEagleRelease an offered release not yet shown as a panel
//   isPresentingEagle   set by the main window while the Eagle panel shows
// Derived: isBusy() (status or a session at work: the footer disables its update
// items and the start button) and acceptsUserCheck() (the part of the menu's
// "检查更新…" disabled rule that belongs here; the menu adds the queue's
// isWorking and the engine service's isCheckingManually).
//
// The controller owns its work: lookups run on its own worker threads with a
// token of its own; destroying it cancels them and waits for them to end.
#ifndef QUORVANE_UPDATE_CONTROLLER_H
#define QUORVANE_UPDATE_CONTROLLER_H

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "BundleConfig.h"
#include "CancelToken.h"
#include "EagleRelease.h"
#include "GiteeUpdate.h"
#include "HttpClient.h"
#include "ReleaseHosts.h"
#include "UpdateNotice.h"
#include "UpdateSession.h"

namespace quorvane {

class ContinuousTimer;

class UpdateController : public QObject, public UpdateSession::Delegate {
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString availableVersion READ availableVersion NOTIFY availableVersionChanged)
    Q_PROPERTY(bool sessionInProgress READ sessionInProgress NOTIFY sessionInProgressChanged)
    Q_PROPERTY(bool isPresentingEagle READ isPresentingEagle WRITE setPresentingEagle NOTIFY
                   isPresentingEagleChanged)
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)

  public:
    // Makes the session on first use, with the controller as its delegate.
    using SessionFactory = std::function<std::unique_ptr<UpdateSession>(UpdateSession::Delegate& delegate)>;
    // Waits `delay`, then calls `wake` on the main thread (tests step the loop).
    using Sleeper = std::function<void(std::chrono::seconds delay, std::function<void()> wake)>;
    // The Eagle lookup of a pass; it must end soon after its token is cancelled.
    using EagleLookup = std::function<std::optional<EagleRelease>(const CancelToken& cancel)>;

    static constexpr std::chrono::seconds period{900};
    static constexpr const char* checkingStatus = "正在检查更新…";
    static constexpr const char* testBuildTitle = "文档压缩测试版";
    static constexpr const char* testBuildMessage = "此测试包独立于正式更新渠道。";
    static constexpr const char* upToDateTitle = "暂无可用更新";
    static constexpr const char* checkFailedTitle = "暂时无法检查软件更新";

    // What replaces the defaults (tests, other installations).
    struct Options {
        // The configuration whose "TorvikDocumentTestBuild" and version are read
        // (the version anew on every lookup); none: the program's own.
        std::optional<BundleConfig> bundle;
        std::optional<ReleaseHosts> hosts;  // none: the configured hosts
        HttpClient::Settings session = HttpClient::Settings::applicationUpdater();
        EagleLookup eagleLookup;  // none: EagleRelease::latest over EagleEnvironment::standard()
        // The installed plug-in version (refreshEagleOffer); none: the manifest's.
        std::function<std::optional<std::string>()> installedEagleVersion;
        SessionFactory sessionFactory;  // none: NotifyOnlyUpdateSession
        Sleeper sleeper;                // none: the boot-time clock
    };

    explicit UpdateController(QObject* parent = nullptr);
    explicit UpdateController(Options options, QObject* parent = nullptr);
    // Cancels the lookups in flight and waits for their threads; nothing they
    // found is applied any more.
    ~UpdateController() override;

    // ---- Published state -----------------------------------------------------
    QString status() const { return status_.value_or(QString()); }
    bool hasStatus() const { return status_.has_value(); }
    QString availableVersion() const { return availableVersion_.value_or(QString()); }
    bool hasAvailableVersion() const { return availableVersion_.has_value(); }
    bool sessionInProgress() const { return sessionInProgress_; }
    const std::optional<UpdateNotice>& notice() const { return notice_; }
    const std::optional<EagleRelease>& eagleRelease() const { return eagleRelease_; }
    const std::optional<EagleRelease>& pendingEagleRelease() const { return pendingEagleRelease_; }
    bool isPresentingEagle() const { return isPresentingEagle_; }

    bool isBusy() const { return status_.has_value() || sessionInProgress_; }
    bool acceptsUserCheck() const { return !isBusy() && !isPresentingEagle_; }
    // True while a background pass runs.
    bool isChecking() const { return isChecking_; }
    bool isTestBuild() const;

    // Written by the main window.
    void setNotice(std::optional<UpdateNotice> notice);
    // The notice waiting to be shown, which is cleared.
    std::optional<UpdateNotice> takeNotice();
    void setPresentingEagle(bool presenting);

    // ---- Operations ----------------------------------------------------------
    // Starts the background loop (the window is shown): the first pass at once,
    // then one every 900 seconds, a pass skipped while one runs, a user check
    // runs or the session is at work. Nothing at all in a test build. Returns at
    // once.
    void runPeriodicChecks();
    // Ends the loop (the window went away): the wait ends, a running pass is
    // cancelled and publishes nothing.
    void stopPeriodicChecks();
    bool periodicChecksRunning() const { return loopRunning_; }

    // The user's check. In a test build only the test-build notice; otherwise
    // nothing unless acceptsUserCheck(). Sets status at once; the check itself
    // starts from the event loop.
    void checkNow();

    // Hands the pending Eagle release to the main window and remembers its
    // version as offered; nothing when none is pending.
    std::optional<EagleRelease> takePendingEagle();
    // Withdraws the offer once the installed plug-in has caught up with it (both
    // versions read; the main window calls it when the application is activated).
    void refreshEagleOffer();
    // Puts a release on offer (or withdraws it). Without `force` a version that
    // was already taken is not made pending again.
    void offerEagle(std::optional<EagleRelease> release, bool force);

    // ---- Update-session duties (also called by tests) -------------------------
    std::optional<std::string> feedAddress() const override;
    void prepareDownload(const UpdateSession::Item& item, UpdateSession::DownloadRequest& request) override;
    void noteDownloadCancelled() override;
    void finishUpdateCycle(UpdateSession& session, std::optional<UpdateSession::CycleError> error) override;
    std::optional<QString> pendingVersion() const override;
    void presentNotice(const UpdateNotice& notice) override { setNotice(notice); }

    // The session, once a user check has made it.
    UpdateSession* session() const { return session_.get(); }
    // Feeds handed to the session during the current user check.
    const std::set<std::string>& attemptedFeeds() const { return attemptedFeeds_; }

    // The race of the three sources: the first newer release, none when no source
    // reports one, or the last failure when all failed. Blocks.
    std::optional<GiteeUpdate> lookUpLatestRelease(const CancelToken& cancel) const;
    // The text of a lookup failure shown in the failure notice.
    static QString describe(const std::exception_ptr& failure);

  signals:
    void statusChanged();
    void availableVersionChanged();
    void sessionInProgressChanged();
    void noticeChanged();
    void eagleReleaseChanged();
    void pendingEagleReleaseChanged();
    void isPresentingEagleChanged();
    // isBusy() or acceptsUserCheck() may have changed.
    void busyChanged();

  private:
    struct Pass;

    std::optional<GiteeUpdate> giteeSource(const CancelToken& cancel) const;
    std::optional<GiteeUpdate> indexSource(bool fromMirror, const CancelToken& cancel) const;
    std::optional<ReleaseVersion> runningVersion() const;
    QString runningVersionText() const;

    // Runs the release lookup and the Eagle lookup on workers; on this thread
    // `lookupDone` (may be empty) when the first has ended, `bothDone` when both have.
    void lookUp(const CancelToken& cancel, std::function<void(Pass&)> lookupDone,
                std::function<void(Pass&)> bothDone);
    void loopPass(std::uint64_t generation);
    void loopSleep(std::uint64_t generation);
    void performCheck();
    void finishCheck(Pass& pass);
    void fail(const std::exception_ptr& failure);
    std::optional<QString> startSession(const std::string& feed);

    void setStatus(std::optional<QString> status);
    void setAvailableVersion(std::optional<QString> version);
    void setSessionInProgress(bool value);

    Options options_;
    ReleaseHosts hosts_;
    HttpClient client_;

    std::optional<QString> status_;
    std::optional<QString> availableVersion_;
    bool sessionInProgress_ = false;
    std::optional<UpdateNotice> notice_;
    std::optional<EagleRelease> eagleRelease_;
    std::optional<EagleRelease> pendingEagleRelease_;
    bool isPresentingEagle_ = false;
    bool isChecking_ = false;
    std::optional<std::string> feed_;
    std::optional<QString> pendingVersion_;
    std::set<std::string> attemptedFeeds_;
    bool cancelledDownload_ = false;
    std::unique_ptr<UpdateSession> session_;
    std::optional<std::string> lastOfferedEagleVersion_;

    bool loopRunning_ = false;
    std::uint64_t loopGeneration_ = 0;
    CancelToken loopToken_;
    std::unique_ptr<ContinuousTimer> timer_;
    CancelToken lifetime_;
    QThreadPool workers_;
};

}  // namespace quorvane

#endif
