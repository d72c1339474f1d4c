// The three glass settings the backdrop and the floating panels read.
#ifndef QV_KIT_GLASSSETTINGS_H
#define QV_KIT_GLASSSETTINGS_H

#include <QColor>
#include <QObject>
#include <cstdint>

namespace quorvane {

class SettingsStore;

// Values of "useCustomGlassTint" (default false), "glassTintRGB" (packed
// 0xRRGGBB, default 10203082 = 0x9BAFCA) and "glassTransparency" (percent,
// default 40). The application binds the one shared instance to its settings
// store; every change is announced, picked up at once by the views and, once
// bound, written to the store at once.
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
    // Reads the three keys from `store` (announcing what changes) and writes every
    // later change to it. A key that is absent or holds another kind of value
    // reads as its default; a tint number is taken as a whole number (a fraction
    // is cut off), one outside the 64-bit range or not finite reads as the
    // default. The store must outlive the binding; null unbinds.
    void bindToStore(SettingsStore* store);

    // The stored readings of one store, defaults filled in.
    static bool storedUseCustomTint(const SettingsStore& store);
    static int64_t storedTintRGB(const SettingsStore& store);
    static double storedTransparency(const SettingsStore& store);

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
    SettingsStore* store_ = nullptr;
    bool useCustomTint_ = false;
    int64_t tintRGB_ = kDefaultTintRGB;
    double transparency_;
};

}  // namespace quorvane

#endif
