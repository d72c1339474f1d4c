// The text of a byte count, as the queue list, the previews and the report
// sheets show file sizes.
#ifndef QUORVANE_FORMAT_BYTE_COUNT_H
#define QUORVANE_FORMAT_BYTE_COUNT_H

#include <QString>

#include <cstdint>

namespace quorvane {

// A byte count for people, in decimal units as file managers show file sizes:
// "512 B", "37 KB" (no decimals), "1.2 MB" (one), "2.50 GB" (two). Never fails.
QString formatByteCount(int64_t bytes);

}  // namespace quorvane

#endif
