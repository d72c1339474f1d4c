/*
 * Tallies one batch's outputs for analytics and later sends the sampled ones as separate events.
 * addResult takes one finished image at a time and fills the per-format counts, a random cohort
 * and a list of missed outputs; finishData joins those counts with the report's totals, and
 * samples hands over both lists, labelled. sendDiagnostics then walks such a list: sendFrom starts
 * on the main thread, a worker reads the image's traits, and the main thread sends the event and
 * moves on to the next sample. The tallies carry no lock, so one thread must own them.
 */
#include "BatchTelemetry.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <thread>

#include "ExportQuality.h"
#include "InputFormat.h"
#include "QtMainExecutor.h"

namespace quorvane {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString text(std::string_view raw) {
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

// Runs work on a thread of its own, or here when no thread can be had.
void runDetached(std::function<void()> work) {
    try {
        // The thread gets a copy of work rather than a moved one: if starting it throws, the catch
        // branch still holds a callable to run.
        std::thread(work).detach();
    } catch (const std::system_error&) {
        work();
    }
}

// Reading images for diagnostics yields to everything else: the calling thread's
// nice value rises (always allowed; a failure leaves it as it was).
void lowerThreadPriority() {
    constexpr int kUtilityNice = 10;
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kUtilityNice);
}

// Handles the sample at next and calls itself for the following one only after that sample is
// finished, so this chain never reads two images at once. The closures share ownership of the
// vector, which keeps it alive across the thread hops.
void sendFrom(std::shared_ptr<const std::vector<DiagnosticSample>> samples, size_t next,
              uint32_t engineVersion) {
    if (next >= samples->size()) return;
    Telemetry* telemetry = Telemetry::shared();
    // Switched off meanwhile: the remaining samples are dropped.
    if (!telemetry || !telemetry->isEnabled()) return;
    std::string source = (*samples)[next].source;
    runDetached([samples, next, engineVersion, source] {
        // When no thread could be started, this runs on the main thread, whose priority must stay
        // as it is.
        if (!isMainThread()) lowerThreadPriority();
        ImageDiagnosticTraits traits = ImageDiagnosticTraits::read(source);
        postToMainThread([samples, next, engineVersion, traits] {
            // The telemetry object is looked up again here instead of being carried across the
            // threads. If it is gone, or the sample's numbers are incomplete, this event is
            // skipped and the chain still goes on.
            if (Telemetry* telemetry = Telemetry::shared()) {
                if (auto data = BatchTelemetry::diagnosticData((*samples)[next], traits))
                    telemetry->send(QLatin1String(kCompressionDiagnosticEvent), engineVersion, *data);
            }
            sendFrom(samples, next + 1, engineVersion);
        });
    });
}

}  // namespace

BatchTelemetry::BatchTelemetry(bool enabled, uint64_t startNanoseconds, uint32_t engineVersion)
    : enabled_(enabled), startNanoseconds_(startNanoseconds), engineVersion_(engineVersion) {}

bool BatchTelemetry::isEligible(const ExportResult& output) {
    return output.targetEligible && output.savingPercent().has_value() &&
           expectedSavingRange(output.quality, output.format).has_value();
}

// Dashes go first, so the 12 characters kept are the UUID's first group of eight digits and its
// second group of four: 0f8c2a41-7b3e-... gives 0F8C2A417B3E.
QString BatchTelemetry::diagnosticID(const QUuid& uuid) {
    QString hex = uuid.toString(QUuid::WithoutBraces).toUpper();
    hex.remove(QLatin1Char('-'));
    return hex.left(kDiagnosticIDLength);
}

