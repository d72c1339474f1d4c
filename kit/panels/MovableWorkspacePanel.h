// The presenter of floating panels: shows content for a bound item in a panel
// over its parent window.
#ifndef QV_KIT_MOVABLEWORKSPACEPANEL_H
#define QV_KIT_MOVABLEWORKSPACEPANEL_H

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

class QWidget;
class QParallelAnimationGroup;

namespace quorvane {

class WorkspacePanelSize;
class WorkspacePanelWindow;

// What a presenter shows: an identity and whatever the content needs. Two items
// with the same id are the same item, even when their values differ.
struct WorkspacePanelItem {
    QString id;
    QVariant value;
};

// Bound to an optional item (the caller sets it; the presenter clears it once a
// dismissal it finished still names that item) and a dismissing flag (true from a
// dismissal asked for from the panel side, false when any dismissal has finished).
// While an item is bound and the host is in a shown window, its content is shown
// in a WorkspacePanelWindow: centred on the parent and kept inside the screen's
// available area, fading in while sliding 7 points up, modal over the parent
// (presses, double clicks, keys and wheel turns aimed at it are dropped). Esc (and
// Return or Enter with closesOnReturn) or the content's close action dismiss it:
// it fades out, then closes and hands the keyboard back to the parent. While it
// shows, the parent becoming active gives the keyboard back to the panel. A
// different item replaces the panel at once, also during a fade-out. Main thread.
class MovableWorkspacePanel : public QObject {
    Q_OBJECT
  public:
    // Builds the panel's content once per presentation from the item and an action
    // that asks for the panel to close.
    using ContentFactory =
        std::function<QWidget*(const WorkspacePanelItem& item, std::function<void()> close)>;
    enum class State { Idle, Shown, Dismissing };

    // `host` is any widget of the parent window; the presenter lives as long as it.
    MovableWorkspacePanel(QWidget* host, bool supportsFrameMaximizing, bool closesOnReturn,
                          ContentFactory content);
    ~MovableWorkspacePanel() override;

    // The binding, as the caller sees it.
    const std::optional<WorkspacePanelItem>& item() const { return item_; }
    void setItem(std::optional<WorkspacePanelItem> item);
    bool isDismissing() const { return dismissingBinding_; }

    State state() const;
    WorkspacePanelWindow* panel() const { return panel_; }
    WorkspacePanelSize* panelSize() const;
    bool supportsFrameMaximizing() const { return supportsFrameMaximizing_; }
    bool closesOnReturn() const { return closesOnReturn_; }
    // Whether Return and Enter dismiss, from now on: for the panel shown now and
    // for later ones (a host that lets only some of its items close on Return
    // sets it with each item).
    void setClosesOnReturn(bool on);

    // Reconciles the panel with the bound item (also run when the host's window is
    // shown, and whenever the binding is set).
    void update();
    // A dismissal asked for from the panel side: flags it, then dismisses.
    void requestDismissal();
    // Fades the panel out, then tears it down and finishes the dismissal.
    void dismiss();
    // Closes the panel at once; with `restoringKeyWindow` the parent gets the
    // keyboard back when the panel (or no window) had it and the application is active.
    void tearDown(bool restoringKeyWindow);

    // Whether panels presented from now on may be maximised (a host that allows it
    // for some of its items only sets it before binding each item).
    void setSupportsFrameMaximizing(bool on) { supportsFrameMaximizing_ = on; }

  signals:
    void itemChanged();
    void isDismissingChanged(bool dismissing);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* parentWindow() const;
    void present(QWidget* parent, const WorkspacePanelItem& item);
    void finishDismissal(const std::optional<QString>& dismissedId);
    void closedFromOutside();
    void setDismissingBinding(bool on);
    void installParentInputFilter();
    void removeParentInputFilter();
    bool filterParentInput(QObject* watched, QEvent* event);
    void afterShown();

    QPointer<QWidget> host_;
    QPointer<QWidget> watchedWindow_;
    bool supportsFrameMaximizing_;
    bool closesOnReturn_;
    ContentFactory content_;

    std::optional<WorkspacePanelItem> item_;
    bool dismissingBinding_ = false;

    QPointer<WorkspacePanelWindow> panel_;
    std::optional<QString> presentedId_;
    bool reduceMotion_ = false;
    bool parentFilterInstalled_ = false;
    QPointer<QWidget> filteredParent_;
    QPointer<QParallelAnimationGroup> animation_;
};

}  // namespace quorvane

#endif
