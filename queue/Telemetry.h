// Opt-out usage and diagnostic events, posted as JSON to an analytics service that
// accepts Umami event posts.
//
// Every sender goes through Telemetry::send, which applies the enable rule and the
// in-flight cap, adds the fields every event carries and fires the request without
// waiting for it. Nothing the service answers is used, and nothing is ever
// reported to the user or the caller: every failure ends in silence.
//
// The service's address and website id come from the configuration
// ("UmamiHost", "UmamiWebsiteID"); without a valid website id nothing is sent.
// Requests go through the program's one HTTPS client with redirects not followed
// and no cookies kept.
//
// send, sendAppOpen and isEnabled are main-thread operations; the transfer runs on
// a thread of its own and reports back to the main thread.
#ifndef QUORVANE_TELEMETRY_H
#define QUORVANE_TELEMETRY_H

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUuid>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "HttpClient.h"
#include "SettingsStore.h"

namespace quorvane {

class BundleConfig;
class SettingsStore;

class Telemetry : public QObject {
    Q_OBJECT
    Q_PROPERTY(int inFlight READ inFlight NOTIFY inFlightChanged)

  public:
    static constexpr const char* enabledKey = JsonSettingsStore::kTelemetryEnabledKey;
    static constexpr bool enabledByDefault = true;
    static constexpr const char* installationKey = "compressionTelemetryInstallation";
    // At most this many event requests exist at once; further events are dropped.
    static constexpr int maxInFlight = 12;
    static constexpr const char* path = "/api/send";

    struct Configuration {
        std::optional<QUuid> websiteID;  // none: nothing is ever sent
        QString endpoint;                // https://<host>/api/send; empty: nothing is sent
        QString appVersion;              // the application's version text
        HttpClient::Settings http;       // the session: 5 s idle, 8 s a transfer
    };

    // The configuration of the program: website id and host from the bundle
    // configuration, the running version, the telemetry session's time-outs.
    static Configuration configurationFrom(const BundleConfig& bundle);
    // The website id of a configuration value: a text that parses as a UUID.
    static std::optional<QUuid> parseWebsiteID(const std::optional<QString>& text);

    Telemetry(SettingsStore& settings, Configuration configuration, QObject* parent = nullptr);
    // Waits for transfers still running (each is bounded by the session's time-out).
    ~Telemetry() override;

    // The process's telemetry, set by the application at start; null before.
    static Telemetry* shared();
    static void setShared(Telemetry* telemetry);

    // True only with a website id and the setting not a stored false.
    bool isEnabled() const;
    // Builds and posts one event, or drops it silently.
    void send(const QString& name, uint32_t engineRevision, const QJsonObject& data = {});
    // "app_open" with empty data, at most once per object (the flag is set even when
    // the event is dropped).
    void sendAppOpen(uint32_t engineRevision);
    int inFlight() const { return inFlight_; }
    const Configuration& configuration() const { return configuration_; }

    // The request body of one event.
    static QByteArray body(const QString& name, const QString& installationID, const QUuid& websiteID,
                           const QString& appVersion, uint32_t engineRevision, const QJsonObject& data);
    // "Mozilla/5.0 (X11; Linux x86_64) TorvikDesktop/" and the version.
    static QString userAgent(const QString& appVersion);

    // Bands of the diagnostic events.
    static QString pixelBand(int64_t largerSide);
    static QString fileSizeBand(int64_t bytes);
    // Colour band of a thumbnail of straight RGBA pixels (stride width*4); it must
    // fit 32 x 32 pixels, else (and for no pixels) "unknown".
    static QString colorBand(const uint8_t* rgba, int width, int height);

  signals:
    void inFlightChanged();
    // An event passed every rule and its request is on its way (emitted by send,
    // in the order the events were accepted).
    void eventAccepted(const QString& name, const QByteArray& body);

  private:
    QString installationID();
    void post(QByteArray body);
    void finishOne();

    SettingsStore& settings_;
    Configuration configuration_;
    int inFlight_ = 0;
    bool sentAppOpen_ = false;

    std::mutex transfersMutex_;
    std::condition_variable transfersDone_;
    int transfersRunning_ = 0;
};

// Size and colour bands of one image, read from its file (any thread).
struct ImageDiagnosticTraits {
    QString size;
    QString color;
    static ImageDiagnosticTraits read(const std::string& path);
};

}  // namespace quorvane

#endif
