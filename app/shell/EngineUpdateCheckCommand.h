// The stand-in for the application updater until the program has one: "检查更新…"
// runs the engine update check the user can start, which is busy on its own
// account (EngineUpdates::isCheckingManually disables the item already).
#ifndef QUORVANE_ENGINE_UPDATE_CHECK_COMMAND_H
#define QUORVANE_ENGINE_UPDATE_CHECK_COMMAND_H

#include "AppUpdateCheck.h"

namespace quorvane {

class EngineUpdateCheck;

class EngineUpdateCheckCommand : public AppUpdateCheck {
    Q_OBJECT
  public:
    explicit EngineUpdateCheckCommand(EngineUpdateCheck& check, QObject* parent = nullptr)
        : AppUpdateCheck(parent), check_(check) {}

    bool isBusy() const override { return false; }
    void checkNow() override;

  private:
    EngineUpdateCheck& check_;
};

}  // namespace quorvane

#endif
