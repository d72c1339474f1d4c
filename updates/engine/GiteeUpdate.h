// The newest application release found on the Gitee releases page.
#ifndef QUORVANE_GITEE_UPDATE_H
#define QUORVANE_GITEE_UPDATE_H

#include <optional>
#include <string>

#include "ReleaseVersion.h"

namespace quorvane {

struct GiteeUpdate {
    ReleaseVersion version;
    std::optional<std::string> appcast;  // address of the release's "appcast.xml"

    friend bool operator==(const GiteeUpdate& a, const GiteeUpdate& b) {
        return a.version == b.version && a.appcast == b.appcast;
    }
};

}  // namespace quorvane

#endif
