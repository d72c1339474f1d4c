// What the menu item "检查更新…" drives: the application updater, behind an
// interface of one command and one busy flag so that the menus do not depend on
// how the updater is built.
#ifndef QUORVANE_APP_UPDATE_CHECK_H
#define QUORVANE_APP_UPDATE_CHECK_H

#include <QObject>

namespace quorvane {

class AppUpdateCheck : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // The updater shows a status text, has an update session in progress or
    // presents the Eagle plug-in offer: no check may start.
    virtual bool isBusy() const = 0;
    // A check the user asked for.
    virtual void checkNow() = 0;

  signals:
    void busyChanged();
};

}  // namespace quorvane

#endif
