/*
 * Passes the user's check command straight on to the engine update check.
 */
#include "EngineUpdateCheckCommand.h"

#include "EngineUpdateCheck.h"

namespace quorvane {

void EngineUpdateCheckCommand::checkNow() {
    check_.checkNow();
}

}  // namespace quorvane
