// The measures and rules of reordering the queue list by dragging a row.
#ifndef QUORVANE_QUEUE_REORDER_RULES_H
#define QUORVANE_QUEUE_REORDER_RULES_H

#include <QPointF>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "QueueDropTarget.h"

namespace quorvane {

struct QueueReorderRules {
    // Rows are 44 points high with 2 between them: each starts 46 below the last.
    static constexpr double rowHeight = 44;
    static constexpr double rowSpacing = 2;
    static constexpr double rowPitch = rowHeight + rowSpacing;
    static constexpr double halfPitch = 22;
    // How far above the first row a drop still counts.
    static constexpr double slackAbove = 2;
    // A press that moves less than this is a click.
    static constexpr double minimumDragDistance = 5;
    // The insertion marker: 2 points high, 0x79A527 in the light look, 0xC0FA3D in
    // the dark one.
    static constexpr double markerHeight = 2;
    static constexpr unsigned markerLight = 0x79A527;
    static constexpr unsigned markerDark = 0xC0FA3D;

    // Whether rows can be dragged at all: not while the queue works, and only
    // with two images or more.
    static bool dragAllowed(bool working, std::size_t count) { return !working && count >= 2; }

    // Whether a press that has moved by `delta` has become a drag.
    static bool isDrag(QPointF delta);

    // The landing place of a drag of the row of `dragged` (an entry of `order`, the
    // queued images in list order) with the pointer at `location` in that row's own
    // coordinates, in a list `listWidth` wide:
    //   none when x < 0 or x ≥ listWidth, or the image is not queued;
    //   y′ = y + 46 × (the row's index); none when y′ < −2 or y′ > 46 × n;
    //   slot = floor((y′ + 22) / 46), clamped to 0 … n;
    //   slot n: after the last image; otherwise before the image at the slot.
    static std::optional<QueueDropTarget> dropTarget(const std::vector<std::string>& order,
                                                     const std::string& dragged, QPointF location,
                                                     double listWidth);
};

}  // namespace quorvane

#endif
