// The settings store: the program's user settings as typed values under string
// keys. Readers tell text, number, Boolean and list apart, because restoring a
// setting depends on the kind of value stored: a key holding a value of another
// kind reads as absent. Nothing is registered as a default; each reader supplies
// its own.
//
// JsonSettingsStore keeps the settings in one JSON file, rewritten atomically on
// every change; MemorySettingsStore is its in-memory twin for tests.
#ifndef QUORVANE_SETTINGS_STORE_H
#define QUORVANE_SETTINGS_STORE_H

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvane {

class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    // The stored value, or an undefined QJsonValue when the key is absent.
    virtual QJsonValue value(const QString& key) const = 0;
    // Stores a value; an undefined or null value removes the key.
    virtual void setValue(const QString& key, const QJsonValue& value) = 0;
    void remove(const QString& key) { setValue(key, QJsonValue(QJsonValue::Undefined)); }

    bool contains(const QString& key) const { return !value(key).isUndefined(); }

    // A text; absent when the key is absent or holds another kind.
    std::optional<QString> string(const QString& key) const;
    // A list of texts; absent when the key is absent, is not a list, or holds a
    // list with an entry that is not a text.
    std::optional<QStringList> stringList(const QString& key) const;
    // A number; absent when the key is absent or holds another kind.
    std::optional<double> number(const QString& key) const;
    // The Boolean reading: false when absent. A number reads true when it is not
    // 0; a text when it is "true", "yes" or a non-zero integer (any case).
    bool boolean(const QString& key) const;
    // A stored Boolean exactly; absent for any other kind.
    std::optional<bool> storedBoolean(const QString& key) const;

    void setString(const QString& key, const QString& v) { setValue(key, QJsonValue(v)); }
    void setStringList(const QString& key, const QStringList& v);
    void setNumber(const QString& key, double v) { setValue(key, QJsonValue(v)); }
    void setBoolean(const QString& key, bool v) { setValue(key, QJsonValue(v)); }
};

class MemorySettingsStore : public SettingsStore {
public:
    MemorySettingsStore() = default;
    explicit MemorySettingsStore(QJsonObject values) : values_(std::move(values)) {}
    QJsonValue value(const QString& key) const override;
    void setValue(const QString& key, const QJsonValue& value) override;
    const QJsonObject& values() const { return values_; }

private:
    QJsonObject values_;
};

class JsonSettingsStore : public SettingsStore {
public:
    // The settings of the given application id: "settings.json" in
    // $XDG_CONFIG_HOME/<appId>/ (~/.config when the variable is unset or not absolute).
    static QString defaultPath(const QString& appId);

    // Reads the file at path; a missing, unreadable, oversized or damaged file
    // starts empty (and is replaced on the first change).
    explicit JsonSettingsStore(QString path);

    QJsonValue value(const QString& key) const override;
    void setValue(const QString& key, const QJsonValue& value) override;

    const QString& path() const { return path_; }
    // False when the last write failed; the value is still held in memory.
    bool lastWriteSucceeded() const { return lastWriteOk_; }

    // Largest settings file that is read.
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;

private:
    void save();
    QString path_;
    QJsonObject values_;
    bool lastWriteOk_ = true;
};

}  // namespace quorvane

#endif
