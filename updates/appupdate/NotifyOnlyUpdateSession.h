// The session for an installation the program does not replace itself (a
// distribution package, a system prefix): a cycle installs nothing and writes
// nothing; it shows the version the updater found and the address of its
// release page, and ends without an error.
#ifndef QUORVANE_NOTIFY_ONLY_UPDATE_SESSION_H
#define QUORVANE_NOTIFY_ONLY_UPDATE_SESSION_H

#include "ReleaseHosts.h"
#include "UpdateSession.h"

namespace quorvane {

class NotifyOnlyUpdateSession : public UpdateSession {
    Q_OBJECT
  public:
    static constexpr const char* titlePrefix = "发现新版本 ";
    static constexpr const char* messageText =
        "这份安装由系统管理，不能在程序内更新。请从发布页面下载新版本：";

    NotifyOnlyUpdateSession(Delegate& delegate, ReleaseHosts hosts, QObject* parent = nullptr);

    bool start(QString& error) override;
    void checkForUpdates() override;
    bool updateInProgress() const override { return false; }

    // The notice of one cycle: title prefix + version, the message with the
    // Gitee tag page of "v" + version.
    static UpdateNotice notice(const QString& version, const ReleaseHosts& hosts);

  private:
    ReleaseHosts hosts_;
};

}  // namespace quorvane

#endif
