/*
 * Composes each cell from a fixed phrase and a figure looked up for the quality, so the figures
 * follow the export settings instead of being written into the texts. PDF cells and the notes take
 * their DPI from the same pdfOptimizerArguments call and therefore agree.
 */
#include "QualityHelpText.h"

namespace quorvane {

QString QualityHelpText::cell(OutputFormat format, ExportQuality quality) {
    // PDF cells end with a resolution and return here, so they never get the line on saved size.
    if (format == OutputFormat::pdf) {
        QString text;
        switch (quality) {
            case ExportQuality::lossless:
                text = QStringLiteral("细节优先\n适合打印或放大");
                break;
            case ExportQuality::balanced:
                text = QStringLiteral("兼顾清晰和体积\n适合日常分享");
                break;
            case ExportQuality::extreme:
                text = QStringLiteral("优先缩小体积\n适合限体积上传");
                break;
        }
        return text + QStringLiteral("\n内嵌图 ") + QString::number(pdfOptimizerArguments(quality).first) +
               QStringLiteral(" DPI");
    }
    QString text;
    switch (quality) {
        case ExportQuality::lossless:
            text = QStringLiteral("保留尺寸，优先画质");
            break;
        case ExportQuality::balanced:
            text = QStringLiteral("保留尺寸，兼顾体积");
            break;
        case ExportQuality::extreme:
            // Only JPG keeps its dimensions at this quality; the other formats that get here are
            // described as possibly shrinking.
            text = format == OutputFormat::jpg ? QStringLiteral("保留尺寸，优先缩小体积")
                                               : QStringLiteral("可能缩小尺寸");
            break;
    }
    // A combination without a range gets no second line; a range of 70 to 80 adds "体积减少 70%–80%".
    if (const auto range = expectedSavingRange(quality, format)) {
        text += QStringLiteral("\n体积减少 ") + QString::number(range->lower) + QStringLiteral("%–") +
                QString::number(range->upper) + QStringLiteral("%");
    }
    return text;
}

QStringList QualityHelpText::notes() {
    QStringList dpi;
    // The note lists the figures in the order of allExportQualities, which is also the row order
    // of the help table.
    for (ExportQuality quality : allExportQualities)
        dpi << QString::number(pdfOptimizerArguments(quality).first);
    return {
        QStringLiteral("体积减少为参考值。PNG、WebP 参考 PNG 原图，JPEG 参考 JPEG 原图。"),
        QStringLiteral("PDF／AI 转图片按页导出，三个档位依次为 ") + dpi.join(QStringLiteral(" / ")) +
            QStringLiteral(" DPI。"),
        QStringLiteral("图片按队列顺序合成 PDF，三档都保留原像素尺寸。透明图无损保存。"),
        QStringLiteral("压缩已有 PDF 会保留页面尺寸，按需压缩内嵌图片，可能精简 AI 编辑数据。"),
        QStringLiteral("勾选替换时，压小后才会覆盖原文件。"),
    };
}

}  // namespace quorvane
