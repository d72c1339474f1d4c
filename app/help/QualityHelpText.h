// The texts of the quality help: what each quality does for each output format,
// with the expected size reduction, and the notes under the grid. The PDF
// optimizer always runs here, so the PDF cells name the resolution of embedded
// images and the notes say how existing PDFs are compressed.
#ifndef QUORVANE_QUALITY_HELP_TEXT_H
#define QUORVANE_QUALITY_HELP_TEXT_H

#include <QString>
#include <QStringList>

#include "ExportQuality.h"
#include "OutputFormat.h"

namespace quorvane {

struct QualityHelpText {
    static QString title() { return QStringLiteral("压缩质量怎么选"); }
    static QString qualityHeader() { return QStringLiteral("档位"); }
    // One cell, its lines joined by "\n"; the dash between two percentages is
    // the en dash U+2013.
    static QString cell(OutputFormat format, ExportQuality quality);
    // The five notes, in order.
    static QStringList notes();
};

}  // namespace quorvane

#endif
