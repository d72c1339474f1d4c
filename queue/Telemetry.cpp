/*
 * Turns named events into JSON requests and posts them in the background, and sorts image sizes
 * and colours into coarse bands. An event passes the checks in send, takes an in-flight slot, is
 * queued to the object's event loop and handed by post to a detached thread, which queues
 * finishOne to free the slot. Two counters follow this path: inFlight_ belongs to the object's own
 * thread and caps events, while transfersRunning_ is guarded by a mutex and lets the destructor
 * wait for threads. The band functions keep no state.
 */
#include "Telemetry.h"

#include <QJsonDocument>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "BundleConfig.h"
#include "CurrentAppVersion.h"
#include "SettingsStore.h"
#include "image_source.h"

namespace quorvane {

namespace {

// Not owned: setShared only stores the pointer, and the destructor takes it back.
std::atomic<Telemetry*> sharedTelemetry{nullptr};

// The telemetry session: 5 seconds for the next byte, 8 for a whole transfer.
constexpr double kSessionIdleSeconds = 5;
constexpr double kSessionTransferSeconds = 8;
// The request's own time-out; the session's transfer bound still holds.
constexpr double kRequestTimeoutSeconds = 60;
// The answer is never used; keep at most this much of it.
constexpr size_t kMaxAnswerBytes = 64 * 1024;
// The colour test's fixed bitmap: room for 32 x 32 pixels.
constexpr size_t kColorBitmapBytes = 4096;
// Passed to the decoder as its largest side, so a thumbnail needs at most 32 * 32 * 4 = 4096
// bytes, just what colorBand accepts.
constexpr int kColorThumbnailSide = 32;
// An image with a longer side than this is not decoded for its colours.
constexpr int64_t kColorMaxSide = 4096;

const char* const kDiagnosticEvent = "compression_diagnostic";

}  // namespace

Telemetry::Configuration Telemetry::configurationFrom(const BundleConfig& bundle) {
    Configuration c;
    c.websiteID = parseWebsiteID(bundle.umamiWebsiteID());
    // The endpoint stays empty when the host is absent or refused, and send then drops every
    // event. "example.org:8443" passes, since a port uses none of the refused characters;
    // "example.org/x" does not.
    std::optional<QString> host = bundle.string(QStringLiteral("UmamiHost"));
    // A host name only: the scheme and the path are fixed here.
    if (host && !host->isEmpty() && !host->contains(QLatin1Char('/')) && !host->contains(QLatin1Char('@')) &&
        !host->contains(QLatin1Char('?')) && !host->contains(QLatin1Char('#'))) {
        c.endpoint = QStringLiteral("https://") + *host + QLatin1String(path);
    }
    c.appVersion = currentAppVersion(bundle);
    c.http.idleTimeout = kSessionIdleSeconds;
    c.http.resourceTimeout = kSessionTransferSeconds;
    c.http.userAgent = userAgent(c.appVersion).toStdString();
    return c;
}

std::optional<QUuid> Telemetry::parseWebsiteID(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    QUuid id = QUuid::fromString(text->trimmed());
    // fromString reports text it cannot parse as a null QUuid, not as an error.
    if (id.isNull()) return std::nullopt;
    return id;
}

Telemetry::Telemetry(SettingsStore& settings, Configuration configuration, QObject* parent)
    : QObject(parent), settings_(settings), configuration_(std::move(configuration)) {}

Telemetry::~Telemetry() {
    Telemetry* self = this;
    // Clears the shared pointer only if it still names this object, so destroying one instance
    // leaves another published one in place. A failed exchange writes the current value into its
    // first argument, hence the local copy.
    sharedTelemetry.compare_exchange_strong(self, nullptr);
    std::unique_lock<std::mutex> lock(transfersMutex_);
    // The detached threads use this object's mutex, condition and event queue, so its members must
    // outlive them.
    transfersDone_.wait(lock, [this] { return transfersRunning_ == 0; });
}

Telemetry* Telemetry::shared() { return sharedTelemetry.load(); }
void Telemetry::setShared(Telemetry* telemetry) { sharedTelemetry.store(telemetry); }

bool Telemetry::isEnabled() const {
    if (!configuration_.websiteID) return false;
    // Read fresh on every call; only a stored false switches telemetry off.
    std::optional<bool> stored = settings_.storedBoolean(QLatin1String(enabledKey));
    return !(stored && !*stored);
}

// An empty stored text counts as no id. A new id is written to the settings, so later events carry
// the same one.
QString Telemetry::installationID() {
    const QString key = QLatin1String(installationKey);
    if (auto stored = settings_.string(key); stored && !stored->isEmpty()) return *stored;
    QString created = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (auto again = settings_.string(key); !again || again->isEmpty()) settings_.setString(key, created);
    return created;
}

QString Telemetry::userAgent(const QString& appVersion) {
    return QStringLiteral("Mozilla/5.0 (X11; Linux x86_64) TorvikDesktop/") + appVersion;
}

QByteArray Telemetry::body(const QString& name, const QString& installation, const QUuid& websiteID,
                           const QString& appVersion, uint32_t engineRevision, const QJsonObject& data) {
    const bool diagnostic = name == QLatin1String(kDiagnosticEvent);
    // The common fields are inserted after the caller's data, so they win over entries of the same
    // name. A diagnostic event carries the installation id neither here nor in the payload.
    QJsonObject fields = data;
    if (!diagnostic) fields.insert(QStringLiteral("installation_id"), installation);
    fields.insert(QStringLiteral("platform"), QStringLiteral("linux"));
    fields.insert(QStringLiteral("app_version"), appVersion);
    fields.insert(QStringLiteral("engine_revision"), static_cast<qint64>(engineRevision));
    QJsonObject payload{
        {QStringLiteral("website"), websiteID.toString(QUuid::WithoutBraces).toLower()},
        {QStringLiteral("hostname"), QStringLiteral("torvik-desktop")},
        {QStringLiteral("url"), QStringLiteral("/")},
        {QStringLiteral("name"), name},
        {QStringLiteral("data"), fields},
    };
    if (!diagnostic) payload.insert(QStringLiteral("id"), installation);
    QJsonObject envelope{{QStringLiteral("type"), QStringLiteral("event")}, {QStringLiteral("payload"), payload}};
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

void Telemetry::send(const QString& name, uint32_t engineRevision, const QJsonObject& data) {
    if (!isEnabled()) return;
    if (!configuration_.websiteID || configuration_.endpoint.isEmpty()) return;
    // Checked before installationID, so an event dropped at the cap does not create and store an
    // id.
    if (inFlight_ >= maxInFlight) return;
    QString installation = installationID();
    QByteArray bytes = body(name, installation, *configuration_.websiteID, configuration_.appVersion,
                            engineRevision, data);
    if (bytes.isEmpty()) return;
    // The slot is taken here and not in post, so events still waiting in the queue count towards
    // the cap. Each path through post must end in one finishOne.
    ++inFlight_;
    emit inFlightChanged();
    emit eventAccepted(name, bytes);
    // The post runs as a task of the main thread's loop, after the caller's work.
    QMetaObject::invokeMethod(
        this, [this, bytes = std::move(bytes)]() mutable { post(std::move(bytes)); }, Qt::QueuedConnection);
}

void Telemetry::sendAppOpen(uint32_t engineRevision) {
    if (sentAppOpen_) return;
    sentAppOpen_ = true;
    send(QStringLiteral("app_open"), engineRevision);
}

void Telemetry::post(QByteArray bytes) {
    // Telemetry may have been switched off between send and this queued call; the event is then
    // dropped and its slot given back.
    if (!isEnabled()) {
        finishOne();
        return;
    }
    HttpClient::Request request(configuration_.endpoint.toStdString(), kMaxAnswerBytes);
    request.post = true;
    request.postBody = bytes.toStdString();
    request.headers = {{"Content-Type", "application/json"}};
    request.timeout = kRequestTimeoutSeconds;
    request.followRedirects = false;
    request.keepBody = false;
    HttpClient client(configuration_.http);
    // Covers a configuration that was not built by configurationFrom and names no user agent.
    if (client.settings().userAgent.empty()) {
        HttpClient::Settings s = client.settings();
        s.userAgent = userAgent(configuration_.appVersion).toStdString();
        client = HttpClient(s);
    }
    {
        std::lock_guard<std::mutex> lock(transfersMutex_);
        // Counted before the thread exists; otherwise the destructor could see 0 while a transfer
        // is about to start.
        ++transfersRunning_;
    }
    try {
        std::thread([this, client, request]() {
            (void)client.get(request);  // status, body and errors are all ignored
            // Queued because inFlight_ and its signal belong to the object's thread. It must come
            // before the decrement: once the count is 0 the destructor may finish and the object
            // is gone.
            QMetaObject::invokeMethod(this, [this] { finishOne(); }, Qt::QueuedConnection);
            std::lock_guard<std::mutex> lock(transfersMutex_);
            --transfersRunning_;
            transfersDone_.notify_all();
        }).detach();
    } catch (...) {
        // Reached when the thread could not be started: nothing else will undo the count or free
        // the slot.
        std::lock_guard<std::mutex> lock(transfersMutex_);
        --transfersRunning_;
        finishOne();
    }
}

void Telemetry::finishOne() {
    if (inFlight_ > 0) --inFlight_;
    emit inFlightChanged();
}

// Upper bounds are inclusive: 256 is "up_to_256", 257 falls in the next band.
QString Telemetry::pixelBand(int64_t n) {
    if (n <= 0) return QStringLiteral("unknown");
    if (n <= 256) return QStringLiteral("up_to_256");
    if (n <= 1024) return QStringLiteral("257_to_1024");
    if (n <= 4096) return QStringLiteral("1025_to_4096");
    return QStringLiteral("over_4096");
}

// Upper bounds are exclusive, unlike pixelBand: 102400 bytes is already "100_kib_to_1_mib", and
// 8388608 is "over_8_mib".
QString Telemetry::fileSizeBand(int64_t bytes) {
    if (bytes < 102400) return QStringLiteral("under_100_kib");
    if (bytes < 1048576) return QStringLiteral("100_kib_to_1_mib");
    if (bytes < 8388608) return QStringLiteral("1_to_8_mib");
    return QStringLiteral("over_8_mib");
}

// Pixels less than half opaque are ignored; if none remain the answer is "unknown". Gray is
// decided first, so the number of distinct shades matters only once some pixel shows colour.
QString Telemetry::colorBand(const uint8_t* rgba, int width, int height) {
    if (rgba == nullptr || width <= 0 || height <= 0) return QStringLiteral("unknown");
    if (static_cast<size_t>(width) * static_cast<size_t>(height) * 4 > kColorBitmapBytes)
        return QStringLiteral("unknown");
    bool visited = false, colourful = false;
    std::set<int> keys;
    for (int i = 0; i < width * height; ++i) {
        const uint8_t* p = rgba + static_cast<size_t>(i) * 4;
        const unsigned a = p[3];
        if (a < 128) continue;
        // As drawn into a premultiplied bitmap.
        unsigned r = (p[0] * a + 127) / 255, g = (p[1] * a + 127) / 255, b = (p[2] * a + 127) / 255;
        visited = true;
        // One pixel is enough. Channels 100, 100, 108 differ by 8 and still pass as gray; 100,
        // 100, 109 do not.
        if (std::max({r, g, b}) - std::min({r, g, b}) > 8) colourful = true;
        // Keeps the top three bits of each channel, giving 512 possible keys, so near shades fall
        // together: 200, 100, 50 gives 6 * 64 + 3 * 8 + 1 = 409. Up to 32 keys count as few
        // colours.
        keys.insert(static_cast<int>((r >> 5) * 64 + (g >> 5) * 8 + (b >> 5)));
    }
    if (!visited) return QStringLiteral("unknown");
    if (!colourful) return QStringLiteral("gray");
    return keys.size() < 33 ? QStringLiteral("few_colors") : QStringLiteral("many_colors");
}

ImageDiagnosticTraits ImageDiagnosticTraits::read(const std::string& path) {
    // Both bands start as "unknown" and are filled in as reading proceeds, so an early return or
    // an exception keeps what is already known. A 5000 x 100 image reports "over_4096" with an
    // unknown colour.
    ImageDiagnosticTraits traits{QStringLiteral("unknown"), QStringLiteral("unknown")};
    try {
        auto source = qv::ImageSource::open_file(path);
        qv::ImageProperties props;
        if (!source || source->count() == 0 || !source->properties(0, props)) return traits;
        const int64_t w = std::max<int64_t>(props.width, 0), h = std::max<int64_t>(props.height, 0);
        traits.size = Telemetry::pixelBand(std::max(w, h));
        if (w < 1 || h < 1 || w > kColorMaxSide || h > kColorMaxSide) return traits;
        qv::DecodeOptions options;
        options.max_pixel_size = kColorThumbnailSide;
        qv::DecodedPixels thumb;
        if (source->decode(0, options, thumb) != qv::DecodeResult::Ok) return traits;
        traits.color = Telemetry::colorBand(thumb.rgba.get(), static_cast<int>(thumb.width),
                                            static_cast<int>(thumb.height));
    } catch (...) {
    }
    return traits;
}

}  // namespace quorvane
