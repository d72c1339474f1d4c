// The date and time a history row shows for its batch.
#ifndef QV_PREVIEW_HISTORYDATETEXT_H
#define QV_PREVIEW_HISTORYDATETEXT_H

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace quorvane {

// Seconds since 2001-01-01 00:00:00 UTC (a report's finishedAt) as a moment; a
// value outside the range history files may hold (not a number included) is
// taken as the nearest end of that range, so the conversion never overflows.
QDateTime historyDateTime(double finishedAt);

// The moment in `zone`, written with the locale's short date and short time
// formats ("2024/3/5 14:03" in Chinese, "3/5/24 2:03 PM" in American English).
QString historyDateText(double finishedAt, const QLocale& locale = QLocale(),
                        const QTimeZone& zone = QTimeZone::systemTimeZone());

}  // namespace quorvane

#endif
