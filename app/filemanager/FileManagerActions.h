// The file-manager actions "用Torvik压缩" that call the hand-off helper
// (TorvikFinder) with the selection: a Nemo action, a Dolphin service menu and a
// Nautilus script. An installation may put them in place for every user (under
// its prefix's share folder, which is among $XDG_DATA_DIRS); this program adds or
// removes a copy for the current user (under $XDG_DATA_HOME) and touches no other
// file there.
//
// Each copy is made from its template in share/quorvane/filemanager/, with
// "@TORVIK_FINDER@" replaced by the helper's path, quoted for the format, and
// "@APP_ID@" by the desktop-file id. It is written to a temporary file in the
// target folder, flushed to the disk and renamed into place, so a file manager
// never reads half of it.
#ifndef QUORVANE_FILE_MANAGER_ACTIONS_H
#define QUORVANE_FILE_MANAGER_ACTIONS_H

#include <QString>

#include <filesystem>
#include <optional>
#include <vector>

namespace quorvane {

class FileManagerActions {
  public:
    // How the helper's path is written into a template.
    enum class Quoting { Shell, DesktopExec };

    struct Kind {
        QString name;  // "Nemo"
        // Desktop entries (in an applications folder of the data folders) that tell
        // the file manager is installed.
        std::vector<QString> desktopEntries;
        // Where the action lies below a data folder.
        std::filesystem::path relativePath;
        QString templateName;
        Quoting quoting;
        // The file manager runs the copy only when it is executable.
        bool executable;
    };

    struct Status {
        bool fileManagerFound = false;
        bool installedForAll = false;  // found in one of the system data folders
        bool installedForUser = false;
    };

    // A template longer than this is refused.
    static constexpr std::size_t kMaximumTemplateBytes = 16384;

    FileManagerActions(std::filesystem::path dataHome, std::vector<std::filesystem::path> dataDirs,
                       std::filesystem::path templates, std::filesystem::path helper, QString appId);
    // From the environment ($XDG_DATA_HOME, $XDG_DATA_DIRS with their defaults), the
    // program's configuration folder and its helper beside it.
    static FileManagerActions standard();

    // Nemo, Dolphin, Nautilus, in this order.
    static const std::vector<Kind>& kinds();
    // The file name of the per-user copy for `appId`.
    static std::filesystem::path fileName(const Kind& kind, const QString& appId);

    Status status(const Kind& kind) const;
    std::filesystem::path userCopy(const Kind& kind) const;
    // The copy's bytes; none (reason in *error) when the template cannot be read or
    // the helper's path cannot be written in the format.
    std::optional<QByteArray> content(const Kind& kind, QString* error = nullptr) const;
    // Adds or removes the per-user copy; false with the reason in *error.
    bool installForUser(const Kind& kind, QString* error = nullptr) const;
    bool removeForUser(const Kind& kind, QString* error = nullptr) const;

    const std::filesystem::path& helper() const { return helper_; }

    // A path as one word of a shell command line ('…' with ' written '\'').
    static QByteArray shellQuoted(const std::string& path);
    // A path as one argument of a desktop entry's Exec key; none when it holds a
    // byte no Exec key can carry (a line break or NUL).
    static std::optional<QByteArray> execQuoted(const std::string& path);

  private:
    std::filesystem::path dataHome_;
    std::vector<std::filesystem::path> dataDirs_;
    std::filesystem::path templates_;
    std::filesystem::path helper_;
    QString appId_;
};

}  // namespace quorvane

#endif
