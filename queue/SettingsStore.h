// The settings store: the program's user settings as typed values under string
// keys. Readers tell text, number, Boolean and list apart, because restoring a
// setting depends on the kind of value stored: a key holding a value of another
// kind reads as absent. Nothing is registered as a default; each reader supplies
// its own.
//
// JsonSettingsStore keeps the settings in one JSON file, rewritten atomically and
// durably on every change; MemorySettingsStore is its in-memory twin for tests.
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

    // A message for the user about the store itself (a damaged settings file set
    // aside), handed out once; nothing when there is none.
    virtual std::optional<QString> takeNotice() { return std::nullopt; }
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

// The settings file:
//   - a symbolic link at the path that the user owns is followed (through up to
//     kMaxLinkHops links, each the user's): its target is read, and written
//     atomically in the target's own folder, so the link stays;
//   - only a regular file is read (opened without blocking, so a FIFO never hangs
//     the start), at most kMaxFileBytes of it, and it must hold one JSON object;
//   - a file that is there but cannot be used (unreadable, too long, not JSON, not
//     an object, no regular file, a link someone else owns) starts the store
//     empty and is moved aside before the first write, to its name followed by
//     ".damaged-" and the local date and time ("settings.json.damaged-20260131-
//     142500", then "-2", "-3"... when taken); nothing is written while that move
//     fails. takeNotice() then names the file it was moved to, once.
class JsonSettingsStore : public SettingsStore {
  public:
    // The settings of the given application id: "settings.json" in
    // $XDG_CONFIG_HOME/<appId>/ (~/.config when the variable is unset or not
    // absolute; the home folder from $HOME, else the user database). Empty when no
    // home folder is known.
    static QString defaultPath(const QString& appId);

    explicit JsonSettingsStore(QString path);

    QJsonValue value(const QString& key) const override;
    void setValue(const QString& key, const QJsonValue& value) override;
    std::optional<QString> takeNotice() override;

    const QString& path() const { return path_; }
    // False when the last write failed; the value is still held in memory.
    bool lastWriteSucceeded() const { return lastWriteOk_; }

    // Largest settings file that is read.
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;
    // Symbolic links followed from the path to the file.
    static constexpr int kMaxLinkHops = 8;
    // Prefix of the hidden name a new settings file is written under.
    static constexpr const char* kTemporaryPrefix = ".settings-";
    // What a damaged file is renamed to: its name, this, a local date and time.
    static constexpr const char* kDamagedSuffix = ".damaged-";
    // Numbered names tried for the damaged file before giving up.
    static constexpr int kMaxDamagedNames = 100;
    // The telemetry switch: its opt-out is carried over from a damaged file.
    static constexpr const char* kTelemetryEnabledKey = "compressionTelemetryEnabled";

  private:
    void load();
    bool setDamagedFileAside();
    void keepTelemetryOptOut(const QByteArray& unreadable);
    void save();

    QString path_;
    // The file read and written: the path itself, or the target of the user's link.
    std::string file_;
    // What must be moved aside before the first write, when anything.
    std::string damaged_;
    std::optional<QString> notice_;
    QJsonObject values_;
    bool lastWriteOk_ = true;
};

}  // namespace quorvane

#endif
