/*
 * Turns the queue's state into plain display data: one QueueRow per image with one cell per
 * effective format, and the summary of a merged PDF. It holds no state and changes nothing in the
 * queue; each call works from what the queue reports at that moment. queueRows finds an image's
 * result and passes it to statusCell, which picks among merge progress, a single export, the pages
 * of a document, or no export yet. Sizes and savings share the same formatting helpers throughout.
 */
#include "QueueRowModel.h"

#include <cmath>

#include "ExportQuality.h"
#include "InputFormat.h"
#include "VantoQueue.h"

namespace quorvane {

namespace {

QString utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

constexpr const char* kMergedNote = "已加入合成 PDF";

// The tooltip of a single export with a saving.
QString savingTooltip(const ExportResult& e) {
    // Empty without a diagnostic number, so it can be appended unconditionally.
    const QString suffix =
        e.diagnosticID ? QStringLiteral(" · 诊断编号 ") + QString::fromStdString(*e.diagnosticID) : QString();
    // Comes before the target range: when the original was kept, a range of expected savings would
    // not describe the file.
    if (e.originalSizeFallback) return QStringLiteral("已保留原图副本。") + suffix;
    if (e.targetEligible) {
        if (auto range = expectedSavingRange(e.quality, e.format)) {
            return utf8(title(e.quality)) + QStringLiteral(" · 目标减少 ") + QString::number(range->lower) +
                   QStringLiteral("%–") + QString::number(range->upper) + QStringLiteral("%") + suffix;
        }
    }
    return utf8(title(e.quality));
}

// Whether the image's column for `format` shows the working spinner.
bool columnIsActive(const VantoQueue& queue, const Vanto& vanto, OutputFormat format) {
    // During a merge only the PDF column of the images being merged can spin; the tests below do
    // not apply.
    if (queue.pdfMergeProgress()) return format == OutputFormat::pdf && queue.isBeingMerged(vanto.source);
    if (!queue.activeVantos().count(vanto.source)) return false;
    // With chosen formats, every column of an active image spins. With original formats, only the
    // column matching the image's own type does.
    if (!queue.usesOriginalFormat()) return true;
    auto input = inputFormatFromPath(vanto.source);
    if (!input) return false;
    auto own = sameFamilyOutput(*input);
    return own && *own == format;
}

}  // namespace

QString percentChangeText(double saving) {
    QString sign;
    // 0.05 is where one decimal stops rounding to zero. A saving of 42.34 gives −42.3%, a growth
    // of 3.2 (passed as −3.2) gives +3.2%, and 0.04 gives 0.0% without a sign. The minus is the
    // typographic one, U+2212.
    if (saving >= 0.05) {
        sign = QString(QChar(0x2212));
    } else if (saving <= -0.05) {
        sign = QStringLiteral("+");
    }
    return sign + QString::asprintf("%.1f%%", std::fabs(saving));
}

std::vector<OutputFormat> orderedFormats(const VantoQueue& queue) {
    const FormatSet formats = queue.effectiveFormats();
    return {formats.begin(), formats.end()};
}

// The order of the cases matters: merge progress wins over any stored export in the PDF column,
// then the number of exports of this format decides. `result` may be null, which counts as no
// exports.
QueueCell statusCell(const VantoQueue& queue, const Vanto& vanto, const VantoResult* result,
                     OutputFormat format) {
    QueueCell cell;
    const QString formatTitle = utf8(title(format));
    if (format == OutputFormat::pdf) {
        if (auto page = queue.mergePageProgress(vanto.source)) {
            // The size test also guards the division. 250000 image bytes from a file of 1000000
            // give (1 − 0.25) × 100 = 75, shown as −75.0%. Without usable sizes the cell only says
            // that the page is written.
            if (page->imageBytes && vanto.bytes > 0) {
                cell.kind = QueueCell::Kind::Size;
                cell.primary = formatByteCount(*page->imageBytes);
                cell.secondary = percentChangeText(
                    (1.0 - static_cast<double>(*page->imageBytes) / static_cast<double>(vanto.bytes)) *
                    100.0);
                cell.tooltip = QStringLiteral("第 ") + QString::number(page->written) +
                               QStringLiteral(" 页的图像数据，透明遮罩和文档结构计入整份 PDF。");
                cell.accessibleName =
                    formatTitle + QLatin1Char(' ') + cell.primary + QLatin1Char(' ') + cell.secondary;
            } else {
                cell.kind = QueueCell::Kind::Size;
                cell.secondary = QStringLiteral("已写入");
                cell.accessibleName = formatTitle + QStringLiteral(" 已写入");
            }
            return cell;
        }
    }
    // Pointers into `result`, valid for this call only; several entries of one format are the
    // pages of one document.
    std::vector<const ExportResult*> exports;
    if (result) {
        for (const ExportResult& e : result->exports) {
            if (e.format == format) exports.push_back(&e);
        }
    }
    if (exports.empty()) {
        cell.kind = columnIsActive(queue, vanto, format) ? QueueCell::Kind::Working : QueueCell::Kind::Dash;
        if (cell.kind == QueueCell::Kind::Working)
            cell.accessibleName = formatTitle + QStringLiteral(" 正在压缩");
        return cell;
    }
    if (exports.size() == 1) {
        const ExportResult& e = *exports.front();
        // Size and saving are looked at before the error, so an export that has both figures shows
        // them. One with neither figures nor error keeps the cell's default state.
        if (e.bytes && e.savingPercent()) {
            cell.kind = QueueCell::Kind::Size;
            cell.primary = formatByteCount(*e.bytes);
            cell.secondary = percentChangeText(*e.savingPercent());
            cell.warns = e.missedSizeTarget();
            cell.tooltip = savingTooltip(e);
            cell.accessibleName =
                formatTitle + QLatin1Char(' ') + cell.primary + QLatin1Char(' ') + cell.secondary;
        } else if (e.error) {
            cell.kind = QueueCell::Kind::Failed;
            cell.primary = QStringLiteral("失败");
            cell.warns = true;
            cell.tooltip = QString::fromStdString(*e.error);
            cell.accessibleName = formatTitle + QStringLiteral(" 导出失败");
        }
        return cell;
    }
    // The pages of a document.
    cell.kind = QueueCell::Kind::Pages;
    // Only pages with a destination count, on both sides of the ratio; a failed page would
    // otherwise look like a saving.
    int64_t bytes = 0, inputBytes = 0;
    int written = 0;
    QStringList errors;
    for (const ExportResult* e : exports) {
        if (e->destination) {
            ++written;
            bytes += e->bytes.value_or(0);
            inputBytes += e->inputBytes.value_or(0);
        }
        if (e->error) errors << QString::fromStdString(*e->error);
    }
    // Three pages of which two were written, 300 and 200 bytes from inputs of 1000 in total, give
    // 500 bytes and −50.0%, with a warning if the third reports an error.
    cell.primary = written == 0 ? QStringLiteral("失败") : formatByteCount(bytes);
    // With no input size to compare against, the second text gives the number of errors instead,
    // which also avoids dividing by zero.
    cell.secondary =
        inputBytes > 0
            ? percentChangeText((1.0 - static_cast<double>(bytes) / static_cast<double>(inputBytes)) * 100.0)
            : QString::number(errors.size()) + QStringLiteral(" 页失败");
    cell.warns = !errors.isEmpty();
    QStringList tip{QStringLiteral("已导出 ") + QString::number(written) + QStringLiteral(" / ") +
                    QString::number(exports.size()) + QStringLiteral(" 页")};
    tip << errors;
    cell.tooltip = tip.join(QLatin1Char('\n'));
    cell.accessibleName = formatTitle + QLatin1Char(' ') + cell.primary + QLatin1Char(' ') + cell.secondary;
    return cell;
}

// Rows follow the queue's order, and the cells of each follow orderedFormats, the same list from
// which the column titles are made; the two must agree for a cell to stand under its title.
std::vector<QueueRow> queueRows(const VantoQueue& queue) {
    const std::vector<OutputFormat> formats = orderedFormats(queue);
    std::vector<QueueRow> rows;
    rows.reserve(queue.vantos().size());
    for (const Vanto& vanto : queue.vantos()) {
        QueueRow row;
        row.id = vanto.source;
        row.name = QString::fromStdString(vanto.name());
        const auto found = queue.results().find(vanto.source);
        // Null while the image has no result; the uses below test for it.
        const VantoResult* result = found == queue.results().end() ? nullptr : &found->second;
        const auto label = vanto.folderLabel();
        QStringList parts;
        // A note about a kept original takes the place of the folder label. The merge note is the
        // exception: it is skipped and the folder label stays.
        if (result && result->preservedOriginal && *result->preservedOriginal != kMergedNote) {
            parts << QString::fromStdString(*result->preservedOriginal);
        } else if (label) {
            parts << QString::fromStdString(*label);
        }
        if (auto page = queue.mergePageProgress(vanto.source)) {
            parts << QStringLiteral("第 ") + QString::number(page->written) + QStringLiteral(" 页");
        }
        row.subtitle = parts.join(QStringLiteral(" · "));
        row.subtitleWarns = result && result->unsupported;
        // The folder label already ends with the file's name (the folders below the
        // dropped folder, then the name): it is the whole tooltip.
        row.tooltip = label ? QString::fromStdString(*label) : row.name;
        row.size = formatByteCount(vanto.bytes);
        row.selected = queue.selection().ids.count(vanto.source) > 0;
        if (result) {
            bool replacedFound = false;
            for (const ExportResult& e : result->exports) {
                if (e.diagnosticID) row.diagnosticIDs << QString::fromStdString(*e.diagnosticID);
                // An export written over its own source changes the file behind the row. Its size
                // is recorded in thumbnailBytes, from the first such export only, while diagnostic
                // numbers are gathered from all of them.
                if (!replacedFound && e.destination && *e.destination == vanto.source) {
                    replacedFound = true;
                    row.thumbnailBytes = e.bytes;
                }
            }
        }
        for (OutputFormat format : formats) row.cells.push_back(statusCell(queue, vanto, result, format));
        rows.push_back(std::move(row));
    }
    return rows;
}

// One number per line, in the order of the exports.
QString diagnosticClipboardText(const QStringList& ids) {
    return ids.join(QLatin1Char('\n'));
}

// Gives a summary only for a PDF made of at least two images, while PDF is still among the
// effective formats and both sizes and the saving are known. In every other case the result is
// empty and the panel hides the line.
std::optional<MergedSummary> mergedSummary(const VantoQueue& queue) {
    const std::optional<ExportResult>& merged = queue.combinedPDF();
    if (!merged || merged->combinedSources.size() < 2) return std::nullopt;
    if (!queue.effectiveFormats().count(OutputFormat::pdf)) return std::nullopt;
    if (!merged->inputBytes || !merged->bytes) return std::nullopt;
    const std::optional<double> saving = merged->savingPercent();
    if (!saving) return std::nullopt;
    MergedSummary summary;
    summary.title = QString::number(merged->combinedSources.size()) + QStringLiteral(" 张图片合成 1 个 PDF");
    summary.detail = QStringLiteral("原图合计 ") + formatByteCount(*merged->inputBytes) +
                     QStringLiteral(" → ") + formatByteCount(*merged->bytes) + QStringLiteral("（") +
                     percentChangeText(*saving) + QStringLiteral("）");
    return summary;
}

}  // namespace quorvane
