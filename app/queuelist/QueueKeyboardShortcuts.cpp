/*
 * Watches the whole application's events and turns select-all and delete keys in one window into
 * callbacks. eventFilter() first tracks the delete keys' state, then narrows presses down to the
 * focus widget of the area's window, and lets outcome() decide. A held delete key acts once:
 * isRepeat() recognises the later presses, and they are swallowed. Keys meant for a text field go
 * through untouched.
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

// Other modifier bits, such as the keypad's, are dropped, so Delete on the keypad counts as
// unmodified.
constexpr Qt::KeyboardModifiers kMaskedModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

bool editsText(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

}  // namespace

QueueKeyboardShortcuts::QueueKeyboardShortcuts(QWidget* area, std::function<bool()> selectAll,
                                               std::function<bool()> removeSelection)
    : QObject(area),
      area_(area),
      selectAll_(std::move(selectAll)),
      removeSelection_(std::move(removeSelection)) {
    // A filter on the application sees events for objects in all its windows, which is why
    // eventFilter() checks the window itself.
    qApp->installEventFilter(this);
}

QueueKeyboardShortcuts::~QueueKeyboardShortcuts() {
    // qApp is null once the application object is gone.
    if (qApp) qApp->removeEventFilter(this);
}

bool QueueKeyboardShortcuts::isRepeat(bool reportedRepeat, bool keyDown,
                                      std::optional<unsigned long> releasedAt, unsigned long pressedAt) {
    // Some platforms deliver a held key as release and press pairs with equal timestamps. A
    // release at 5000 followed by a press at 5000 is a repeat; a press at 5040 is a new one. A
    // timestamp of 0 proves nothing and is not compared.
    return reportedRepeat || keyDown || (releasedAt && *releasedAt == pressedAt && pressedAt != 0);
}

QueueKeyboardShortcuts::Outcome QueueKeyboardShortcuts::outcome(int key, Qt::KeyboardModifiers modifiers,
                                                                bool isRepeat) {
    const Qt::KeyboardModifiers masked = modifiers & kMaskedModifiers;
    // The comparison is exact, so Ctrl+Shift+A passes through. Repeats are not held back here,
    // only for the delete keys.
    if (masked == Qt::ControlModifier && key == Qt::Key_A) return Outcome::SelectAll;
    if (masked == Qt::NoModifier && (key == Qt::Key_Delete || key == Qt::Key_Backspace))
        return isRepeat ? Outcome::Swallow : Outcome::RemoveSelection;
    return Outcome::Pass;
}

bool QueueKeyboardShortcuts::eventFilter(QObject* watched, QEvent* event) {
    // The delete keys' state, from every release and from leaving the window (a
    // key let go elsewhere never comes back as a release here).
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const int code = static_cast<QKeyEvent*>(event)->key();
        if (code != Qt::Key_Delete && code != Qt::Key_Backspace) {
            // Another key in between ends the pairing, so the next delete press is not matched
            // with an older release.
            for (auto& [key, state] : keys_) state.releasedAt.reset();
        }
    }
    if (event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) {
            KeyState& state = keys_[key->key()];
            // Runs for releases in any window, before the focus checks. The same release may pass
            // through several objects, which stores the same values again.
            state.down = false;
            state.releasedAt = key->timestamp();
        }
        return QObject::eventFilter(watched, event);
    }
    if (event->type() == QEvent::WindowDeactivate && area_ && watched == area_->window()) {
        for (auto& [key, state] : keys_) state.down = false;
        return QObject::eventFilter(watched, event);
    }
    // Qt hands a key to the native window object before the widget; that first pass is not a
    // widget and is skipped.
    if (event->type() != QEvent::KeyPress || !area_ || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);
    // A key travels from the focus widget up to its window; look at it once, at
    // its first stop.
    QWidget* focus = QApplication::focusWidget();
    QWidget* window = area_->window();
    // Without a focus widget the window itself is the first stop. Handling a press twice would
    // find down already set and take the press for a repeat.
    if (widget->window() != window || (focus ? widget != focus : widget != window))
        return QObject::eventFilter(watched, event);
    if (focus && editsText(focus)) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    bool repeated = key->isAutoRepeat();
    if (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) {
        KeyState& state = keys_[key->key()];
        // The old state must be judged before down is set, or every press would look like a
        // repeat.
        repeated = isRepeat(repeated, state.down, state.releasedAt, key->timestamp());
        state.down = true;
    }
    switch (outcome(key->key(), key->modifiers(), repeated)) {
        case Outcome::Pass:
            return QObject::eventFilter(watched, event);
        case Outcome::Swallow:
            return true;
        case Outcome::SelectAll:
            // The callback's result decides whether the key is consumed: false, or an empty
            // callback, lets it travel on to the widget.
            return selectAll_ && selectAll_();
        case Outcome::RemoveSelection:
            return removeSelection_ && removeSelection_();
    }
    return false;
}

}  // namespace quorvane
