/*
 * Turns facts gathered by the caller into an outcome, without touching a window or an event. The
 * checks run in order of precedence, so the first that matches decides.
 */
#include "PanelInputRules.h"

#include "PanelGeometry.h"

namespace quorvane {

PanelInputRules::KeyOutcome PanelInputRules::keyOutcome(bool panelDismissing, bool isKeyPress, int key,
                                                        Qt::KeyboardModifiers modifiers,
                                                        bool closesOnReturn) {
    // Comes before the key checks, so a second Esc during the fade is dropped instead of asking to
    // close again.
    if (panelDismissing) return KeyOutcome::Drop;
    const Qt::KeyboardModifiers blocking =
        Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (!isKeyPress || (modifiers & blocking)) return KeyOutcome::Normal;
    if (key == Qt::Key_Escape) return KeyOutcome::Dismiss;
    if (closesOnReturn && (key == Qt::Key_Return || key == Qt::Key_Enter)) return KeyOutcome::Dismiss;
    return KeyOutcome::Normal;
}

PanelInputRules::ParentOutcome PanelInputRules::parentOutcome(bool belongsToParent,
                                                              bool supportsFrameMaximizing, bool panelAlive,
                                                              bool panelDismissing, const PanelClick& click) {
    // Input for the parent is dropped whatever the panel's state. Otherwise, on a live maximizable
    // panel 400 wide, a left double click at x 390 toggles and one at 200 passes.
    if (belongsToParent) return ParentOutcome::Drop;
    if (supportsFrameMaximizing && panelAlive && !panelDismissing && click.belongsToPanel &&
        click.isLeftDoubleClick && PanelGeometry::isEdgeDoubleClick(click.x, click.width))
        return ParentOutcome::ToggleAndDrop;
    return ParentOutcome::Pass;
}

}  // namespace quorvane
