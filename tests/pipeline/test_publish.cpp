// The publish rule: hidden name first, then the first free numbered name, never
// replacing a file and never leaving a hidden file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "ExclusiveRename.h"
#include "FileError.h"
#include "Publish.h"
#include "test_files.h"

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

const std::vector<uint8_t> kBytes = {'n', 'e', 'w'};

int hiddenFiles(const std::string& folder) {
    int count = 0;
    if (!fs::exists(folder)) return 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        count += entry.path().filename().string().rfind(".quorvane-", 0) == 0;
    return count;
}

}  // namespace

TEST(Publish, CandidateNames) {
    EXPECT_EQ(candidateName("photo", "png", 1), "photo.png");
    EXPECT_EQ(candidateName("photo", "png", 2), "photo (2).png");
    EXPECT_EQ(candidateName("photo.final", "jpg", 10000), "photo.final (10000).jpg");
}

TEST(Publish, NextFreeNumberAndExistingFilesUntouched) {
    qvtest::TempDir dir;
    std::string folder = dir.file("out/PNG压缩/sub");
    fs::create_directories(folder);
    qvtest::write_file(folder + "/photo.png", {1});
    qvtest::write_file(folder + "/photo (2).png", {2});
    auto before1 = fs::last_write_time(folder + "/photo.png");

    std::string published = publishOutput(kBytes.data(), kBytes.size(), folder, "photo", "png");
    EXPECT_EQ(published, folder + "/photo (3).png");
    EXPECT_EQ(qvtest::read_file(published), kBytes);
    EXPECT_EQ(qvtest::read_file(folder + "/photo.png"), (std::vector<uint8_t>{1}));
    EXPECT_EQ(qvtest::read_file(folder + "/photo (2).png"), (std::vector<uint8_t>{2}));
    EXPECT_EQ(fs::last_write_time(folder + "/photo.png"), before1);
    EXPECT_EQ(hiddenFiles(dir.path()), 0);

    // Missing folders are made; an empty output is a file too.
    std::string fresh = publishOutput(nullptr, 0, dir.file("a/b/c"), "x", "webp");
    EXPECT_EQ(fresh, dir.file("a/b/c/x.webp"));
    EXPECT_EQ(fs::file_size(fresh), 0u);
}

TEST(Publish, AFileCreatedBetweenTwoAttemptsIsNotReplaced) {
    qvtest::TempDir dir;
    qvtest::write_file(dir.file("photo.png"), {1});
    qvtest::write_file(dir.file("hidden"), kBytes);
    // Someone else takes "photo (2).png" just before our attempt at it.
    RenameFunction racing = [&](const std::string& from, const std::string& to) {
        if (to == dir.file("photo (2).png")) qvtest::write_file(to, {2});
        return renameExclusive(from, to);
    };
    std::string published = moveIntoPlace(dir.file("hidden"), dir.path(), "photo", "png", racing);
    EXPECT_EQ(published, dir.file("photo (3).png"));
    EXPECT_EQ(qvtest::read_file(dir.file("photo (2).png")), (std::vector<uint8_t>{2}));
    EXPECT_EQ(qvtest::read_file(published), kBytes);
}

TEST(Publish, VolumeWithoutExclusiveRenameMovesOverAReservedName) {
    qvtest::TempDir dir;
    qvtest::write_file(dir.file("photo.png"), {1});
    qvtest::write_file(dir.file("hidden"), kBytes);
    int calls = 0;
    RenameFunction unsupported = [&](const std::string&, const std::string&) {
        ++calls;
        return EOPNOTSUPP;
    };
    std::string published = moveIntoPlace(dir.file("hidden"), dir.path(), "photo", "png", unsupported);
    EXPECT_EQ(published,
              dir.file("photo (2).png"));  // the reservation's file-exists error moved the number on
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(qvtest::read_file(published), kBytes);
    EXPECT_EQ(qvtest::read_file(dir.file("photo.png")), (std::vector<uint8_t>{1}));
    EXPECT_FALSE(fs::exists(dir.file("hidden")));
}

TEST(Publish, AllNamesTakenRaisesTheFileExistsError) {
    qvtest::TempDir dir;
    qvtest::write_file(dir.file("hidden"), kBytes);
    int calls = 0;
    RenameFunction full = [&](const std::string&, const std::string&) {
        ++calls;
        return EEXIST;
    };
    try {
        moveIntoPlace(dir.file("hidden"), dir.path(), "photo", "png", full);
        FAIL() << "no error";
    } catch (const FileError& error) {
        EXPECT_EQ(error.kind(), FileError::Kind::fileExists);
        EXPECT_EQ(error.description(), "未能存储文件“photo.png”，因为已有同名文件。");
    }
    EXPECT_EQ(calls, kMaxNameAttempts);
}

TEST(Publish, FailuresLeaveNoHiddenFile) {
    qvtest::TempDir dir;
    // Another error of the rename is thrown as it is; the hidden file goes.
    fs::create_directories(dir.file("out"));
    RenameFunction denied = [](const std::string&, const std::string&) { return EACCES; };
    qvtest::write_file(dir.file("out/hidden"), kBytes);
    try {
        moveIntoPlace(dir.file("out/hidden"), dir.file("out"), "x", "png", denied);
        FAIL() << "no error";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), EACCES);
    }

    // A file where the folder should be: the folder cannot be made.
    qvtest::write_file(dir.file("blocked"), {1});
    EXPECT_THROW(publishOutput(kBytes.data(), kBytes.size(), dir.file("blocked/PNG压缩"), "x", "png"),
                 FileError);
    EXPECT_EQ(qvtest::read_file(dir.file("blocked")), (std::vector<uint8_t>{1}));

    // A folder the hidden file can be written to but the final name cannot be made
    // in: a name that leads into a folder that does not exist fails the rename.
    fs::create_directories(dir.file("long"));
    EXPECT_THROW(publishOutput(kBytes.data(), kBytes.size(), dir.file("long"), "missing/x", "png"),
                 FileError);
    EXPECT_EQ(hiddenFiles(dir.path()), 0);

    // Only after all of this does a real publish still work in the same place.
    EXPECT_EQ(publishOutput(kBytes.data(), kBytes.size(), dir.file("long"), "ok", "png"),
              dir.file("long/ok.png"));
    EXPECT_EQ(hiddenFiles(dir.path()), 0);
}

TEST(Publish, UnwritableFolderFailsWithoutLeftovers) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    qvtest::TempDir dir;
    fs::create_directories(dir.file("ro"));
    chmod(dir.file("ro").c_str(), 0500);
    try {
        publishOutput(kBytes.data(), kBytes.size(), dir.file("ro"), "x", "png");
        FAIL() << "no error";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), EACCES);
    }
    chmod(dir.file("ro").c_str(), 0700);
    EXPECT_TRUE(fs::is_empty(dir.file("ro")));
}
