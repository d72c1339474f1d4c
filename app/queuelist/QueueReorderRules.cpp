/*
 * Decides from pointer positions alone when a press becomes a drag and where the dragged row would
 * land.
 */
#include "QueueReorderRules.h"

#include <algorithm>
#include <cmath>

namespace quorvane {

bool QueueReorderRules::isDrag(QPointF delta) {
    return std::hypot(delta.x(), delta.y()) >= minimumDragDistance;
}

std::optional<QueueDropTarget> QueueReorderRules::dropTarget(const std::vector<std::string>& order,
                                                             const std::string& dragged, QPointF location,
                                                             double listWidth) {
    if (location.x() < 0 || location.x() >= listWidth) return std::nullopt;
    const auto found = std::find(order.begin(), order.end(), dragged);
    if (found == order.end()) return std::nullopt;
    const double n = static_cast<double>(order.size());
    const double y = location.y() + rowPitch * static_cast<double>(found - order.begin());
    if (y < -slackAbove || y > rowPitch * n) return std::nullopt;
    // With three rows, dragging index 1 at y = 30 gives y′ = 76 and slot floor(98 / 46) = 2,
    // before the third. At y′ = 138 the slot is 3, after the last.
    const double slot = std::floor((y + halfPitch) / rowPitch);
    const std::size_t j = slot < 0 ? 0 : static_cast<std::size_t>(std::min(slot, n));
    // `order` holds at least the dragged row here, so back() is valid.
    if (j == order.size()) return QueueDropTarget{order.back(), true};
    return QueueDropTarget{order[j], false};
}

}  // namespace quorvane
