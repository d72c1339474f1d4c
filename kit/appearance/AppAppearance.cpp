/*
 * Converts the appearance mode between its enum value, stored text, menu title and forced look.
 * rawValue holds the only spelling table: parsing compares against it and hashing feeds on it, so
 * a new mode needs a text there and an entry in allAppAppearances before it can be read back from
 * storage.
 */
#include "AppAppearance.h"

#include <QHashFunctions>

namespace quorvane {

QString rawValue(AppAppearance mode) {
    switch (mode) {
        case AppAppearance::system:
            return QStringLiteral("system");
        case AppAppearance::light:
            return QStringLiteral("light");
        case AppAppearance::dark:
            return QStringLiteral("dark");
    }
    // Reached only when the value matches no enumerator, for example after a cast from an integer.
    return QStringLiteral("system");
}

std::optional<AppAppearance> appAppearanceFromRawValue(const QString& raw) {
    for (AppAppearance mode : allAppAppearances)
        if (raw == rawValue(mode)) return mode;
    return std::nullopt;
}

AppAppearance storedAppAppearance(const std::optional<QString>& raw) {
    if (!raw) return AppAppearance::system;
    return appAppearanceFromRawValue(*raw).value_or(AppAppearance::system);
}

QString title(AppAppearance mode) {
    switch (mode) {
        case AppAppearance::system:
            return QStringLiteral("跟随系统");
        case AppAppearance::light:
            return QStringLiteral("浅色");
        case AppAppearance::dark:
            return QStringLiteral("深色");
    }
    return {};
}

std::optional<Appearance> appearanceInForce(AppAppearance mode) {
    switch (mode) {
        case AppAppearance::system:
            return std::nullopt;
        case AppAppearance::light:
            return Appearance::Light;
        case AppAppearance::dark:
            return Appearance::Dark;
    }
    return std::nullopt;
}

size_t qHash(AppAppearance mode, size_t seed) {
    // Equal modes have equal raw texts, so with the same seed they hash alike.
    return ::qHash(rawValue(mode), seed);
}

}  // namespace quorvane
