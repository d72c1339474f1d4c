// The expanded part of a history row: a report's details per output format and
// its notes.
#ifndef QV_PREVIEW_REPORTDETAILS_H
#define QV_PREVIEW_REPORTDETAILS_H

#include <QString>
#include <QWidget>

#include <vector>

#include "CompressionReport.h"
#include "HistoryFormatLine.h"

namespace quorvane {

// A column of lines 10 points apart, at 12 points unless said otherwise, each
// only under its condition (the lines function holds the texts and the rules).
class ReportDetails : public QWidget {
    Q_OBJECT
  public:
    struct Line {
        enum class Kind {
            Detail,        // detailText, 13 points medium
            Quality,       // "导出质量 · " and the quality's title, secondary text
            Format,        // one per entry of formats, in report order
            Failed,        // "N 个文件导出失败", warning colour
            Unsupported,   // "N 个文件暂未支持原图压缩", warning colour
            MissedTarget,  // "N 个文件未达压缩体积目标", warning colour
            Remaining,     // "剩余 N 张未处理", secondary text
        };
        Kind kind;
        // Every kind but Format.
        QString text;
        // Format only.
        HistoryFormatLine::Texts format;
        bool operator==(const Line&) const = default;
    };

    explicit ReportDetails(const CompressionReport& report, QWidget* parent = nullptr);

    static std::vector<Line> lines(const CompressionReport& report);

    const CompressionReport& report() const { return report_; }
    // The widgets in line order (labels, and HistoryFormatLine for formats).
    const std::vector<QWidget*>& lineWidgets() const { return widgets_; }
    // Fades every line to this opacity (0 to 1).
    void setOpacity(double opacity);

  private:
    CompressionReport report_;
    std::vector<QWidget*> widgets_;
};

}  // namespace quorvane

#endif
