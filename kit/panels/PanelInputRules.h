// The input rules of floating panels: which keys close a panel, and which input
// aimed at its parent window is dropped.
#ifndef QV_KIT_PANELINPUTRULES_H
#define QV_KIT_PANELINPUTRULES_H

#include <Qt>

namespace quorvane {

class PanelInputRules {
  public:
    PanelInputRules() = delete;

    enum class KeyOutcome {
        Drop,     // the panel is fading out: every input event is dropped
        Normal,   // the toolkit's normal handling
        Dismiss,  // consumed; the panel is asked to close
    };
    // The rule for an input event reaching a panel. Only key presses can dismiss;
    // any of Shift, Control, Alt or Meta sends the key to normal handling (the
    // keypad flag does not). Esc dismisses; Return and Enter (the keypad's) too
    // when the panel closes on Return.
    static KeyOutcome keyOutcome(bool panelDismissing, bool isKeyPress, int key,
                                 Qt::KeyboardModifiers modifiers, bool closesOnReturn);

    enum class ParentOutcome {
        Pass,           // delivered as usual
        Drop,           // input aimed at the parent window while a panel is up
        ToggleAndDrop,  // an edge double click on a maximizable panel
    };
    struct PanelClick {
        bool belongsToPanel = false;
        bool isLeftDoubleClick = false;
        double x = 0;      // from the panel's left edge
        double width = 0;  // the panel's width
    };
    // The rule of the filter that makes a panel modal over its parent window, for
    // one mouse press, double click, key press or wheel event of the application.
    static ParentOutcome parentOutcome(bool belongsToParent, bool supportsFrameMaximizing, bool panelAlive,
                                       bool panelDismissing, const PanelClick& click);
};

}  // namespace quorvane

#endif
