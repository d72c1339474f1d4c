// Which update session the updater gets: the installing one when the program
// runs from a per-user versions folder (UserInstallation) and the configuration
// holds a usable "TorvikAppUpdateKey"; the notify-only one for every other
// installation, which then writes nothing anywhere.
#ifndef QUORVANE_UPDATE_SESSION_FACTORY_H
#define QUORVANE_UPDATE_SESSION_FACTORY_H

#include <functional>
#include <memory>
#include <optional>

#include "BundleConfig.h"
#include "HttpClient.h"
#include "ReleaseHosts.h"
#include "UpdateSession.h"
#include "UserInstallation.h"

namespace quorvane {

class InstallingUpdateSession;

class UpdateSessionFactory {
  public:
    // Called with an installing session right after it is made (the program
    // gives it its window there).
    using Installing = std::function<void(InstallingUpdateSession& session)>;

    static std::unique_ptr<UpdateSession> make(UpdateSession::Delegate& delegate,
                                               const std::optional<UserInstallation>& installation,
                                               const BundleConfig& bundle, const ReleaseHosts& hosts,
                                               const HttpClient::Settings& http,
                                               const Installing& installing = {});

    // The same for the running program: UserInstallation::ofRunningProgram(),
    // its configuration, the configured hosts, the updater's HTTP settings.
    static std::unique_ptr<UpdateSession> forRunningProgram(UpdateSession::Delegate& delegate,
                                                            const Installing& installing = {});
};

}  // namespace quorvane

#endif
