/*
 * Flips a report id in or out of the open set and announces the flip with its animation time.
 */
#include "HistoryExpansion.h"

namespace quorvane {

HistoryExpansion::HistoryExpansion(QObject* parent) : QObject(parent) {}

double HistoryExpansion::toggleSeconds(bool isExpanded, bool reduceMotion) {
    if (reduceMotion) return 0;
    return isExpanded ? kCollapseSeconds : kExpandSeconds;
}

void HistoryExpansion::toggle(const QUuid& id, bool reduceMotion) {
    const bool wasExpanded = isExpanded(id);
    const double seconds = toggleSeconds(wasExpanded, reduceMotion);
    if (wasExpanded) {
        expanded_.erase(id);
    } else {
        expanded_.insert(id);
    }
    // Emitted after the set has changed, because HistoryRow's slot asks isExpanded for the new
    // state.
    emit expandedChanged(id, seconds);
}

}  // namespace quorvane
