/*
 * Builds the engine store and its transport at construction, then holds the state that the
 * interface watches and runs slow store work in the background. The setters change a field and
 * emit its signal, plus the button title's where the title depends on it. Background work takes a
 * copy of the store to a new thread and returns a closure, which runInBackground() queues to this
 * object's thread, so published fields are written there and need no lock. The destructor joins
 * the threads that are left.
 */
#include "EngineUpdates.h"

#include <QMetaObject>

#include "CappedFile.h"
#include "VerificationKey.h"
#include "VerifiedCompressionStrategy.h"

namespace quorvane {

namespace {

std::filesystem::path rootFolder(const BundleConfig& bundle,
                                 const std::optional<std::filesystem::path>& root) {
    return root ? *root : bundle.applicationDataFolder();
}

// Leaves the other options at their defaults, so both constructors go through one set-up.
EngineUpdatesOptions withRoot(std::optional<std::filesystem::path> root) {
    EngineUpdatesOptions options;
    options.root = std::move(root);
    return options;
}

}  // namespace

EngineUpdates::EngineUpdates(const BundleConfig& bundle, std::optional<std::filesystem::path> root,
                             QObject* parent)
    : EngineUpdates(bundle, withRoot(std::move(root)), parent) {}

EngineUpdates::EngineUpdates(const BundleConfig& bundle, EngineUpdatesOptions options, QObject* parent)
    : QObject(parent), store_(makeStore(bundle, rootFolder(bundle, options.root), options.selfTestSeconds)) {
    // Must come before the store is asked for its choice, so that a newly installed shipped
    // package can be the engine in use from the start.
    installShippedPackage(bundle, store_);
    current_ = store_.current();
    transport_ = std::make_unique<EngineTransport>(
        HttpClient(options.session), store_, options.hosts ? *options.hosts : ReleaseHosts::configured(),
        std::move(options.now), std::move(options.random));
}

EngineUpdates::~EngineUpdates() {
    // The threads use `this`, and destroying a std::thread that was not joined ends the program.
    // Destruction therefore takes as long as the slowest repair or install still running.
    for (Worker& worker : workers_) worker.thread.join();
}

EngineStore EngineUpdates::makeStore(const BundleConfig& bundle, const std::filesystem::path& root,
                                     double selfTestSeconds) {
    QVStrategy legacy;
    if (const auto strategy = VerifiedCompressionStrategy::load(root, bundle)) {
        legacy = strategy->parameters;
    } else {
        qv_default_strategy(&legacy);
    }
    return EngineStore(root / "Engine", verificationKey(bundle, QStringLiteral("TorvikEngineKey")), legacy,
                       selfTestSeconds);
}

void EngineUpdates::installShippedPackage(const BundleConfig& bundle, const EngineStore& store) {
    const std::optional<std::uint32_t> revision = bundle.bundledEngineRevision();
    // An equal or newer installed revision is kept: with 12 shipped, an installed 12 or 13 returns
    // here and an installed 11 goes on to the install.
    if (!revision || store.installedRevision() >= *revision) return;
    const auto resource = bundle.resource(QString::fromLatin1(shippedPackageName),
                                          QString::fromLatin1(shippedPackageExtension));
    if (!resource) return;
    try {
        store.install(readFileCapped(resource->string(), EngineStore::maximumPackageBytes), *revision);
    } catch (const std::exception&) {
        // A shipped package that cannot be installed leaves the store as it was.
    }
}

QString EngineUpdates::buttonTitle() const {
    if (manual_ && busy_) return QString::fromUtf8(installingEngine_ ? installingTitle : checkingTitle);
    return QString::fromUtf8(available_ ? availableTitle : idleTitle);
}

std::optional<UpdateNotice> EngineUpdates::takeNotice() {
    std::optional<UpdateNotice> taken = std::move(notice_);
    // A moved-from optional still holds a value, so it has to be reset for the notice to count as
    // taken. The signal comes afterwards, when notice() is already empty for its receivers.
    notice_.reset();
    if (taken) emit noticeChanged();
    return taken;
}

void EngineUpdates::setCurrent(const CompressionEngine& engine) {
    current_ = engine;
    emit currentChanged();
}

void EngineUpdates::setBusy(bool value) {
    // Setting the same value again emits nothing, so the update check can set or clear its flags
    // without testing them first. The title is announced too because buttonTitle() is worked out
    // from this flag.
    if (busy_ == value) return;
    busy_ = value;
    emit busyChanged();
    emit buttonTitleChanged();
}

void EngineUpdates::setInstallingEngine(bool value) {
    if (installingEngine_ == value) return;
    installingEngine_ = value;
    emit installingEngineChanged();
    emit buttonTitleChanged();
}

void EngineUpdates::setAvailable(bool value) {
    if (available_ == value) return;
    available_ = value;
    emit availableChanged();
    emit buttonTitleChanged();
}

void EngineUpdates::setManual(bool value) {
    if (manual_ == value) return;
    manual_ = value;
    emit manualChanged();
    emit buttonTitleChanged();
}

void EngineUpdates::setNotice(std::optional<UpdateNotice> notice) {
    notice_ = std::move(notice);
    emit noticeChanged();
}

CompressionEngine EngineUpdates::reloadCurrent() {
    setCurrent(store_.current());
    return current_;
}

void EngineUpdates::runInBackground(std::function<std::function<void()>()> work) {
    // Joins the threads whose flag is set, which have nothing left to do but return, so the join
    // hardly waits. Threads still at work stay in the list, and this call does not block on them.
    std::erase_if(workers_, [](Worker& worker) {
        if (!worker.finished->load()) return false;
        worker.thread.join();
        return true;
    });
    // Shared between the thread and its Worker entry, because the entry can move or be erased when
    // the list changes while the thread still has to write the flag.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([this, work = std::move(work), finished] {
        // `work` must not let an exception out, since one that leaves a std::thread's function
        // ends the program.
        std::function<void()> deliver = work();
        // Queued to this object, which outlives the thread (its destructor joins
        // it); a delivery still queued at destruction is dropped with the object.
        QMetaObject::invokeMethod(this, std::move(deliver), Qt::QueuedConnection);
        finished->store(true);
    });
    workers_.push_back(Worker{std::move(thread), std::move(finished)});
}

void EngineUpdates::reloadCurrentInBackground(std::function<void()> done) {
    const EngineStore store = store_;
    runInBackground([this, store, done = std::move(done)]() -> std::function<void()> {
        std::optional<CompressionEngine> engine;
        try {
            engine = store.loadOrRepair();
        } catch (const std::exception&) {
            // A repair that fails leaves the store's own choice.
        }
        if (!engine) engine = store.current();
        // The current engine is set before `done` runs, which lets the caller compare its version
        // with the one from before the repair.
        return [this, engine = *engine, done] {
            setCurrent(engine);
            if (done) done();
        };
    });
}

void EngineUpdates::installInBackground(std::vector<std::uint8_t> package, std::uint32_t revision,
                                        std::function<void(InstallOutcome)> done) {
    const EngineStore store = store_;
    // Does not touch the published state: the engine or the failure goes to `done`, with exactly
    // one of them filled. The failure stays an exception_ptr, so the receiver can still sort it by
    // its original type.
    runInBackground([store, package = std::move(package), revision, done = std::move(done)]() {
        InstallOutcome outcome;
        try {
            outcome.engine = store.install(package, revision);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return std::function<void()>([outcome, done] {
            if (done) done(outcome);
        });
    });
}

}  // namespace quorvane
