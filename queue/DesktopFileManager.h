// The desktop's file manager as the freedesktop.org desktops offer it.
//
// Files are shown selected through the org.freedesktop.FileManager1 interface on
// the session bus (its ShowItems method, given file URIs). When no file manager
// answers there, the folder of the first file is opened instead. A folder is
// opened with xdg-open, given the folder's file URL as its one argument: the
// program is started directly, never through a shell, so no path can change what
// runs.
#ifndef QUORVANE_DESKTOP_FILE_MANAGER_H
#define QUORVANE_DESKTOP_FILE_MANAGER_H

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "QueueServices.h"

namespace quorvane {

class DesktopFileManager : public FileManager {
  public:
    // Starts a program with its arguments, detached, without a shell; false when
    // it could not be started.
    using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;

    inline static const QString kService = QStringLiteral("org.freedesktop.FileManager1");
    inline static const QString kObjectPath = QStringLiteral("/org/freedesktop/FileManager1");
    inline static const QString kInterface = QStringLiteral("org.freedesktop.FileManager1");
    inline static const QString kOpener = QStringLiteral("xdg-open");

    // busAddress: the message bus to use; none: the user's session bus. launcher
    // unset: the system's process start.
    explicit DesktopFileManager(std::optional<QString> busAddress = std::nullopt, Launcher launcher = {});
    ~DesktopFileManager() override;

    void openFolder(const QString& path) override;
    // Main thread: the answer of the file manager arrives through the event loop.
    void showFiles(const QStringList& paths) override;

    // The file manager of the program, on the session bus.
    static DesktopFileManager& standard();

  private:
    std::optional<QString> busAddress_;
    QString connectionName_;
    Launcher launcher_;
};

}  // namespace quorvane

#endif
