// Accessibility roles and values for the sheets' own widgets.
#ifndef QV_PREVIEW_SHEETACCESSIBILITY_H
#define QV_PREVIEW_SHEETACCESSIBILITY_H

#include <QAccessible>
#include <QString>

class QWidget;

namespace quorvane {

// Qt gives plain widgets the role of a client area and no value. A widget marked
// here gets, through one accessibility factory of the process (installed on first
// use), the role it is marked with, its accessible name (or, for a label without
// one, its text) as name, its accessible description, and for an expandable row
// the value and the expanded or collapsed state.
class SheetAccessibility {
  public:
    SheetAccessibility() = delete;

    // The widget reads as `role`.
    static void markRole(QWidget* widget, QAccessible::Role role);
    // A heading (the result sheet's headline).
    static void markHeading(QWidget* widget) { markRole(widget, QAccessible::Heading); }
    // An expandable element: its value text and whether it is open now.
    static void setExpansion(QWidget* widget, bool expanded, const QString& value);
};

}  // namespace quorvane

#endif
