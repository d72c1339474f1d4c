/*
 * Builds the column of appearance controls and keeps it in step with the settings objects. A user
 * action goes from a control to a setting, whose change signal calls refresh(); that copies the
 * current values back with the signals of the slider and the switches blocked, so they do not
 * write them a second time. The statistics switch goes to the store directly instead. Text colours
 * take a separate path: restyle() runs when the effective look changes.
 */
#include "AppearanceSettings.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "AccessibilityPreferences.h"
#include "AppearanceContext.h"
#include "AppearanceSetting.h"
#include "AppearanceSettingsRules.h"
#include "GlassSettings.h"
#include "GlassTransparency.h"
#include "KitPainting.h"
#include "SettingsStore.h"
#include "Telemetry.h"
#include "WorkspaceBorderedButton.h"
#include "WorkspaceColorWell.h"
#include "WorkspaceHoverLayer.h"
#include "WorkspaceSlider.h"
#include "WorkspaceSwitch.h"
#include "WorkspaceTheme.h"

namespace quorvane {
namespace {

using Rules = AppearanceSettingsRules;

constexpr double kBodySize = 13.0;
constexpr double kCaptionSize = 11.0;

// A one-point line in the separator colour.
class Divider : public QWidget {
  public:
    Divider() { setFixedHeight(1); }

  protected:
    void paintEvent(QPaintEvent*) override {
        // The colour is resolved at each paint, so the repaint that follows a change of look picks
        // up the new one.
        QPainter(this).fillRect(rect(), WorkspaceTheme::separator().resolve());
    }
};

QLabel* makeLabel(const QString& text, double size) {
    auto* label = new QLabel(text);
    label->setFont(KitPainting::systemFont(size));
    return label;
}

// Starts from the widget's own palette, so roles other than the two text roles keep their colours.
// The colour is stored as a fixed value and does not adapt by itself.
void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, colour);
    pal.setColor(QPalette::ButtonText, colour);
    widget->setPalette(pal);
}

}  // namespace

// Asks Telemetry about the website id once, at construction; the answer decides for the life of
// the view whether the statistics row exists.
AppearanceSettings::AppearanceSettings(AppearanceSetting& appearance, GlassSettings& glass,
                                       SettingsStore& store, std::function<void()> initialize,
                                       QWidget* parent)
    : AppearanceSettings(appearance, glass, store, std::move(initialize), processHasWebsiteID(), parent) {}

AppearanceSettings::AppearanceSettings(AppearanceSetting& appearance, GlassSettings& glass,
                                       SettingsStore& store, std::function<void()> initialize,
                                       bool hasWebsiteID, QWidget* parent)
    : QWidget(parent),
      appearance_(appearance),
      glass_(glass),
      store_(store),
      initialize_(std::move(initialize)),
      hasWebsiteID_(hasWebsiteID) {
    // Has to come first: refresh() and restyle() use the widgets made here without null checks,
    // apart from the optional statistics switch.
    build();
    connect(&appearance_, &AppearanceSetting::modeChanged, this, &AppearanceSettings::refresh);
    connect(&glass_, &GlassSettings::useCustomTintChanged, this, &AppearanceSettings::refresh);
    connect(&glass_, &GlassSettings::tintRGBChanged, this, &AppearanceSettings::refresh);
    connect(&glass_, &GlassSettings::transparencyChanged, this, &AppearanceSettings::refresh);
    connect(&AccessibilityPreferences::shared(), &AccessibilityPreferences::changed, this,
            &AppearanceSettings::refresh);
    // The context asks all widgets to repaint before it emits changed, but the labels hold fixed
    // colours in their palettes, so a repaint alone would show the old ones.
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, &AppearanceSettings::restyle);
    refresh();
    restyle();
}

bool AppearanceSettings::processHasWebsiteID() {
    const Telemetry* telemetry = Telemetry::shared();
    return telemetry && telemetry->configuration().websiteID.has_value();
}

// Uses the same setters as the controls, so a view that is open follows through its signal
// connections and needs no call of its own.
void AppearanceSettings::restoreAppearanceDefaults(AppearanceSetting& appearance, GlassSettings& glass) {
    appearance.setMode(AppAppearance::system);
    glass.setUseCustomTint(false);
    glass.setTintRGB(GlassSettings::kDefaultTintRGB);
    glass.setTransparency(GlassTransparency::defaultPercent);
}

