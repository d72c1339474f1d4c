// The process-wide answer to "is the effective look light or dark right now".
#ifndef QV_KIT_APPEARANCECONTEXT_H
#define QV_KIT_APPEARANCECONTEXT_H

#include <QObject>
#include <optional>

#include "Appearance.h"

class QPalette;

namespace quorvane {

// Knows the effective appearance that adaptive colours resolve against when they
// are drawn. Without an override it follows the platform palette (a dark window
// colour means the dark look) and tells of every change; an override (set by the
// appearance modes, by tests and by the gallery) pins one look until it is cleared.
// Main thread only.
class AppearanceContext : public QObject {
    Q_OBJECT
  public:
    // The one context of the process, made on first use.
    static AppearanceContext& shared();

    // The look in force: the override when one is set, otherwise the system's.
    Appearance effective() const;
    // The look the platform palette suggests.
    Appearance system() const;
    std::optional<Appearance> overrideAppearance() const { return override_; }
    // Pins the look (a value) or returns to following the system (none).
    void setOverride(std::optional<Appearance> appearance);

    // The look a palette stands for: dark when its window colour is darker than
    // mid gray (HSL lightness below 128), light otherwise.
    static Appearance fromPalette(const QPalette& palette);

  signals:
    // The effective look changed; widgets repaint.
    void changed(quorvane::Appearance appearance);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    AppearanceContext();
    void refresh();

    std::optional<Appearance> override_;
    Appearance effective_ = Appearance::Light;
};

}  // namespace quorvane

#endif
