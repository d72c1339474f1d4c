/*
 * Works out the two preferences from GTK settings text and environment variables, then keeps them
 * in one object for the process. Reading is split in two: readDesktop touches the file and the
 * environment, while fromDesktop decides from strings alone and so can run on made-up input. The
 * setters hand a complete Values to apply, which stores it, repaints the widgets and emits
 * changed.
 */
#include "AccessibilityPreferences.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QWidget>
#include <optional>

namespace quorvane {
namespace {

// The settings file is a few lines; anything larger is not a settings file.
constexpr qint64 kMaxGtkSettingsBytes = 64 * 1024;

// Unknown text gives nullopt, so the caller keeps the value it had: " TRUE " yields true, while
// "2" or an empty string yields nullopt.
std::optional<bool> parseSwitch(QString text) {
    text = text.trimmed().toLower();
    if (text == "1" || text == "true" || text == "yes" || text == "on") return true;
    if (text == "0" || text == "false" || text == "no" || text == "off") return false;
    return std::nullopt;
}

}  // namespace

AccessibilityPreferences& AccessibilityPreferences::shared() {
    // Allocated once and never deleted, so the reference stays valid even while static objects are
    // destroyed at exit.
    static AccessibilityPreferences* preferences = new AccessibilityPreferences();
    return *preferences;
}

AccessibilityPreferences::AccessibilityPreferences() : values_(readDesktop()) {}

AccessibilityPreferences::Values AccessibilityPreferences::fromDesktop(
    const std::function<QString(const char*)>& environment, const QString& gtkSettings) {
    Values values;
    const QStringList lines = gtkSettings.split('\n');
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf('=');
        if (eq < 0) continue;
        if (line.left(eq).trimmed() != "gtk-enable-animations") continue;
        // The setting says whether animations are on, so it is negated: "gtk-enable-animations=0"
        // parses to false and makes reduceMotion true. Section headers are not looked at, and the
        // last line with a readable value wins.
        if (const auto enabled = parseSwitch(line.mid(eq + 1))) values.reduceMotion = !*enabled;
    }
    // Runs after the GTK lines so that a readable variable overrides them in either direction.
    if (const auto motion = parseSwitch(environment("QUORVANE_REDUCE_MOTION"))) values.reduceMotion = *motion;
    if (const auto transparency = parseSwitch(environment("QUORVANE_REDUCE_TRANSPARENCY")))
        values.reduceTransparency = *transparency;
    return values;
}

AccessibilityPreferences::Values AccessibilityPreferences::readDesktop() {
    QString settings;
    const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QFile file(QDir(configHome).filePath("gtk-3.0/settings.ini"));
    // A file that cannot be opened or exceeds the limit leaves the text empty, and then only the
    // environment counts.
    if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxGtkSettingsBytes)
        settings = QString::fromUtf8(file.read(kMaxGtkSettingsBytes));
    return fromDesktop([](const char* name) { return qEnvironmentVariable(name); }, settings);
}

void AccessibilityPreferences::setReduceMotion(bool on) {
    Values next = values_;
    next.reduceMotion = on;
    apply(next);
}

void AccessibilityPreferences::setReduceTransparency(bool on) {
    Values next = values_;
    next.reduceTransparency = on;
    apply(next);
}

void AccessibilityPreferences::setValues(Values values) {
    apply(values);
}

void AccessibilityPreferences::apply(Values values) {
    // Setting equal values ends here, without a repaint or a signal.
    if (values == values_) return;
    // Stored before the signal so that slots reading the object see the new values.
    values_ = values;
    if (qApp)
        for (QWidget* widget : QApplication::allWidgets()) widget->update();
    emit changed();
}

}  // namespace quorvane
