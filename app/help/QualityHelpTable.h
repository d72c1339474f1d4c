// The content of the quality help: for each output format and each quality what
// the quality does, the recommended quality marked, and notes on PDF handling and
// replacement under it.
#ifndef QUORVANE_QUALITY_HELP_TABLE_H
#define QUORVANE_QUALITY_HELP_TABLE_H

#include <QWidget>

#include <vector>

#include "OutputFormat.h"

class QLabel;

namespace quorvane {

// A column 12 points apart and padded by 18: the title "压缩质量怎么选" (headline,
// a heading); a grid (12 points between columns, 9 between rows, 12-point text)
// of a header row ("档位" 70 wide, then each format's title `columnWidth` wide,
// semibold in secondary text, a heading) and, for each quality, a divider and a
// row: the quality's title in semibold (with the "推荐" badge under it for
// balanced) 70 wide, then each format's cell, wrapped, never cut; then the notes
// (11 points, secondary text, 4 apart) as wide as the grid,
// (columnWidth + 12) × formats + 70. Only the given formats get columns, in the
// order given.
class QualityHelpTable : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kQualityColumnWidth = 70;
    static constexpr int kColumnSpacing = 12;
    static constexpr int kRowSpacing = 9;
    static constexpr int kPadding = 18;

    QualityHelpTable(std::vector<OutputFormat> formats, int columnWidth, QWidget* parent = nullptr);

    const std::vector<OutputFormat>& formats() const { return formats_; }
    // The width of the notes block for this table.
    int notesWidth() const;
    // The cell of a format (by its position in formats()) and a quality row (0 to 2).
    QLabel* cell(size_t formatIndex, int qualityIndex) const;
    QWidget* notes() const { return notes_; }
    // The badge under the balanced title.
    QWidget* badge() const { return badge_; }

  private:
    std::vector<OutputFormat> formats_;
    int columnWidth_;
    std::vector<std::vector<QLabel*>> cells_;
    QWidget* notes_;
    QWidget* badge_ = nullptr;
};

}  // namespace quorvane

#endif
