/*
 * Finds out which file managers are present and adds or removes one small file for each in the
 * user's data folder, filled from a template with the helper's path. standard() gathers the
 * folders from the environment, and the methods work from those stored paths and the fixed table
 * in kinds(). userCopy() names the one file that status() looks for, installForUser() replaces and
 * removeForUser() deletes, so the three agree. Nothing found on the disk is kept between calls.
 */
#include "FileManagerActions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QUuid>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "BundleConfig.h"
#include "CappedFile.h"
#include "FileError.h"
#include "UserInstallation.h"
#include "VersionsFolder.h"

namespace quorvane {

namespace {

// The variable counts only as an absolute path. An empty or relative value falls back to the
// folder below HOME, or below "/" when HOME is not absolute either.
std::filesystem::path environmentFolder(const char* name, const char* fallbackBelowHome) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] == '/') return value;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr && home[0] == '/' ? home : "/") / fallbackBelowHome;
}

// Splits the colon-separated list in order and drops empty or relative entries: "/a::b:/c" gives
// /a and /c. An unset or empty variable takes the default pair, but a list whose entries are all
// dropped gives no folders.
std::vector<std::filesystem::path> systemDataFolders() {
    const char* value = std::getenv("XDG_DATA_DIRS");
    const std::string list = value != nullptr && value[0] != '\0' ? value : "/usr/local/share:/usr/share";
    std::vector<std::filesystem::path> folders;
    std::size_t start = 0;
    // With "<=", a trailing colon yields one last empty entry, which is dropped; substr accepts a
    // start equal to the size.
    while (start <= list.size()) {
        const std::size_t end = list.find(':', start);
        const std::string entry =
            list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!entry.empty() && entry[0] == '/') folders.emplace_back(entry);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return folders;
}

// lstat does not follow a link in the last component, so a symbolic link counts as absent even
// when it leads to a regular file.
bool isRegularFile(const std::filesystem::path& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

QString systemError(const std::filesystem::path& path, int code) {
    return QString::fromStdString(path.string()) + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(code));
}

// The hand-off helper of this program: libexec/quorvane/TorvikFinder under the
// prefix of an installed program, or beside the program in the build tree. A
// per-user installation names it through "current", so that the actions follow
// its updates (the release they were written from is pruned later on).
std::filesystem::path helperOfThisProgram() {
    if (const auto installation = UserInstallation::ofRunningProgram()) {
        const auto current = installation->versions / VersionsFolder::currentLinkName / "libexec" /
                             "quorvane" / "TorvikFinder";
        // The "current" link is a middle component and is followed; only the helper itself must
        // not be a link.
        if (isRegularFile(current)) return current;
    }
    std::error_code ec;
    // For a program at /opt/q/bin/app this tries /opt/q/libexec/quorvane/TorvikFinder first, then
    // names /opt/q/bin/TorvikFinder without looking whether it exists.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const auto folder = exe.parent_path();
    const auto installed = folder.parent_path() / "libexec" / "quorvane" / "TorvikFinder";
    if (isRegularFile(installed)) return installed;
    return folder / "TorvikFinder";
}

}  // namespace

FileManagerActions::FileManagerActions(std::filesystem::path dataHome,
                                       std::vector<std::filesystem::path> dataDirs,
                                       std::filesystem::path templates, std::filesystem::path helper,
                                       QString appId)
    : dataHome_(std::move(dataHome)),
      dataDirs_(std::move(dataDirs)),
      templates_(std::move(templates)),
      helper_(std::move(helper)),
      appId_(std::move(appId)) {}

// Without a bundle identifier the id is "quorvane", which then goes into the file names and the
// "@APP_ID@" mark.
FileManagerActions FileManagerActions::standard() {
    const BundleConfig& bundle = BundleConfig::main();
    return FileManagerActions(environmentFolder("XDG_DATA_HOME", ".local/share"), systemDataFolders(),
                              bundle.directory() / "filemanager", helperOfThisProgram(),
                              bundle.bundleIdentifier().value_or(QStringLiteral("quorvane")));
}

