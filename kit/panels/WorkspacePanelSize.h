// Whether a floating panel fills its screen, and the frame it returns to.
#ifndef QV_KIT_WORKSPACEPANELSIZE_H
#define QV_KIT_WORKSPACEPANELSIZE_H

#include <QObject>
#include <QPointer>
#include <QRect>
#include <optional>

class QWidget;

namespace quorvane {

// One per presentation, made normal (not maximized, no restore frame). Maximized,
// the panel fills the available area of its screen and cannot be moved; restored,
// it gets its earlier frame back, fitted into the available area of the screen
// that frame lies on (or of the current screen when that one has gone). Neither
// change is animated.
class WorkspacePanelSize : public QObject {
    Q_OBJECT
  public:
    explicit WorkspacePanelSize(QObject* parent = nullptr) : QObject(parent) {}

    QWidget* window() const { return window_; }
    void setWindow(QWidget* window) { window_ = window; }
    bool isMaximized() const { return maximized_; }
    const std::optional<QRect>& restoreFrame() const { return restoreFrame_; }

    // Maximizes or restores; does nothing without a window or without any screen.
    void toggle();

    // The size object of the panel a widget lives in, or none outside a panel.
    static WorkspacePanelSize* forWidget(const QWidget* widget);

  signals:
    void maximizedChanged(bool maximized);

  private:
    QPointer<QWidget> window_;
    bool maximized_ = false;
    std::optional<QRect> restoreFrame_;
};

}  // namespace quorvane

#endif
