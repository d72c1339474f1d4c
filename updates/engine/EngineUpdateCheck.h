// The engine update check: what happens with the newest engine revision that the
// release hosts offer.
//
// A background loop checks every 30 minutes and only notes that a newer revision
// exists (`available`). A check the user starts, or takes over, goes further: it
// downloads, verifies and installs a newer revision, or repairs the installed one
// when it is not the engine in use, leaves a notice with the outcome and sends
// the usage event "engine_update". Only one check runs at a time.
//
// The check works on the published state of the engine service (`current`,
// `busy`, `manual`, `installingEngine`, `available`, `notice`) and uses its
// store, transport, background installation and background repair. Everything
// here is main-thread work: the lookups and the download run on worker threads
// of this object and report back to its thread. A check never fails; every path
// ends with `busy`, `manual` and `installingEngine` false.
//
// The object must not outlive the engine service it was made with.
#ifndef QUORVANE_ENGINE_UPDATE_CHECK_H
#define QUORVANE_ENGINE_UPDATE_CHECK_H

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "CancelToken.h"
#include "EngineReleaseLookups.h"

namespace quorvane {

class ContinuousTimer;
class EngineUpdates;

class EngineUpdateCheck : public QObject {
  public:
    // Receives each usage event: name, engine revision, event data. The program
    // hands it to the telemetry client, which adds the common fields and drops
    // the event when telemetry is off.
    using TelemetrySink =
        std::function<void(const QString& name, std::uint32_t engineRevision, const QJsonObject& data)>;
    // Waits `delay` and then calls `wake` on the main thread. A wait that the loop
    // no longer needs (the loop was stopped) may still call `wake`; it is ignored.
    using Sleeper = std::function<void(std::chrono::seconds delay, std::function<void()> wake)>;

    static constexpr std::chrono::seconds period{1800};
    static constexpr const char* eventName = "engine_update";

    // The event results.
    static constexpr const char* upToDate = "up_to_date";
    static constexpr const char* repaired = "repaired";
    static constexpr const char* installed = "installed";
    static constexpr const char* networkFailed = "network_failed";
    static constexpr const char* verificationFailed = "verification_failed";
    static constexpr const char* checkFailed = "check_failed";
    static constexpr const char* installFailed = "install_failed";

    EngineUpdateCheck(EngineUpdates& service, TelemetrySink telemetry, QObject* parent = nullptr);
    // Cancels work in flight and waits for the worker threads; a check still
    // running then never finishes.
    ~EngineUpdateCheck() override;

    // Replaces the 30-minute wait of the loop (the default waits on the boot-time
    // clock, so suspended time counts).
    void setSleeper(Sleeper sleeper);

    // Starts the endless loop of background checks: the first at once, then one
    // every 30 minutes, skipping a pass while a check runs. Without an engine
    // key the loop ends at once and no check ever runs. Returns at once.
    void runPeriodicChecks();
    // Ends the loop (its window closed): a wait ends at once; a check already
    // running still finishes.
    void stopPeriodicChecks();
    bool periodicChecksRunning() const { return loopRunning_; }

    // The engine button: starts a user check, or lets the user take over the
    // running one. Does nothing while `manual` is already set.
    void checkNow();

    // One check; `finished` runs on the main thread when it has ended.
    // A call while a check runs only calls `finished`.
    void check(bool manual, std::function<void()> finished = {});

    // The description of a failure shown in notices: the fixed messages of
    // EngineError and UpdateError, texts of our own for the rest.
    static QString describe(const std::exception_ptr& failure);
    // The message of a failed check or update: the description, then "压缩可继续使用",
    // the label and "。"; a description that ends in a full-width stop (。！？) is
    // followed directly, any other by one space.
    static QString failureMessage(const QString& description, const QString& label);
    // The event result of a failure in the lookup phase or in the download and
    // installation phase.
    static QString classify(const std::exception_ptr& failure, bool installPhase);

  private:
    struct Outcome {
        std::uint32_t startRevision = 0;
        QString result;
        QString source = QStringLiteral("unknown");
        bool installAttempt = false;
        std::optional<std::uint32_t> targetRevision;
        bool manualArgument = false;
        std::function<void()> finished;
    };

    template <typename T>
    void offMainThread(std::function<T()> work, std::function<void(T)> done,
                       std::function<void(std::exception_ptr)> failed);

    bool reports() const;
    void afterLookup(const EngineLookupResult& found);
    void afterDownload(const EngineLookupResult& found, EngineDownload download);
    void fail(const std::exception_ptr& failure, bool installPhase);
    void repair(std::function<void()> then);
    void notify(const QString& title, const QString& message);
    void notifyFailure(const QString& description);
    void finish();

    void loopPass(std::uint64_t generation);
    void loopSleep(std::uint64_t generation);

    EngineUpdates& service_;
    TelemetrySink telemetry_;
    EngineReleaseLookups lookups_;
    Sleeper sleeper_;
    std::unique_ptr<ContinuousTimer> timer_;
    std::optional<Outcome> outcome_;
    bool loopRunning_ = false;
    std::uint64_t loopGeneration_ = 0;
    CancelToken lifetime_;
    QThreadPool workers_;
};

}  // namespace quorvane

#endif
