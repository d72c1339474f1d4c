// The three glass settings the backdrop and the floating panels read.
#ifndef QV_KIT_GLASSSETTINGS_H
#define QV_KIT_GLASSSETTINGS_H

#include <QColor>
#include <QObject>
#include <cstdint>

namespace quorvane {

// Values of "useCustomGlassTint" (default false), "glassTintRGB" (packed
// 0xRRGGBB, default 10203082 = 0x9BAFCA) and "glassTransparency" (percent,
// default 40). The application binds the one shared instance to its settings
// store; every change is announced and picked up at once by the views.
class GlassSettings : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* kUseCustomTintKey = "useCustomGlassTint";
    static constexpr const char* kTintRGBKey = "glassTintRGB";
    static constexpr const char* kTransparencyKey = "glassTransparency";
    static constexpr int64_t kDefaultTintRGB = 10203082;

    static GlassSettings& shared();
    explicit GlassSettings(QObject* parent = nullptr);

    bool useCustomTint() const { return useCustomTint_; }
    int64_t tintRGB() const { return tintRGB_; }
    double transparency() const { return transparency_; }
    void setUseCustomTint(bool on);
    void setTintRGB(int64_t rgb);
    void setTransparency(double percent);
    // All three back to their defaults.
    void restoreDefaults();

    // The packed tint as an opaque sRGB colour, the same in both looks; bits above
    // 23 are ignored.
    static QColor tintColor(int64_t rgb);

  signals:
    void useCustomTintChanged(bool on);
    void tintRGBChanged(qint64 rgb);
    void transparencyChanged(double percent);

  private:
    bool useCustomTint_ = false;
    int64_t tintRGB_ = kDefaultTintRGB;
    double transparency_;
};

}  // namespace quorvane

#endif
