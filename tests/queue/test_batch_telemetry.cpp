// Batch telemetry: the size-target tallies and samples of one batch, the data of
// its events, and what a batch of the queue sends (to the loopback HTTPS server).
#include <QJsonDocument>

#include <set>

#include "BatchTelemetry.h"
#include "batch_fixture.h"
#include "loopback_https_server.h"

using namespace quorvane;
using qvtest::output;
using qvtest::resultOf;

namespace {

// Checks batch telemetry at three levels: the tally fed one result at a time, the JSON built from
// tallies and samples, and the events that a queue's batch sends. Outputs with a size target are
// counted, and up to four of them form a cohort; the first four that miss the target also become
// miss samples with an identifier. That identifier is written back into the stored output, so a
// result can be matched with its diagnostic event. The queue tests collect events as they are
// accepted, start first, then finish, then diagnostics. Telemetry must be enabled when the batch
// starts for it to send anything.
const QUuid kWebsite = QUuid::fromString(QStringLiteral("5C0FFEE0-1234-4ABC-8DEF-0123456789AB"));

// No file is written at the source path; the tally tests use it only to tell images apart.
Vanto vantoAt(const std::string& source, bool opaque = true) {
    return Vanto(source, std::nullopt, {}, 100, opaque);
}

// A balanced PNG of 10000 input bytes with the given saving in hundredths of a
// percent (7000 meets the 70 % target).
ExportResult balancedPNG(int savingHundredths) {
    // The saving is turned into an output size: 7500 leaves 2500 of 10000 bytes, a saving of 75 %,
    // and 100 leaves 9900, a saving of 1 %.
    return output(OutputFormat::png, "/out/x.png", 10000 - savingHundredths, 10000);
}

// Accepts exactly twelve hexadecimal digits in upper case; lower case or hyphens fail.
bool isDiagnosticID(const std::string& id) {
    if (id.size() != 12) return false;
    return std::all_of(id.begin(), id.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// Scripted draws make the random replacement predictable. Each output after the fourth draws a
// place below the number of eligible outputs so far, and enters the cohort only if that place is
// one of the first four.
TEST(BatchTelemetryTally, FirstFourFormTheCohortThenTheReservoirDraws) {
    qvtest::CountingRandom random;
    BatchTelemetry t(true, 0, 1);
    auto add = [&](int i) {
        std::vector<ExportResult> exports{balancedPNG(8000)};
        t.addResult(vantoAt("/in/" + std::to_string(i) + ".png"),
                    resultOf("/in/" + std::to_string(i) + ".png", exports), exports, false, random);
    };
    for (int i = 0; i < 4; ++i) add(i);
    EXPECT_TRUE(random.bounds.empty());  // no draw for the first four
    ASSERT_EQ(4u, t.cohortSamples().size());
    random.draws = {2, 5};  // fifth: place 2 of 0..4; sixth: 5 of 0..5, not kept
    add(4);
    add(5);
    // The bound counts the current output too: 5 for the fifth and 6 for the sixth. That gives
    // each output the same chance of ending up in the cohort.
    EXPECT_EQ((std::vector<int64_t>{5, 6}), random.bounds);
    std::vector<std::string> cohort;
    for (const auto& s : t.cohortSamples()) cohort.push_back(s.source);
    // The fifth image takes over place 2 and the others keep theirs, so the cohort is not in
    // arrival order.
    EXPECT_EQ((std::vector<std::string>{"/in/0.png", "/in/1.png", "/in/4.png", "/in/3.png"}), cohort);
    EXPECT_EQ(6, t.eligibleCounts().at(OutputFormat::png));
    EXPECT_TRUE(t.missSamples().empty());  // all met their target
}

TEST(BatchTelemetryTally, TheFirstFourMissesGetIdentifiers) {
    // Fresh UUIDs (the counting ones share their first digits).
    struct FreshRandom : qvtest::CountingRandom {
        // The counting source changes only the last byte, which an identifier made from the first
        // twelve digits never shows; its identifiers would all be equal and the set below would
        // hold one.
        QUuid newUUID() override { return QUuid::createUuid(); }
    } random;  // draws the last place: later outputs never enter the cohort
    BatchTelemetry t(true, 0, 1);
    std::vector<std::vector<ExportResult>> stored;
    // Ten images: the odd ones and the first two miss (six misses).
    for (int i = 0; i < 10; ++i) {
        // Images 0, 1, 3, 5, 7 and 9 miss with a saving of 60.04 %; the others save 75 % and meet
        // the target.
        bool misses = i % 2 == 1 || i < 2;
        std::vector<ExportResult> exports{balancedPNG(misses ? 6004 : 7500)};
        VantoResult r = resultOf("/in/" + std::to_string(i) + ".png", exports);
        // A different duration for each image lets the samples below be traced back to their
        // image.
        r.durationMS = 40 + i;
        // The tally writes identifiers into the separate exports vector, not into the copy already
        // held by the result, so that vector is the one to store.
        t.addResult(vantoAt(r.vantoID), r, exports, false, random);
        stored.push_back(exports);
    }
    std::vector<int> withID;
    std::set<std::string> ids;
    for (int i = 0; i < 10; ++i) {
        if (stored[i][0].diagnosticID) {
            withID.push_back(i);
            EXPECT_TRUE(isDiagnosticID(*stored[i][0].diagnosticID)) << *stored[i][0].diagnosticID;
            ids.insert(*stored[i][0].diagnosticID);
        }
    }
    // Images 7 and 9 miss as well, but four identifiers are already given out.
    EXPECT_EQ((std::vector<int>{0, 1, 3, 5}), withID);  // the first four in arrival order
    EXPECT_EQ(4u, ids.size());

    std::vector<DiagnosticSample> samples = t.samples();
    // Four cohort samples come first, then four miss samples. Images 0, 1 and 3 appear in both
    // groups, since a miss does not keep an output out of the cohort.
    ASSERT_EQ(8u, samples.size());
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(QString("cohort"), samples[i].kind);
        EXPECT_FALSE(samples[i].exportResult.diagnosticID);  // the cohort copy has none
    }
    for (size_t i = 4; i < 8; ++i) {
        EXPECT_EQ(QString("miss_sample"), samples[i].kind);
        EXPECT_EQ(stored[withID[i - 4]][0].diagnosticID, samples[i].exportResult.diagnosticID);
        // The durations expected for the misses are 40, 41, 43 and 45 ms.
        EXPECT_EQ(std::optional<uint64_t>(40 + withID[i - 4]), samples[i].durationMS);
    }
}

// Each case feeds one output to a fresh tally. An eligible output adds one cohort sample, and a
// miss adds a second sample, so the expected count is 0, 1 or 2.
TEST(BatchTelemetryTally, WhatCounts) {
    struct Case {
        const char* name;
        bool enabled;
        bool replaces;
        ExportResult e;
        int64_t eligible;
        size_t samples;
    } cases[] = {
        {"met balanced PNG", true, false, balancedPNG(7500), 1, 1},
        {"missed balanced PNG", true, false, balancedPNG(100), 1, 2},
        {"replacing originals: counted, not sampled", true, true, balancedPNG(100), 1, 0},
        {"telemetry off at the start", false, false, balancedPNG(100), 0, 0},
        {"lossless has no target", true, false,
         output(OutputFormat::png, "/o.png", 10, 100, ExportQuality::lossless), 0, 0},
        {"extreme JPEG has no target", true, false,
         output(OutputFormat::jpg, "/o.jpg", 10, 100, ExportQuality::extreme), 0, 0},
        {"not target-eligible", true, false,
         [] {
             // Only the flag differs from the missed PNG above, so the flag alone must keep the
             // output from being counted.
             ExportResult e = balancedPNG(100);
             e.targetEligible = false;
             return e;
         }(),
         0, 0},
        {"failed output", true, false, ExportResult::failure(OutputFormat::png, "x"), 0, 0},
    };
    for (const Case& c : cases) {
        qvtest::CountingRandom random;
        BatchTelemetry t(c.enabled, 0, 1);
        std::vector<ExportResult> exports{c.e};
        t.addResult(vantoAt("/in/a.png"), resultOf("/in/a.png", exports), exports, c.replaces, random);
        auto found = t.eligibleCounts().find(c.e.format);
        // A format that was never counted has no entry in the map, which stands for zero here.
        EXPECT_EQ(c.eligible, found == t.eligibleCounts().end() ? 0 : found->second) << c.name;
        EXPECT_EQ(c.samples, t.samples().size()) << c.name;
        // Two samples mean that one is a miss sample, the only case in which the output gets an
        // identifier.
        EXPECT_EQ(c.samples == 2, exports[0].diagnosticID.has_value()) << c.name;
    }
}

// Two of three planned images are processed, and one WebP output fails. The failure raises only
// the failed count: it adds no bytes and is not eligible.
TEST(BatchTelemetryData, FinishCarriesPerFormatKeys) {
    qvtest::CountingRandom random;
    BatchTelemetry t(true, 2'000'000'000ull, 5);
    CompressionReport report = CompressionReport::create(
        QUuid::createUuid(), 0, 3, {OutputFormat::png, OutputFormat::webp}, ExportQuality::balanced, false);
    std::vector<std::vector<ExportResult>> images = {
        {balancedPNG(7500), output(OutputFormat::webp, "/o.webp", 500, 10000)},
        {balancedPNG(1000), ExportResult::failure(OutputFormat::webp, "x")},
    };
    for (size_t i = 0; i < images.size(); ++i) {
        VantoResult r = resultOf("/in/" + std::to_string(i) + ".png", images[i]);
        t.addResult(vantoAt(r.vantoID), r, images[i], false, random);
        report.add(r);
    }
    // The elapsed 1234567890 ns become 1234 whole milliseconds; the rest is cut off.
    QJsonObject data = t.finishData(report, 2'000'000'000ull + 1'234'567'890ull);
    // With two of three images processed the result is "stopped", even though an output also
    // failed. One PNG saves 75 % and meets its target, the other saves 10 % and does not; the WebP
    // saves 95 %.
    QJsonObject expected{
        {"quality", "balanced"},
        {"images", 3},
        {"processed", 2},
        {"duration_ms", 1234},
        {"result", "stopped"},
        {"png_exported", 2},
        {"png_failed", 0},
        {"png_eligible", 2},
        {"png_met", 1},
        {"png_input_bytes", 20000},
        {"png_output_bytes", 2500 + 9000},
        {"webp_exported", 1},
        {"webp_failed", 1},
        {"webp_eligible", 1},
        {"webp_met", 1},
        {"webp_input_bytes", 10000},
        {"webp_output_bytes", 500},
    };
    EXPECT_EQ(expected, data) << QJsonDocument(data).toJson(QJsonDocument::Compact).toStdString() << "\n"
                              << QJsonDocument(expected).toJson(QJsonDocument::Compact).toStdString();

    // Now all planned images are processed, so the failed WebP output decides the result.
    report.total = 2;
    EXPECT_EQ(QString("with_errors"), t.finishData(report, 0)["result"].toString());
    // The time passed in is 0 while the start is at 2000000000 ns; the duration stays at zero
    // instead of wrapping around as an unsigned difference would.
    EXPECT_EQ(0, t.finishData(report, 0)["duration_ms"].toInt());  // a clock before the start
    // An interruption outranks the failed output, even when the processed count equals the total.
    report.interrupted = true;
    EXPECT_EQ(QString("stopped"), t.finishData(report, 0)["result"].toString());
    // A batch without images has nothing outstanding and no failures, so it counts as completed.
    CompressionReport clean =
        CompressionReport::create(QUuid::createUuid(), 0, 0, {}, ExportQuality::extreme, false);
    EXPECT_EQ(QString("completed"), t.finishData(clean, 0)["result"].toString());
}

// The size and colour bands are passed in as traits, so no image is decoded here. A saving of
// 60.04 % is 600.4 tenths and is sent as 600, below the target of 70 %.
TEST(BatchTelemetryData, DiagnosticOfAMissSample) {
    DiagnosticSample miss{"/in/photo.png", false, balancedPNG(6004), 321, "miss_sample"};
    miss.exportResult.diagnosticID = "0123456789AB";
    auto data = BatchTelemetry::diagnosticData(miss, ImageDiagnosticTraits{"257_to_1024", "many_colors"});
    ASSERT_TRUE(data);
    QJsonObject expected{
        {"sample_kind", "miss_sample"},
        {"input_format", "png"},
        {"output_format", "png"},
        {"quality", "balanced"},
        {"size_band", "257_to_1024"},
        {"color_band", "many_colors"},
        {"input_size_band", "under_100_kib"},
        {"has_alpha", true},
        {"met_target", false},
        {"target_percent", 70},
        {"actual_tenths_percent", 600},
        {"original_fallback", false},
        {"diagnostic_id", "0123456789AB"},
        {"image_job_duration_ms", 321},
    };
    EXPECT_EQ(expected, *data) << QJsonDocument(*data).toJson().toStdString();

    // A cohort sample without id or duration; halves round away from zero.
    DiagnosticSample cohort{"/in/photo.png", true, balancedPNG(7346), std::nullopt, "cohort"};
    auto c = BatchTelemetry::diagnosticData(cohort, ImageDiagnosticTraits{"unknown", "unknown"});
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->contains("diagnostic_id"));
    EXPECT_FALSE(c->contains("image_job_duration_ms"));
    // A saving of 73.46 % is 734.6 tenths, so cutting off the fraction would give 734.
    EXPECT_EQ(735, (*c)["actual_tenths_percent"].toInt());
    EXPECT_TRUE((*c)["met_target"].toBool());
    EXPECT_FALSE((*c)["has_alpha"].toBool());

    // Incomplete numbers: no event.
    DiagnosticSample noInput = cohort;
    // Without the input size no saving can be worked out, so the function returns no data instead
    // of a partial event.
    noInput.exportResult.inputBytes.reset();
    EXPECT_FALSE(BatchTelemetry::diagnosticData(noInput, {}));
    DiagnosticSample noRange = cohort;
    // Lossless quality has no size target to compare with.
    noRange.exportResult.quality = ExportQuality::lossless;
    EXPECT_FALSE(BatchTelemetry::diagnosticData(noRange, {}));
}

// The format comes from the source's name, whatever the output format is. Letter case does not
// matter, "jpg" and "jpeg" both give "jpeg", and a name without an extension gives "unknown".
TEST(BatchTelemetryData, InputFormatIsTheSourcesOwnKind) {
    struct Case {
        const char* source;
        OutputFormat format;
        const char* inputFormat;
    } cases[] = {
        {"/in/a.webp", OutputFormat::webp, "webp"},  // was reported as "png"
        {"/in/a.png", OutputFormat::webp, "png"},   {"/in/a.JPEG", OutputFormat::jpg, "jpeg"},
        {"/in/a.jpg", OutputFormat::jpg, "jpeg"},   {"/in/a.png", OutputFormat::png, "png"},
        {"/in/a.tiff", OutputFormat::png, "tiff"},  {"/in/noextension", OutputFormat::png, "unknown"},
    };
    for (const Case& c : cases) {
        DiagnosticSample s{c.source, true, output(c.format, "/o", 10, 100, ExportQuality::balanced),
                           std::nullopt, "cohort"};
        auto data = BatchTelemetry::diagnosticData(s, {});
        ASSERT_TRUE(data) << c.source;
        EXPECT_EQ(QString(c.inputFormat), (*data)["input_format"].toString()) << c.source;
    }
}

// The identifier is the first twelve digits of the UUID, without the hyphen and in upper case.
TEST(BatchTelemetryData, DiagnosticIdentifier) {
    QUuid uuid = QUuid::fromString(QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301"));
    EXPECT_EQ(QString("3F2504E04F89"), BatchTelemetry::diagnosticID(uuid));
}

// --- A batch of the queue -------------------------------------------------------------

class QueueTelemetry : public qvtest::QueueBatchTest {
  protected:
    // The base class goes first, creating the queue and its files; the telemetry then shares the
    // fixture's settings store, so a test can switch it on or off there.
    void SetUp() override {
        qvtest::QueueBatchTest::SetUp();
        // Host and path must match the endpoint configured below, or the events find no scripted
        // response.
        server.route("other.test", "/api/send", qvtest::ScriptedResponse::ok("{}"));
        Telemetry::Configuration c;
        c.websiteID = kWebsite;
        c.endpoint = QStringLiteral("https://other.test/api/send");
        c.appVersion = QStringLiteral("1.3.20");
        c.http = server.clientSettings();
        c.http.idleTimeout = 5;
        c.http.resourceTimeout = 8;
        c.http.userAgent = Telemetry::userAgent(c.appVersion).toStdString();
        telemetry = std::make_unique<Telemetry>(store, c);
        Telemetry::setShared(telemetry.get());
        // Names and bodies grow together, so one index finds both parts of an event. They record
        // acceptance, which comes before the server has answered.
        QObject::connect(telemetry.get(), &Telemetry::eventAccepted,
                         [this](const QString& name, const QByteArray& body) {
                             names.push_back(name);
                             bodies.push_back(QJsonDocument::fromJson(body).object());
                         });
    }
    // Requests still in flight are finished first. The queue is then destroyed before the
    // telemetry it reports through.
    void TearDown() override {
        ASSERT_TRUE(qvtest::runUntil([&] { return telemetry->inFlight() == 0; }));
        queue.reset();
        telemetry.reset();  // also clears the shared one
        EXPECT_EQ(nullptr, Telemetry::shared());
    }

    // Unwraps the event's own data from the envelope that is sent; the index is the order of
    // acceptance.
    QJsonObject data(size_t i) const { return bodies[i]["payload"].toObject()["data"].toObject(); }

    qvtest::LoopbackHttpsServer server;
    std::unique_ptr<Telemetry> telemetry;
    std::vector<QString> names;
    std::vector<QJsonObject> bodies;
};

// The setting is read at the start and holds for the batch. Switching it on later brings neither
// events nor an identifier, although a saving of 1 % is a clear miss.
TEST_F(QueueTelemetry, OffAtTheStartMeansNothingForTheWholeBatch) {
    std::vector<std::string> s = queueFiles({"a.png"});
    store.setBoolean(Telemetry::enabledKey, false);
    auto* run = startBatch();
    ASSERT_NE(nullptr, run);
    EXPECT_FALSE(run->request.recordsDurations);
    store.setBoolean(Telemetry::enabledKey, true);  // switched on meanwhile
    deliver(*run, 0, resultOf(s[0], {balancedPNG(100)}));
    run->onFinished();
    qvtest::drainEvents();
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(queue->results().at(s[0]).exports[0].diagnosticID);
}

TEST_F(QueueTelemetry, SwitchedOffAfterTheEndDropsTheDiagnostics) {
    std::vector<std::string> s = queueFiles({"a.png"});
    auto* run = startBatch(12);
    ASSERT_NE(nullptr, run);
    EXPECT_TRUE(run->request.recordsDurations);
    deliver(*run, 0, resultOf(s[0], {balancedPNG(100)}));
    run->onFinished();
    // The switch falls between the end of the batch and the draining of events. The finish event
    // is still accepted, but the diagnostics due for this missed output are not.
    store.setBoolean(Telemetry::enabledKey, false);
    qvtest::drainEvents();
    EXPECT_EQ((std::vector<QString>{"compression_start", "compression_finish"}), names);
    // Event 1 is the finish event, and it carries the engine version given to startBatch.
    EXPECT_EQ(12, data(1)["engine_revision"].toInt());
}

TEST_F(QueueTelemetry, ReplacingBatchCountsButSamplesNothing) {
    std::vector<std::string> s = queueFiles({"a.png"});
    // Must be set before the start, because the batch request carries the choice.
    queue->setReplacesOriginals(true);
    auto* run = startBatch();
    ASSERT_NE(nullptr, run);
    ASSERT_TRUE(run->request.replacesOriginals);
    deliver(*run, 0, resultOf(s[0], {balancedPNG(100)}));
    run->onFinished();
    qvtest::drainEvents();
    EXPECT_EQ((std::vector<QString>{"compression_start", "compression_finish"}), names);
    // The output still counts as eligible and missed, but no diagnostic event follows and its
    // result gets no identifier.
    EXPECT_EQ(1, data(1)["png_eligible"].toInt());
    EXPECT_EQ(0, data(1)["png_met"].toInt());
    EXPECT_FALSE(queue->results().at(s[0]).exports[0].diagnosticID);
}

// Runs real compression, so the number of misses is not fixed in advance; the expected events are
// worked out from the results instead.
TEST_F(QueueTelemetry, ARealBatchSendsStartFinishThenItsDiagnostics) {
    // The standard runner for this test: a new queue over Batch::run.
    queue = std::make_unique<VantoQueue>(QString::fromStdString(historyFolder()), store,
                                         QueueServices{.clock = &clock, .import = &import});
    std::vector<std::string> paths;
    // Each image gets its own seed, and its noise leaves little to compress, so misses can be
    // expected.
    for (uint32_t i = 0; i < 3; ++i)
        paths.push_back(
            file("noise/" + std::to_string(i) + ".png", qvtest::incompressible_png(24, 20, i + 1)));
    queue->importURLs(paths);
    ASSERT_TRUE(qvtest::runUntil([&] { return !queue->importing(); }));
    queue->setFormats({OutputFormat::png});
    queue->setQuality(ExportQuality::balanced);
    QVStrategy parameters;
    qv_default_strategy(&parameters);
    queue->start(parameters, std::nullopt, 4);
    ASSERT_TRUE(qvtest::runUntil([&] { return !queue->busy(); }));

    // What the results hold: eligible outputs, misses and their ids.
    size_t eligible = 0, misses = 0;
    std::set<QString> resultIDs;
    for (const auto& [url, r] : queue->results()) {
        EXPECT_TRUE(r.durationMS) << url;  // durations were recorded
        for (const ExportResult& e : r.exports) {
            // Skips outputs without a size target, which yield neither samples nor identifiers.
            if (!BatchTelemetry::isEligible(e)) continue;
            ++eligible;
            if (e.missedSizeTarget()) ++misses;
            if (e.diagnosticID) resultIDs.insert(QString::fromStdString(*e.diagnosticID));
        }
    }
    ASSERT_EQ(3u, eligible);
    // Without a miss, the checks on miss samples and their identifiers would pass without testing
    // anything.
    ASSERT_GE(misses, 1u);
    // Each kind of sample is capped at four. With three eligible outputs that all miss, this gives
    // 3 + 3 = 6 diagnostics, and 8 events with start and finish.
    const size_t diagnostics = std::min<size_t>(eligible, 4) + std::min<size_t>(misses, 4);
    // The queue may stop being busy before its diagnostics are accepted, so they are awaited
    // separately, and then their arrival at the server.
    ASSERT_TRUE(qvtest::runUntil([&] { return names.size() == 2 + diagnostics; }));
    ASSERT_TRUE(qvtest::runUntil(
        [&] { return server.requests().size() == 2 + diagnostics && telemetry->inFlight() == 0; }));

    EXPECT_EQ(QString("compression_start"), names[0]);
    EXPECT_EQ(QString("compression_finish"), names[1]);
    EXPECT_EQ(QString("completed"), data(1)["result"].toString());
    EXPECT_EQ(3, data(1)["png_eligible"].toInt());
    std::set<QString> sentIDs;
    for (size_t i = 2; i < names.size(); ++i) {
        EXPECT_EQ(QString("compression_diagnostic"), names[i]);
        QJsonObject d = data(i);
        // Cohort samples first, then the misses.
        EXPECT_EQ(i < 2 + std::min<size_t>(eligible, 4) ? QString("cohort") : QString("miss_sample"),
                  d["sample_kind"].toString());
        EXPECT_EQ(QString("png"), d["input_format"].toString());
        // The images measure 24 by 20 pixels, which puts them in the smallest band named in these
        // tests.
        EXPECT_EQ(QString("up_to_256"), d["size_band"].toString());
        EXPECT_TRUE(d.contains("image_job_duration_ms"));
        EXPECT_FALSE(bodies[i]["payload"].toObject().contains("id"));
        EXPECT_FALSE(d.contains("installation_id"));
        if (d["sample_kind"].toString() == "miss_sample")
            sentIDs.insert(d["diagnostic_id"].toString());
        else
            EXPECT_FALSE(d.contains("diagnostic_id"));
    }
    // Each identifier sent can be found in a result, and no result holds one that was not sent.
    EXPECT_EQ(resultIDs, sentIDs);
    // Equal sizes also show that the identifiers differ, since a set would merge duplicates.
    EXPECT_EQ(std::min<size_t>(misses, 4), sentIDs.size());
    // Every accepted event reached the service, as a POST to its path.
    for (const auto& r : server.requests()) {
        EXPECT_EQ("POST", r.method);
        EXPECT_EQ("/api/send", r.target);
    }
}

}  // namespace