QString BatchTelemetry::inputFormatName(const std::string& source) {
    std::optional<InputFormat> input = inputFormatFromPath(source);
    if (!input) return QStringLiteral("unknown");
    switch (*input) {
        case InputFormat::png:
            return QStringLiteral("png");
        case InputFormat::jpeg:
            return QStringLiteral("jpeg");
        case InputFormat::webp:
            return QStringLiteral("webp");
        case InputFormat::heif:
            return QStringLiteral("heif");
        case InputFormat::avif:
            return QStringLiteral("avif");
        case InputFormat::tiff:
            return QStringLiteral("tiff");
        case InputFormat::bmp:
            return QStringLiteral("bmp");
        case InputFormat::gif:
            return QStringLiteral("gif");
        case InputFormat::psd:
            return QStringLiteral("psd");
        case InputFormat::pdf:
            return QStringLiteral("pdf");
        case InputFormat::ai:
            return QStringLiteral("ai");
    }
    // Reached only by a value that matches none of the cases. The switch has no default label, so
    // a compiler can warn when a new format lacks its case.
    return QStringLiteral("unknown");
}

void BatchTelemetry::addResult(const Vanto& vanto, const VantoResult& result,
                               std::vector<ExportResult>& exports, bool replacesOriginals,
                               RandomSource& random) {
    if (!enabled_) return;
    for (ExportResult& output : exports) {
        if (!isEligible(output)) continue;
        // A format's first output creates its entry at zero. Counting comes before the replacement
        // test because finishData needs the eligible counts of replacing batches too.
        eligibleCounts_[output.format] += 1;
        // While originals are replaced nothing is sampled and no id is given.
        if (replacesOriginals) continue;

        ++eligibleSeen_;
        // A copy of the output as it is now, before any diagnostic id is given; the cohort keeps
        // this version.
        DiagnosticSample sample{vanto.source, vanto.opaqueSource, output, result.durationMS, {}};
        // A reservoir of four places: the first four always enter; each later one
        // takes a random place with probability 4 / seen.
        int64_t place = eligibleSeen_ <= static_cast<int64_t>(kCohortPlaces)
                            ? static_cast<int64_t>(cohortSamples_.size())
                            : random.uniform(eligibleSeen_);
        // Appends while places are free, otherwise overwrites the drawn place. With five seen and
        // four stored, a draw of 2 replaces the third sample, while a draw of 4 fits neither
        // branch and the new output is left out.
        if (place == static_cast<int64_t>(cohortSamples_.size()) && cohortSamples_.size() < kCohortPlaces) {
            cohortSamples_.push_back(sample);
        } else if (place >= 0 && place < static_cast<int64_t>(cohortSamples_.size())) {
            cohortSamples_[static_cast<size_t>(place)] = sample;
        }

        // The first missed outputs fill these places and are never displaced. The id is written
        // through the reference into the caller's exports first and then copied into the sample,
        // so the stored result and the event carry the same one. An output may sit in the cohort
        // as well.
        if (output.missedSizeTarget() && missSamples_.size() < kMissSamplePlaces) {
            output.diagnosticID = diagnosticID(random.newUUID()).toStdString();
            sample.exportResult = output;
            missSamples_.push_back(std::move(sample));
        }
    }
}

std::vector<DiagnosticSample> BatchTelemetry::samples() const {
    std::vector<DiagnosticSample> all;
    // Each sample is taken by value, so the label is set on the copy and the stored lists stay
    // unlabelled.
    for (DiagnosticSample s : cohortSamples_) {
        s.kind = QStringLiteral("cohort");
        all.push_back(std::move(s));
    }
    for (DiagnosticSample s : missSamples_) {
        s.kind = QStringLiteral("miss_sample");
        all.push_back(std::move(s));
    }
    return all;
}

