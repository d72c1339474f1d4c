// The export settings' path line: where outputs go, as text and tooltip.
#ifndef QUORVANE_PATH_LINE_H
#define QUORVANE_PATH_LINE_H

#include <QString>

#include <optional>
#include <string>

namespace quorvane {

struct PathLine {
    QString text;
    QString tooltip;

    // "原位置 / 压缩结果" with its explanation while no output folder is chosen;
    // else the folder with the home folder written as "~" and the full path as
    // tooltip. `home` is the home folder's path.
    static PathLine of(const std::optional<std::string>& output, const QString& home);
};

}  // namespace quorvane

#endif
