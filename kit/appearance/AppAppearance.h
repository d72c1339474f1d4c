// The appearance mode the user picks for the whole application.
#ifndef QV_KIT_APPAPPEARANCE_H
#define QV_KIT_APPAPPEARANCE_H

#include <QString>
#include <array>
#include <cstddef>
#include <optional>

#include "Appearance.h"

namespace quorvane {

// Follow the system, always light or always dark; stored under "appearance" as
// the raw value. Menus and pickers list the modes in declaration order.
enum class AppAppearance {
    system,  // "system", "跟随系统": no look is put into force
    light,   // "light", "浅色"
    dark,    // "dark", "深色"
};

inline constexpr std::array<AppAppearance, 3> allAppAppearances = {AppAppearance::system,
                                                                   AppAppearance::light, AppAppearance::dark};

// "system", "light", "dark".
QString rawValue(AppAppearance mode);
// Exact, case-sensitive raw values only: "", "Light" and "light " give nothing.
std::optional<AppAppearance> appAppearanceFromRawValue(const QString& raw);
// The stored text read as a mode: absent or unknown text falls back to system.
AppAppearance storedAppAppearance(const std::optional<QString>& raw);
// "跟随系统", "浅色", "深色".
QString title(AppAppearance mode);
// The look the mode puts into force; none for system (the system's look applies).
std::optional<Appearance> appearanceInForce(AppAppearance mode);

// Hash of a mode: the hash of its raw value, for QHash and QSet.
size_t qHash(AppAppearance mode, size_t seed = 0);

}  // namespace quorvane

#endif
