// The two accessibility preferences the kit honours: reduce motion and reduce
// transparency.
#ifndef QV_KIT_ACCESSIBILITYPREFERENCES_H
#define QV_KIT_ACCESSIBILITYPREFERENCES_H

#include <QObject>
#include <QString>
#include <functional>

namespace quorvane {

// One provider for the whole process. Both preferences are off unless the desktop
// says otherwise (see fromDesktop); tests and the gallery set them directly. Every
// kit view reads them from here when it draws or animates, and repaints when they
// change. Main thread only.
class AccessibilityPreferences : public QObject {
    Q_OBJECT
  public:
    struct Values {
        bool reduceMotion = false;
        bool reduceTransparency = false;
        bool operator==(const Values&) const = default;
    };

    // The provider of the process, made on first use from the desktop's settings.
    static AccessibilityPreferences& shared();

    bool reduceMotion() const { return values_.reduceMotion; }
    bool reduceTransparency() const { return values_.reduceTransparency; }
    Values values() const { return values_; }
    void setReduceMotion(bool on);
    void setReduceTransparency(bool on);
    void setValues(Values values);

    // What the desktop asks for. `environment` looks up a variable (empty when it
    // is unset); `gtkSettings` is the text of the user's GTK 3 settings.ini (empty
    // when there is none).
    // - "QUORVANE_REDUCE_MOTION" / "QUORVANE_REDUCE_TRANSPARENCY" set to 1, true,
    //   yes or on turn a preference on; 0, false, no or off turn it off; any other
    //   value is ignored.
    // - Otherwise reduce motion is on when the GTK settings turn animations off
    //   ("gtk-enable-animations" false or 0). Reduce transparency has no desktop
    //   setting of its own and stays off.
    static Values fromDesktop(const std::function<QString(const char*)>& environment,
                              const QString& gtkSettings);
    // fromDesktop with this process's environment and settings file.
    static Values readDesktop();

  signals:
    void changed();

  private:
    AccessibilityPreferences();
    void apply(Values values);

    Values values_;
};

}  // namespace quorvane

#endif
