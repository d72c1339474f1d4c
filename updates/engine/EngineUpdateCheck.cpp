/*
 * Runs one engine check as a chain of callbacks on the object's thread: check() fills outcome_, a
 * worker looks up the newest revision, and afterLookup() then finishes, downloads and installs, or
 * repairs. A filled outcome_ means that a check is running, so each path has to reach finish(),
 * which empties it and clears the service's flags. Failures go through fail(), which tries a
 * repair before it reports. The loop sits on top: loopPass() starts a check that ends in
 * loopSleep(), whose wake is loopPass() again, tied together by a generation number.
 */
#include "EngineUpdateCheck.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include "ContinuousTimer.h"
#include "EngineError.h"
#include "EngineUpdates.h"
#include "TransferError.h"
#include "UpdateError.h"

namespace quorvane {

namespace {

const char* const kInstalledTitle = "压缩引擎更新成功";
const char* const kUpToDateTitle = "已是最新压缩引擎";
const char* const kRestoredTitle = "已恢复压缩引擎";
const char* const kUpdateFailedTitle = "压缩引擎更新失败";
const char* const kCheckFailedTitle = "未能检查压缩引擎";

// Texts of failures that are neither EngineError nor UpdateError.
const char* const kTransferFailureText = "网络连接失败，请稍后再试。";
const char* const kCancelledText = "检查已取消。";
const char* const kUnexpectedFailureText = "检查压缩引擎时出现意外错误。";

// Worker threads: the lookups and downloads race on threads of their own, so
// one check needs one worker at a time; two leave room for a check's repair
// while a cancelled one winds down.
constexpr int kWorkerThreads = 2;

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A callback of the engine service that does nothing once `owner` is gone.
template <typename F>
auto guardedBy(QObject* owner, F work) {
    // The service works on threads of its own, which the destructor of this class does not wait
    // for, so a result can arrive after the check object is gone. The QPointer is null by then,
    // and the raw `this` captured in `work` is not touched.
    return [guard = QPointer<QObject>(owner), work = std::move(work)](auto&&... args) mutable {
        if (guard) work(std::forward<decltype(args)>(args)...);
    };
}

}  // namespace

EngineUpdateCheck::EngineUpdateCheck(EngineUpdates& service, TelemetrySink telemetry, QObject* parent)
    : QObject(parent), service_(service), telemetry_(std::move(telemetry)), lookups_(service.transport()) {
    workers_.setMaxThreadCount(kWorkerThreads);
}

EngineUpdateCheck::~EngineUpdateCheck() {
    // Cancelling comes first because the wait lasts until the running lookups and downloads
    // return. The wait is needed since those workers use lookups_ and this object through plain
    // pointers.
    lifetime_.cancel();
    workers_.waitForDone();
}

void EngineUpdateCheck::setSleeper(Sleeper sleeper) {
    sleeper_ = std::move(sleeper);
}

QString EngineUpdateCheck::describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const EngineError& e) {
        return QString::fromUtf8(e.what());
    } catch (const UpdateError& e) {
        return e.description();
    } catch (const TransferError&) {
        return text(kTransferFailureText);
    } catch (const CancelledError&) {
        return text(kCancelledText);
    } catch (...) {
        return text(kUnexpectedFailureText);
    }
}

// An EngineError is sorted by its kind; the kinds not listed, such as stale, and other exception
// types take the result of their phase. A stale revision in the lookup phase gives "check_failed",
// while a failed self-test gives "verification_failed" in either phase. `failure` must not be
// null, as rethrowing a null pointer is undefined.
QString EngineUpdateCheck::classify(const std::exception_ptr& failure, bool installPhase) {
    try {
        std::rethrow_exception(failure);
    } catch (const EngineError& e) {
        switch (e.kind()) {
            case EngineError::Kind::throttled:
            case EngineError::Kind::network:
                return networkFailed;
            case EngineError::Kind::verification:
            case EngineError::Kind::selfTest:
                return verificationFailed;
            default:
                break;
        }
    } catch (...) {
    }
    return installPhase ? installFailed : checkFailed;
}

template <typename T>
void EngineUpdateCheck::offMainThread(std::function<T()> work, std::function<void(T)> done,
                                      std::function<void(std::exception_ptr)> failed) {
    // Exactly one of value and error gets filled, and the queued closure calls done or failed to
    // match. Both run on this object's thread, so they can use outcome_ and the service without a
    // lock.
    workers_.start([this, work = std::move(work), done = std::move(done), failed = std::move(failed)] {
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value.emplace(work());
        } catch (...) {
            error = std::current_exception();
        }
        // Back on the main thread; dropped when this object is gone by then.
        QMetaObject::invokeMethod(
            this,
            [done, failed, value = std::move(value), error]() mutable {
                if (error) {
                    failed(error);
                } else {
                    done(std::move(*value));
                }
            },
            Qt::QueuedConnection);
    });
}

// ---- The loop ------------------------------------------------------------------

