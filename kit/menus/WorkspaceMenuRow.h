// One row of an open workspace menu.
#ifndef QV_KIT_WORKSPACEMENUROW_H
#define QV_KIT_WORKSPACEMENUROW_H

#include <QAbstractButton>

#include "WorkspaceMenuItem.h"

namespace quorvane {

class WorkspaceHover;

// A plain button 32 points high: the check mark (its place kept when the row is
// not selected, so all titles line up), the title (medium 12-point, one line, cut
// off at the end when the list is too narrow) and the "推荐" badge of a
// recommended row. Background, opacity and hover strength follow
// WorkspaceMenuRules::rowLook. A disabled row ignores clicks and focus and
// explains itself in a tool tip. The selected state is the button's checked state
// (for accessibility); clicking never toggles it.
class WorkspaceMenuRow : public QAbstractButton {
    Q_OBJECT
  public:
    WorkspaceMenuRow(int position, const WorkspaceMenuItem& item, QWidget* parent = nullptr);

    int position() const { return position_; }
    const WorkspaceMenuItem& item() const { return item_; }
    void setItem(const WorkspaceMenuItem& item);
    bool isFocusedRow() const { return focused_; }
    void setFocusedRow(bool focused);
    WorkspaceHover* hover() const { return hover_; }

    // Padding, check mark, spacing, title and badge.
    double naturalWidth() const;
    QSize sizeHint() const override;

  signals:
    // Keyboard focus came to this row (a click or the focus chain).
    void focusTaken(int position);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void nextCheckState() override {}
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

  private:
    void applyItem();

    int position_;
    WorkspaceMenuItem item_;
    bool focused_ = false;
    WorkspaceHover* hover_;
};

}  // namespace quorvane

#endif
