// A plain-text label drawn in one of the palette's adaptive colours.
#ifndef QV_PREVIEW_INKLABEL_H
#define QV_PREVIEW_INKLABEL_H

#include <QLabel>

#include "AdaptiveColor.h"

namespace quorvane {

// Shows its text verbatim (never as rich text) in the given font, in `ink`
// resolved for the look in force, and re-resolves the ink whenever the look
// changes between light and dark. A fade goes through the ink's opacity rather
// than a graphics effect, which inside a scroll view's mask is drawn displaced.
class InkLabel : public QLabel {
    Q_OBJECT
  public:
    InkLabel(const QFont& font, const AdaptiveColor& ink, QWidget* parent = nullptr);

    const AdaptiveColor& ink() const { return ink_; }
    void setInk(const AdaptiveColor& ink);
    // Draws the text at this share of the ink's opacity (0 to 1; 1 unless set).
    void setInkOpacity(double opacity);
    double inkOpacity() const { return opacity_; }

  private:
    void applyInk();

    AdaptiveColor ink_;
    double opacity_ = 1.0;
};

}  // namespace quorvane

#endif
