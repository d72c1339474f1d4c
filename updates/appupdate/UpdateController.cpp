/*
 * Looks for a newer release, in a periodic loop and on the user's request, and hands one found by
 * a user check to an update session whose delegate it is. lookUp() runs the release lookup and the
 * Eagle lookup on the pool and brings both results to the main thread, where the published state
 * changes. The loop only publishes what it finds; finishCheck() also fixes the pending version and
 * the feed and starts the session. When a cycle fails, finishUpdateCycle() may point the session
 * at another feed host. Background results are held back while a user check or a session is at
 * work.
 */
#include "UpdateController.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "ContinuousTimer.h"
#include "CurrentAppVersion.h"
#include "EagleEnvironment.h"
#include "FirstAcceptedResult.h"
#include "GiteeReleases.h"
#include "MirrorIndex.h"
#include "NotifyOnlyUpdateSession.h"
#include "TransferError.h"
#include "UpdateError.h"

namespace quorvane {

namespace {

// A pass runs two lookups at once (releases and Eagle); a user check may
// overlap a background pass.
constexpr int kWorkerThreads = 4;

const char* const kUpToDatePrefix = "当前版本为 ";
const char* const kSentenceEnd = "。";
const char* const kSessionFailedText = "更新组件无法启动。";
const char* const kTimedOutText = "连接更新服务器超时，请稍后再试。";
const char* const kSecureConnectionText = "无法与更新服务器建立安全连接。";
const char* const kTransferFailureText = "网络连接失败，请稍后再试。";
const char* const kCancelledText = "检查已取消。";
const char* const kUnexpectedFailureText = "检查更新时出现意外错误。";

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

std::string hostOf(const std::string& url) {
    return QUrl(QString::fromStdString(url)).host(QUrl::FullyDecoded).toStdString();
}

}  // namespace

// The results of one pass's two lookups, filled on the main thread.
struct UpdateController::Pass {
    CancelToken cancel;
    // Both flags are set and read in queued calls on one thread, so whichever result arrives
    // second finds the other flag set and makes the single bothDone call.
    bool lookupDone = false;
    std::optional<GiteeUpdate> found;
    std::exception_ptr failure;
    bool eagleDone = false;
    std::optional<EagleRelease> eagle;
};

UpdateController::UpdateController(QObject* parent) : UpdateController(Options(), parent) {}

UpdateController::UpdateController(Options options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      hosts_(options_.hosts.value_or(ReleaseHosts::configured())),
      client_(options_.session) {
    workers_.setMaxThreadCount(kWorkerThreads);
    workers_.setExpiryTimeout(0);
}

UpdateController::~UpdateController() {
    lifetime_.cancel();
    workers_.waitForDone();
}

bool UpdateController::isTestBuild() const {
    return (options_.bundle ? *options_.bundle : BundleConfig::main()).isDocumentTestBuild();
}

QString UpdateController::runningVersionText() const {
    return options_.bundle ? currentAppVersion(*options_.bundle) : currentAppVersion();
}

std::optional<ReleaseVersion> UpdateController::runningVersion() const {
    return ReleaseVersion::parse(runningVersionText());
}

// ---- Published state ------------------------------------------------------------

void UpdateController::setStatus(std::optional<QString> status) {
    if (status_ == status) return;
    status_ = std::move(status);
    emit statusChanged();
    emit busyChanged();
}

void UpdateController::setAvailableVersion(std::optional<QString> version) {
    if (availableVersion_ == version) return;
    availableVersion_ = std::move(version);
    emit availableVersionChanged();
}

void UpdateController::setSessionInProgress(bool value) {
    if (sessionInProgress_ == value) return;
    sessionInProgress_ = value;
    emit sessionInProgressChanged();
    emit busyChanged();
}

void UpdateController::setNotice(std::optional<UpdateNotice> notice) {
    if (notice_ == notice) return;
    notice_ = std::move(notice);
    emit noticeChanged();
}

std::optional<UpdateNotice> UpdateController::takeNotice() {
    std::optional<UpdateNotice> taken = std::move(notice_);
    // A moved-from optional still holds a value. Without the reset the next call would return an
    // emptied notice, and setNotice() would compare new notices with it.
    notice_.reset();
    if (taken) emit noticeChanged();
    return taken;
}

void UpdateController::setPresentingEagle(bool presenting) {
    if (isPresentingEagle_ == presenting) return;
    isPresentingEagle_ = presenting;
    emit isPresentingEagleChanged();
    emit busyChanged();
}

// ---- The lookups ------------------------------------------------------------------

std::optional<GiteeUpdate> UpdateController::giteeSource(const CancelToken& cancel) const {
    const auto running = runningVersion();
    if (!running) throw UpdateError::invalidRelease();
    const auto found = GiteeReleases::fetchLatest(client_, hosts_, cancel);
    // With 1.3.21 running, 1.3.20 is an error, 1.3.21 gives none and 1.3.22 is returned. An older
    // answer counts as a failed source rather than as up to date.
    if (!found || found->version < *running) throw UpdateError::invalidRelease();
    if (found->version == *running || !(found->version > *running)) return std::nullopt;
    return found;
}

std::optional<GiteeUpdate> UpdateController::indexSource(bool fromMirror, const CancelToken& cancel) const {
    const MirrorIndex index = fetchMirrorIndex(fromMirror, client_, hosts_, cancel);
    const auto running = runningVersion();
    if (!running) throw UpdateError::invalidRelease();
    // Unlike in giteeSource(), an index that is behind the running version answers none here, not
    // an error.
    if (!(index.linuxVersion > *running)) return std::nullopt;
    const std::string tag = "v" + index.linuxVersion.label();
    return GiteeUpdate{index.linuxVersion, fromMirror
                                               ? hosts_.mirrorAssetURL(tag, ReleaseHosts::appcastFileName)
                                               : hosts_.githubAssetURL(tag, ReleaseHosts::appcastFileName)};
}

std::optional<GiteeUpdate> UpdateController::lookUpLatestRelease(const CancelToken& cancel) const {
    const std::vector<RaceOperation<std::optional<GiteeUpdate>>> sources{
        [this](const CancelToken& token) { return giteeSource(token); },
        [this](const CancelToken& token) { return indexSource(false, token); },
        [this](const CancelToken& token) { return indexSource(true, token); },
    };
    // An answer of none is not accepted, so a host that is behind doesn't settle the race while
    // another may still name a newer release.
    return firstAcceptedResult<std::optional<GiteeUpdate>>(
        sources, [](const std::optional<GiteeUpdate>& found) { return found.has_value(); }, cancel);
}

QString UpdateController::describe(const std::exception_ptr& failure) {
    try {
        // Rethrowing is how the pointer's type is found out. The pointer must not be null, as
        // std::rethrow_exception requires.
        std::rethrow_exception(failure);
    } catch (const UpdateError& e) {
        return e.description();
    } catch (const TransferError& e) {
        switch (e.outcome()) {
            case HttpClient::Outcome::timedOut:
                return text(kTimedOutText);
            case HttpClient::Outcome::tls:
                return text(kSecureConnectionText);
            default:
                return text(kTransferFailureText);
        }
    } catch (const CancelledError&) {
        return text(kCancelledText);
    } catch (...) {
        return text(kUnexpectedFailureText);
    }
}

// Either job may finish first. lookupDone, which may be null, is called as soon as the release
// lookup is in; bothDone follows once, after both results. A job that throws still reports back,
// so a caller can rely on bothDone to clear its own state while this object lives.
void UpdateController::lookUp(const CancelToken& cancel, std::function<void(Pass&)> lookupDone,
                              std::function<void(Pass&)> bothDone) {
    auto pass = std::make_shared<Pass>();
    pass->cancel = cancel;
    EagleLookup eagle = options_.eagleLookup ? options_.eagleLookup : [](const CancelToken& token) {
        return EagleRelease::latest(EagleEnvironment::standard(), token);
    };
    // Results come back through the event loop; once this object is gone they
    // are dropped with its posted events (the destructor waits for the workers).
    workers_.start([this, pass, eagle = std::move(eagle), bothDone] {
        std::optional<EagleRelease> release;
        try {
            // A failed Eagle lookup is treated like one that found nothing, so it doesn't turn a
            // check into a failure.
            release = eagle(pass->cancel);
        } catch (...) {
        }
        QMetaObject::invokeMethod(
            this,
            [pass, bothDone, release = std::move(release)]() mutable {
                pass->eagle = std::move(release);
                pass->eagleDone = true;
                if (pass->lookupDone) bothDone(*pass);
            },
            Qt::QueuedConnection);
    });
    workers_.start([this, pass, lookupDone = std::move(lookupDone), bothDone] {
        std::optional<GiteeUpdate> found;
        std::exception_ptr failure;
        try {
            found = lookUpLatestRelease(pass->cancel);
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(
            this,
            [pass, lookupDone, bothDone, found = std::move(found), failure]() mutable {
                pass->found = std::move(found);
                pass->failure = failure;
                pass->lookupDone = true;
                if (lookupDone) lookupDone(*pass);
                if (pass->eagleDone) bothDone(*pass);
            },
            Qt::QueuedConnection);
    });
}

// ---- The loop ----------------------------------------------------------------------

void UpdateController::runPeriodicChecks() {
    if (loopRunning_ || isTestBuild() || lifetime_.isCancelled()) return;
    loopRunning_ = true;
    // Each run gets its own token: a pass of a stopped run keeps the cancelled one and publishes
    // nothing, even after a restart.
    loopToken_ = lifetime_.child();
    loopPass(++loopGeneration_);
}

void UpdateController::stopPeriodicChecks() {
    if (!loopRunning_) return;
    loopRunning_ = false;
    // A wake-up already handed to options_.sleeper or to the single-shot timer isn't taken back.
    // It still arrives but carries the old number, and loopPass() ignores it; otherwise a quick
    // stop and start could leave two loops running.
    ++loopGeneration_;
    loopToken_.cancel();
    if (timer_) timer_->stop();
}

void UpdateController::loopPass(std::uint64_t generation) {
    if (generation != loopGeneration_ || !loopRunning_) return;
    // The pass is skipped, not queued. isChecking_ also covers a pass of a stopped run that is
    // still under way.
    if (isChecking_ || status_ || sessionInProgress_) {
        loopSleep(generation);
        return;
    }
    isChecking_ = true;
    const CancelToken cancel = loopToken_;
    // A pass publishes only while no user check or session is at work and the
    // loop still runs.
    auto publishes = [this, cancel] { return !status_ && !sessionInProgress_ && !cancel.isCancelled(); };
    lookUp(
        cancel,
        [this, publishes](Pass& pass) {
            // A failed lookup leaves the shown version as it was; only a lookup that succeeded and
            // found nothing newer clears it.
            if (pass.failure || !publishes()) return;
            setAvailableVersion(
                pass.found ? std::optional<QString>(QString::fromStdString(pass.found->version.label()))
                           : std::nullopt);
        },
        [this, publishes, generation](Pass& pass) {
            if (publishes()) offerEagle(pass.eagle, false);
            // Cleared even when nothing was published; otherwise loopPass() would skip each later
            // pass. The sleep begins only now, so the period counts from the end of a pass and
            // passes don't overlap.
            isChecking_ = false;
            loopSleep(generation);
        });
}

void UpdateController::loopSleep(std::uint64_t generation) {
    if (generation != loopGeneration_ || !loopRunning_) return;
    auto wake = [this, generation] { loopPass(generation); };
    if (options_.sleeper) {
        options_.sleeper(period, wake);
        return;
    }
    if (!timer_) timer_ = std::make_unique<ContinuousTimer>(this);
    if (!timer_->start(std::chrono::duration_cast<std::chrono::milliseconds>(period), wake)) {
        // Without the boot-time clock, the monotonic one.
        QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(period), Qt::PreciseTimer,
                           this, wake);
    }
}

// ---- The user's check ----------------------------------------------------------------

void UpdateController::checkNow() {
    if (isTestBuild()) {
        setNotice(UpdateNotice(text(testBuildTitle), text(testBuildMessage)));
        return;
    }
    if (!acceptsUserCheck()) return;
    // Set before the lookups are queued: from here on a background pass that is under way finds
    // status_ set and publishes nothing.
    setStatus(text(checkingStatus));
    QMetaObject::invokeMethod(
        this, [this] { performCheck(); }, Qt::QueuedConnection);
}

void UpdateController::performCheck() {
    // The token comes from lifetime_, not loopToken_, so stopping the loop doesn't cancel the
    // user's check.
    lookUp(lifetime_.child(), nullptr, [this](Pass& pass) { finishCheck(pass); });
}

void UpdateController::fail(const std::exception_ptr& failure) {
    setNotice(UpdateNotice(text(checkFailedTitle), describe(failure)));
}

void UpdateController::finishCheck(Pass& pass) {
    offerEagle(pass.eagle, true);
    if (pass.failure) {
        fail(pass.failure);
    } else if (!pass.found) {
        setAvailableVersion(std::nullopt);
        if (!pass.eagle)
            setNotice(UpdateNotice(text(upToDateTitle),
                                   text(kUpToDatePrefix) + runningVersionText() + text(kSentenceEnd)));
    } else {
        const QString label = QString::fromStdString(pass.found->version.label());
        setAvailableVersion(label);
        if (!pass.found->appcast) {
            offerEagle(pass.eagle, true);
            fail(std::make_exception_ptr(UpdateError::missingAppcast()));
        } else {
            // These must be in place before startSession(): a session may ask for pendingVersion()
            // inside checkForUpdates(), and finishUpdateCycle() reads the other two. The first
            // feed counts as attempted, so a retry doesn't return to it.
            pendingVersion_ = label;
            cancelledDownload_ = false;
            attemptedFeeds_ = {*pass.found->appcast};
            if (auto error = startSession(*pass.found->appcast))
                setNotice(UpdateNotice(text(checkFailedTitle), *error));
        }
    }
    setStatus(std::nullopt);
}

std::optional<QString> UpdateController::startSession(const std::string& feed) {
    feed_ = feed;
    // The session is made once and kept for later checks. One that fails to start is not stored,
    // so the next check makes a new one.
    if (!session_) {
        std::unique_ptr<UpdateSession> made = options_.sessionFactory
                                                  ? options_.sessionFactory(*this)
                                                  : std::make_unique<NotifyOnlyUpdateSession>(*this, hosts_);
        QString error;
        if (!made || !made->start(error)) return error.isEmpty() ? text(kSessionFailedText) : error;
        session_ = std::move(made);
        connect(
            session_.get(), &UpdateSession::updateInProgressChanged, this,
            [this] { setSessionInProgress(session_ && session_->updateInProgress()); }, Qt::QueuedConnection);
    }
    session_->checkForUpdates();
    // Read directly because the connection above is queued; without this line the flag would
    // change only in a later turn, after finishCheck() has cleared the status.
    setSessionInProgress(session_->updateInProgress());
    return std::nullopt;
}

// ---- Session duties -------------------------------------------------------------------

std::optional<std::string> UpdateController::feedAddress() const {
    return feed_;
}

std::optional<QString> UpdateController::pendingVersion() const {
    return pendingVersion_;
}

void UpdateController::prepareDownload(const UpdateSession::Item& item,
                                       UpdateSession::DownloadRequest& request) {
    // An item of another version keeps its own address: if 1.3.22 is pending and the feed offers
    // 1.3.23, an address built from the pending version would name the wrong archive.
    if (!pendingVersion_ || item.displayVersion != *pendingVersion_) return;
    const std::string label = pendingVersion_->toStdString();
    const std::string tag = "v" + label;
    const std::string archive = ReleaseHosts::appArchiveName(label);
    // The archive follows the host the feed came from. GitHub is recognised by host name, the
    // mirror by the exact feed address; with a feed from elsewhere, such as Gitee, the item's own
    // address stays.
    if (feed_ && hostOf(*feed_) == hosts_.github) request.url = hosts_.githubAssetURL(tag, archive);
    if (feed_ && *feed_ == hosts_.mirrorAssetURL(tag, ReleaseHosts::appcastFileName))
        request.url = hosts_.mirrorAssetURL(tag, archive);
}

void UpdateController::noteDownloadCancelled() {
    cancelledDownload_ = true;
}

void UpdateController::finishUpdateCycle(UpdateSession& session,
                                         std::optional<UpdateSession::CycleError> error) {
    if (!error || cancelledDownload_ || !pendingVersion_) return;
    switch (*error) {
        case UpdateSession::CycleError::network:
        case UpdateSession::CycleError::feedUnreadable:
        case UpdateSession::CycleError::feedFailed:
        case UpdateSession::CycleError::downloadFailed:
            break;
        default:
            return;
    }
    const std::string tag = "v" + pendingVersion_->toStdString();
    // Tried in the order Gitee, GitHub, mirror, each at most once per user check. If the check
    // began with GitHub's feed, a failure leads to Gitee, the next one to the mirror, and after a
    // third nothing is queued and the session shows its failure.
    for (const std::string& candidate :
         {GiteeReleases::appcastURL(tag, hosts_), hosts_.githubAssetURL(tag, ReleaseHosts::appcastFileName),
          hosts_.mirrorAssetURL(tag, ReleaseHosts::appcastFileName)}) {
        if (attemptedFeeds_.count(candidate)) continue;
        attemptedFeeds_.insert(candidate);
        feed_ = candidate;
        // Queued because the session is still inside its own endCycle() here; the QPointer covers
        // a session deleted before the call runs.
        QMetaObject::invokeMethod(
            this,
            [target = QPointer<UpdateSession>(&session)] {
                if (target) target->checkForUpdates();
            },
            Qt::QueuedConnection);
        return;
    }
}

// ---- The Eagle offer ---------------------------------------------------------------------

void UpdateController::offerEagle(std::optional<EagleRelease> release, bool force) {
    if (eagleRelease_ != release) {
        eagleRelease_ = release;
        emit eagleReleaseChanged();
    }
    // Worked out on a copy, so the signal goes out only if the offer changes. No release withdraws
    // a waiting offer. Without force, the version taken last isn't offered again: once 2.1 has
    // been taken, a background pass that finds 2.1 adds no offer, while one that finds 2.2 does.
    std::optional<EagleRelease> pending = pendingEagleRelease_;
    if (!release) {
        pending.reset();
    } else if (force || !lastOfferedEagleVersion_ || *lastOfferedEagleVersion_ != release->version) {
        pending = std::move(release);
    }
    if (pendingEagleRelease_ != pending) {
        pendingEagleRelease_ = std::move(pending);
        emit pendingEagleReleaseChanged();
    }
}

std::optional<EagleRelease> UpdateController::takePendingEagle() {
    if (!pendingEagleRelease_) return std::nullopt;
    std::optional<EagleRelease> taken = std::move(pendingEagleRelease_);
    pendingEagleRelease_.reset();
    // Recorded when the offer is taken, not when it is made, so an offer nobody has taken can
    // still be renewed.
    lastOfferedEagleVersion_ = taken->version;
    emit pendingEagleReleaseChanged();
    return taken;
}

void UpdateController::refreshEagleOffer() {
    if (!eagleRelease_) return;
    const auto offered = ReleaseVersion::parse(eagleRelease_->version);
    if (!offered) return;
    const std::optional<std::string> installedText =
        options_.installedEagleVersion ? options_.installedEagleVersion()
                                       : EagleRelease::installedVersion(EagleEnvironment::standard());
    if (!installedText) return;
    const auto installed = ReleaseVersion::parse(*installedText);
    // An offered 2.1 is withdrawn when 2.1 or 2.2 is installed; with 2.0 installed, or a version
    // that can't be parsed, the offer stays.
    if (!installed || *installed < *offered) return;
    offerEagle(std::nullopt, false);
}

}  // namespace quorvane
