/*
 * Forwards the check to the updater and reports the opposite of its acceptsUserCheck as isBusy.
 */
#include "UpdateControllerCheck.h"

#include "UpdateController.h"

namespace quorvane {

UpdateControllerCheck::UpdateControllerCheck(UpdateController& updater, QObject* parent)
    : AppUpdateCheck(parent), updater_(updater) {
    connect(&updater_, &UpdateController::busyChanged, this, &AppUpdateCheck::busyChanged);
    // Presenting the offer also affects acceptance, so both signals become busyChanged and
    // listeners can read isBusy again.
    connect(&updater_, &UpdateController::isPresentingEagleChanged, this, &AppUpdateCheck::busyChanged);
}

bool UpdateControllerCheck::isBusy() const {
    return !updater_.acceptsUserCheck();
}

void UpdateControllerCheck::checkNow() {
    updater_.checkNow();
}

}  // namespace quorvane
