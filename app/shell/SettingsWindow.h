// The settings window "设置": a top-level window of its own holding the
// appearance settings view (mode, glass transparency and tint, usage statistics)
// over the glass backdrop, with the reset the application gives it ("初始化").
// Made once and kept; closing only hides it, and it never keeps the program
// running after the main window has closed.
#ifndef QUORVANE_SETTINGS_WINDOW_H
#define QUORVANE_SETTINGS_WINDOW_H

#include <QWidget>

#include <functional>

namespace quorvane {

class AppearanceSettings;
class SettingsStore;

class SettingsWindow : public QWidget {
    Q_OBJECT
  public:
    static QString title() { return QStringLiteral("设置"); }

    SettingsWindow(SettingsStore& store, std::function<void()> restoreDefaults, QWidget* parent = nullptr);

    // Shows the window (centred over `over` the first time) and brings it forward.
    void present(QWidget* over);

    AppearanceSettings* content() const { return content_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QWidget* backdrop_;
    AppearanceSettings* content_;
    bool placed_ = false;
};

}  // namespace quorvane

#endif
