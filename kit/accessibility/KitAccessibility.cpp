/*
 * Describes the kit's widgets to assistive technology through Qt. A single factory looks at
 * dynamic properties first and at the widget's class second, then returns an interface that adds
 * what Qt's default lacks, such as a press action, a pop-up state or a child in another window.
 * The static functions at the end write those properties, so they and the interfaces meet only
 * through the property names. Marks that decide which interface is built must be set before Qt
 * first asks for one, because Qt caches the interface for each object.
 */
#include "KitAccessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>

#include "FadingScrollView.h"
#include "WorkspaceMenu.h"
#include "WorkspaceMenuList.h"
#include "WorkspaceMenuRow.h"
#include "WorkspacePopover.h"
#include "WorkspaceScroller.h"

namespace quorvane {
namespace {

constexpr const char* kDecorativeProperty = "quorvaneDecorative";
constexpr const char* kRoleProperty = "quorvaneAccessibleRole";
constexpr const char* kSelectableProperty = "quorvaneAccessibleSelectable";
constexpr const char* kSelectedProperty = "quorvaneAccessibleSelected";
constexpr const char* kPopoverProperty = "quorvanePopover";

// The pop-over an anchor opens, while it is shown.
QWidget* shownPopover(const QObject* anchor) {
    // An unset property or a null pointer passes through the cast as null, so such an anchor
    // simply has no pop-over.
    auto* popover = qobject_cast<QWidget*>(anchor->property(kPopoverProperty).value<QObject*>());
    return popover && popover->isVisible() ? popover : nullptr;
}

// The press action of a kit button, as Qt's own buttons offer it.
class KitButtonAccessible : public QAccessibleWidget {
  public:
    // Accepts any widget, but button() casts without a check, so only QAbstractButton subclasses
    // may be passed in.
    KitButtonAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {
        // Qt uses the named signal to work out which objects this button controls.
        addControllingSignal(QLatin1String("clicked(bool)"));
    }

    QAbstractButton* button() const { return static_cast<QAbstractButton*>(object()); }

    QString text(QAccessible::Text t) const override {
        QString value = QAccessibleWidget::text(t);
        // Only an empty name is replaced, so an accessible name set on the widget wins over the
        // button's text.
        if (t == QAccessible::Name && value.isEmpty()) value = button()->text();
        return value;
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (button()->isCheckable()) {
            s.checkable = true;
            s.checked = button()->isChecked();
        }
        s.pressed = button()->isDown();
        return s;
    }

    QStringList actionNames() const override {
        return button()->isEnabled() ? QStringList{pressAction()} : QStringList{};
    }

    void doAction(const QString& name) override {
        // The enabled state is checked again because it may have changed since the client read the
        // action names. Going through click() emits the same signals as a user's press.
        if (name == pressAction() && button()->isEnabled()) button()->click();
    }
};

// A menu's face, with its open list as one more child after Qt's own. A non-null list() means open
// in the state and in all three child methods, so they must keep using the same test. With two
// children of its own, an open menu reports three, and the list has index 2.
class MenuFaceAccessible : public KitButtonAccessible {
  public:
    explicit MenuFaceAccessible(WorkspaceMenu* menu) : KitButtonAccessible(menu, QAccessible::Button) {}

    WorkspaceMenu* menu() const { return static_cast<WorkspaceMenu*>(object()); }

    QAccessible::State state() const override {
        QAccessible::State s = KitButtonAccessible::state();
        s.hasPopup = true;
        s.expandable = true;
        s.expanded = menu()->list() != nullptr;
        s.collapsed = !s.expanded;
        return s;
    }

    int childCount() const override { return QAccessibleWidget::childCount() + (menu()->list() ? 1 : 0); }

    QAccessibleInterface* child(int index) const override {
        const int own = QAccessibleWidget::childCount();
        if (index < own) return QAccessibleWidget::child(index);
        if (index == own && menu()->list()) return QAccessible::queryAccessibleInterface(menu()->list());
        return nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child && menu()->list() && child->object() == menu()->list())
            return QAccessibleWidget::childCount();
        return QAccessibleWidget::indexOfChild(child);
    }
};

class MenuListAccessible : public QAccessibleWidget {
  public:
    explicit MenuListAccessible(WorkspaceMenuList* list) : QAccessibleWidget(list, QAccessible::PopupMenu) {}

