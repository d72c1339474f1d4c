// What the queue list shows, as plain values computed from the queue model: the
// texts of each row and status cell, the merged-PDF summary line and the
// diagnostic numbers a row offers to copy. The widgets only lay these out.
#ifndef QUORVANE_QUEUE_ROW_MODEL_H
#define QUORVANE_QUEUE_ROW_MODEL_H

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FormatByteCount.h"
#include "OutputFormat.h"
#include "Vanto.h"
#include "VantoResult.h"

namespace quorvane {

class VantoQueue;

// A saving in percent (positive: smaller) as "−37.3%" (U+2212), "+4.5%" for a
// growth, "0.0%" for a magnitude below 0.05.
QString percentChangeText(double saving);

// The queue's effective formats in the fixed order png, webp, jpg, pdf.
std::vector<OutputFormat> orderedFormats(const VantoQueue& queue);

// One status cell of a row.
struct QueueCell {
    enum class Kind { Empty, Dash, Working, Size, Failed, Pages };
    Kind kind = Kind::Empty;
    // Size and pages: the size line ("失败" for pages without one written).
    QString primary;
    // Size: the percent text; pages: the percent or "N 页失败"; failed: nothing.
    QString secondary;
    QString tooltip;
    // The accessible name of the cell; empty: the cell is hidden from
    // accessibility ("—").
    QString accessibleName;
    // The secondary line (or "失败") in the warning colour.
    bool warns = false;
    bool operator==(const QueueCell&) const = default;
};

// One row of the queue list.
struct QueueRow {
    std::string id;
    QString name;
    // The result's note (not "已加入合成 PDF"), else the folder label; the merged
    // page "第 N 页" joined with " · ". Empty when there is neither.
    QString subtitle;
    bool subtitleWarns = false;
    // The folder label (the folders below the dropped folder and the name), or
    // the name alone.
    QString tooltip;
    QString size;
    bool selected = false;
    // The thumbnail's identity beside its file: the bytes of the export written
    // over the original, when there is one (a replaced original reloads).
    std::optional<int64_t> thumbnailBytes;
    // The diagnostic numbers of the result's exports, in export order; empty: the
    // row has no context menu.
    QStringList diagnosticIDs;
    // One cell per orderedFormats entry.
    std::vector<QueueCell> cells;
    bool operator==(const QueueRow&) const = default;
};

// The rows of the queue list, in queue order.
std::vector<QueueRow> queueRows(const VantoQueue& queue);

// The cell of one image in one format's column.
QueueCell statusCell(const VantoQueue& queue, const Vanto& vanto, const VantoResult* result,
                     OutputFormat format);

// The text "复制诊断编号" puts on the clipboard: the numbers joined by line feeds,
// none after the last.
QString diagnosticClipboardText(const QStringList& ids);

// The summary line of a PDF merged from several images; none when it is not shown.
struct MergedSummary {
    QString title;   // "3 张图片合成 1 个 PDF"
    QString detail;  // "原图合计 1.2 MB → 300 KB（−75.0%）"
};
std::optional<MergedSummary> mergedSummary(const VantoQueue& queue);

}  // namespace quorvane

#endif
