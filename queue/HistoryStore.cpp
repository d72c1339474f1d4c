/*
 * Turns reports into JSON files and back, admitting a file from disk only when it passes every
 * check. Saving goes from encodeReport to replaceFileDurably. Listing gathers the file names
 * first, then takes each through readCapped and decodeReport, which reads the fields with a Reader
 * and ends in reportIsConsistent. Failures come back as flags, false or an empty optional, and a
 * bad file costs the listing only that one report. The functions keep no state between calls; what
 * links them is the folder and the key names, which encodeReport and decodeReport must spell
 * alike.
 */
#include "HistoryStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>

#include "DurableFiles.h"
#include "FileError.h"
#include "HomeFolder.h"
#include "Paths.h"

namespace quorvane {

namespace {

// Reading a JSON value as one field kind. A field that fails its reading makes
// the whole file unreadable.
struct Reader {
    // Held by reference, so the object must outlive the Reader; both decoders keep it in a local
    // declared first.
    const QJsonObject& object;
    // Goes from true to false and never back, so a decoder can read a run of fields and test this
    // once at the end.
    bool ok = true;

    QJsonValue required(const char* key) {
        QJsonValue v = object.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) ok = false;
        return v;
    }

    static std::optional<int64_t> integer(const QJsonValue& v) {
        if (!v.isDouble()) return std::nullopt;
        // toInteger gives its default unless the number is whole and fits 64 bits.
        qint64 a = v.toInteger(0);
        // Two different defaults expose a failed conversion: 1.5 gives 0 and then 1, so it is
        // refused, while a real 0 gives 0 twice and passes.
        if (a != v.toInteger(1)) return std::nullopt;
        return static_cast<int64_t>(a);
    }

    int64_t requiredInteger(const char* key) {
        QJsonValue v = required(key);
        // Also taken when an earlier field failed; the 0 is a filler that callers must not use
        // while ok is false.
        if (!ok) return 0;
        std::optional<int64_t> n = integer(v);
        if (!n) ok = false;
        return n.value_or(0);
    }

    double requiredNumber(const char* key) {
        QJsonValue v = required(key);
        if (!ok) return 0;
        if (!v.isDouble()) ok = false;
        return v.toDouble();
    }

    QString requiredString(const char* key) {
        QJsonValue v = required(key);
        if (!ok) return QString();
        if (!v.isString()) ok = false;
        return v.toString();
    }

    // An absent or null key and a value of the wrong kind both return nothing; only ok tells them
    // apart, so callers must test it after the call.
    std::optional<int64_t> optionalInteger(const char* key) {
        QJsonValue v = object.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) return std::nullopt;
        std::optional<int64_t> n = integer(v);
        if (!n) ok = false;
        return n;
    }

    std::optional<bool> optionalBool(const char* key) {
        QJsonValue v = object.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) return std::nullopt;
        if (!v.isBool()) {
            ok = false;
            return std::nullopt;
        }
        return v.toBool();
    }

    std::optional<QString> optionalString(const char* key) {
        QJsonValue v = object.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) return std::nullopt;
        if (!v.isString()) {
            ok = false;
            return std::nullopt;
        }
        return v.toString();
    }
};

std::optional<CompressionReport::FormatSummary> decodeSummary(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    QJsonObject object = value.toObject();
    Reader r{object};
    CompressionReport::FormatSummary s;
    std::optional<OutputFormat> format = outputFormatFromRawValue(r.requiredString("format").toStdString());
    s.exported = r.requiredInteger("exported");
    s.failed = r.requiredInteger("failed");
    s.missedTarget = r.requiredInteger("missedTarget");
    s.originalBytes = r.requiredInteger("originalBytes");
    s.outputBytes = r.requiredInteger("outputBytes");
    if (!r.ok || !format) return std::nullopt;
    s.format = *format;
    return s;
}

// The cast matters where int64_t is long: QJsonValue has constructors for int, qint64 and double,
// and a plain long would be ambiguous between them. The qint64 one also keeps counts above 2^53
// exact.
QJsonValue integerValue(int64_t n) {
    return QJsonValue(static_cast<qint64>(n));
}

QString fromStd(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool isHexDigit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// The whole file, or nothing when it cannot be opened, is not a regular file or is
// longer than the cap. Opened without blocking so a pipe under a report's name
// cannot stall the listing.
std::optional<QByteArray> readCapped(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st;
    // Checked on the open descriptor, not the path, so the answer is about the very file that is
    // read. A file of exactly 1,048,576 bytes is still accepted.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxHistoryFileBytes) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buffer, n);
        // The file may have grown since fstat.
        if (bytes.size() > kMaxHistoryFileBytes) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return bytes;
}

// Adds one count, picked by member pointer, over all the formats. With the counts known to be
// non-negative, a partial sum that overflows means the full sum does too, so the order of the
// formats cannot change the answer.
bool sumFits(const std::vector<CompressionReport::FormatSummary>& formats,
             int64_t CompressionReport::FormatSummary::*field) {
    int64_t sum = 0;
    for (const CompressionReport::FormatSummary& s : formats) {
        if (__builtin_add_overflow(sum, s.*field, &sum)) return false;
    }
    return true;
}

}  // namespace