void AppearanceSettings::build() {
    setFixedWidth(static_cast<int>(Rules::kWidth));
    // The layouts give the widgets created below a parent inside this view, so Qt deletes them
    // with it. The raw pointer members serve for access only.
    auto* column = new QVBoxLayout(this);
    const int pad = static_cast<int>(Rules::kPadding);
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(static_cast<int>(Rules::kRowSpacing));

    // 1. The mode.
    auto* modeRow = new QHBoxLayout();
    auto* modeLabel = makeLabel(QStringLiteral("外观"), kBodySize);
    primaryLabels_ << modeLabel;
    modeRow->addWidget(modeLabel);
    modeRow->addStretch(1);
    // The binding reads and writes the setting itself. A choice passed to it calls setMode, and
    // the resulting modeChanged signal leads back to refresh(); choosing the current mode again
    // stops inside setMode.
    picker_ = new WorkspacePicker<AppAppearance>(
        QStringLiteral("外观"),
        KitBinding<AppAppearance>{[this] { return appearance_.mode(); },
                                  [this](const AppAppearance& mode) { appearance_.setMode(mode); }},
        std::vector<AppAppearance>(allAppAppearances.begin(), allAppAppearances.end()), std::nullopt,
        [](const AppAppearance& mode) { return title(mode); });
    modeRow->addWidget(picker_);
    column->addLayout(modeRow);

    // 2. The transparency.
    auto* transparency = new QVBoxLayout();
    transparency->setSpacing(static_cast<int>(Rules::kTransparencySpacing));
    auto* valueRow = new QHBoxLayout();
    auto* transparencyLabel = makeLabel(QStringLiteral("毛玻璃透明度"), kBodySize);
    primaryLabels_ << transparencyLabel;
    valueRow->addWidget(transparencyLabel);
    valueRow->addStretch(1);
    // Stays empty until the constructor's call of refresh() fills in the percentage.
    percent_ = makeLabel(QString(), kBodySize);
    secondaryLabels_ << percent_;
    valueRow->addWidget(percent_);
    transparency->addLayout(valueRow);
    sliderHolder_ = new QWidget();
    auto* holderLayout = new QHBoxLayout(sliderHolder_);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    slider_ = new WorkspaceSlider(0.0, 100.0);
    slider_->setAccessibleName(QStringLiteral("毛玻璃透明度"));
    holderLayout->addWidget(slider_);
    // The highlight lies outside the slider's disabled state: it follows the holder.
    new WorkspaceHoverLayer(sliderHolder_, WorkspaceHoverLayer::capsule(), WorkspaceTheme::primaryText(),
                            Rules::kSliderHoverStrength);
    transparency->addWidget(sliderHolder_);
    note_ = makeLabel(QStringLiteral("系统已开启「降低透明度」"), kCaptionSize);
    secondaryLabels_ << note_;
    transparency->addWidget(note_);
    column->addLayout(transparency);
    // A drag passes its value to glass_, and transparencyChanged then brings it back through
    // refresh(), which updates the text and sets the slider with its signals blocked, so the round
    // ends there.
    connect(slider_, &WorkspaceSlider::doubleValueChanged, this,
            [this](double value) { glass_.setTransparency(value); });

    // 3. The tint switch.
    tintSwitch_ = new WorkspaceSwitch(QStringLiteral("自定义玻璃底色"), WorkspaceSwitchStyle(true, true));
    column->addWidget(tintSwitch_);
    connect(tintSwitch_, &QAbstractButton::toggled, this, [this](bool on) { glass_.setUseCustomTint(on); });

    // 4. The tint colour.
    tintRow_ = new QWidget();
    auto* tintLayout = new QHBoxLayout(tintRow_);
    tintLayout->setContentsMargins(0, 0, 0, 0);
    auto* tintLabel = makeLabel(QStringLiteral("玻璃底色"), kBodySize);
    primaryLabels_ << tintLabel;
    tintLayout->addWidget(tintLabel);
    tintLayout->addStretch(1);
    well_ = new WorkspaceColorWell(QStringLiteral("玻璃底色"));
    tintLayout->addWidget(well_);
    column->addWidget(tintRow_);
    connect(well_, &WorkspaceColorWell::picked, this, [this](const QColor& colour) {
        // packTint may give no value for a colour; the tint in glass_ then stays as it was.
        if (const std::optional<int64_t> packed = Rules::packTint(colour)) glass_.setTintRGB(*packed);
    });

    // 5.
    divider_ = new Divider();
    column->addWidget(divider_);

    // 6. Usage statistics.
    if (hasWebsiteID_) {
        // Without a website id this block is skipped and both statistics pointers stay null, which
        // refresh() checks for and callers of the two accessors must expect.
        statistics_ =
            new WorkspaceSwitch(QStringLiteral("共享使用统计和压缩诊断"), WorkspaceSwitchStyle(true, true));
        column->addWidget(statistics_);
        statisticsText_ = makeLabel(
            QStringLiteral("上报使用次数、版本和压缩诊断数据。图片、文件名和路径留在本机。"), kCaptionSize);
        statisticsText_->setWordWrap(true);
        secondaryLabels_ << statisticsText_;
        column->addWidget(statisticsText_);
        // The view is not connected to the store, so this write triggers no refresh(). A change
        // made to the key elsewhere shows only at the next refresh, whatever causes it.
        connect(statistics_, &QAbstractButton::toggled, this,
                [this](bool on) { store_.setBoolean(QLatin1String(Telemetry::enabledKey), on); });
    }

    // 7. Reset.
    auto* resetRow = new QHBoxLayout();
    auto* resetText = makeLabel(QStringLiteral("恢复默认外观和导出设置"), kCaptionSize);
    secondaryLabels_ << resetText;
    resetRow->addWidget(resetText);
    resetRow->addStretch(1);
    reset_ = new WorkspaceBorderedButton(QStringLiteral("初始化"));
    resetRow->addWidget(reset_);
    column->addLayout(resetRow);
    connect(reset_, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function throws std::bad_function_call, so without a callback the
        // button does nothing.
        if (initialize_) initialize_();
    });
}

