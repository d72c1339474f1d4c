/*
 * Picks the session kind from two inputs, the per-user installation and the release key, and wires
 * up what the chosen kind needs. The notify-only session gets the release hosts; the installing
 * one gets the installation, the key and the HTTP settings instead.
 */
#include "UpdateSessionFactory.h"

#include "AppRelease.h"
#include "InstallingUpdateSession.h"
#include "NotifyOnlyUpdateSession.h"

namespace quorvane {

std::unique_ptr<UpdateSession> UpdateSessionFactory::make(UpdateSession::Delegate& delegate,
                                                          const std::optional<UserInstallation>& installation,
                                                          const BundleConfig& bundle,
                                                          const ReleaseHosts& hosts,
                                                          const HttpClient::Settings& http,
                                                          const Installing& installing) {
    const auto key = AppRelease::key(bundle);
    // Both are required: an installation without a key, or a key without an installation, ends
    // here, and the installing callback is then not called.
    if (!installation || !key) return std::make_unique<NotifyOnlyUpdateSession>(delegate, hosts);
    InstallingUpdateSession::Options options{*installation, *key, http, {}};
    auto session = std::make_unique<InstallingUpdateSession>(delegate, std::move(options));
    // Runs before the caller receives the session, so what the callback attaches is in place
    // before start.
    if (installing) installing(*session);
    return session;
}

std::unique_ptr<UpdateSession> UpdateSessionFactory::forRunningProgram(UpdateSession::Delegate& delegate,
                                                                       const Installing& installing) {
    return make(delegate, UserInstallation::ofRunningProgram(), BundleConfig::main(),
                ReleaseHosts::configured(), HttpClient::Settings::applicationUpdater(), installing);
}

}  // namespace quorvane
