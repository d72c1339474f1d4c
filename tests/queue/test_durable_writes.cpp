// Writes that must survive a power loss: the history file and the settings file
// are flushed, renamed into place and then their folder is flushed, so that the
// new name itself is on the disk. The test program watches every fsync the
// process makes: it defines fsync itself, records what each call flushed and
// whether the written file already had its final name then, and forwards the call.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QUuid>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "CompressionReport.h"
#include "HistoryStore.h"
#include "SettingsStore.h"
#include "test_files.h"

namespace {

struct Sync {
    std::string path;        // what the descriptor named
    bool watchedFileExists;  // whether the watched file had its final name
};

std::mutex syncLock;
std::vector<Sync> syncs;
std::string watchedFile;

}  // namespace

extern "C" int fsync(int fd) {
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    {
        std::lock_guard<std::mutex> guard(syncLock);
        struct stat st;
        const bool exists = !watchedFile.empty() && lstat(watchedFile.c_str(), &st) == 0;
        syncs.push_back({n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string(), exists});
    }
    return static_cast<int>(syscall(SYS_fsync, fd));
}

namespace {

void watch(const std::string& file) {
    std::lock_guard<std::mutex> guard(syncLock);
    syncs.clear();
    watchedFile = file;
}

// The folder holding the watched file was flushed once the file bore its name.
bool folderFlushedAfterTheRename(const std::string& folder) {
    std::lock_guard<std::mutex> guard(syncLock);
    const std::string real = std::filesystem::canonical(folder).string();
    for (const Sync& s : syncs)
        if (s.path == real && s.watchedFileExists) return true;
    return false;
}

}  // namespace

TEST(DurableWrites, AHistoryFileIsOnDiskByItsNameOnceWritten) {
    qvtest::TempDir dir;
    const std::string folder = dir.file("CompressionHistory");
    quorvane::CompressionReport report = quorvane::CompressionReport::create(
        QUuid::createUuid(), 0, 3, {quorvane::OutputFormat::png}, quorvane::ExportQuality::balanced, false);
    const std::string file = folder + "/" + quorvane::historyFileName(report.id).toStdString();
    watch(file);
    ASSERT_TRUE(quorvane::writeHistoryFile(QString::fromStdString(folder), report));
    EXPECT_TRUE(folderFlushedAfterTheRename(folder));

    // Saved again (a replacement from the report), the same holds.
    report.replacedFromResults = 1;
    watch(file);
    ASSERT_TRUE(quorvane::writeHistoryFile(QString::fromStdString(folder), report));
    EXPECT_TRUE(folderFlushedAfterTheRename(folder));
}

TEST(DurableWrites, TheSettingsFileIsOnDiskByItsNameOnceWritten) {
    qvtest::TempDir dir;
    const std::string file = dir.file("Quorvane/settings.json");
    quorvane::JsonSettingsStore store(QString::fromStdString(file));
    watch(file);
    store.setBoolean("compressionTelemetryEnabled", false);
    ASSERT_TRUE(store.lastWriteSucceeded());
    EXPECT_TRUE(folderFlushedAfterTheRename(dir.file("Quorvane")));
}
