// One row of a workspace menu.
#ifndef QV_KIT_WORKSPACEMENUITEM_H
#define QV_KIT_WORKSPACEMENUITEM_H

#include <QString>
#include <functional>

namespace quorvane {

// A plain value; a row is identified by its position in the menu's list.
struct WorkspaceMenuItem {
    QString title;                 // shown unchanged
    bool isSelected = false;       // check mark and the selected accessibility state
    bool isRecommended = false;    // a "推荐" badge follows the title
    bool isEnabled = true;         // false: dimmed, cannot be chosen or focused by the arrow keys
    std::function<void()> action;  // run when the row is chosen
};

}  // namespace quorvane

#endif
