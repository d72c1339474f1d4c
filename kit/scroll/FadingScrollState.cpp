/*
 * Keeps one fade and stores a new value before announcing it, so receivers that read fade() see
 * it.
 */
#include "FadingScrollState.h"

namespace quorvane {

bool FadingScrollState::setFade(const ScrollFade& fade) {
    if (fade == fade_) return false;
    fade_ = fade;
    emit fadeChanged(fade_);
    return true;
}

}  // namespace quorvane
