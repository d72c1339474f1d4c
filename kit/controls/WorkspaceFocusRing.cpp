#include "WorkspaceFocusRing.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QPen>
#include <QWidget>

#include "WorkspaceTheme.h"

namespace quorvane {
namespace {

constexpr const char* kKeyboardFocusProperty = "quorvaneKeyboardFocus";

// Remembers for each widget whether the keyboard brought the focus to it: Tab,
// Shift+Tab and shortcuts do, a click does not; a window becoming active again or
// a pop-up closing gives the focus back without changing how it came.
class FocusOrigin : public QObject {
  public:
    static void ensure() {
        static FocusOrigin* tracker = nullptr;
        if (tracker || !qApp) return;
        tracker = new FocusOrigin();
        tracker->setParent(qApp);
        qApp->installEventFilter(tracker);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
            switch (static_cast<QFocusEvent*>(event)->reason()) {
                case Qt::TabFocusReason:
                case Qt::BacktabFocusReason:
                case Qt::ShortcutFocusReason:
                    watched->setProperty(kKeyboardFocusProperty, true);
                    break;
                case Qt::MouseFocusReason:
                    watched->setProperty(kKeyboardFocusProperty, false);
                    break;
                default:
                    break;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

const AdaptiveColor& WorkspaceFocusRing::color() {
    static const AdaptiveColor ring = WorkspaceTheme::adaptiveColor(0x2F6FDB, 0x8AB4FF);
    return ring;
}

void WorkspaceFocusRing::watchFocus() {
    FocusOrigin::ensure();
}

bool WorkspaceFocusRing::shows(const QWidget* widget) {
    watchFocus();
    return widget && widget->hasFocus() && widget->isEnabled() &&
           widget->property(kKeyboardFocusProperty).toBool();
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
