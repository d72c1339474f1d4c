/*
 * Compares the integer count with powers of 1000 to pick the unit, then rounds only the printed
 * figure.
 */
#include "FormatByteCount.h"

#include <cmath>

namespace quorvane {

QString formatByteCount(int64_t bytes) {
    if (bytes < 1000) return QString::number(bytes) + QStringLiteral(" B");
    const double value = static_cast<double>(bytes);
    // 37,400 / 1000 = 37.4, printed as "37 KB".
    if (bytes < 1000 * 1000)
        return QString::number(std::round(value / 1000.0), 'f', 0) + QStringLiteral(" KB");
    if (bytes < int64_t{1000} * 1000 * 1000)
        return QString::number(value / 1e6, 'f', 1) + QStringLiteral(" MB");
    return QString::number(value / 1e9, 'f', 2) + QStringLiteral(" GB");
}

}  // namespace quorvane
