#include "SettingsStore.h"

#include <QRegularExpression>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QDateTime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "DurableFiles.h"
#include "ExclusiveRename.h"
#include "FileError.h"
#include "HomeFolder.h"
#include "Paths.h"

namespace quorvane {

std::optional<QString> SettingsStore::string(const QString& key) const {
    QJsonValue v = value(key);
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

std::optional<QStringList> SettingsStore::stringList(const QString& key) const {
    QJsonValue v = value(key);
    if (!v.isArray()) return std::nullopt;
    QStringList list;
    for (const QJsonValue& entry : v.toArray()) {
        if (!entry.isString()) return std::nullopt;
        list.append(entry.toString());
    }
    return list;
}

std::optional<double> SettingsStore::number(const QString& key) const {
    QJsonValue v = value(key);
    if (!v.isDouble()) return std::nullopt;
    return v.toDouble();
}

bool SettingsStore::boolean(const QString& key) const {
    QJsonValue v = value(key);
    if (v.isBool()) return v.toBool();
    if (v.isDouble()) return v.toDouble() != 0.0 && !std::isnan(v.toDouble());
    if (v.isString()) {
        QString s = v.toString().trimmed().toLower();
        if (s == QLatin1String("true") || s == QLatin1String("yes")) return true;
        bool ok = false;
        long long n = s.toLongLong(&ok);
        return ok && n != 0;
    }
    return false;
}

std::optional<bool> SettingsStore::storedBoolean(const QString& key) const {
    QJsonValue v = value(key);
    if (!v.isBool()) return std::nullopt;
    return v.toBool();
}

void SettingsStore::setStringList(const QString& key, const QStringList& v) {
    setValue(key, QJsonValue(QJsonArray::fromStringList(v)));
}

QJsonValue MemorySettingsStore::value(const QString& key) const {
    auto it = values_.constFind(key);
    return it == values_.constEnd() ? QJsonValue(QJsonValue::Undefined) : it.value();
}

void MemorySettingsStore::setValue(const QString& key, const QJsonValue& value) {
    if (value.isUndefined() || value.isNull()) {
        values_.remove(key);
    } else {
        values_.insert(key, value);
    }
}

namespace {

// The file a settings path stands for: the path itself, or where the user's own
// chain of symbolic links leads. Nothing when a link of the chain belongs to
// someone else or the chain is longer than kMaxLinkHops.
std::optional<std::string> followUserLinks(const std::string& path) {
    std::string current = path;
    for (int hop = 0;; ++hop) {
        struct stat st;
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        if (hop == JsonSettingsStore::kMaxLinkHops || st.st_uid != ::geteuid()) return std::nullopt;
        std::vector<char> target(static_cast<std::size_t>(PATH_MAX) + 1);
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
        std::string next(target.data(), static_cast<std::size_t>(n));
        current = next.front() == '/' ? next : appendPathComponent(parentPath(current), next);
    }
}

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

enum class Reading { missing, read, damaged };

// Reads one settings file: a regular file (the open never blocks and follows no
// further link) of at most kMaxFileBytes holding one JSON object. An empty file
// holds nothing worth keeping and counts as missing. The bytes of a file that was
// read but is not such an object are left in `unreadable`.
Reading readSettingsFile(const std::string& file, QJsonObject& values, QByteArray& unreadable) {
    Descriptor in{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC)};
    if (in.fd < 0) return errno == ENOENT ? Reading::missing : Reading::damaged;
    struct stat st;
    if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > JsonSettingsStore::kMaxFileBytes)
        return Reading::damaged;
    QByteArray bytes;
    bytes.resize(static_cast<qsizetype>(JsonSettingsStore::kMaxFileBytes) + 1);
    qsizetype have = 0;
    while (have < bytes.size()) {
        const ssize_t got = ::read(in.fd, bytes.data() + have, static_cast<std::size_t>(bytes.size() - have));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Reading::damaged;
        if (got == 0) break;
        have += got;
    }
    if (have > JsonSettingsStore::kMaxFileBytes) return Reading::damaged;
    if (have == 0) return Reading::missing;
    bytes.truncate(have);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        unreadable = std::move(bytes);
        return Reading::damaged;
    }
    values = doc.object();
    return Reading::read;
}

}  // namespace

