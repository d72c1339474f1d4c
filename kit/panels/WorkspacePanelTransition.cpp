/*
 * Picks a transition's length; reduce motion is tested first, so it overrides the direction.
 */
#include "WorkspacePanelTransition.h"

namespace quorvane {

double WorkspacePanelTransition::duration(bool hiding, bool reduceMotion) {
    if (reduceMotion) return 0.12;
    return hiding ? 0.16 : 0.22;
}

}  // namespace quorvane
