// Where a drag-reorder of the queue list lands: next to one queued image, before
// or after it.
#ifndef QUORVANE_QUEUE_DROP_TARGET_H
#define QUORVANE_QUEUE_DROP_TARGET_H

#include <string>

namespace quorvane {

struct QueueDropTarget {
    // The queued image (its source path) next to which the dragged images go.
    std::string source;
    // After it rather than before it.
    bool after = false;
    bool operator==(const QueueDropTarget&) const = default;
};

}  // namespace quorvane

#endif
