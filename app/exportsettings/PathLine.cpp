/*
 * Turns the chosen output folder into display text, shortening the home folder to "~" only at a
 * whole path component.
 */
#include "PathLine.h"

#include <QDir>

namespace quorvane {

PathLine PathLine::of(const std::optional<std::string>& output, const QString& home) {
    if (!output) {
        return {QStringLiteral("原位置 / 压缩结果"),
                QStringLiteral("在原图所在目录或导入的文件夹下创建「压缩结果」。")};
    }
    const QString full = QString::fromStdString(*output);
    QString text = full;
    const QString root = QDir::cleanPath(home);
    // With home "/home/a", "/home/a/out" gives "~/out" while "/home/ab" stays whole.
    if (!root.isEmpty() && root != QStringLiteral("/")) {
        if (full == root) {
            text = QStringLiteral("~");
        } else if (full.startsWith(root + QLatin1Char('/'))) {
            text = QStringLiteral("~") + full.mid(root.size());
        }
    }
    return {text, full};
}

}  // namespace quorvane
