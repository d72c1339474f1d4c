/*
 * Looks for two families by name among those that support Simplified Chinese and applies the first
 * match.
 */
#include "GalleryFont.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

namespace quorvane {

bool useGalleryCJKFont() {
    const QStringList cjk = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    for (const QString& family : {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC")}) {
        if (cjk.contains(family)) {
            // Starts from the current font so that its size and weight carry over.
            QFont font = QApplication::font();
            font.setFamily(family);
            QApplication::setFont(font);
            return true;
        }
    }
    return false;
}

}  // namespace quorvane