// The order of the tests matters: signs are settled before sums, and the exported sum is known to
// fit before exportedCount() is called.
bool reportIsConsistent(const CompressionReport& report) {
    // NaN compares false with both bounds and would slip through the range test alone, hence
    // isfinite.
    if (!std::isfinite(report.finishedAt) || report.finishedAt < kEarliestFinishedAt ||
        report.finishedAt > kLatestFinishedAt)
        return false;
    if (report.total < 0 || report.processed < 0 || report.processed > report.total) return false;
    using Summary = CompressionReport::FormatSummary;
    for (const Summary& s : report.formats) {
        if (s.exported < 0 || s.failed < 0 || s.missedTarget < 0 || s.originalBytes < 0 || s.outputBytes < 0)
            return false;
    }
    for (const std::optional<int64_t>* count :
         {&report.replacementCount, &report.replacedFromResults, &report.failedImages,
          &report.unchangedOriginals, &report.unsupported}) {
        if (count->value_or(0) < 0) return false;
    }
    if (!sumFits(report.formats, &Summary::exported) || !sumFits(report.formats, &Summary::failed) ||
        !sumFits(report.formats, &Summary::missedTarget))
        return false;
    if (report.replacingOriginals.value_or(false)) {
        int64_t replaced = 0;
        // value_or evaluates its argument even when replacementCount is set, so exportedCount()
        // runs either way.
        const int64_t base = report.replacementCount.value_or(report.exportedCount());
        if (__builtin_add_overflow(base, report.replacedFromResults.value_or(0), &replaced)) return false;
        // With processed 10, replacementCount 7 and replacedFromResults 2 the sum is 9 and passes;
        // replacedFromResults 4 makes 11 and the report is refused.
        if (replaced > report.processed) return false;
    }
    return true;
}

QString defaultHistoryDirectory(const QString& bundleIdentifier) {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        const auto home = userHomeFolder();
        if (!home) return QString();  // no per-user folder: nothing is saved
        base = QFile::decodeName(home->c_str()) + QStringLiteral("/.local/share");
    }
    // The identifier becomes a single folder name. A slash or a dot name would lead to another
    // folder, and a NUL would end the path early in system calls.
    QString name = bundleIdentifier;
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QChar(0))) {
        name = QString::fromLatin1(kDefaultBundleIdentifier);
    }
    return base + QLatin1Char('/') + name + QLatin1Char('/') + QLatin1String(kHistoryFolderName);
}

// QUuid prints lower-case digits; upper-casing gives an id one spelling and so one file name,
// which is what lets a later save replace the earlier file.
QString canonicalUUIDText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFromText(const QString& text) {
    if (text.size() != 36) return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The groups of 8, 4, 4, 4 and 12 digits with four dashes make 36 characters and put the
        // dashes at 8, 13, 18 and 23.
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != QLatin1Char('-') : !isHexDigit(text[i])) return std::nullopt;
    }
    return QUuid::fromString(text);
}

QString historyFileName(const QUuid& id) {
    return canonicalUUIDText(id) + QStringLiteral(".json");
}