QString JsonSettingsStore::defaultPath(const QString& appId) {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        const auto home = userHomeFolder();
        if (!home) return QString();  // no per-user folder: nothing is kept
        base = QFile::decodeName(home->c_str()) + QStringLiteral("/.config");
    }
    return base + QLatin1Char('/') + appId + QStringLiteral("/settings.json");
}

JsonSettingsStore::JsonSettingsStore(QString path) : path_(std::move(path)) {
    load();
}

void JsonSettingsStore::load() {
    if (path_.isEmpty()) return;
    const std::string path = QFile::encodeName(path_).toStdString();
    const std::optional<std::string> file = followUserLinks(path);
    if (!file) {
        // A link that is not the user's: set it (the link, not its target) aside.
        file_ = path;
        damaged_ = path;
        return;
    }
    file_ = *file;
    QByteArray unreadable;
    if (readSettingsFile(file_, values_, unreadable) == Reading::damaged) {
        damaged_ = file_;
        keepTelemetryOptOut(unreadable);
    }
}

void JsonSettingsStore::keepTelemetryOptOut(const QByteArray& unreadable) {
    // A file that no longer parses (one stray comma) may still say plainly that
    // the user turned telemetry off. That choice outlives the damage: only the
    // opt-out is carried over, never anything that could turn telemetry on.
    static const QRegularExpression optOut(
        QStringLiteral(R"("%1"\s*:\s*false\b)").arg(QLatin1String(kTelemetryEnabledKey)));
    if (optOut.match(QString::fromUtf8(unreadable)).hasMatch())
        values_.insert(QLatin1String(kTelemetryEnabledKey), false);
}

bool JsonSettingsStore::setDamagedFileAside() {
    if (damaged_.empty()) return true;
    struct stat st;
    if (::lstat(damaged_.c_str(), &st) != 0 && errno == ENOENT) {
        damaged_.clear();  // gone meanwhile: nothing left to keep
        return true;
    }
    const std::string stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
    const std::string base = damaged_ + kDamagedSuffix + stamp;
    for (int attempt = 1; attempt <= kMaxDamagedNames; ++attempt) {
        const std::string candidate = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        const int result = renameExclusive(damaged_, candidate);
        if (result == EEXIST) continue;
        if (result != 0) return false;
        try {
            syncFolder(parentPath(candidate));
        } catch (const FileError&) {
            // The file is set aside; only the flush of its new name failed.
        }
        notice_ = QStringLiteral("无法读取原有的设置文件，已将其另存为“") +
                  QFile::decodeName(lastPathComponent(candidate).c_str()) + QStringLiteral("”。");
        damaged_.clear();
        return true;
    }
    return false;
}

std::optional<QString> JsonSettingsStore::takeNotice() {
    std::optional<QString> notice = std::move(notice_);
    notice_.reset();
    return notice;
}

QJsonValue JsonSettingsStore::value(const QString& key) const {
    auto it = values_.constFind(key);
    return it == values_.constEnd() ? QJsonValue(QJsonValue::Undefined) : it.value();
}

void JsonSettingsStore::setValue(const QString& key, const QJsonValue& value) {
    if (value.isUndefined() || value.isNull()) {
        if (!values_.contains(key)) return;
        values_.remove(key);
    } else {
        values_.insert(key, value);
    }
    save();
}

void JsonSettingsStore::save() {
    // Nothing is written over a file that could not be read, until it is set aside.
    if (file_.empty() || !setDamagedFileAside()) {
        lastWriteOk_ = false;
        return;
    }
    QFileInfo info(path_);
    QDir().mkpath(info.absolutePath());
    QFile::setPermissions(info.absolutePath(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The file (the link's target, in its own folder) is replaced in one rename
    // and its folder flushed: a reader sees the old file or the new one, never
    // half of one, and the change survives a power loss.
    QDir().mkpath(QFile::decodeName(parentPath(file_).c_str()));
    const QByteArray bytes = QJsonDocument(values_).toJson(QJsonDocument::Indented);
    try {
        replaceFileDurably(file_, kTemporaryPrefix, reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                           static_cast<std::size_t>(bytes.size()));
        lastWriteOk_ = true;
    } catch (const FileError&) {
        lastWriteOk_ = false;
    }
}

}  // namespace quorvane
