// The engine service: the one model object that owns the engine store, names the
// engine every batch uses and carries the state of the engine-update machinery
// that the footer, the menus and the pop-up routing watch.
//
// Creation does its whole set-up on the creating thread before it returns, and
// never fails:
//   1. the data folder: the given root, else $XDG_DATA_HOME/<bundle id>
//      ("Quorvane" without an identifier);
//   2. the strategy "Strategy/active.bin" there, verified with
//      "TorvikStrategyKey" (none without the key or on any failure);
//   3. the store in <root>/Engine with the key "TorvikEngineKey" and the
//      strategy's parameters as its legacy parameters (else the defaults);
//   4. the shipped package "BundledEngine.bin" installed, under the store's lock
//      and with its self-test, when "TorvikBundledEngineRevision" is a whole
//      number above the installed revision; every failure of this is ignored;
//   5. current = the store's choice;
//   6. the HTTP session of every engine lookup and download (7 s idle, 30 s a
//      transfer, no cookies or stored credentials: HttpClient keeps none).
// Step 4 may block for the self-test (up to 15 seconds).
//
// Every member is used on the thread that created the object (the main thread),
// and every published property changes and notifies there. The transport
// (fetch, validateResponse, the asset downloads) blocks and may run on any thread.
// The two background operations work on a copy of the store on a worker thread
// and hand their result back on the object's thread.
#ifndef QUORVANE_ENGINE_UPDATES_H
#define QUORVANE_ENGINE_UPDATES_H

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "BundleConfig.h"
#include "CompressionEngine.h"
#include "EngineStore.h"
#include "EngineTransport.h"
#include "HttpClient.h"
#include "ReleaseHosts.h"
#include "UpdateNotice.h"

namespace quorvane {

// What the set-up may be given instead of the defaults (tests, other roots).
struct EngineUpdatesOptions {
    std::optional<std::filesystem::path> root;  // replaces the data folder
    HttpClient::Settings session = HttpClient::Settings::engineService();
    std::optional<ReleaseHosts> hosts;  // none: the configured hosts
    EngineTransport::Now now;           // none: the system clock
    EngineTransport::Random random;     // none: the system's random source
    double selfTestSeconds = EngineStore::defaultSelfTestSeconds;
};

class EngineUpdates : public QObject {
    Q_OBJECT
    Q_PROPERTY(quorvane::CompressionEngine current READ current NOTIFY currentChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool installingEngine READ installingEngine NOTIFY installingEngineChanged)
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)
    Q_PROPERTY(bool manual READ manual NOTIFY manualChanged)
    Q_PROPERTY(bool isCheckingManually READ isCheckingManually NOTIFY buttonTitleChanged)
    Q_PROPERTY(QString buttonTitle READ buttonTitle NOTIFY buttonTitleChanged)
    Q_PROPERTY(QString currentLabel READ currentLabel NOTIFY currentChanged)

  public:
    // Footer texts of the engine button.
    static constexpr const char* idleTitle = "压缩引擎";
    static constexpr const char* availableTitle = "更新压缩引擎";
    static constexpr const char* checkingTitle = "正在检查…";
    static constexpr const char* installingTitle = "正在更新…";
    static constexpr const char* shippedPackageName = "BundledEngine";
    static constexpr const char* shippedPackageExtension = "bin";

    // The set-up above with the bundle's configuration; root replaces the data folder.
    explicit EngineUpdates(const BundleConfig& bundle = BundleConfig::main(),
                           std::optional<std::filesystem::path> root = std::nullopt,
                           QObject* parent = nullptr);
    EngineUpdates(const BundleConfig& bundle, EngineUpdatesOptions options, QObject* parent = nullptr);
    // Waits for background work still running (its results are dropped).
    ~EngineUpdates() override;

    // ---- Published state -----------------------------------------------------
    const CompressionEngine& current() const { return current_; }
    bool busy() const { return busy_; }
    bool installingEngine() const { return installingEngine_; }
    bool available() const { return available_; }
    bool manual() const { return manual_; }
    const std::optional<UpdateNotice>& notice() const { return notice_; }

