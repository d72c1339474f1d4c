// Which rows of the history sheet are open.
#ifndef QV_PREVIEW_HISTORYEXPANSION_H
#define QV_PREVIEW_HISTORYEXPANSION_H

#include <QObject>
#include <QUuid>

#include <set>

namespace quorvane {

// The set of report ids whose rows are expanded, empty when made; the sheet owns
// one for as long as it is shown, so rows start collapsed every time it opens.
// Ids of reports that left the history may stay; they have no effect. Any number
// of rows may be open. Main thread only.
class HistoryExpansion : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::set<QUuid> expanded READ expanded NOTIFY expandedChanged)
  public:
    // The ease-out durations of a row closing and opening, in seconds.
    static constexpr double kCollapseSeconds = 0.18;
    static constexpr double kExpandSeconds = 0.23;

    explicit HistoryExpansion(QObject* parent = nullptr);

    // The animation a toggle runs in: none (0) under reduce motion, else the
    // collapse time when the row is open now and the expand time when it is shut.
    static double toggleSeconds(bool isExpanded, bool reduceMotion);

    const std::set<QUuid>& expanded() const { return expanded_; }
    bool isExpanded(const QUuid& id) const { return expanded_.count(id) > 0; }

    // A tap on a row: takes whether it is open now, then removes or inserts its id
    // within the animation of toggleSeconds.
    void toggle(const QUuid& id, bool reduceMotion);

  signals:
    // `id` was inserted or removed; the change runs in an ease-out animation of
    // `animationSeconds` (0: none).
    void expandedChanged(const QUuid& id, double animationSeconds);

  private:
    std::set<QUuid> expanded_;
};

}  // namespace quorvane

#endif
