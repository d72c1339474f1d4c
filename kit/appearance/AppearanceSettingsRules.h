// The rules of the appearance settings view that need no widgets: packing a
// picked colour, the percentage text, which rows exist, and the statistics switch.
#ifndef QV_KIT_APPEARANCESETTINGSRULES_H
#define QV_KIT_APPEARANCESETTINGSRULES_H

#include <QColor>
#include <QLocale>
#include <QString>
#include <cstdint>
#include <optional>

namespace quorvane {

class AppearanceSettingsRules {
  public:
    AppearanceSettingsRules() = delete;

    // (red << 16) | (green << 8) | blue of sRGB components 0 to 1: each times 255,
    // rounded half away from zero, then clamped to 0...255 (a component that is
    // not a number counts as 0).
    static int64_t packTint(double red, double green, double blue);
    // The packed value of a picked colour, converted to sRGB first; none for an
    // invalid colour (the setting then keeps its value).
    static std::optional<int64_t> packTint(const QColor& picked);

    // The transparency shown as a whole percentage in `locale`: 40 gives "40%".
    static QString percentText(double transparency, const QLocale& locale);

    // Which optional rows the view has.
    struct Rows {
        bool reduceTransparencyNote;  // under the slider
        bool tintColour;              // the colour well row
        bool statistics;              // the usage-statistics switch and its text
        bool operator==(const Rows&) const = default;
    };
    static Rows rows(bool useCustomTint, bool reduceTransparency, bool hasWebsiteID);

    // The statistics switch position for the stored value: only a stored false is
    // off; an absent key (or another kind of value) reads as on.
    static bool statisticsOn(std::optional<bool> stored);

    static constexpr double kWidth = 360.0;
    static constexpr double kPadding = 24.0;
    static constexpr double kRowSpacing = 16.0;
    static constexpr double kTransparencySpacing = 6.0;
    static constexpr double kSliderHoverStrength = 0.05;
    static constexpr double kWellPadding = 8.0;
};

}  // namespace quorvane

#endif
