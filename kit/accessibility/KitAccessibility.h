// What assistive technology (and the window tests) see of the kit's widgets.
#ifndef QV_KIT_KITACCESSIBILITY_H
#define QV_KIT_KITACCESSIBILITY_H

#include <QAccessible>

class QAbstractButton;
class QObject;
class QWidget;

namespace quorvane {

// A namespace without instances, main thread only.
//
// install() adds the kit's accessibility factory to Qt (once per process; every
// kit widget that needs it calls it when it is made). It gives:
// - a menu face (WorkspaceMenu) a button that announces its pop-up, is expanded
//   while its list is open, and holds the open list as its last child. Qt leaves
//   pop-up windows out of the application's accessible children, so without this
//   no assistive tool could reach an open menu's rows;
// - the open list the role of a pop-up menu whose parent is its face;
// - each row the role of a menu item, checkable, checked when it is the chosen one;
// - a fading scroll view a pane whose children are its viewport and its
//   scroller (Qt's scroll-area element would list only the hidden stock bars);
// - decorative widgets (see setDecorative) an element that is not showing, so
//   that tools that walk the visible tree pass over them;
// - any widget given a role (setRole) that role, and, when it is selectable,
//   the selectable state and the selected state it was last given (setSelected):
//   the rows of a list drawn by the program itself;
// - a button with a pop-over (see setPopover) a button that announces its
//   pop-up, is expanded while the pop-over shows and holds it as its last child,
//   and the pop-over (WorkspacePopover) a pane whose parent is that button.
class KitAccessibility {
  public:
    KitAccessibility() = delete;

    static void install();

    // Marks a widget that only draws (a backdrop, a dimming layer, a hover layer)
    // as hidden from accessibility. Its children are hidden with it.
    static void setDecorative(QWidget* widget);
    static bool isDecorative(const QObject* object);

    // The role a widget shows to accessibility (before its first use by it).
    static void setRole(QWidget* widget, QAccessible::Role role, bool selectable = false);
    // The pop-over (a WorkspacePopover) that `anchor` opens; null: none yet. Set it
    // before the anchor's first use by accessibility.
    static void setPopover(QAbstractButton* anchor, QWidget* popover);
    // Tells assistive tools that the anchor's pop-over came or went.
    static void popoverShownChanged(QAbstractButton* anchor);

    // Whether a selectable widget shows as selected; tells assistive tools.
    static void setSelected(QWidget* widget, bool selected);
};

}  // namespace quorvane

#endif
