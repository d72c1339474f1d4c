// "检查更新…" bound to the application updater: busy while the updater does not
// accept a user check (it shows a status text, has an update session at work or
// presents the Eagle offer).
#ifndef QUORVANE_UPDATE_CONTROLLER_CHECK_H
#define QUORVANE_UPDATE_CONTROLLER_CHECK_H

#include "AppUpdateCheck.h"

namespace quorvane {

class UpdateController;

class UpdateControllerCheck : public AppUpdateCheck {
    Q_OBJECT
  public:
    explicit UpdateControllerCheck(UpdateController& updater, QObject* parent = nullptr);

    bool isBusy() const override;
    void checkNow() override;

  private:
    UpdateController& updater_;
};

}  // namespace quorvane

#endif
