/*
 * Runs the update cycle as a state machine on the main thread, while a single worker thread reads
 * the feed and later runs the installer. The worker is given copies and hands its results back
 * through post(), which drops them once task_ has moved on. checkForUpdates() leads to an offer,
 * install() takes the offered release further, and installFinished() or endCycle() reports the end
 * to the delegate. A cycle closed by endCycle() keeps its state until a later turn of the event
 * loop, with ending_ set, so that the delegate can begin another one before a failure is shown.
 */
#include "InstallingUpdateSession.h"

#include <QMetaObject>

#include "AppInstallError.h"
#include "AppInstaller.h"
#include "AppcastFeed.h"
#include "ProgramProbe.h"
#include "TransferError.h"
#include "UpdateController.h"

namespace quorvane {

namespace {

constexpr long kOkStatus = 200;
const char* const kUnexpectedFailureText = "安装更新时出现意外错误。";

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// What the feed check gives back to the main thread.
struct FeedOutcome {
    // Exactly one of release and error is set when readFeed() returns; failure holds the text that
    // goes with error and stays empty for a cancelled check.
    std::optional<AppRelease> release;
    std::optional<UpdateSession::CycleError> error;
    QString failure;
    bool cancelled = false;
};

// Runs on the worker thread, so it works only on its arguments. Problems of the transfer are
// sorted out first, then the status, and only then is the body parsed. Apart from a cancellation,
// the errors set here are those for which UpdateController::finishUpdateCycle() tries another
// feed.
FeedOutcome readFeed(const HttpClient::Settings& settings, const std::string& address,
                     const P256PublicKey& key, const ReleaseVersion& running, const CancelToken& cancel) {
    using CycleError = UpdateSession::CycleError;
    const HttpClient client(settings);
    HttpClient::Request request(address, AppcastFeed::maximumBytes);
    request.timeout = InstallingUpdateSession::feedTimeout;
    request.cancel = cancel;
    // no-cache makes caches on the way check with the server before they answer, so a newly
    // published feed isn't hidden by a stored copy.
    request.headers = {{"Accept", "application/rss+xml, application/xml"}, {"Cache-Control", "no-cache"}};
    const HttpClient::Response response = client.get(request);
    FeedOutcome outcome;
    if (response.outcome == HttpClient::Outcome::cancelled) {
        outcome.cancelled = true;
        outcome.error = CycleError::transferCancelled;
        return outcome;
    }
    if (response.outcome == HttpClient::Outcome::tooLarge) {
        outcome.error = CycleError::feedUnreadable;
        outcome.failure = text(InstallingUpdateSession::feedUnreadableText);
        return outcome;
    }
    if (!response.ok()) {
        outcome.error = CycleError::network;
        outcome.failure = UpdateController::describe(
            std::make_exception_ptr(TransferError(response.outcome, response.errorText)));
        return outcome;
    }
    if (response.status != kOkStatus) {
        outcome.error = CycleError::feedFailed;
        outcome.failure = text(InstallingUpdateSession::feedUnavailableText);
        return outcome;
    }
    try {
        outcome.release = AppRelease::newest(AppcastFeed::parse(response.body), key, running);
    } catch (const AppcastError&) {
        outcome.error = CycleError::feedUnreadable;
        outcome.failure = text(InstallingUpdateSession::feedUnreadableText);
        return outcome;
    }
    if (!outcome.release) {
        // No item both verifies and is newer: nothing of this feed is used.
        outcome.error = CycleError::feedFailed;
        outcome.failure = text(InstallingUpdateSession::noUsableReleaseText);
    }
    return outcome;
}

}  // namespace

InstallingUpdateSession::InstallingUpdateSession(Delegate& delegate, Options options, QObject* parent)
    : UpdateSession(delegate, parent),
      options_(std::move(options)),
      progressBytes_(std::make_shared<std::atomic<std::int64_t>>(0)),
      progressPosted_(std::make_shared<std::atomic<bool>>(false)) {
    worker_.setMaxThreadCount(1);
    worker_.setExpiryTimeout(-1);
}

InstallingUpdateSession::~InstallingUpdateSession() {
    // The tokens of the jobs are children of lifetime_, so this stops the running one. The wait is
    // needed because that job still calls post() on this object; updates it has queued by then are
    // discarded by Qt together with the object.
    lifetime_.cancel();
    worker_.waitForDone();
}

bool InstallingUpdateSession::start(QString&) {
    return true;
}

bool InstallingUpdateSession::isWorking(State state) {
    switch (state) {
        case State::checking:
        case State::offering:
        case State::downloading:
        case State::verifying:
        case State::installing:
            return true;
        default:
            return false;
    }
}

bool InstallingUpdateSession::updateInProgress() const {
    return isWorking(state_);
}

bool InstallingUpdateSession::canCancel() const {
    if (ending_ || cancelling_) return false;
    switch (state_) {
        case State::checking:
            return true;
        case State::downloading:
        case State::verifying:
        case State::installing:
            return !switching_;
        default:
            return false;
    }
}

std::optional<std::filesystem::path> InstallingUpdateSession::installedProgram() const {
    return installed_;
}

void InstallingUpdateSession::setState(State state) {
    // The signal goes out even when the state stays the same: unpacking, probing and switching all
    // map to installing, but switching_ changes what canCancel() answers, and the window must
    // learn of it.
    if (state_ == state) {
        emit stateChanged();
        return;
    }
    const bool wasWorking = updateInProgress();
    state_ = state;
    emit stateChanged();
    if (wasWorking != updateInProgress()) emit updateInProgressChanged();
}

void InstallingUpdateSession::post(std::uint64_t task, std::function<void()> update) {
    QMetaObject::invokeMethod(
        this,
        [this, task, update = std::move(update)] {
            // Compared when the update runs, not when it is posted, and on the object's own
            // thread, so task_ needs no lock and a task that ended in the meantime is still
            // caught.
            if (task == task_) update();
        },
        Qt::QueuedConnection);
}

void InstallingUpdateSession::checkForUpdates() {
    // After endCycle() the state still reads as working until its queued step runs; ending_ lets
    // the delegate's retry through in that gap.
    if (isWorking(state_) && !ending_) return;
    ending_ = false;
    ++cycle_;
    ++task_;
    cancelling_ = false;
    switching_ = false;
    failure_.clear();
    received_ = 0;

    // An installed release waits for a restart: it is offered again instead of
    // being installed twice.
    if (installedVersion_) {
        // With 1.3.21 installed, a pending 1.3.21 shows the restart offer again, while a pending
        // 1.3.22 starts a new check. A pending version that is missing or can't be parsed also
        // ends at the restart offer.
        const auto pending = delegate().pendingVersion();
        const auto found = pending ? ReleaseVersion::parse(*pending) : std::nullopt;
        if (!found || !(*found > *installedVersion_)) {
            setState(State::installed);
            emit presentationRequested();
            delegate().finishUpdateCycle(*this, std::nullopt);
            return;
        }
    }

    release_.reset();
    setState(State::checking);
    emit presentationRequested();
    const std::optional<std::string> feed = delegate().feedAddress();
    if (!feed) {
        endCycle(CycleError::feedFailed, text(feedUnavailableText));
        return;
    }
    const std::uint64_t task = task_;
    taskCancel_ = lifetime_.child();
    worker_.start([this, task, address = *feed, settings = options_.http, key = options_.key,
                   running = options_.installation.running, cancel = taskCancel_] {
        FeedOutcome outcome = readFeed(settings, address, key, running, cancel);
        post(task, [this, outcome = std::move(outcome)]() mutable {
            if (outcome.cancelled) return;  // cancel() has ended the cycle already
            if (outcome.error) {
                endCycle(outcome.error, outcome.failure);
                return;
            }
            release_ = std::move(outcome.release);
            setState(State::offering);
        });
    });
}

void InstallingUpdateSession::install() {
    // Right after postpone() the state is still offering and release_ still set, so ending_ is
    // what refuses an install in that gap.
    if (state_ != State::offering || ending_ || !release_) return;
    const UpdateSession::Item item{QString::fromStdString(release_->versionText)};
    UpdateSession::DownloadRequest request{release_->url};
    delegate().prepareDownload(item, request);

    received_ = 0;
    progressBytes_->store(0);
    progressPosted_->store(false);
    setState(State::downloading);
    const std::uint64_t task = ++task_;
    taskCancel_ = lifetime_.child();
    AppInstaller installer(options_.installation.versions, options_.installation.dataFolderName,
                           options_.installation.running, options_.limits);
    worker_.start([this, task, installer = std::move(installer), release = *release_, url = request.url,
                   settings = options_.http, cancel = taskCancel_, bytes = progressBytes_,
                   posted = progressPosted_] {
        AppInstaller::Observer observer;
        observer.phase = [this, task](AppInstaller::Phase phase) {
            post(task, [this, phase] {
                switch (phase) {
                    case AppInstaller::Phase::downloading:
                        break;
                    case AppInstaller::Phase::verifying:
                        setState(State::verifying);
                        break;
                    case AppInstaller::Phase::unpacking:
                    case AppInstaller::Phase::probing:
                        setState(State::installing);
                        break;
                    case AppInstaller::Phase::switching:
                        switching_ = true;
                        setState(State::installing);
                        break;
                }
            });
        };
        // At most one progress update waits in the event loop at a time.
        observer.progress = [this, task, bytes, posted](std::int64_t received, std::int64_t) {
            // The value is stored before the flag is tested, and the main thread clears the flag
            // before it loads the value. A report that finds the flag set is therefore picked up
            // by the waiting update: if 100 posts one and 200 and 300 follow before it runs,
            // received_ becomes 300.
            bytes->store(received);
            if (posted->exchange(true)) return;
            post(task, [this, bytes, posted] {
                posted->store(false);
                received_ = bytes->load();
                emit progressChanged();
            });
        };

        std::optional<std::filesystem::path> installed;
        std::optional<CycleError> error;
        QString failure;
        bool cancelled = false;
        // No exception may leave a pool thread's function, so each failure is turned into data
        // here. The kind decides what follows: for network and downloadFailed UpdateController
        // tries another feed, for other it doesn't.
        try {
            installed = installer.install(release, url, HttpClient(settings), observer, cancel);
        } catch (const CancelledError&) {
            cancelled = true;
        } catch (const AppInstallError& e) {
            error = e.kind() == AppInstallError::Kind::downloadStatus ? CycleError::downloadFailed
                                                                      : CycleError::other;
            failure = e.description();
        } catch (const TransferError&) {
            error = CycleError::network;
            failure = UpdateController::describe(std::current_exception());
        } catch (...) {
            error = CycleError::other;
            failure = text(kUnexpectedFailureText);
        }
        if (cancelled) error = CycleError::transferCancelled;
        post(task, [this, installed, error, failure, cancelled, version = release.version] {
            if (installed) installedVersion_ = version;
            installFinished(installed, error, failure, cancelled);
        });
    });
}

void InstallingUpdateSession::installFinished(std::optional<std::filesystem::path> installed,
                                              std::optional<CycleError> error, QString failure,
                                              bool cancelled) {
    switching_ = false;
    cancelling_ = false;
    if (installed) {
        installed_ = *installed / ProgramProbe::programPath;
        // Unlike in endCycle(), the new state is set before the delegate hears of the end: success
        // leads to no retry, so nothing has to be held back.
        setState(State::installed);
        delegate().finishUpdateCycle(*this, std::nullopt);
        return;
    }
    // The empty text makes endCycle() go back to idle instead of failed.
    endCycle(error, cancelled ? QString() : failure);
}

void InstallingUpdateSession::postpone() {
    if (state_ == State::offering && !ending_) {
        endCycle(std::nullopt, QString());
    } else if (state_ == State::installed) {
        // Only the display goes back to idle; installedVersion_ stays, so a later check can bring
        // the restart offer back.
        setState(State::idle);
    }
}

void InstallingUpdateSession::dismiss() {
    if (state_ == State::failed || state_ == State::installed) setState(State::idle);
}

void InstallingUpdateSession::cancel() {
    if (!canCancel()) return;
    if (state_ == State::checking) {
        taskCancel_.cancel();
        ++task_;  // whatever the check still reports is dropped
        endCycle(CycleError::transferCancelled, QString());
        return;
    }
    // The installer stops at its next check and removes its staging folder;
    // the cycle ends when it has.
    cancelling_ = true;
    // Noted before the token is cancelled, so that whatever error the stopped work ends with, the
    // controller starts no other feed.
    delegate().noteDownloadCancelled();
    taskCancel_.cancel();
    emit stateChanged();
}

void InstallingUpdateSession::endCycle(std::optional<CycleError> error, const QString& failure) {
    ending_ = true;
    emit stateChanged();
    // Taken before the delegate is called, since that call may lead to another cycle. A retry the
    // delegate queues was posted before the step below and runs first: cycle_ goes from 1 to 2,
    // the step finds 1 != 2 and the failure is never shown. Without a retry the numbers match and
    // the state changes.
    const std::uint64_t cycle = cycle_;
    delegate().finishUpdateCycle(*this, error);
    QMetaObject::invokeMethod(
        this,
        [this, cycle, failure] {
            if (cycle != cycle_ || !ending_) return;  // the updater began another cycle
            ending_ = false;
            failure_ = failure;
            setState(failure.isEmpty() ? State::idle : State::failed);
        },
        Qt::QueuedConnection);
}

}  // namespace quorvane