// Reads every value afresh instead of taking it from the signal that fired, so one slot serves all
// the connections and can be called at any time.
void AppearanceSettings::refresh() {
    picker_->refresh();

    const bool reduceTransparency = AccessibilityPreferences::shared().reduceTransparency();
    const Rules::Rows rows = Rules::rows(glass_.useCustomTint(), reduceTransparency, hasWebsiteID_);
    const QString percent = Rules::percentText(glass_.transparency(), locale());
    percent_->setText(percent);
    {
        // Unblocked, setting the value could emit doubleValueChanged and call setTransparency
        // again from within the change being shown.
        const QSignalBlocker block(slider_);
        slider_->setDoubleValue(glass_.transparency());
    }
    slider_->setAccessibleDescription(percent);
    // Reduce transparency only disables the slider. The chosen percentage is neither changed nor
    // hidden, so it is still there when the system setting is turned off.
    slider_->setEnabled(!reduceTransparency);
    note_->setVisible(rows.reduceTransparencyNote);

    {
        const QSignalBlocker block(tintSwitch_);
        tintSwitch_->setChecked(glass_.useCustomTint());
    }
    // With its signals blocked the switch cannot tell listeners of the new state through toggled,
    // so a repaint is requested explicitly.
    tintSwitch_->update();
    // A hidden widget takes no room in the layout, so the rows below move up while the tint is
    // off.
    tintRow_->setVisible(rows.tintColour);
    well_->setColor(GlassSettings::tintColor(glass_.tintRGB()));

    if (statistics_) {
        const QSignalBlocker block(statistics_);
        // The stored value goes through the rules instead of being read as a plain boolean,
        // because an absent key has to read as on.
        statistics_->setChecked(
            Rules::statisticsOn(store_.storedBoolean(QLatin1String(Telemetry::enabledKey))));
        statistics_->update();
    }
}

// Reaches only the labels listed in build(). A new label that joins neither list would keep its
// initial colour when the look changes.
void AppearanceSettings::restyle() {
    for (QLabel* label : std::as_const(primaryLabels_))
        setTextColour(label, WorkspaceTheme::primaryText().resolve());
    for (QLabel* label : std::as_const(secondaryLabels_))
        setTextColour(label, WorkspaceTheme::secondaryText().resolve());
}

void AppearanceSettings::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The percentage follows the user's locale.
    if (event->type() == QEvent::LocaleChange) refresh();
}

}  // namespace quorvane
