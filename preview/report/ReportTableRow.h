// One row of the result sheet's format table, header row included.
#ifndef QV_PREVIEW_REPORTTABLEROW_H
#define QV_PREVIEW_REPORTTABLEROW_H

#include <QRectF>
#include <QWidget>

#include <array>

#include "ReportSheetContent.h"

namespace quorvane {

// 24 points high, four columns without spacing, digits of equal width: the format
// (104 wide, leading), the count (76, trailing, medium), the sizes (the rest,
// trailing, secondary text at regular weight) and the change (106, trailing,
// medium). The header row is 12 points with a medium first column in secondary
// text; data rows are 13 points with a bold first column in primary text. The
// row is one accessible element whose name holds its four texts.
class ReportTableRow : public QWidget {
    Q_OBJECT
  public:
    ReportTableRow(const ReportSheetContent::Row& texts, bool isHeader, QWidget* parent = nullptr);

    const ReportSheetContent::Row& texts() const { return texts_; }
    bool isHeader() const { return header_; }
    // The four texts joined with ", ", as accessibility reads the row.
    QString accessibleText() const;
    // The four column rectangles for a row of `width` points.
    static std::array<QRectF, 4> columns(double width);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ReportSheetContent::Row texts_;
    bool header_;
};

}  // namespace quorvane

#endif