void EngineUpdateCheck::runPeriodicChecks() {
    if (loopRunning_) return;
    if (!service_.store().key().has_value() || lifetime_.isCancelled()) return;
    loopRunning_ = true;
    // A new number makes the callbacks of an earlier loop stale. Starting gives 1, stopping 2 and
    // starting again 3; a wake still pending from the first loop carries 1 and returns at the top
    // of loopPass(), so two loops cannot run side by side.
    loopPass(++loopGeneration_);
}

void EngineUpdateCheck::stopPeriodicChecks() {
    loopRunning_ = false;
    ++loopGeneration_;
    if (timer_) timer_->stop();
}

void EngineUpdateCheck::loopPass(std::uint64_t generation) {
    if (generation != loopGeneration_ || !loopRunning_) return;
    if (!service_.store().key().has_value()) {
        loopRunning_ = false;
        return;
    }
    // busy is already set between checkNow() and its queued check, while outcome_ is still empty,
    // so this test keeps the loop from getting in ahead of the user. The next try comes a whole
    // period later.
    if (service_.busy()) {
        loopSleep(generation);
        return;
    }
    // The wait begins when the check ends, not when it starts: a check of 40 seconds puts 1840
    // seconds between two starts.
    check(false, [this, generation] { loopSleep(generation); });
}

void EngineUpdateCheck::loopSleep(std::uint64_t generation) {
    if (generation != loopGeneration_ || !loopRunning_) return;
    auto wake = [this, generation] { loopPass(generation); };
    if (sleeper_) {
        sleeper_(period, wake);
        return;
    }
    if (!timer_) timer_ = std::make_unique<ContinuousTimer>(this);
    if (!timer_->start(std::chrono::duration_cast<std::chrono::milliseconds>(period), wake)) {
        // Without the boot-time clock, the monotonic one.
        QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(period), Qt::PreciseTimer,
                           this, wake);
    }
}

// ---- The user's request --------------------------------------------------------

void EngineUpdateCheck::checkNow() {
    if (service_.manual()) return;
    // Set before the busy test because a running check reads `manual` again when its lookup
    // returns. A background check taken over by then goes on to install or repair instead of just
    // noting the revision.
    service_.setManual(true);
    if (service_.busy()) return;  // the running check now reports
    service_.setBusy(true);
    QMetaObject::invokeMethod(
        this, [this] { check(true); }, Qt::QueuedConnection);
}

// ---- One check -----------------------------------------------------------------

bool EngineUpdateCheck::reports() const {
    // Both are needed: check(true) called directly leaves the service's `manual` as it was, and a
    // takeover sets it on a check that began with false.
    return outcome_->manualArgument || service_.manual();
}

void EngineUpdateCheck::check(bool manual, std::function<void()> finished) {
    if (outcome_) {
        if (finished) finished();
        return;
    }
    service_.setBusy(true);
    outcome_.emplace();
    // Taken now because an install or repair may change the current engine before finish(), which
    // sends both this revision and the one in use at the end.
    outcome_->startRevision = service_.current().version;
    outcome_->manualArgument = manual;
    outcome_->finished = std::move(finished);

    if (!service_.store().key().has_value()) {
        fail(std::make_exception_ptr(EngineError(EngineError::Kind::unconfigured)), false);
        return;
    }
    const std::uint32_t installedRevision = service_.store().installedRevision();
    const CancelToken cancel = lifetime_.child();
    offMainThread<EngineLookupResult>(
        [this, installedRevision, cancel] { return lookups_.lookUpLatest(installedRevision, cancel); },
        [this](EngineLookupResult found) { afterLookup(found); },
        [this](std::exception_ptr e) { fail(e, false); });
}

void EngineUpdateCheck::afterLookup(const EngineLookupResult& found) {
    outcome_->source = QString::fromStdString(found.source());
    outcome_->targetRevision = found.revision;
    const bool reporting = reports();
    // Read again, since the installed revision may have changed during the lookup. With 12
    // installed, a found 11 fails as stale, 12 clears `available`, and 13 sets it.
    const std::uint32_t installedRevision = service_.store().installedRevision();
    if (found.revision < installedRevision) {
        fail(std::make_exception_ptr(EngineError(EngineError::Kind::stale)), false);
        return;
    }
    service_.setAvailable(installedRevision < found.revision);
    if (!reporting) {
        finish();  // a background check only notes what it found
        return;
    }
    if (service_.available()) {
        service_.setInstallingEngine(true);
        const CancelToken cancel = lifetime_.child();
        offMainThread<EngineDownload>(
            [this, found, cancel] { return lookups_.downloadPackage(found, cancel); },
            [this, found](EngineDownload download) { afterDownload(found, std::move(download)); },
            [this](std::exception_ptr e) {
                outcome_->installAttempt = true;
                fail(e, true);
            });
        return;
    }
    // The newest revision is the installed one: is it the engine in use?
    service_.setCurrent(service_.store().current());
    // The store can have revision 12 installed while the engine in use is still 11. repair()
    // updates the current engine before it calls back, so comparing with `wanted` tells whether it
    // worked; `wanted` is a copy because `found` is gone by then.
    if (service_.current().version < found.revision) {
        const std::uint32_t wanted = found.revision;
        repair([this, wanted] {
            if (service_.current().version == wanted) {
                outcome_->result = repaired;
                notify(text(kRestoredTitle),
                       text("当前使用") + QString::fromStdString(service_.current().label) + text("。"));
            } else {
                outcome_->result = verificationFailed;
                notifyFailure(QString::fromUtf8(EngineError::message(EngineError::Kind::verification)));
            }
            finish();
        });
        return;
    }
    outcome_->result = upToDate;
    notify(text(kUpToDateTitle),
           text("当前使用") + QString::fromStdString(service_.current().label) + text("。"));
    finish();
}

