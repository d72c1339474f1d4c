// The running application's version text.
#ifndef QUORVANE_CURRENT_APP_VERSION_H
#define QUORVANE_CURRENT_APP_VERSION_H

#include <QString>

#include "BundleConfig.h"

namespace quorvane {

// "CFBundleShortVersionString" of the configuration when it is a text, otherwise
// "1.3.20". currentAppVersion() reads the program's configuration file anew on
// every call.
QString currentAppVersion();
QString currentAppVersion(const BundleConfig& bundle);

}  // namespace quorvane

#endif
