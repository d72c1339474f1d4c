// The current fade of one fading scroll view.
#ifndef QV_KIT_FADINGSCROLLSTATE_H
#define QV_KIT_FADINGSCROLLSTATE_H

#include <QObject>

#include "ScrollFade.h"

namespace quorvane {

// Starts at no fade; writes that keep the value are not announced, so scrolling
// that keeps both fades at 0 or at 22 redraws no mask.
class FadingScrollState : public QObject {
    Q_OBJECT
  public:
    explicit FadingScrollState(QObject* parent = nullptr) : QObject(parent) {}
    const ScrollFade& fade() const { return fade_; }
    // Stores and announces a fade that differs from the stored one; true if it did.
    bool setFade(const ScrollFade& fade);

  signals:
    void fadeChanged(const quorvane::ScrollFade& fade);

  private:
    ScrollFade fade_;
};

}  // namespace quorvane

#endif
