// The running application's version text.
#ifndef QV_CURRENT_APP_VERSION_H
#define QV_CURRENT_APP_VERSION_H

#include <QString>

#include "bundle_config.h"

// "CFBundleShortVersionString" of the configuration when it is a text, otherwise
// "1.3.20". currentAppVersion() reads the program's configuration file anew on
// every call.
QString currentAppVersion();
QString currentAppVersion(const BundleConfig& bundle);

#endif
