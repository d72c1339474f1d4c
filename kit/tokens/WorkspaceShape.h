// The four rounded-rectangle shapes of the interface.
#ifndef QV_KIT_WORKSPACESHAPE_H
#define QV_KIT_WORKSPACESHAPE_H

#include "RoundedShape.h"

namespace quorvane {

// A namespace without instances; each shape is made once, on first read.
class WorkspaceShape {
  public:
    WorkspaceShape() = delete;
    static const RoundedShape& panel();      // 16: panels, panel backgrounds, floating panels, drop zone
    static const RoundedShape& preview();    // 12: frames of image previews
    static const RoundedShape& control();    // 8: list rows, tiles, bubbles, hover outlines
    static const RoundedShape& thumbnail();  // 4: clip of queue-row thumbnails
};

}  // namespace quorvane

#endif
