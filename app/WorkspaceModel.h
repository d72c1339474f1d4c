// What the main window shows, as plain values computed from the queue model: the
// texts of the queue list's rows and cells, the export settings' path line and
// the footer's state. The widgets only lay these out.
#ifndef QUORVANE_WORKSPACE_MODEL_H
#define QUORVANE_WORKSPACE_MODEL_H

#include <QString>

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
    // The secondary line (or "失败") in the warning colour.
    bool warns = false;
};

// One row of the queue list.
struct QueueRow {
    std::string id;
    QString name;
    // The result's note (not "已加入合成 PDF"), else the folder label; the merged
    // page "第 N 页" joined with " · ". Empty when there is neither.
    QString subtitle;
    bool subtitleWarns = false;
    // The folder label and the name joined with " / ", or the name alone.
    QString tooltip;
    QString size;
    bool selected = false;
    // The thumbnail's identity beside its file: the bytes of the export written
    // over the original, when there is one (a replaced original reloads).
    std::optional<int64_t> thumbnailBytes;
    // One cell per orderedFormats entry.
    std::vector<QueueCell> cells;
};

// The rows of the queue list, in queue order.
std::vector<QueueRow> queueRows(const VantoQueue& queue);

// The cell of one image in one format's column.
QueueCell statusCell(const VantoQueue& queue, const Vanto& vanto, const VantoResult* result,
                     OutputFormat format);

// At least one export of the last batch has a destination (the file may be gone).
bool hasOutputs(const VantoQueue& queue);

// The export settings' path line: "原位置 / 压缩结果" without an output folder,
// else the folder with the home folder written as "~"; and its tooltip.
struct PathLine {
    QString text;
    QString tooltip;
};
PathLine pathLine(const std::optional<std::string>& output, const QString& home);

// What the footer shows.
struct FooterState {
    bool showsProgress = false;  // a batch runs
    double progress = 0;         // 0 ... 0.99
    QString countText;           // "3 / 12"
    QString progressLabel;       // accessibility label of the bar
    QString status;              // the status line; empty: hidden
    bool showsReveal = false;
    bool showsStop = false;
    bool startEnabled = false;
};
FooterState footerState(const VantoQueue& queue, bool smooth);

}  // namespace quorvane

#endif
