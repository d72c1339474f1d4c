/*
 * Tells listeners only about real changes of the flag.
 */
#include "WorkspacePopoverState.h"

namespace quorvane {

void WorkspacePopoverState::setPresented(bool on) {
    if (on == presented_) return;
    presented_ = on;
    emit isPresentedChanged(on);
}

}  // namespace quorvane
