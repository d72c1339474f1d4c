// A plain-text label drawn in one of the palette's adaptive colours.
#ifndef QV_PREVIEW_INKLABEL_H
#define QV_PREVIEW_INKLABEL_H

#include <QLabel>

#include "AdaptiveColor.h"

namespace quorvane {

// Shows its text verbatim (never as rich text) in the given font, in `ink`
// resolved for the look in force, and re-resolves the ink whenever the look
// changes between light and dark.
class InkLabel : public QLabel {
    Q_OBJECT
  public:
    InkLabel(const QFont& font, const AdaptiveColor& ink, QWidget* parent = nullptr);

    const AdaptiveColor& ink() const { return ink_; }
    void setInk(const AdaptiveColor& ink);

  private:
    void applyInk();

    AdaptiveColor ink_;
};

}  // namespace quorvane

#endif
