// The workspace's own pull-down control: a capsule face and a popup list of rows.
#ifndef QV_KIT_WORKSPACEMENU_H
#define QV_KIT_WORKSPACEMENU_H

#include <QAbstractButton>
#include <QPointer>
#include <optional>
#include <vector>

#include "WorkspaceMenuItem.h"

namespace quorvane {

class WorkspaceHover;
class WorkspaceMenuList;
class WorkspacePopoverState;

// The face shows `title` (semibold 12-point, never cut) and a chevron
// ("chevron-picker" when the menu has a label, "chevron-down" when not) on a
// 0xE4E7ED / 0x45474B capsule (0.55 while disabled, text then in secondary text),
// padded 11 points leading and 12 trailing, at least the minimum width (given,
// else 100 with a label, 68 without) and 26 (label) or 24 points high. Clicking it
// flips the popover state; while that is open the list shows under the face, and
// each time it is shown focus goes to WorkspaceMenuRules::initialFocus. Choosing
// an enabled row closes the list first (unless `keepsOpen`), then runs the row's
// action. Esc, a click outside and the menu becoming disabled close it too.
// New items or a new title keep an open list open.
class WorkspaceMenu : public QAbstractButton {
    Q_OBJECT
  public:
    WorkspaceMenu(const QString& title, std::optional<QString> label, std::vector<WorkspaceMenuItem> items,
                  std::optional<double> minimumWidth = std::nullopt, bool keepsOpen = false,
                  QWidget* parent = nullptr);
    ~WorkspaceMenu() override;

    const QString& title() const { return title_; }
    void setTitle(const QString& title);
    const std::optional<QString>& label() const { return label_; }
    const std::vector<WorkspaceMenuItem>& items() const { return items_; }
    void setItems(std::vector<WorkspaceMenuItem> items);
    bool keepsOpen() const { return keepsOpen_; }
    // The minimum width in force (given or default).
    double effectiveMinimumWidth() const;
    QString chevronAsset() const;

    WorkspacePopoverState* popover() const { return popover_; }
    // The open list, or null while closed.
    WorkspaceMenuList* list() const;
    WorkspaceHover* hover() const { return hover_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

  private:
    void presentedChanged(bool presented);
    void choose(int position);
    void placeList();
    void updateAccessibility();

    QString title_;
    std::optional<QString> label_;
    std::vector<WorkspaceMenuItem> items_;
    std::optional<double> minimumWidth_;
    bool keepsOpen_;
    WorkspacePopoverState* popover_;
    WorkspaceHover* hover_;
    QPointer<WorkspaceMenuList> list_;
};

}  // namespace quorvane

#endif