// Built once on first use, so references into it stay valid. The window uses positions in this
// list as row numbers. The quoting also picks the file's extension in fileName(), and the last
// field the mode in installForUser().
const std::vector<FileManagerActions::Kind>& FileManagerActions::kinds() {
    static const std::vector<Kind> list{
        {QStringLiteral("Nemo"),
         {QStringLiteral("nemo.desktop")},
         "nemo/actions",
         QStringLiteral("nemo.nemo_action.in"),
         Quoting::Shell,
         false},
        {QStringLiteral("Dolphin"),
         {QStringLiteral("org.kde.dolphin.desktop")},
         "kio/servicemenus",
         QStringLiteral("dolphin.desktop.in"),
         Quoting::DesktopExec,
         true},
        {QStringLiteral("Nautilus"),
         {QStringLiteral("org.gnome.Nautilus.desktop")},
         "nautilus/scripts",
         QStringLiteral("nautilus-script.in"),
         Quoting::Shell,
         true},
    };
    return list;
}

// Nautilus is told by its template, since it shares its quoting with Nemo, and its name ignores
// appId. For the id "app" the others give app.desktop and app.nemo_action.
std::filesystem::path FileManagerActions::fileName(const Kind& kind, const QString& appId) {
    // Nautilus lists its scripts by file name: the name is the menu text.
    if (kind.templateName == QLatin1String("nautilus-script.in")) return std::string("用Torvik压缩");
    const std::string id = appId.toStdString();
    if (kind.quoting == Quoting::DesktopExec) return id + ".desktop";
    return id + ".nemo_action";
}

std::filesystem::path FileManagerActions::userCopy(const Kind& kind) const {
    return dataHome_ / kind.relativePath / fileName(kind, appId_);
}

FileManagerActions::Status FileManagerActions::status(const Kind& kind) const {
    Status status;
    std::vector<std::filesystem::path> all{dataHome_};
    // The file manager's own entry may lie in the user's folder or a system one, so both are
    // searched; the actions are then looked up separately to tell the two kinds of installation
    // apart.
    all.insert(all.end(), dataDirs_.begin(), dataDirs_.end());
    for (const auto& folder : all) {
        for (const QString& entry : kind.desktopEntries)
            if (isRegularFile(folder / "applications" / entry.toStdString())) status.fileManagerFound = true;
    }
    for (const auto& folder : dataDirs_)
        if (isRegularFile(folder / kind.relativePath / fileName(kind, appId_))) status.installedForAll = true;
    status.installedForUser = isRegularFile(userCopy(kind));
    return status;
}

// Between single quotes a shell takes each byte as it is except the quote, which has to close the
// string, add an escaped quote and open it again: it's becomes 'it'\''s'.
QByteArray FileManagerActions::shellQuoted(const std::string& path) {
    QByteArray out("'");
    for (char c : path) {
        if (c == '\'') {
            out.append("'\\''");
        } else {
            out.append(c);
        }
    }
    out.append('\'');
    return out;
}

std::optional<QByteArray> FileManagerActions::execQuoted(const std::string& path) {
    // Inside the double quotes of an Exec argument ", `, $ and \ take a backslash;
    // the key's value then escapes every backslash once more, and a field code's
    // percent sign is written twice.
    QByteArray quoted("\"");
    for (char c : path) {
        if (c == '\n' || c == '\r' || c == '\0') return std::nullopt;
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.append('\\');
        quoted.append(c);
    }
    quoted.append('"');
    // This second pass must come after the first, because it also doubles the backslashes added
    // there. /a$b becomes "/a\$b" and then "/a\\$b"; one backslash in the path ends as four.
    QByteArray out;
    for (char c : quoted) {
        if (c == '\\') {
            out.append("\\\\");
        } else if (c == '%') {
            out.append("%%");
        } else {
            out.append(c);
        }
    }
    return out;
}