    WorkspaceMenuList* list() const { return static_cast<WorkspaceMenuList*>(object()); }

    // A list in its own window names its anchor as the parent, so that walking up from it leads
    // back to the face that lists it as a child. An embedded list keeps the parent Qt finds.
    QAccessibleInterface* parent() const override {
        if (list()->isWindow() && list()->anchor())
            return QAccessible::queryAccessibleInterface(list()->anchor());
        return QAccessibleWidget::parent();
    }
};

class MenuRowAccessible : public KitButtonAccessible {
  public:
    explicit MenuRowAccessible(WorkspaceMenuRow* row) : KitButtonAccessible(row, QAccessible::MenuItem) {}

    QAccessible::State state() const override {
        QAccessible::State s = KitButtonAccessible::state();
        s.checkable = true;
        // Replaces the value from the base class: the mark comes from the menu item, not from the
        // button's own checked state.
        s.checked = static_cast<WorkspaceMenuRow*>(object())->item().isSelected;
        return s;
    }
};

// A button that opens a pop-over: it announces the pop-up, is expanded while the
// pop-over shows and then holds it as its last child (Qt leaves pop-up windows
// out of the application's children).
class PopoverAnchorAccessible : public KitButtonAccessible {
  public:
    explicit PopoverAnchorAccessible(QAbstractButton* button)
        : KitButtonAccessible(button, QAccessible::Button) {}

    QAccessible::State state() const override {
        QAccessible::State s = KitButtonAccessible::state();
        s.hasPopup = true;
        s.expandable = true;
        s.expanded = shownPopover(object()) != nullptr;
        s.collapsed = !s.expanded;
        return s;
    }

    // Asks for the visible pop-over on each call, so the extra child comes and goes with it. Its
    // index equals Qt's own child count, as in child() and indexOfChild().
    int childCount() const override {
        return QAccessibleWidget::childCount() + (shownPopover(object()) ? 1 : 0);
    }

    QAccessibleInterface* child(int index) const override {
        const int own = QAccessibleWidget::childCount();
        if (index < own) return QAccessibleWidget::child(index);
        QWidget* popover = shownPopover(object());
        if (index == own && popover) return QAccessible::queryAccessibleInterface(popover);
        return nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        QWidget* popover = shownPopover(object());
        if (child && popover && child->object() == popover) return QAccessibleWidget::childCount();
        return QAccessibleWidget::indexOfChild(child);
    }
};

// The pop-over itself: a pane inside its anchor.
class PopoverAccessible : public QAccessibleWidget {
  public:
    explicit PopoverAccessible(WorkspacePopover* popover) : QAccessibleWidget(popover, QAccessible::Pane) {}

    WorkspacePopover* popover() const { return static_cast<WorkspacePopover*>(object()); }

    // The anchor is the parent even while the pop-over is hidden, although the anchor counts it as
    // a child only while it shows.
    QAccessibleInterface* parent() const override {
        if (popover()->anchor()) return QAccessible::queryAccessibleInterface(popover()->anchor());
        return QAccessibleWidget::parent();
    }
};

// A fading scroll view: its viewport and its scroller (Qt's own scroll-area
// element lists only the stock scroll bars, which never show here).
class FadingScrollAccessible : public QAccessibleWidget {
  public:
    explicit FadingScrollAccessible(FadingScrollView* view) : QAccessibleWidget(view, QAccessible::Pane) {}

    FadingScrollView* view() const { return static_cast<FadingScrollView*>(object()); }

