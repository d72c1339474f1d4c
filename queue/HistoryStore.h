// The history of finished batches on disk: one JSON file per CompressionReport in
// the history folder, named after the report's id ("<UUID>.json", the id in
// upper-case 8-4-4-4-12 form).
//
// File content: one JSON object without extra white space, key = field name:
//   "id"          string, the UUID text (required)
//   "finishedAt"  number, seconds since 2001-01-01 00:00:00 UTC (required)
//   "total", "processed"  integers (required)
//   "formats"     array of objects with "format" ("png", "webp", "jpg", "pdf"),
//                 "exported", "failed", "missedTarget", "originalBytes",
//                 "outputBytes", all required (integers except "format")
//   "quality" ("lossless", "balanced", "extreme"), "replacingOriginals",
//   "replacementCount", "replacedFromResults", "failedImages",
//   "unchangedOriginals", "unsupported", "interrupted": optional; an absent field
//   is left out, never written as null.
// Reading: a missing required key or a value of the wrong kind, an unknown format
// or quality word, an id that is not a UUID, or a report that fails
// reportIsConsistent makes the whole file unreadable; optional keys may be missing
// or null; unknown keys are ignored. The id is always written back in canonical
// form, so no text read from a file becomes a path.
#ifndef QUORVANE_HISTORY_STORE_H
#define QUORVANE_HISTORY_STORE_H

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

#include "CompressionReport.h"

namespace quorvane {

// The folder's name inside the application's data folder.
inline constexpr const char* kHistoryFolderName = "CompressionHistory";
// The data folder's name when no bundle identifier is configured.
inline constexpr const char* kDefaultBundleIdentifier = "Quorvane";
// Prefix of the hidden name a history file is written under before it is renamed.
inline constexpr const char* kHistoryTemporaryPrefix = ".history-";
// A history file longer than this is not read (reports are a few hundred bytes).
inline constexpr int64_t kMaxHistoryFileBytes = 1024 * 1024;

// The warnings of the history store, shown by the sheets.
inline constexpr const char* kHistoryFolderUnreadable = "无法读取历史记录。";
inline constexpr const char* kHistoryFilesUnreadable = "部分历史记录无法读取。";
inline constexpr const char* kHistoryNotSaved = "有任务未能保存到磁盘，本次打开期间仍可查看。";

// $XDG_DATA_HOME (~/.local/share when unset or not absolute, the home folder
// from $HOME or else the user database), then the bundle identifier
// ("Quorvane" when empty or not a plain folder name), then
// "CompressionHistory". Nothing is created. Empty when no home folder is known.
QString defaultHistoryDirectory(const QString& bundleIdentifier);

// The UUID in upper-case 8-4-4-4-12 form.
QString canonicalUUIDText(const QUuid& id);
// Only the 8-4-4-4-12 form of hexadecimal digits (either case); no braces.
std::optional<QUuid> uuidFromText(const QString& text);
// canonicalUUIDText(id) + ".json".
QString historyFileName(const QUuid& id);

// The range of finishedAt a history file may hold: 1970-01-01 00:00:00 UTC to
// 9999-12-31 23:59:59 UTC, in seconds since 2001-01-01 00:00:00 UTC.
inline constexpr double kEarliestFinishedAt = -978307200.0;
inline constexpr double kLatestFinishedAt = 252423993599.0;

// Whether a report read from outside can be shown as it is: finishedAt finite and
// within the range above; every count and byte sum at least 0; processed at most
// total; the per-format sums of exported, failed and missedTarget within int64_t;
// and, for a replacing batch, replacedCount() within int64_t and at most
// processed (the "保留" count of summaryText is processed minus it).
bool reportIsConsistent(const CompressionReport& report);

QByteArray encodeReport(const CompressionReport& report);
std::optional<CompressionReport> decodeReport(const QByteArray& json);

struct HistoryListing {
    // Decoded reports, newest first (equal times keep the folder's listing order).
    std::vector<CompressionReport> reports;
    // The folder (or a folder on its path) does not exist: nothing was read.
    bool missing = false;
    // The folder exists but could not be listed: nothing was read.
    bool unreadable = false;
    // At least one "*.json" file could not be read or decoded; it was skipped.
    bool skippedFiles = false;
};

// Reads every non-hidden "*.json" entry of the folder (extension exactly "json").
// A file that is not a regular file, is longer than kMaxHistoryFileBytes or does
// not decode is skipped; the file name is not compared with the id inside.
HistoryListing readHistoryFolder(const QString& folder);

// Creates the folder (with its parents) and writes the report's file atomically
// and durably (replaceFileDurably: the file and then the folder are flushed),
// replacing an earlier file of the same report. False when any step fails.
bool writeHistoryFile(const QString& folder, const CompressionReport& report);

}  // namespace quorvane

#endif
