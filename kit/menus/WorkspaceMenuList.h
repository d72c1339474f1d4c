// The list of an open workspace menu, shown in a popup under the menu's face.
#ifndef QV_KIT_WORKSPACEMENULIST_H
#define QV_KIT_WORKSPACEMENULIST_H

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "WorkspaceMenuItem.h"

namespace quorvane {

class WorkspaceMenuRow;

// A column of rows 2 points apart, padded by 6 points, between 148 and 300 points
// wide, on a rounded surface with a thin border and a soft shadow. It holds the
// focus state (the focused row's position, or none): setting it moves keyboard
// focus to that row, and focus reaching a row sets it. The arrow keys move it by
// WorkspaceMenuRules::movedFocus; Return and Enter choose the focused row (Space
// too, as the row button's own activation); Esc asks to close. Nothing else.
// Shown as a popup, a click outside closes it and reports the dismissal.
class WorkspaceMenuList : public QWidget {
    Q_OBJECT
  public:
    // Room around the surface for its shadow.
    static constexpr int kShadowMargin = 12;

    // `popup`: a popup window (a menu's list); otherwise a plain child widget (the
    // gallery draws one in place).
    explicit WorkspaceMenuList(bool popup, QWidget* parent = nullptr);

    // New rows; the focus state keeps its position (clamped to none when the
    // position no longer exists).
    void setItems(const std::vector<WorkspaceMenuItem>& items);
    const std::vector<WorkspaceMenuItem>& items() const { return items_; }
    std::optional<int> focusedOption() const { return focused_; }
    void setFocusedOption(std::optional<int> position);
    WorkspaceMenuRow* row(int position) const;
    int rowCount() const { return static_cast<int>(rows_.size()); }
    // The surface inside the shadow margins.
    QRectF surfaceRect() const;

    // The face the popup opens from: a press on it closes the popup without
    // reaching the face again (which would open it anew).
    void setAnchor(QWidget* anchor) { anchor_ = anchor; }
    QWidget* anchor() const { return anchor_; }

    // Called with a row's position when an enabled row is chosen.
    std::function<void(int)> onChoose;
    // Called on Esc.
    std::function<void()> onExit;

  signals:
    // The popup was closed by the window system (a click outside it).
    void dismissed();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void rebuildRows();
    void choose(int position);
    void updateWidth();

    std::vector<WorkspaceMenuItem> items_;
    std::vector<WorkspaceMenuRow*> rows_;
    std::optional<int> focused_;
    QPointer<QWidget> anchor_;
    bool translucent_ = false;
};

}  // namespace quorvane

#endif
