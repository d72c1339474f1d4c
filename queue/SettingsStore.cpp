#include "SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <cmath>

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

QString JsonSettingsStore::defaultPath(const QString& appId) {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QLatin1Char('/') + appId + QStringLiteral("/settings.json");
}

JsonSettingsStore::JsonSettingsStore(QString path) : path_(std::move(path)) {
    // Only a regular file is read: a FIFO or device at the path would block start-up.
    QFileInfo info(path_);
    if (!info.exists() || !info.isFile() || info.isSymLink()) return;
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return;
    if (file.size() > kMaxFileBytes) return;
    QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes) return;
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError && doc.isObject()) values_ = doc.object();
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
    QFileInfo info(path_);
    QDir().mkpath(info.absolutePath());
    QFile::setPermissions(info.absolutePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner);
    // QSaveFile writes beside the target and renames over it on commit: a reader
    // sees the old file or the new one, never half of one.
    QSaveFile file(path_);
    lastWriteOk_ = file.open(QIODevice::WriteOnly) &&
                   file.write(QJsonDocument(values_).toJson(QJsonDocument::Indented)) >= 0 && file.commit();
}

}  // namespace quorvane