QJsonObject BatchTelemetry::finishData(const CompressionReport& report, uint64_t nowNanoseconds) const {
    QString result;
    // Stopping outranks failures: a batch of 10 that ended after 8 images with 2 failed outputs is
    // reported as stopped.
    if (report.isStopped()) {
        result = QStringLiteral("stopped");
    } else if (report.failedCount() < 1) {
        result = QStringLiteral("completed");
    } else {
        result = QStringLiteral("with_errors");
    }
    // The subtraction is unsigned, so a clock reading at or before the start has to give 0 instead
    // of wrapping to a huge duration. The later division drops part milliseconds: 1,999,999 ns
    // counts as 1 ms.
    uint64_t elapsed = nowNanoseconds > startNanoseconds_ ? nowNanoseconds - startNanoseconds_ : 0;
    QJsonObject data{
        {QStringLiteral("quality"), report.quality ? text(rawValue(*report.quality)) : QString()},
        {QStringLiteral("images"), static_cast<qint64>(report.total)},
        {QStringLiteral("processed"), static_cast<qint64>(report.processed)},
        {QStringLiteral("duration_ms"), static_cast<qint64>(elapsed / 1000000)},
        {QStringLiteral("result"), result},
    };
    for (const CompressionReport::FormatSummary& summary : report.formats) {
        QString prefix = text(rawValue(summary.format)) + QLatin1Char('_');
        // Uses find because this method is const and operator[] would insert. A format with no
        // eligible output has no entry and counts as 0.
        auto found = eligibleCounts_.find(summary.format);
        int64_t eligible = found == eligibleCounts_.end() ? 0 : found->second;
        data.insert(prefix + QStringLiteral("exported"), static_cast<qint64>(summary.exported));
        data.insert(prefix + QStringLiteral("failed"), static_cast<qint64>(summary.failed));
        data.insert(prefix + QStringLiteral("eligible"), static_cast<qint64>(eligible));
        // Nothing counts met targets directly; they are the eligible outputs less the missed ones,
        // so 5 eligible with 2 missed gives 3.
        data.insert(prefix + QStringLiteral("met"), static_cast<qint64>(eligible - summary.missedTarget));
        data.insert(prefix + QStringLiteral("input_bytes"), static_cast<qint64>(summary.originalBytes));
        data.insert(prefix + QStringLiteral("output_bytes"), static_cast<qint64>(summary.outputBytes));
    }
    return data;
}

std::optional<QJsonObject> BatchTelemetry::diagnosticData(const DiagnosticSample& sample,
                                                          const ImageDiagnosticTraits& traits) {
    const ExportResult& e = sample.exportResult;
    std::optional<double> saving = e.savingPercent();
    std::optional<SavingRange> range = expectedSavingRange(e.quality, e.format);
    // Must come before the object is built, which dereferences all three values.
    if (!saving || !e.inputBytes || !range) return std::nullopt;
    QJsonObject data{
        {QStringLiteral("sample_kind"), sample.kind},
        // The source's own kind, so a WebP input is not reported as PNG.
        {QStringLiteral("input_format"), inputFormatName(sample.source)},
        {QStringLiteral("output_format"), text(rawValue(e.format))},
        {QStringLiteral("quality"), text(rawValue(e.quality))},
        {QStringLiteral("size_band"), traits.size},
        {QStringLiteral("color_band"), traits.color},
        {QStringLiteral("input_size_band"), Telemetry::fileSizeBand(*e.inputBytes)},
        {QStringLiteral("has_alpha"), !sample.opaqueSource},
        {QStringLiteral("met_target"), !e.missedSizeTarget()},
        {QStringLiteral("target_percent"), range->lower},
        // Halves round away from zero: 73.46 % gives 735.
        {QStringLiteral("actual_tenths_percent"), static_cast<qint64>(std::round(*saving * 10.0))},
        {QStringLiteral("original_fallback"), e.originalSizeFallback},
    };
    // Optional keys are left out altogether when their value is absent, not sent as null or zero.
    if (e.diagnosticID) data.insert(QStringLiteral("diagnostic_id"), QString::fromStdString(*e.diagnosticID));
    if (sample.durationMS)
        data.insert(QStringLiteral("image_job_duration_ms"), static_cast<qint64>(*sample.durationMS));
    return data;
}

void sendDiagnostics(std::vector<DiagnosticSample> samples, uint32_t engineVersion) {
    if (samples.empty()) return;
    auto shared = std::make_shared<const std::vector<DiagnosticSample>>(std::move(samples));
    // Started as a task of its own on the main thread, after the batch's end.
    postToMainThread([shared, engineVersion] { sendFrom(shared, 0, engineVersion); });
}

}  // namespace quorvane
