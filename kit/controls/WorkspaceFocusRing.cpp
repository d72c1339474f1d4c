#include "WorkspaceFocusRing.h"

#include <QApplication>
#include <QPainter>
#include <QPen>
#include <QWidget>

#include "WorkspaceTheme.h"

namespace quorvane {
namespace {

// Whether the user is finding their way with the keyboard: a key press says yes,
// a mouse press says no (as browsers show focus only while one navigates by
// keyboard). A control that takes the focus from a click, from a window opening,
// or because the control before it was disabled, shows no ring until a key is
// pressed.
class FocusOrigin : public QObject {
  public:
    static FocusOrigin* ensure() {
        static FocusOrigin* tracker = nullptr;
        if (tracker || !qApp) return tracker;
        tracker = new FocusOrigin();
        tracker->setParent(qApp);
        qApp->installEventFilter(tracker);
        return tracker;
    }
    bool keyboard() const { return keyboard_; }
    void setKeyboard(bool keyboard) {
        if (keyboard == keyboard_) return;
        keyboard_ = keyboard;
        if (QWidget* focus = QApplication::focusWidget()) focus->update();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress:
                setKeyboard(true);
                break;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                setKeyboard(false);
                break;
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    bool keyboard_ = false;
};

}  // namespace

const AdaptiveColor& WorkspaceFocusRing::color() {
    static const AdaptiveColor ring = WorkspaceTheme::adaptiveColor(0x2F6FDB, 0x8AB4FF);
    return ring;
}

void WorkspaceFocusRing::watchFocus() {
    FocusOrigin::ensure();
}

void WorkspaceFocusRing::setKeyboardNavigation(bool on) {
    if (FocusOrigin* origin = FocusOrigin::ensure()) origin->setKeyboard(on);
}

bool WorkspaceFocusRing::shows(const QWidget* widget) {
    const FocusOrigin* origin = FocusOrigin::ensure();
    return widget && origin && origin->keyboard() && widget->hasFocus() && widget->isEnabled();
}

void WorkspaceFocusRing::paint(QPainter& painter, const QPainterPath& outline) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A line twice as wide centred on the outline, clipped to its inside.
    painter.setClipPath(outline, Qt::IntersectClip);
    QPen pen(color().resolve(), 2 * kWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    painter.restore();
}

void WorkspaceFocusRing::paintIfFocused(QPainter& painter, const QWidget* widget,
                                        const QPainterPath& outline) {
    if (shows(widget)) paint(painter, outline);
}

}  // namespace quorvane
