// Whether one popover is open.
#ifndef QV_KIT_WORKSPACEPOPOVERSTATE_H
#define QV_KIT_WORKSPACEPOPOVERSTATE_H

#include <QObject>

namespace quorvane {

// Starts closed; every change is announced. One belongs to each menu.
class WorkspacePopoverState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPresented READ isPresented WRITE setPresented NOTIFY isPresentedChanged)
  public:
    explicit WorkspacePopoverState(QObject* parent = nullptr) : QObject(parent) {}

    bool isPresented() const { return presented_; }
    void setPresented(bool on);

  signals:
    void isPresentedChanged(bool presented);

  private:
    bool presented_ = false;
};

}  // namespace quorvane

#endif
