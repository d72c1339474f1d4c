// The telemetry client: enable rule, envelope, bands, and what reaches the wire
// (against the loopback HTTPS server on 127.0.0.1).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <vector>

#include "SettingsStore.h"
#include "Telemetry.h"
#include "loopback_https_server.h"
#include "test_files.h"

using namespace quorvane;
using qvtest::LoopbackHttpsServer;
using qvtest::ScriptedResponse;

namespace {

// QCoreApplication keeps referring to argc and argv, so they are static and are built before it.
// Tests that need the event loop call this first, and later calls return the same instance.
QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "test_telemetry";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// Written in capitals on purpose of no test but to effect: the envelope test expects the same id
// in lower case.
const QUuid kWebsite = QUuid::fromString(QStringLiteral("5C0FFEE0-1234-4ABC-8DEF-0123456789AB"));

Telemetry::Configuration configFor(const LoopbackHttpsServer& server, std::optional<QUuid> website = kWebsite) {
    Telemetry::Configuration c;
    c.websiteID = website;
    c.endpoint = QStringLiteral("https://other.test/api/send");
    c.appVersion = QStringLiteral("1.3.20");
    // This assignment replaces the whole http block, so the limits and the user agent have to be
    // set after it. The user agent is built from appVersion, which must be filled in by then.
    c.http = server.clientSettings();
    c.http.idleTimeout = 5;
    c.http.resourceTimeout = 8;
    c.http.userAgent = Telemetry::userAgent(c.appVersion).toStdString();
    return c;
}

// Runs the event loop until the predicate holds or the time is up.
bool spinUntil(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    // processEvents returns as soon as nothing is pending, so the short sleep keeps the loop from
    // using a full core while it waits for the server.
    while (!done() && t.elapsed() < ms) {
        app().processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    // The predicate is asked once more, so a condition met during the last pass still counts
    // although the time is up.
    return done();
}

// A body that is not a JSON object gives an empty one, so a bad request shows up as missing fields
// in the caller's checks.
QJsonObject parse(const std::string& body) { return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object(); }

std::string header(const qvtest::LoggedRequest& r, const std::string& name) {
    // Header names are compared without regard to case, as HTTP requires, and the first match
    // wins. A missing header gives the same empty text as an empty one.
    for (const auto& [n, v] : r.headers)
        if (QString::fromStdString(n).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0) return v;
    return "";
}

}  // namespace

TEST(Telemetry, Bands) {
    // Each limit is tested from both sides, and a limit belongs to the band above it: 102399 is
    // still under 100 KiB, 102400 is not. A negative size falls into the lowest band.
    struct {
        int64_t n;
        const char* band;
    } sizes[] = {{-5, "under_100_kib"},       {102399, "under_100_kib"}, {102400, "100_kib_to_1_mib"},
                 {1048575, "100_kib_to_1_mib"}, {1048576, "1_to_8_mib"},   {8388607, "1_to_8_mib"},
                 {8388608, "over_8_mib"}};
    for (const auto& c : sizes) EXPECT_EQ(QString(c.band), Telemetry::fileSizeBand(c.n)) << c.n;
    // Here the limit belongs to the lower band: 256 is up_to_256 and 257 starts the next. Unlike
    // file sizes, zero and negative values are unknown.
    struct {
        int64_t n;
        const char* band;
    } sides[] = {{0, "unknown"},         {-1, "unknown"},       {1, "up_to_256"},      {256, "up_to_256"},
                 {257, "257_to_1024"},   {1024, "257_to_1024"}, {1025, "1025_to_4096"}, {4096, "1025_to_4096"},
                 {4097, "over_4096"}};
    for (const auto& c : sides) EXPECT_EQ(QString(c.band), Telemetry::pixelBand(c.n)) << c.n;
}

TEST(Telemetry, ColorBands) {
    // Four bytes a pixel, row by row, with the alpha value last; the callback gets the running
    // pixel index and a pointer to its four bytes.
    auto image = [](int w, int h, auto pixel) {
        std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
        for (int i = 0; i < w * h; ++i) pixel(i, &p[static_cast<size_t>(i) * 4]);
        return p;
    };
    auto transparent = image(32, 32, [](int, uint8_t* px) { px[0] = 255, px[1] = 0, px[2] = 0, px[3] = 100; });
    // The 1024 pixels run through all 256 levels four times. That many different values still
    // count as gray because the three channels are equal in each pixel.
    auto gray = image(32, 32, [](int i, uint8_t* px) { px[0] = px[1] = px[2] = uint8_t(i % 256), px[3] = 255; });
    auto twoColours = image(32, 32, [](int i, uint8_t* px) {
        bool left = (i % 32) < 16;
        px[0] = left ? 255 : 0, px[1] = 0, px[2] = left ? 0 : 255, px[3] = 255;
    });
    // The factors are odd, so each channel takes all 256 values before it repeats. The image holds
    // 256 different colours, four pixels of each.
    auto many = image(32, 32, [](int i, uint8_t* px) {
        px[0] = uint8_t((i * 37) % 256), px[1] = uint8_t((i * 91) % 256), px[2] = uint8_t((i * 13) % 256), px[3] = 255;
    });
    EXPECT_EQ(QString("unknown"), Telemetry::colorBand(transparent.data(), 32, 32));
    EXPECT_EQ(QString("gray"), Telemetry::colorBand(gray.data(), 32, 32));
    EXPECT_EQ(QString("few_colors"), Telemetry::colorBand(twoColours.data(), 32, 32));
    EXPECT_EQ(QString("many_colors"), Telemetry::colorBand(many.data(), 32, 32));
    EXPECT_EQ(QString("unknown"), Telemetry::colorBand(nullptr, 32, 32));
    // One opaque colour throughout, so the content would not make it unknown; the width of 33
    // does.
    auto big = image(33, 32, [](int, uint8_t* px) { px[0] = 9, px[1] = 200, px[2] = 9, px[3] = 255; });
    EXPECT_EQ(QString("unknown"), Telemetry::colorBand(big.data(), 33, 32));  // does not fit the bitmap
}

TEST(Telemetry, DiagnosticTraitsFromFiles) {
    qvtest::TempDir dir;
    // The side of 300 falls into 257_to_1024, while the side of 200 alone would give up_to_256.
    qvtest::write_file(dir.file("photo.png"), qvtest::png_bytes(qvtest::gradient_rgba(300, 200), 300, 200));
    // A file that is no image must give unknown for both traits instead of an error.
    qvtest::write_file(dir.file("note.txt"), {'h', 'i'});
    auto photo = ImageDiagnosticTraits::read(dir.file("photo.png"));
    EXPECT_EQ(QString("257_to_1024"), photo.size);
    EXPECT_EQ(QString("many_colors"), photo.color);
    auto text = ImageDiagnosticTraits::read(dir.file("note.txt"));
    EXPECT_EQ(QString("unknown"), text.size);
    EXPECT_EQ(QString("unknown"), text.color);
}

TEST(Telemetry, EnvelopeAndCommonFields) {
    // The caller supplies a platform of its own to show which side wins when a common field has
    // the same name.
    QJsonObject data{{"format", "png"}, {"platform", "other"}};
    QJsonObject e = QJsonDocument::fromJson(
                        Telemetry::body("compression_finish", "INST-1", kWebsite, "1.3.20", 7, data))
                        .object();
    EXPECT_EQ(QString("event"), e["type"].toString());
    QJsonObject p = e["payload"].toObject();
    EXPECT_EQ(QString("5c0ffee0-1234-4abc-8def-0123456789ab"), p["website"].toString());
    EXPECT_EQ(QString("torvik-desktop"), p["hostname"].toString());
    EXPECT_EQ(QString("/"), p["url"].toString());
    EXPECT_EQ(QString("compression_finish"), p["name"].toString());
    EXPECT_EQ(QString("INST-1"), p["id"].toString());
    QJsonObject d = p["data"].toObject();
    EXPECT_EQ(QString("INST-1"), d["installation_id"].toString());
    EXPECT_EQ(QString("linux"), d["platform"].toString());  // replaces the sender's entry
    EXPECT_EQ(QString("1.3.20"), d["app_version"].toString());
    EXPECT_TRUE(d["engine_revision"].isDouble());
    EXPECT_EQ(7, d["engine_revision"].toInt());
    EXPECT_EQ(QString("png"), d["format"].toString());

    // The same installation id is passed in as above, but a diagnostic event leaves it out of both
    // the payload and its data, so it cannot be tied to an installation. The other common fields
    // stay.
    QJsonObject diag =
        QJsonDocument::fromJson(Telemetry::body("compression_diagnostic", "INST-1", kWebsite, "1.3.20", 7, {}))
            .object()["payload"]
            .toObject();
    EXPECT_FALSE(diag.contains("id"));
    EXPECT_FALSE(diag["data"].toObject().contains("installation_id"));
    EXPECT_TRUE(diag["data"].toObject().contains("platform"));
    EXPECT_TRUE(diag["data"].toObject().contains("engine_revision"));
}

TEST(Telemetry, EnableRule) {
    app();
    LoopbackHttpsServer server;
    struct Case {
        const char* name;
        std::optional<QUuid> website;
        // Undefined stands for a key that was never stored. Only a stored boolean false switches
        // telemetry off: the text "no" leaves it on, and no setting makes up for a missing website
        // id.
        QJsonValue setting;
        bool enabled;
    } cases[] = {
        {"absent setting", kWebsite, QJsonValue(QJsonValue::Undefined), true},
        {"stored false", kWebsite, QJsonValue(false), false},
        {"stored true", kWebsite, QJsonValue(true), true},
        {"stored text", kWebsite, QJsonValue("no"), true},
        {"no website id", std::nullopt, QJsonValue(true), false},
    };
    for (const auto& c : cases) {
        MemorySettingsStore settings;
        settings.setValue(Telemetry::enabledKey, c.setting);
        Telemetry t(settings, configFor(server, c.website));
        EXPECT_EQ(c.enabled, t.isEnabled()) << c.name;
    }
    EXPECT_FALSE(Telemetry::parseWebsiteID(QString("not-a-uuid")).has_value());
    EXPECT_FALSE(Telemetry::parseWebsiteID(std::nullopt).has_value());
    EXPECT_TRUE(Telemetry::parseWebsiteID(QString("5c0ffee0-1234-4abc-8def-0123456789ab")).has_value());
}

TEST(Telemetry, PostsEventsWithTheirHeadersAndOneInstallationID) {
    app();
    LoopbackHttpsServer server;
    ScriptedResponse answer = ScriptedResponse::ok("{}");
    // The first answer tries to set a cookie, which gives the check for an empty Cookie header in
    // the later requests something to catch.
    answer.headers.emplace_back("Set-Cookie", "session=abc; Path=/");
    server.route("other.test", "/api/send", answer);
    MemorySettingsStore settings;
    Telemetry t(settings, configFor(server));
    t.sendAppOpen(3);
    t.sendAppOpen(3);  // once per process
    // Both conditions are needed: the server can have logged a request whose answer is still on
    // its way. Waiting after each event also fixes the order of the log, which is read by index
    // below.
    ASSERT_TRUE(spinUntil([&] { return t.inFlight() == 0 && server.requests().size() >= 1; }));
    t.send("compression_start", 3, {{"formats", "png"}});
    ASSERT_TRUE(spinUntil([&] { return t.inFlight() == 0 && server.requests().size() >= 2; }));
    t.send("compression_diagnostic", 3, {{"input_format", "webp"}});
    ASSERT_TRUE(spinUntil([&] { return t.inFlight() == 0 && server.requests().size() >= 3; }));

    auto log = server.requests();
    ASSERT_EQ(3u, log.size());
    // A missing id becomes empty text, which parses to a null QUuid and fails the next line.
    QString stored = settings.string(Telemetry::installationKey).value_or("");
    EXPECT_FALSE(QUuid::fromString(stored).isNull());
    EXPECT_EQ(stored.toUpper(), stored);
    for (const auto& r : log) {
        EXPECT_EQ("POST", r.method);
        EXPECT_EQ("/api/send", r.target);
        EXPECT_EQ("application/json", header(r, "Content-Type"));
        EXPECT_EQ("Mozilla/5.0 (X11; Linux x86_64) TorvikDesktop/1.3.20", header(r, "User-Agent"));
        EXPECT_EQ("", header(r, "Cookie"));  // no cookie is kept
    }
    QJsonObject open = parse(log[0].body)["payload"].toObject();
    EXPECT_EQ(QString("app_open"), open["name"].toString());
    EXPECT_EQ(stored, open["id"].toString());
    EXPECT_EQ(stored, parse(log[1].body)["payload"].toObject()["data"].toObject()["installation_id"].toString());
    EXPECT_FALSE(parse(log[2].body)["payload"].toObject().contains("id"));
}

TEST(Telemetry, NothingIsSentWhenOffOrWithoutWebsite) {
    app();
    LoopbackHttpsServer server;
    server.route("other.test", "/api/send", ScriptedResponse::ok("{}"));
    MemorySettingsStore off;
    // The two clients are silent for different reasons: this one by its setting, the other, whose
    // setting is absent and so counts as on, by its missing website id.
    off.setBoolean(Telemetry::enabledKey, false);
    Telemetry a(off, configFor(server));
    a.sendAppOpen(1);
    a.send("compression_start", 1);
    MemorySettingsStore on;
    Telemetry b(on, configFor(server, std::nullopt));
    b.send("compression_start", 1);
    // There is no event to wait for, so a predicate that never holds runs the loop for the full
    // 300 ms and gives a wrongly sent request time to arrive.
    spinUntil([] { return false; }, 300);
    EXPECT_EQ(0u, server.requests().size());
    EXPECT_FALSE(off.contains(Telemetry::installationKey));  // never created while off
    EXPECT_FALSE(on.contains(Telemetry::installationKey));
    // Started with telemetry off, "app_open" stays unsent after switching on.
    off.setBoolean(Telemetry::enabledKey, true);
    // The earlier call made while telemetry was off has used up the one chance, so this call does
    // nothing although the setting is now on.
    a.sendAppOpen(1);
    spinUntil([] { return false; }, 300);
    EXPECT_EQ(0u, server.requests().size());
}

TEST(Telemetry, SwitchedOffBeforeThePostStartsSendsNothing) {
    app();
    LoopbackHttpsServer server;
    server.route("other.test", "/api/send", ScriptedResponse::ok("{}"));
    MemorySettingsStore settings;
    Telemetry t(settings, configFor(server));
    t.send("compression_start", 1);
    // The slot is taken inside send, before the event loop has run. The setting can therefore
    // change between the call and the post, and the slot must be given back even though nothing
    // goes out.
    EXPECT_EQ(1, t.inFlight());
    settings.setBoolean(Telemetry::enabledKey, false);
    ASSERT_TRUE(spinUntil([&] { return t.inFlight() == 0; }));
    spinUntil([] { return false; }, 200);
    EXPECT_EQ(0u, server.requests().size());
}

TEST(Telemetry, AtMostTwelveInFlightAndRedirectsNotFollowed) {
    app();
    LoopbackHttpsServer server;
    ScriptedResponse slow = ScriptedResponse::redirect(302, "https://github.test/elsewhere");
    // The delay keeps the first requests open while the others start, so that all twelve overlap.
    slow.headDelayMs = 1500;
    server.route("other.test", "/api/send", slow);
    // The redirect target would answer properly, so a followed redirect would appear in the log
    // under the other host.
    server.route("github.test", "/elsewhere", ScriptedResponse::ok("{}"));
    MemorySettingsStore settings;
    // Twelve TLS handshakes at once can take seconds on a loaded machine (or under the
    // sanitizers); the transfer bounds here are not what this test is about.
    Telemetry::Configuration c = configFor(server);
    c.http.idleTimeout = 60;
    c.http.resourceTimeout = 90;
    Telemetry t(settings, c);
    // The thirteenth event finds no free slot and is dropped, not queued: the log stays at 12 even
    // after all slots are free.
    for (int i = 0; i < 13; ++i) t.send("compression_start", 1);
    EXPECT_EQ(12, t.inFlight());
    ASSERT_TRUE(spinUntil([&] { return t.inFlight() == 0; }, 120000));
    auto log = server.requests();
    EXPECT_EQ(12u, log.size());
    for (const auto& r : log) EXPECT_EQ("other.test", r.host);
    // Once the slots are free, events go out again.
    t.send("compression_finish", 1);
    EXPECT_EQ(1, t.inFlight());
    ASSERT_TRUE(spinUntil([&] { return t.inFlight() == 0; }, 120000));
    // Twelve from the burst and one sent afterwards; the dropped event does not turn up late.
    EXPECT_EQ(13u, server.requests().size());
}

TEST(Telemetry, AServerThatNeverAnswersFreesItsSlot) {
    app();
    LoopbackHttpsServer server;
    ScriptedResponse never = ScriptedResponse::ok("{}");
    // The answer would come after 30 seconds, but the wait below ends after 10, so only the
    // client's own limit can free the slot in time.
    never.headDelayMs = 30000;
    server.route("other.test", "/api/send", never);
    MemorySettingsStore settings;
    Telemetry::Configuration c = configFor(server);
    c.http.resourceTimeout = 1;  // the session's transfer bound, shortened for the test
    Telemetry t(settings, c);
    t.send("compression_start", 1);
    ASSERT_TRUE(spinUntil([&] { return t.inFlight() == 0; }, 10000));
}
