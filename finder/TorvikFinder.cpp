/*
 * Turns the file manager's selection into one hand-off: each item is made absolute, checked by its
 * content and turned into a URL before anything is sent. The list then goes to the running
 * instance, and a new process is spawned only when there is no instance or no runtime folder. Both
 * ways out share the same URL list, so the order of selection is kept. No state survives between
 * calls; results travel back as exit status and stderr text.
 */
#include "TorvikFinder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QMimeDatabase>
#include <QMimeType>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "HandoffURL.h"
#include "InstanceClient.h"
#include "InstanceMessage.h"
#include "RuntimeFolder.h"

extern char** environ;

namespace quorvane {

namespace {

void reportFailure(const char* domain, long code) {
    std::fprintf(stderr, "文件管理器 menu open failed: %s (%ld)\n", domain, code);
}

bool isImageType(const QMimeType& type) {
    if (type.name().startsWith(QLatin1String("image/"))) return true;
    // A type outside image/ still counts when it descends from one in the MIME database.
    for (const QString& ancestor : type.allAncestors())
        if (ancestor.startsWith(QLatin1String("image/"))) return true;
    return false;
}

// Starts the program with the URLs in a session of its own; does not wait.
int startProgram(const std::filesystem::path& program, const QList<QByteArray>& urls) {
    std::vector<std::string> words{program.string()};
    // This list must be complete before the next loop takes pointers into its strings, since a
    // later push_back could move them.
    for (const QByteArray& url : urls) words.push_back(url.toStdString());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    // posix_spawn finds the end of the arguments by this null.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) return errno;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return errno;
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // In a session of its own the program is not tied to the terminal or session of the file
    // manager.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    // The result is itself an error number, 0 on success, so the caller can pass it to strerror.
    const int code = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return code;
}

}  // namespace

std::string TorvikFinder::absolutePath(const std::string& item) {
    std::string path = item;
    if (path.empty() || path.front() != '/') {
        char buffer[PATH_MAX];
        // In /home/a the item b/ becomes /home/a/b; an empty item ends up as the working folder
        // itself.
        const std::string folder = getcwd(buffer, sizeof buffer) ? buffer : "/";
        path = folder + (folder.back() == '/' ? "" : "/") + path;
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool TorvikFinder::isSuitable(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) return true;
    if (!S_ISREG(st.st_mode)) return false;
    // Opened by its bytes, without blocking: the name need not be UTF-8, and a
    // FIFO put in the file's place never hangs the helper.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        // QFile takes over the descriptor only when open succeeds, so here it is closed by hand.
        close(fd);
        return false;
    }
    const QByteArray head = file.read(kSniffBytes);
    const auto slash = path.rfind('/');
    const QString name = QFile::decodeName(QByteArray::fromStdString(path.substr(slash + 1)));
    return isImageType(QMimeDatabase().mimeTypeForFileNameAndData(name, head));
}

std::filesystem::path TorvikFinder::programBeside(const std::filesystem::path& helper) {
    const auto folder = helper.parent_path();
    // /usr/libexec/quorvane/TorvikFinder gives /usr/bin/quorvane, while /opt/t/TorvikFinder gives
    // /opt/t/quorvane.
    if (folder.filename() == "quorvane" && folder.parent_path().filename() == "libexec")
        return folder.parent_path().parent_path() / "bin" / "quorvane";
    return folder / "quorvane";
}

int TorvikFinder::run(const std::vector<std::string>& items, const std::string& instanceName,
                      const std::filesystem::path& program) {
    if (items.empty()) {
        std::fprintf(stderr, "TorvikFinder: nothing selected\n");
        return 1;
    }
    QList<QByteArray> urls;
    for (const std::string& item : items) {
        const std::string path = absolutePath(item);
        // Returning from inside the loop makes the selection all or nothing, because sending
        // starts only after it.
        if (!isSuitable(path)) {
            std::fprintf(stderr, "TorvikFinder: %s: 不是图像或文件夹，未加入\n", path.c_str());
            return 1;
        }
        urls.append(HandoffURL::make(path));
    }
    std::string error;
    if (auto folder = RuntimeFolder::prepare(instanceName, &error)) {
        const auto sent = InstanceClient::send(*folder, InstanceMessage::split(urls, {}), &error);
        if (sent == InstanceClient::Outcome::Delivered) return 0;
        // Only NoInstance falls through to starting the program; any other outcome ends here with
        // status 1.
        if (sent != InstanceClient::Outcome::NoInstance) {
            std::fprintf(stderr, "TorvikFinder: %s\n", error.c_str());
            reportFailure("instance", static_cast<long>(sent));
            return 1;
        }
    }
    if (const int code = startProgram(program, urls); code != 0) {
        std::fprintf(stderr, "TorvikFinder: %s: %s\n", program.c_str(), std::strerror(code));
        reportFailure("posix", code);
        return 1;
    }
    return 0;
}

}  // namespace quorvane
