/*
 * Stacks a heading and wrapped text lines in a fixed-width panel; the constructor takes the texts
 * from title and lines, so changing those changes the panel.
 */
#include "SupportedFormatsHelp.h"

#include <QLabel>
#include <QVBoxLayout>

#include "KitAccessibility.h"
#include "KitPainting.h"
#include "TextInk.h"

namespace quorvane {

QStringList SupportedFormatsHelp::lines() {
    return {
        QStringLiteral("PNG、JPEG（JPG、JPE）、WebP、TIFF（TIF）、BMP、静态 GIF、PSD、PDF、兼容 PDF 的 AI"),
        QStringLiteral("PSD 读取合成图，PDF 或兼容 PDF 的 AI 可逐页导出为图片。"),
        // Decoded by the program's own image layer on this system.
        QStringLiteral("HEIC、HEIF 和 AVIF 由 Linux 解码，支持情况取决于系统版本和文件。"),
    };
}

SupportedFormatsHelp::SupportedFormatsHelp(QWidget* parent) : QWidget(parent) {
    setFixedWidth(kWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(10);
    auto* heading = new QLabel(title());
    heading->setFont(KitPainting::systemFont(13, QFont::DemiBold));
    KitAccessibility::setRole(heading, QAccessible::Heading);
    heading->setAccessibleName(title());
    stack->addWidget(heading);
    const QStringList texts = lines();
    for (int i = 0; i < texts.size(); ++i) {
        auto* line = new QLabel(texts[i]);
        line->setTextFormat(Qt::PlainText);
        line->setFont(KitPainting::systemFont(12));
        // The panel is 290 wide with 18 of padding on both sides, which leaves 254 for a line
        // before it wraps.
        line->setWordWrap(true);
        // The secondary ink goes by position, so a line appended to lines() would take it over.
        if (i == texts.size() - 1) useSecondaryInk(line);
        stack->addWidget(line);
    }
}

}  // namespace quorvane