void EngineUpdateCheck::afterDownload(const EngineLookupResult& found, EngineDownload download) {
    outcome_->installAttempt = true;
    const QString deliveredBy = QString::fromStdString(download.source);
    service_.installInBackground(
        std::move(download.package), found.revision,
        guardedBy(this, [this, deliveredBy](EngineUpdates::InstallOutcome outcome) {
            outcome_->source = deliveredBy;
            if (!outcome.engine) {
                fail(outcome.error, true);
                return;
            }
            // installInBackground() leaves the current engine alone, so it is set here, before the
            // notice, whose text takes the label from it.
            service_.setCurrent(*outcome.engine);
            service_.setAvailable(false);
            outcome_->result = EngineUpdateCheck::installed;
            notify(text(kInstalledTitle), text("已启用") + QString::fromStdString(service_.current().label) +
                                              text("，从下一批压缩任务起生效。"));
            finish();
        }));
}

// The result is stored first, from the original failure, and a background check ends there without
// repair or notice. Otherwise a repair that raises the version counts as a recovery: going from 11
// to 12 turns the result into "repaired" and appends the description to the notice, while staying
// at 11 keeps the stored result and calls notifyFailure().
void EngineUpdateCheck::fail(const std::exception_ptr& failure, bool installPhase) {
    outcome_->result = classify(failure, installPhase);
    if (!reports()) {
        finish();
        return;
    }
    const QString description = describe(failure);
    const std::uint32_t before = service_.current().version;
    repair([this, before, description] {
        if (service_.current().version > before) {
            outcome_->result = repaired;
            notify(text(kRestoredTitle), text("当前使用") + QString::fromStdString(service_.current().label) +
                                             text("。") + description);
        } else {
            notifyFailure(description);
        }
        finish();
    });
}

void EngineUpdateCheck::repair(std::function<void()> then) {
    service_.reloadCurrentInBackground(guardedBy(this, std::move(then)));
}

void EngineUpdateCheck::notify(const QString& title, const QString& message) {
    service_.setNotice(UpdateNotice(title, message));
}

QString EngineUpdateCheck::failureMessage(const QString& description, const QString& label) {
    // A Chinese sentence ends in its own full-width stop, which needs no space
    // after it; a description of another kind is set off by one.
    static const QString fullWidthStops = text("。！？");
    // The empty test comes first because back() needs a character. "检查已取消。" is followed directly;
    // "HTTP 500" gets the space, and so does an empty description.
    const bool closed = !description.isEmpty() && fullWidthStops.contains(description.back());
    return description + (closed ? QString() : text(" ")) + text("压缩可继续使用") + label + text("。");
}

void EngineUpdateCheck::notifyFailure(const QString& description) {
    notify(text(service_.available() ? kUpdateFailedTitle : kCheckFailedTitle),
           failureMessage(description, QString::fromStdString(service_.current().label)));
}

void EngineUpdateCheck::finish() {
    // Moved to a local and cleared before `finished` runs, since that callback may start the next
    // check, which needs outcome_ to be empty.
    Outcome outcome = std::move(*outcome_);
    outcome_.reset();
    if ((outcome.manualArgument || service_.manual()) && telemetry_) {
        QJsonObject data;
        data.insert(QStringLiteral("result"), outcome.result);
        data.insert(QStringLiteral("source"), outcome.source);
        data.insert(QStringLiteral("installed_revision"), static_cast<double>(service_.current().version));
        data.insert(QStringLiteral("install_attempt"), outcome.installAttempt);
        if (outcome.targetRevision)
            data.insert(QStringLiteral("target_revision"), static_cast<double>(*outcome.targetRevision));
        telemetry_(QString::fromLatin1(eventName), outcome.startRevision, data);
    }
    service_.setBusy(false);
    service_.setManual(false);
    service_.setInstallingEngine(false);
    // Called last: a callback that starts another check sets `busy` again, and clearing the flags
    // after it would undo that.
    if (outcome.finished) outcome.finished();
}

}  // namespace quorvane
