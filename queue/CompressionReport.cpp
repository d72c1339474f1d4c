/*
 * Keeps the running account of a batch and turns it into the counts and Chinese texts shown to the
 * user. create lays down one empty summary per format, and each finished image then passes through
 * CompressionReport::add, which updates the per-image counters and hands its outputs to the
 * matching summaries. The totals and texts are not stored but computed from those fields on
 * request, so they follow later changes to the report.
 */
#include "CompressionReport.h"

#include <cmath>
#include <limits>

namespace quorvane {

int64_t addCounts(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    // An addition overflows only when both operands have the same sign, so the sign of b alone
    // tells which limit was crossed: the maximum plus 1 stays at the maximum.
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t subtractCounts(int64_t a, int64_t b) {
    int64_t difference = 0;
    if (!__builtin_sub_overflow(a, b, &difference)) return difference;
    // Subtracting a negative number moves upward, so the limits are swapped compared with
    // addCounts: 0 minus the minimum gives the maximum.
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

namespace {

// An absent counter counts as 0, so the first event sets it to 1 and a counter that never fires
// stays absent.
void increment(std::optional<int64_t>& counter) {
    counter = counter.value_or(0) + 1;
}

QString number(int64_t n) {
    return QString::number(static_cast<qlonglong>(n));
}

}  // namespace

void CompressionReport::FormatSummary::add(const ExportResult& result) {
    if (result.bytes && result.inputBytes) {
        exported += 1;
        originalBytes += *result.inputBytes;
        outputBytes += *result.bytes;
        if (result.missedSizeTarget()) missedTarget += 1;
    } else {
        failed += 1;
    }
}

QString CompressionReport::FormatSummary::sizeChangeText() const {
    if (originalBytes <= 0) return QString();
    const double original = static_cast<double>(originalBytes);
    const double change = (original - static_cast<double>(outputBytes)) * 100.0 / original;
    QString sign;
    // A positive change means the output shrank, hence the minus sign. The number is printed from
    // its absolute value so that the sign does not appear twice.
    if (change > 0) {
        sign = QString(QChar(0x2212));
    } else if (change < 0) {
        sign = QStringLiteral("+");
    }
    // asprintf formats in the C locale: always a full stop before the decimal.
    return sign + QString::asprintf("%.1f%%", std::fabs(change));
}

CompressionReport CompressionReport::create(QUuid id, double now, int64_t total,
                                            const std::vector<OutputFormat>& formats, ExportQuality quality,
                                            bool replacingOriginals) {
    CompressionReport report;
    report.id = id;
    report.finishedAt = now;
    report.total = total;
    for (OutputFormat format : formats) report.formats.push_back(FormatSummary{.format = format});
    report.quality = quality;
    if (replacingOriginals) {
        report.replacingOriginals = true;
        // The explicit 0 matters: replacedCount falls back to exportedCount when this is absent,
        // so a batch that replaced nothing would show its exports as replacements.
        report.replacementCount = 0;
    }
    return report;
}

void CompressionReport::add(const VantoResult& result) {
    processed += 1;
    if (result.unsupported) increment(unsupported);
    // Flags rather than counts, because these counters are per image: one image with three failed
    // outputs adds 1 to failedImages but 3 across the format summaries.
    bool anyFailed = false;
    bool replacedInPlace = false;
    for (const ExportResult& e : result.exports) {
        if (e.error) anyFailed = true;
        // An output written to the path that identifies the image itself has replaced the
        // original.
        if (e.destination && *e.destination == result.vantoID) replacedInPlace = true;
    }
    if (anyFailed) increment(failedImages);
    if (result.originalDidNotShrink) increment(unchangedOriginals);
    if (replacedInPlace) increment(replacementCount);
    for (FormatSummary& summary : formats) {
        for (const ExportResult& e : result.exports) {
            if (e.format == summary.format) summary.add(e);
        }
    }
}

bool CompressionReport::isStopped() const {
    // Also true while a batch is still running, until the last result has arrived.
    return interrupted.value_or(false) || processed < total;
}

int64_t CompressionReport::exportedCount() const {
    int64_t n = 0;
    for (const FormatSummary& s : formats) n = addCounts(n, s.exported);
    return n;
}

int64_t CompressionReport::failedCount() const {
    int64_t n = 0;
    for (const FormatSummary& s : formats) n = addCounts(n, s.failed);
    return n;
}

int64_t CompressionReport::missedTargetCount() const {
    int64_t n = 0;
    for (const FormatSummary& s : formats) n = addCounts(n, s.missedTarget);
    return n;
}

QString CompressionReport::title() const {
    return isStopped() ? QStringLiteral("任务已停止") : QStringLiteral("任务已完成");
}

int64_t CompressionReport::replacedCount() const {
    return addCounts(replacementCount.value_or(exportedCount()), replacedFromResults.value_or(0));
}

QString CompressionReport::summaryText() const {
    int64_t exported = exportedCount();
    if (replacingOriginals.value_or(false)) {
        int64_t replaced = replacedCount();
        // Exports beyond the replaced originals were saved as separate files. With 3 exported and
        // 2 replaced, 1 was saved apart; with 2 exported, 2 replaced and 4 processed, none was,
        // and the text names the 2 images kept instead.
        int64_t savedApart = subtractCounts(exported, replaced);
        if (savedApart <= 0) {
            return QStringLiteral("已替换 ") + number(replaced) + QStringLiteral(" 张原图 · 保留 ") +
                   number(subtractCounts(processed, replaced)) + QStringLiteral(" 张");
        }
        return QStringLiteral("已替换 ") + number(replaced) + QStringLiteral(" 张原图 · 另存 ") +
               number(savedApart) + QStringLiteral(" 个文件");
    }
    return QStringLiteral("已导出 ") + number(exported) + QStringLiteral(" 个文件");
}

QString CompressionReport::detailText() const {
    return QStringLiteral("已处理 ") + number(processed) + QStringLiteral("/") + number(total) +
           QStringLiteral(" 张 · ") + summaryText();
}

}  // namespace quorvane