std::optional<QByteArray> FileManagerActions::content(const Kind& kind, QString* error) const {
    const auto path = templates_ / kind.templateName.toStdString();
    std::vector<uint8_t> bytes;
    try {
        bytes = readFileCapped(path.string(), kMaximumTemplateBytes);
    } catch (const FileError&) {
        if (error) *error = QStringLiteral("找不到右键菜单的模板：") + QString::fromStdString(path.string());
        return std::nullopt;
    }
    QByteArray text(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    std::optional<QByteArray> helper;
    if (kind.quoting == Quoting::Shell) {
        // shellQuoted() accepts a line break, so it is refused here; execQuoted() does its own
        // refusing. Either way an empty helper means failure below.
        if (helper_.string().find('\n') == std::string::npos) helper = shellQuoted(helper_.string());
    } else {
        helper = execQuoted(helper_.string());
    }
    if (!helper) {
        if (error)
            *error = QStringLiteral("程序路径无法写入右键菜单：") + QString::fromStdString(helper_.string());
        return std::nullopt;
    }
    text.replace("@TORVIK_FINDER@", *helper);
    text.replace("@APP_ID@", appId_.toUtf8());
    return text;
}

bool FileManagerActions::installForUser(const Kind& kind, QString* error) const {
    // The content is made first, so a missing template or an unusable helper path fails before
    // anything in the user's folder is touched.
    const auto bytes = content(kind, error);
    if (!bytes) return false;
    const auto target = userCopy(kind);
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) {
        if (error) *error = systemError(target.parent_path(), ec.value());
        return false;
    }
    // The temporary file lies beside the target because rename() cannot cross file systems. The
    // random name and O_EXCL make sure that no existing file is opened and overwritten.
    const auto temporary = target.parent_path() /
                           ("." + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() + ".tmp");
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        kind.executable ? 0755 : 0644);
    if (fd < 0) {
        if (error) *error = systemError(temporary, errno);
        return false;
    }
    qsizetype at = 0;
    int code = 0;
    // write() may take only part of the bytes, so the position moves by what was taken. An
    // interrupted call is repeated, and a result of zero becomes EIO so that the loop cannot run
    // forever.
    while (at < bytes->size() && code == 0) {
        const ssize_t n = write(fd, bytes->constData() + at, static_cast<size_t>(bytes->size() - at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            code = n < 0 ? errno : EIO;
        else
            at += n;
    }
    // The mode given to open is narrowed by the umask: the file manager needs the
    // executable bits it asks for.
    if (code == 0 && fchmod(fd, kind.executable ? 0755 : 0644) != 0) code = errno;
    // Each step runs only while code is 0, so the first error is the one reported. The flush has
    // to precede the rename, or a crash could leave the final name on incomplete data.
    if (code == 0 && fsync(fd) != 0) code = errno;
    // The descriptor is closed even after an error, but a failure here must not hide an earlier
    // one.
    if (close(fd) != 0 && code == 0) code = errno;
    if (code == 0 && rename(temporary.c_str(), target.c_str()) != 0) code = errno;
    if (code != 0) {
        // The error number is already saved in code, since unlink() may change errno. An earlier
        // copy under the target's name is still intact at this point.
        unlink(temporary.c_str());
        if (error) *error = systemError(target, code);
        return false;
    }
    return true;
}

bool FileManagerActions::removeForUser(const Kind& kind, QString* error) const {
    const auto target = userCopy(kind);
    struct stat st {};
    // A copy that is already gone is the wanted result and counts as success.
    if (lstat(target.c_str(), &st) != 0) return errno == ENOENT;
    // A link or folder under this name is left alone, in line with status(), which counts only a
    // regular file as installed.
    if (!S_ISREG(st.st_mode)) {
        if (error)
            *error = QString::fromStdString(target.string()) + QStringLiteral(": 不是普通文件，未删除");
        return false;
    }
    if (unlink(target.c_str()) != 0) {
        if (error) *error = systemError(target, errno);
        return false;
    }
    return true;
}

}  // namespace quorvane
