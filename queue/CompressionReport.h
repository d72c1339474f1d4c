// The report of one batch: what happened to its images, per output format and as
// a whole. Created when the batch starts, tallied once per finished image, stamped
// when it ends, then kept in the queue's history and saved as one history file
// (HistoryStore.h describes the file). The result and history sheets show it
// through the counts and texts below.
#ifndef QUORVANE_COMPRESSION_REPORT_H
#define QUORVANE_COMPRESSION_REPORT_H

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

#include "ExportQuality.h"
#include "ExportResult.h"
#include "OutputFormat.h"
#include "VantoResult.h"

namespace quorvane {

// Count arithmetic that cannot overflow: results stop at the limits of int64_t.
// Reports come from history files too, so nothing computed from them may wrap.
int64_t addCounts(int64_t a, int64_t b);
int64_t subtractCounts(int64_t a, int64_t b);

struct CompressionReport {
    // The tally of one output format.
    struct FormatSummary {
        OutputFormat format = OutputFormat::png;
        // Outputs of this format that were written.
        int64_t exported = 0;
        // Outputs of this format that failed.
        int64_t failed = 0;
        // Written outputs that missed their expected size target.
        int64_t missedTarget = 0;
        // Sums of the input sizes and of the output sizes of the written outputs.
        int64_t originalBytes = 0;
        int64_t outputBytes = 0;

        // An output with both bytes and inputBytes counts as exported (and maybe as
        // missing its target); any other counts as failed.
        void add(const ExportResult& result);
        // The signed size change: "−75.0%" for 1000 -> 250 bytes (U+2212 minus),
        // "+10.0%" for 1000 -> 1100, "0.0%" for equal sizes. Empty when
        // originalBytes is not positive (nothing to compare against). Computed in
        // floating point, so no byte values can overflow it.
        QString sizeChangeText() const;

        bool operator==(const FormatSummary&) const = default;
    };

    // Identity of the report and base of its file name.
    QUuid id;
    // Seconds since 2001-01-01 00:00:00 UTC: the creation time until the batch
    // ends, then the end time.
    double finishedAt = 0;
    // Queued images handed to the batch.
    int64_t total = 0;
    // Images whose result has arrived.
    int64_t processed = 0;
    // One summary per output format, in the batch's format order.
    std::vector<FormatSummary> formats;
    std::optional<ExportQuality> quality;
    // true when the batch replaced originals; absent otherwise.
    std::optional<bool> replacingOriginals;
    // Originals replaced during the batch; present (from 0) in replacing batches.
    std::optional<int64_t> replacementCount;
    // Originals replaced later from this report.
    std::optional<int64_t> replacedFromResults;
    // Images with at least one failed output.
    std::optional<int64_t> failedImages;
    // Images whose original was kept because the result did not shrink.
    std::optional<int64_t> unchangedOriginals;
    // Images the same-format mode could not compress.
    std::optional<int64_t> unsupported;
    // true when the batch was stopped; absent otherwise.
    std::optional<bool> interrupted;

    // A new report for a batch of total images: all counters 0, one summary per
    // format in the given order; replacing batches start replacementCount at 0.
    static CompressionReport create(QUuid id, double now, int64_t total,
                                    const std::vector<OutputFormat>& formats, ExportQuality quality,
                                    bool replacingOriginals);

    // Tallies one finished image.
    void add(const VantoResult& result);

    // interrupted, or fewer results than images.
    bool isStopped() const;
    // Sums over formats (0 without formats); they stop at the int64_t limit.
    int64_t exportedCount() const;
    int64_t failedCount() const;
    int64_t missedTargetCount() const;
    // "任务已停止" or "任务已完成".
    QString title() const;
    // Originals replaced so far: replacementCount (or, without it, exportedCount())
    // plus replacedFromResults.
    int64_t replacedCount() const;
    // "已导出 7 个文件", or for replacing batches "已替换 2 张原图 · 另存 1 个文件" /
    // "已替换 2 张原图 · 保留 2 张".
    QString summaryText() const;
    // "已处理 10/12 张 · " followed by summaryText().
    QString detailText() const;

    bool operator==(const CompressionReport&) const = default;
};

}  // namespace quorvane

#endif
