/*
 * Takes the version text from the given configuration, or from one freshly loaded from the main
 * configuration's folder.
 */
#include "CurrentAppVersion.h"

namespace quorvane {

QString currentAppVersion(const BundleConfig& bundle) {
    return bundle.shortVersionString().value_or(QStringLiteral("1.3.20"));
}

QString currentAppVersion() {
    return currentAppVersion(BundleConfig::load(BundleConfig::main().directory()));
}

}  // namespace quorvane
