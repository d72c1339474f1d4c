// The content of the settings window: appearance mode, glass transparency and
// tint, the usage-statistics switch and restoring the defaults.
#ifndef QV_KIT_APPEARANCESETTINGS_H
#define QV_KIT_APPEARANCESETTINGS_H

#include <QWidget>
#include <functional>

#include "AppAppearance.h"
#include "WorkspacePicker.h"

class QLabel;

namespace quorvane {

class AppearanceSetting;
class GlassSettings;
class SettingsStore;
class WorkspaceBorderedButton;
class WorkspaceColorWell;
class WorkspaceSlider;
class WorkspaceSwitch;

// One column 360 points wide, padded by 24, rows 16 points apart:
// 1. "外观" and a picker of the three modes (跟随系统, 浅色, 深色);
// 2. "毛玻璃透明度" with the value as a whole percentage, a slider 0...100
//    (disabled under reduce transparency, its hover highlight still on), and under
//    reduce transparency the note "系统已开启「降低透明度」";
// 3. the switch "自定义玻璃底色";
// 4. while the tint is on, "玻璃底色" with a colour well;
// 5. a divider;
// 6. only with an analytics website id, the switch "共享使用统计和压缩诊断" and its
//    explanation;
// 7. "恢复默认外观和导出设置" and the button "初始化", which runs `initialize`.
// The mode and the glass settings are edited through their observable objects
// (which write their store at once); the statistics switch reads and writes
// "compressionTelemetryEnabled" of `store` directly (absent reads as on). The
// view keeps no state: it shows the current values and follows their changes.
// Main thread.
class AppearanceSettings : public QWidget {
    Q_OBJECT
  public:
    // `hasWebsiteID` says whether the program has an analytics website id; by
    // default that of the process's Telemetry (none without one).
    AppearanceSettings(AppearanceSetting& appearance, GlassSettings& glass, SettingsStore& store,
                       std::function<void()> initialize, QWidget* parent = nullptr);
    AppearanceSettings(AppearanceSetting& appearance, GlassSettings& glass, SettingsStore& store,
                       std::function<void()> initialize, bool hasWebsiteID, QWidget* parent = nullptr);

    // The appearance part of restoring the defaults: mode system, tint off, tint
    // 0x9BAFCA, transparency 40.
    static void restoreAppearanceDefaults(AppearanceSetting& appearance, GlassSettings& glass);
    // Whether the process's Telemetry has a website id.
    static bool processHasWebsiteID();

    // Shows the current values.
    void refresh();

    // The parts, for tests and the gallery.
    WorkspacePicker<AppAppearance>* appearancePicker() const { return picker_; }
    WorkspaceSlider* transparencySlider() const { return slider_; }
    QWidget* transparencySliderHolder() const { return sliderHolder_; }
    QLabel* transparencyText() const { return percent_; }
    QLabel* reduceTransparencyNote() const { return note_; }
    WorkspaceSwitch* tintSwitch() const { return tintSwitch_; }
    QWidget* tintRow() const { return tintRow_; }
    WorkspaceColorWell* tintWell() const { return well_; }
    QWidget* divider() const { return divider_; }
    WorkspaceSwitch* statisticsSwitch() const { return statistics_; }
    QLabel* statisticsText() const { return statisticsText_; }
    WorkspaceBorderedButton* resetButton() const { return reset_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void build();
    void restyle();

    AppearanceSetting& appearance_;
    GlassSettings& glass_;
    SettingsStore& store_;
    std::function<void()> initialize_;
    bool hasWebsiteID_;

    WorkspacePicker<AppAppearance>* picker_ = nullptr;
    QLabel* percent_ = nullptr;
    WorkspaceSlider* slider_ = nullptr;
    QWidget* sliderHolder_ = nullptr;
    QLabel* note_ = nullptr;
    WorkspaceSwitch* tintSwitch_ = nullptr;
    QWidget* tintRow_ = nullptr;
    WorkspaceColorWell* well_ = nullptr;
    QWidget* divider_ = nullptr;
    WorkspaceSwitch* statistics_ = nullptr;
    QLabel* statisticsText_ = nullptr;
    WorkspaceBorderedButton* reset_ = nullptr;
    QList<QLabel*> primaryLabels_;
    QList<QLabel*> secondaryLabels_;
};

}  // namespace quorvane

#endif
