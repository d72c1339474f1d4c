/*
 * Filters the key presses of the whole application and turns those aimed at one window into two
 * actions. eventFilter() settles whether a press concerns the window, then outcome() classifies it
 * from the key alone. Returning true ends the key's delivery.
 */
#include "QueueKeyboardShortcuts.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace quorvane {
namespace {

// Other flags are dropped, above all KeypadModifier: without the mask, Delete on the number pad
// would not count as unmodified.
constexpr Qt::KeyboardModifiers kMaskedModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

bool editsText(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

}  // namespace

QueueKeyboardShortcuts::QueueKeyboardShortcuts(QWidget* window, std::function<bool()> selectAll,
                                               std::function<bool()> removeSelection)
    : QObject(window),
      window_(window),
      selectAll_(std::move(selectAll)),
      removeSelection_(std::move(removeSelection)) {
    qApp->installEventFilter(this);
}

QueueKeyboardShortcuts::~QueueKeyboardShortcuts() {
    // qApp is null when the application object has gone first.
    if (qApp) qApp->removeEventFilter(this);
}

QueueKeyboardShortcuts::Outcome QueueKeyboardShortcuts::outcome(int key, Qt::KeyboardModifiers modifiers,
                                                                bool isRepeat) {
    const Qt::KeyboardModifiers masked = modifiers & kMaskedModifiers;
    // The comparison is exact, so Ctrl+Shift+A passes on.
    if (masked == Qt::ControlModifier && key == Qt::Key_A) return Outcome::SelectAll;
    if (masked == Qt::NoModifier && (key == Qt::Key_Delete || key == Qt::Key_Backspace))
        return isRepeat ? Outcome::Swallow : Outcome::RemoveSelection;
    return Outcome::Pass;
}

bool QueueKeyboardShortcuts::eventFilter(QObject* watched, QEvent* event) {
    // An application filter also sees events for objects that are no widgets, such as QWindow; the
    // cast below relies on this test.
    if (event->type() != QEvent::KeyPress || !window_ || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);
    // A key travels from the focus widget up to its window; look at it once, at
    // its first stop.
    QWidget* focus = QApplication::focusWidget();
    // With a focused button in the window, only the button's own event goes on; without any focus
    // widget, the window's does.
    if (widget->window() != window_ || (focus ? widget != focus : widget != window_))
        return QObject::eventFilter(watched, event);
    if (focus && editsText(focus)) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (outcome(key->key(), key->modifiers(), key->isAutoRepeat())) {
        case Outcome::Pass:
            return QObject::eventFilter(watched, event);
        case Outcome::Swallow:
            return true;
        case Outcome::SelectAll:
            // An empty function counts as not handled, so the key travels on.
            return selectAll_ && selectAll_();
        case Outcome::RemoveSelection:
            return removeSelection_ && removeSelection_();
    }
    return false;
}

}  // namespace quorvane
