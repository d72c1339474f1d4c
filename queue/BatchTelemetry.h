// What a batch of the queue tells the analytics service about itself (through
// Telemetry::send): "compression_start" when it starts, "compression_finish" with
// per-format totals when it ends, and afterwards up to eight
// "compression_diagnostic" events, each describing one output: up to four picked
// at random among the outputs that have an expected size target ("cohort") and the
// first four that missed it ("miss_sample"). A missed output that is sampled gets
// a short diagnostic id that stays with its ExportResult in the queue's results,
// so the user can quote it.
//
// Everything depends on one flag taken when the batch starts: telemetry enabled
// then. With the flag off nothing is counted, sampled or sent. While originals
// are being replaced outputs are only counted, never sampled.
//
// BatchTelemetry holds the tallies of one batch; it lives on the main thread with
// the batch's state.
#ifndef QUORVANE_BATCH_TELEMETRY_H
#define QUORVANE_BATCH_TELEMETRY_H

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CompressionReport.h"
#include "ExportResult.h"
#include "OutputFormat.h"
#include "QueueServices.h"
#include "Telemetry.h"
#include "Vanto.h"
#include "VantoResult.h"

namespace quorvane {

inline constexpr const char* kCompressionStartEvent = "compression_start";
inline constexpr const char* kCompressionFinishEvent = "compression_finish";
inline constexpr const char* kCompressionDiagnosticEvent = "compression_diagnostic";

// One output a diagnostic event describes.
struct DiagnosticSample {
    // The queued image.
    std::string source;
    // Copied from the queued image.
    bool opaqueSource = false;
    // The output described; a miss sample carries its diagnostic id.
    ExportResult exportResult;
    // The image's job duration, when the batch recorded durations.
    std::optional<uint64_t> durationMS;
    // "cohort" or "miss_sample"; set when the batch ends.
    QString kind;
};

class BatchTelemetry {
  public:
    // Places of the random cohort and of the miss samples.
    static constexpr size_t kCohortPlaces = 4;
    static constexpr size_t kMissSamplePlaces = 4;
    // Characters of a diagnostic id.
    static constexpr int kDiagnosticIDLength = 12;

    // enabled: telemetry was enabled when the batch started. startNanoseconds: the
    // system uptime then.
    BatchTelemetry(bool enabled, uint64_t startNanoseconds, uint32_t engineVersion);

    bool enabled() const { return enabled_; }
    uint32_t engineVersion() const { return engineVersion_; }

    // Counts the eligible outputs of one finished image and samples them. exports is
    // the copy of result.exports that the queue stores: a sampled missed output gets
    // its diagnostic id there. Does nothing when the flag is off.
    void addResult(const Vanto& vanto, const VantoResult& result, std::vector<ExportResult>& exports,
                   bool replacesOriginals, RandomSource& random);

    const std::map<OutputFormat, int64_t>& eligibleCounts() const { return eligibleCounts_; }
    const std::vector<DiagnosticSample>& cohortSamples() const { return cohortSamples_; }
    const std::vector<DiagnosticSample>& missSamples() const { return missSamples_; }
    // The cohort ("cohort") followed by the miss samples ("miss_sample").
    std::vector<DiagnosticSample> samples() const;

    // The data of "compression_finish" for the stamped report.
    QJsonObject finishData(const CompressionReport& report, uint64_t nowNanoseconds) const;

    // Counts for the size-target statistics: target-eligible, with a saving and an
    // expected saving range for its quality and format.
    static bool isEligible(const ExportResult& output);
    // The first 12 characters of the UUID's upper-case text without its dashes.
    static QString diagnosticID(const QUuid& uuid);
    // The kind of the image file, by its name: "png", "jpeg", "webp", "heif",
    // "avif", "tiff", "bmp", "gif", "psd", "pdf", "ai", or "unknown".
    static QString inputFormatName(const std::string& source);
    // The data of one "compression_diagnostic" event; nothing when the sample's
    // numbers are incomplete (no saving, no input size or no expected range).
    static std::optional<QJsonObject> diagnosticData(const DiagnosticSample& sample,
                                                     const ImageDiagnosticTraits& traits);

  private:
    bool enabled_;
    uint64_t startNanoseconds_;
    uint32_t engineVersion_;
    std::map<OutputFormat, int64_t> eligibleCounts_;
    int64_t eligibleSeen_ = 0;
    std::vector<DiagnosticSample> cohortSamples_;
    std::vector<DiagnosticSample> missSamples_;
};

// Sends one "compression_diagnostic" per sample through the shared telemetry, in
// order, after reading the sample's image on a worker thread (one image at a time).
// Stops, dropping the rest, as soon as telemetry is found switched off. Main
// thread; returns at once.
void sendDiagnostics(std::vector<DiagnosticSample> samples, uint32_t engineVersion);

}  // namespace quorvane

#endif