    // The one source of the child order: the viewport at 0, then the scroller at 1 if there is
    // one. Count, lookup and index all use it, so they cannot disagree.
    QList<QWidget*> parts() const {
        QList<QWidget*> out{view()->viewport()};
        if (view()->scroller()) out << view()->scroller();
        return out;
    }
    int childCount() const override { return static_cast<int>(parts().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> p = parts();
        return index >= 0 && index < p.size() ? QAccessible::queryAccessibleInterface(p[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // An object that is no widget casts to null, which is not in the list, so it gives -1 like
        // any unrelated widget.
        return child ? static_cast<int>(parts().indexOf(qobject_cast<QWidget*>(child->object()))) : -1;
    }
};

// Present in the tree (Qt makes one for every widget) but never showing.
class DecorativeAccessible : public QAccessibleWidget {
  public:
    explicit DecorativeAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Pane) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        s.offscreen = true;
        return s;
    }
    // Reporting no children keeps everything inside the decorative widget out of the tree as well.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
};

// A widget of the program with a role of its own (a list, a row of a list).
class RoleAccessible : public QAccessibleWidget {
  public:
    RoleAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // Selection is reported only for widgets marked selectable; for others a stored selected
        // value has no effect.
        if (widget()->property(kSelectableProperty).toBool()) {
            s.selectable = true;
            s.selected = widget()->property(kSelectedProperty).toBool();
        }
        return s;
    }
};

// The order of the tests decides. A decorative mark beats a role, and a role beats the class, so a
// WorkspaceMenu given a role becomes a RoleAccessible and loses its press action and list child.
// Null tells Qt to go on with its other factories.
QAccessibleInterface* kitFactory(const QString&, QObject* object) {
    // Qt also asks about objects that are not widgets, and the cast below needs this test.
    if (!object || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (KitAccessibility::isDecorative(object)) return new DecorativeAccessible(widget);
    const QVariant role = object->property(kRoleProperty);
    if (role.isValid()) return new RoleAccessible(widget, static_cast<QAccessible::Role>(role.toInt()));
    if (auto* menu = qobject_cast<WorkspaceMenu*>(object)) return new MenuFaceAccessible(menu);
    if (auto* popover = qobject_cast<WorkspacePopover*>(object)) return new PopoverAccessible(popover);
    // The property counts only on a button; another widget that carries it goes on to the class
    // tests below.
    if (object->property(kPopoverProperty).isValid()) {
        if (auto* button = qobject_cast<QAbstractButton*>(object)) return new PopoverAnchorAccessible(button);
    }
    if (auto* view = qobject_cast<FadingScrollView*>(object)) return new FadingScrollAccessible(view);
    if (auto* list = qobject_cast<WorkspaceMenuList*>(object)) return new MenuListAccessible(list);
    if (auto* row = qobject_cast<WorkspaceMenuRow*>(object)) return new MenuRowAccessible(row);
    return nullptr;
}

}  // namespace

void KitAccessibility::install() {
    // A local static runs its initialiser once, on the first call, so the setters below can each
    // call install() without a check of their own.
    static const bool installed = [] {
        QAccessible::installFactory(kitFactory);
        return true;
    }();
    (void)installed;
}

void KitAccessibility::setDecorative(QWidget* widget) {
    if (!widget) return;
    install();
    widget->setProperty(kDecorativeProperty, true);
}

bool KitAccessibility::isDecorative(const QObject* object) {
    return object && object->property(kDecorativeProperty).toBool();
}

void KitAccessibility::setRole(QWidget* widget, QAccessible::Role role, bool selectable) {
    if (!widget) return;
    install();
    // Stored as a plain int, which the factory casts back. The factory tests whether the property
    // exists, not its value, so a role of 0 still counts as set.
    widget->setProperty(kRoleProperty, static_cast<int>(role));
    widget->setProperty(kSelectableProperty, selectable);
}

void KitAccessibility::setPopover(QAbstractButton* anchor, QWidget* popover) {
    if (!anchor) return;
    install();
    // A null pop-over still leaves a valid property, so the factory keeps treating the button as
    // an anchor, only with nothing to show.
    anchor->setProperty(kPopoverProperty, QVariant::fromValue(static_cast<QObject*>(popover)));
}

// Call it after the pop-over has been shown or hidden, since clients answer the event by reading
// state(), which looks at the current visibility.
void KitAccessibility::popoverShownChanged(QAbstractButton* anchor) {
    if (!anchor || !QAccessible::isActive()) return;
    QAccessible::State changed;
    // In this event a set flag means that the state changed, not that it is now true. Both are set
    // because expanded and collapsed always flip together.
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(anchor, changed);
    QAccessible::updateAccessibility(&event);
}

void KitAccessibility::setSelected(QWidget* widget, bool selected) {
    // A property never set reads as false, so clearing the selection of a fresh widget does
    // nothing and sends no event.
    if (!widget || widget->property(kSelectedProperty).toBool() == selected) return;
    // Stored even when no assistive client is active, so that one which starts later reads the
    // right selection.
    widget->setProperty(kSelectedProperty, selected);
    if (!QAccessible::isActive()) return;
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

}  // namespace quorvane
