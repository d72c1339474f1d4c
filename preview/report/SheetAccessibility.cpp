/*
 * Gives marked widgets their own accessible interface. The marks are dynamic properties on the
 * widget: markRole() and setExpansion() write them, the factory reads the role when Qt asks for an
 * interface, and MarkedWidget reads the rest on each query. A role is required, because without
 * one the factory declines and the expansion values are not reported.
 */
#include "SheetAccessibility.h"

#include <QAccessibleWidget>
#include <QLabel>
#include <QVariant>
#include <QWidget>

#include <mutex>

namespace quorvane {

namespace {

constexpr const char* kRoleProperty = "qvAccessibleRole";
constexpr const char* kValueProperty = "qvAccessibleValue";
constexpr const char* kExpandedProperty = "qvAccessibleExpanded";

class MarkedWidget : public QAccessibleWidget {
  public:
    MarkedWidget(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QString text(QAccessible::Text t) const override {
        const QWidget* w = widget();
        if (t == QAccessible::Name) {
            // An explicit name wins; a label without one reads its own text, so later changes to
            // that text are picked up.
            if (!w->accessibleName().isEmpty()) return w->accessibleName();
            if (const auto* label = qobject_cast<const QLabel*>(w)) return label->text();
        }
        if (t == QAccessible::Value) return w->property(kValueProperty).toString();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        const QVariant expanded = widget()->property(kExpandedProperty);
        // Widgets that never had setExpansion() called have no such property and must not appear
        // expandable.
        if (expanded.isValid()) {
            s.expandable = true;
            s.expanded = expanded.toBool();
            s.collapsed = !expanded.toBool();
        }
        return s;
    }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    const QVariant role = widget->property(kRoleProperty);
    // Returning null leaves the widget to Qt's other factories and its default interface.
    if (!role.isValid()) return nullptr;
    return new MarkedWidget(widget, static_cast<QAccessible::Role>(role.toInt()));
}

void installFactory() {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(&factory); });
}

}  // namespace

void SheetAccessibility::markRole(QWidget* widget, QAccessible::Role role) {
    installFactory();
    widget->setProperty(kRoleProperty, static_cast<int>(role));
}

void SheetAccessibility::setExpansion(QWidget* widget, bool expanded, const QString& value) {
    installFactory();
    // On the first call the property is still invalid, which differs from false too, so a row that
    // starts collapsed also counts as changed.
    const bool changed = widget->property(kExpandedProperty) != QVariant(expanded);
    widget->setProperty(kExpandedProperty, expanded);
    widget->setProperty(kValueProperty, value);
    if (changed && QAccessible::isActive()) {
        QAccessible::State state;
        // In this event a set bit means that the state changed, not that it is on. Expanded and
        // collapsed flip together, so both are set, and the new values are read from the
        // properties stored above.
        state.expanded = true;
        state.collapsed = true;
        QAccessibleStateChangeEvent event(widget, state);
        QAccessible::updateAccessibility(&event);
    }
}

}  // namespace quorvane