// QJsonObject sorts its keys, so the order of the inserts does not show in the file.
QByteArray encodeReport(const CompressionReport& report) {
    QJsonObject o;
    o.insert(QStringLiteral("id"), canonicalUUIDText(report.id));
    o.insert(QStringLiteral("finishedAt"), report.finishedAt);
    o.insert(QStringLiteral("total"), integerValue(report.total));
    o.insert(QStringLiteral("processed"), integerValue(report.processed));
    QJsonArray formats;
    for (const CompressionReport::FormatSummary& s : report.formats) {
        QJsonObject f;
        f.insert(QStringLiteral("format"), fromStd(rawValue(s.format)));
        f.insert(QStringLiteral("exported"), integerValue(s.exported));
        f.insert(QStringLiteral("failed"), integerValue(s.failed));
        f.insert(QStringLiteral("missedTarget"), integerValue(s.missedTarget));
        f.insert(QStringLiteral("originalBytes"), integerValue(s.originalBytes));
        f.insert(QStringLiteral("outputBytes"), integerValue(s.outputBytes));
        formats.append(f);
    }
    o.insert(QStringLiteral("formats"), formats);
    if (report.quality) o.insert(QStringLiteral("quality"), fromStd(rawValue(*report.quality)));
    // Skips an unset value altogether, so a set false or 0 stays distinct from a field that was
    // never filled in.
    auto optionalBool = [&](const char* key, const std::optional<bool>& v) {
        if (v) o.insert(QLatin1String(key), *v);
    };
    auto optionalInteger = [&](const char* key, const std::optional<int64_t>& v) {
        if (v) o.insert(QLatin1String(key), integerValue(*v));
    };
    optionalBool("replacingOriginals", report.replacingOriginals);
    optionalInteger("replacementCount", report.replacementCount);
    optionalInteger("replacedFromResults", report.replacedFromResults);
    optionalInteger("failedImages", report.failedImages);
    optionalInteger("unchangedOriginals", report.unchangedOriginals);
    optionalInteger("unsupported", report.unsupported);
    optionalBool("interrupted", report.interrupted);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<CompressionReport> decodeReport(const QByteArray& json) {
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    QJsonObject object = doc.object();
    Reader r{object};
    CompressionReport report;
    std::optional<QUuid> id = uuidFromText(r.requiredString("id"));
    report.finishedAt = r.requiredNumber("finishedAt");
    report.total = r.requiredInteger("total");
    report.processed = r.requiredInteger("processed");
    QJsonValue formats = r.required("formats");
    // Checked before the array is walked. A missing key is covered by r.ok, a value of the wrong
    // kind by isArray.
    if (!r.ok || !id || !formats.isArray()) return std::nullopt;
    report.id = *id;
    for (const QJsonValue& entry : formats.toArray()) {
        std::optional<CompressionReport::FormatSummary> summary = decodeSummary(entry);
        if (!summary) return std::nullopt;
        report.formats.push_back(*summary);
    }
    // An unknown word is refused inside this block; a quality of the wrong kind skips the block
    // and is caught through r.ok at the end.
    if (std::optional<QString> quality = r.optionalString("quality")) {
        report.quality = exportQualityFromRawValue(quality->toStdString());
        if (!report.quality) return std::nullopt;
    }
    report.replacingOriginals = r.optionalBool("replacingOriginals");
    report.replacementCount = r.optionalInteger("replacementCount");
    report.replacedFromResults = r.optionalInteger("replacedFromResults");
    report.failedImages = r.optionalInteger("failedImages");
    report.unchangedOriginals = r.optionalInteger("unchangedOriginals");
    report.unsupported = r.optionalInteger("unsupported");
    report.interrupted = r.optionalBool("interrupted");
    // The same Reader served the optional fields, so r.ok now covers those too; reportIsConsistent
    // runs last because it needs the finished report.
    if (!r.ok || !reportIsConsistent(report)) return std::nullopt;
    return report;
}

HistoryListing readHistoryFolder(const QString& folder) {
    HistoryListing listing;
    std::string dirPath = QFile::encodeName(folder).toStdString();
    DIR* dir = ::opendir(dirPath.c_str());
    if (!dir) {
        // Saved at once because the stat call below may overwrite errno.
        int error = errno;
        struct stat st;
        // A file standing where a folder of the path should be means the history
        // folder does not exist; a file in the folder's own place cannot be listed.
        if (error == ENOENT || (error == ENOTDIR && ::stat(dirPath.c_str(), &st) != 0)) {
            // For /a/b/c with b a file, opendir gives ENOTDIR and stat fails too: missing. With c
            // itself a file, stat succeeds: unreadable.
            listing.missing = true;
        } else {
            listing.unreadable = true;
        }
        return listing;
    }
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on an error; clearing errno first is what
        // separates the two.
        errno = 0;
        struct dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0) listing.unreadable = true;
            break;
        }
        std::string name = entry->d_name;
        // Drops "." and ".." too, and any temporary file left under kHistoryTemporaryPrefix.
        if (name.empty() || name[0] == '.') continue;
        if (pathExtension(name) != "json") continue;
        names.push_back(std::move(name));
    }
    ::closedir(dir);
    // A listing that broke off midway is given up whole, so a partial history is not presented as
    // the full one.
    if (listing.unreadable) return listing;

    for (const std::string& name : names) {
        std::optional<QByteArray> bytes = readCapped(appendPathComponent(dirPath, name));
        std::optional<CompressionReport> report = bytes ? decodeReport(*bytes) : std::nullopt;
        if (!report) {
            listing.skippedFiles = true;
            continue;
        }
        listing.reports.push_back(std::move(*report));
    }
    // The comparison is a valid ordering only without NaN times, which decodeReport has ruled out
    // through reportIsConsistent.
    std::stable_sort(
        listing.reports.begin(), listing.reports.end(),
        [](const CompressionReport& a, const CompressionReport& b) { return a.finishedAt > b.finishedAt; });
    return listing;
}

bool writeHistoryFile(const QString& folder, const CompressionReport& report) {
    if (!QDir().mkpath(folder)) return false;
    const QByteArray bytes = encodeReport(report);
    // Written beside the target under a hidden name (which the reader skips),
    // flushed, renamed over it and the folder flushed: a reader finds the old
    // file or the new one, never half of one, and a saved report survives a
    // power loss.
    const std::filesystem::path file = std::filesystem::path(QFile::encodeName(folder).toStdString()) /
                                       QFile::encodeName(historyFileName(report.id)).toStdString();
    try {
        replaceFileDurably(file, kHistoryTemporaryPrefix,
                           reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                           static_cast<std::size_t>(bytes.size()));
    } catch (const FileError&) {
        return false;
    }
    return true;
}

}  // namespace quorvane
