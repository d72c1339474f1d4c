/*
 * Answers each check with a notice that names the found version and its release page, then ends
 * the cycle within the same call.
 */
#include "NotifyOnlyUpdateSession.h"

namespace quorvane {

NotifyOnlyUpdateSession::NotifyOnlyUpdateSession(Delegate& delegate, ReleaseHosts hosts, QObject* parent)
    : UpdateSession(delegate, parent), hosts_(std::move(hosts)) {}

bool NotifyOnlyUpdateSession::start(QString&) {
    return true;
}

UpdateNotice NotifyOnlyUpdateSession::notice(const QString& version, const ReleaseHosts& hosts) {
    const std::string page = hosts.giteeTagPage("v" + version.toStdString());
    return UpdateNotice(QString::fromUtf8(titlePrefix) + version,
                        QString::fromUtf8(messageText) + QString::fromStdString(page));
}

void NotifyOnlyUpdateSession::checkForUpdates() {
    // Nothing is fetched: the feed and the archive are the installing session's.
    if (const auto version = delegate().pendingVersion()) delegate().presentNotice(notice(*version, hosts_));
    // Reported even when there was no version to show; without an error the controller tries no
    // other feed.
    delegate().finishUpdateCycle(*this, std::nullopt);
}

}  // namespace quorvane