    // manual and busy.
    bool isCheckingManually() const { return manual_ && busy_; }
    // While a user-started check runs: "正在更新…" when it installs, else
    // "正在检查…"; otherwise "更新压缩引擎" when a newer revision is available,
    // else "压缩引擎".
    QString buttonTitle() const;
    // The label of the current engine (the engine button's tooltip).
    QString currentLabel() const { return QString::fromStdString(current_.label); }

    // The notice waiting to be shown, which is cleared.
    std::optional<UpdateNotice> takeNotice();

    // Written by the engine update check.
    void setCurrent(const CompressionEngine& engine);
    void setBusy(bool value);
    void setInstallingEngine(bool value);
    void setAvailable(bool value);
    void setManual(bool value);
    void setNotice(std::optional<UpdateNotice> notice);

    // ---- The engine in use ---------------------------------------------------
    // Right before a batch: current = the store's choice now (the previous
    // revision when the latest executable was marked failed), returned.
    CompressionEngine reloadCurrent();

    // Repairs the latest revision when it does not load, else takes the store's
    // choice, on a worker thread; then sets current on this object's thread and
    // calls done there.
    void reloadCurrentInBackground(std::function<void()> done = {});

    struct InstallOutcome {
        std::optional<CompressionEngine> engine;  // installed
        std::exception_ptr error;                 // else the failure, unchanged
    };
    // Installs a verified download on a worker thread (a copy of the store) and
    // hands the engine or the failure to done on this object's thread. current is
    // left to the caller.
    void installInBackground(std::vector<std::uint8_t> package, std::uint32_t revision,
                             std::function<void(InstallOutcome)> done);

    // ---- Parts the update check uses -----------------------------------------
    const EngineStore& store() const { return store_; }
    EngineTransport& transport() { return *transport_; }
    const HttpClient& session() const { return transport_->session(); }

    std::vector<std::uint8_t> fetch(const std::string& address, const std::string& accept,
                                    const std::string& key, std::size_t maxBytes, bool download,
                                    const CancelToken& cancel = CancelToken()) {
        return transport_->fetch(address, accept, key, maxBytes, download, cancel);
    }
    void validateResponse(const HttpClient::Response& response, const std::string& key, std::size_t maxBytes,
                          const std::optional<std::string>& expectedURL) {
        transport_->validateResponse(response, key, maxBytes, expectedURL);
    }
    std::vector<std::uint8_t> giteeAssetDownload(std::uint32_t revision, const std::string& tag,
                                                 const CancelToken& cancel = CancelToken()) {
        return transport_->giteeAssetDownload(revision, tag, cancel);
    }
    std::vector<std::uint8_t> indexAssetDownload(std::uint32_t revision, const std::string& tag,
                                                 bool fromMirror, const CancelToken& cancel = CancelToken()) {
        return transport_->indexAssetDownload(revision, tag, fromMirror, cancel);
    }

  signals:
    void currentChanged();
    void busyChanged();
    void installingEngineChanged();
    void availableChanged();
    void manualChanged();
    void noticeChanged();
    // buttonTitle or isCheckingManually may have changed.
    void buttonTitleChanged();

  private:
    static EngineStore makeStore(const BundleConfig& bundle, const std::filesystem::path& root,
                                 double selfTestSeconds);
    static void installShippedPackage(const BundleConfig& bundle, const EngineStore& store);
    // Runs work on a worker thread of its own and then the closure it returns on
    // this object's thread (dropped when the object is destroyed first).
    void runInBackground(std::function<std::function<void()>()> work);

    CompressionEngine current_;
    bool busy_ = false;
    bool installingEngine_ = false;
    bool available_ = false;
    bool manual_ = false;
    std::optional<UpdateNotice> notice_;
    EngineStore store_;
    std::unique_ptr<EngineTransport> transport_;

    // Worker threads, joined once finished (when the next one starts) and all at
    // destruction. Own threads rather than a shared pool: a thread that has ended
    // has released what the libraries kept for it.
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::vector<Worker> workers_;
};

}  // namespace quorvane

#endif
