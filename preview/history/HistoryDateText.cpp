/*
 * Turns a finishing time in seconds into a UTC moment, then into date and time text for a given
 * zone and locale.
 */
#include "HistoryDateText.h"

#include <algorithm>
#include <cmath>

#include "HistoryStore.h"

namespace quorvane {

namespace {
// 2001-01-01 00:00:00 UTC in seconds since 1970-01-01 00:00:00 UTC.
constexpr double kReferenceDateSinceEpoch = 978307200.0;
}  // namespace

QDateTime historyDateTime(double finishedAt) {
    // NaN needs its own branch: clamp's comparisons are false for NaN, so it would come back
    // unchanged and reach llround.
    const double seconds = std::isnan(finishedAt)
                               ? kEarliestFinishedAt
                               : std::clamp(finishedAt, kEarliestFinishedAt, kLatestFinishedAt);
    const auto ms = static_cast<qint64>(std::llround((seconds + kReferenceDateSinceEpoch) * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}

QString historyDateText(double finishedAt, const QLocale& locale, const QTimeZone& zone) {
    const QDateTime local = historyDateTime(finishedAt).toTimeZone(zone);
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(local.time(), QLocale::ShortFormat);
}

}  // namespace quorvane
