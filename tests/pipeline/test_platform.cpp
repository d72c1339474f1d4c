// The platform layer: UUIDs, exclusive renames, clone-then-copy, work folders and
// the run loop.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

#include "ExclusiveRename.h"
#include "FileCopy.h"
#include "FileError.h"
#include "RunLoop.h"
#include "Uuid.h"
#include "WorkFolder.h"
#include "test_files.h"

using namespace quorvane;
namespace fs = std::filesystem;

TEST(Uuid, UpperCaseVersionFourAndFresh) {
    // The 4 that opens the third group is the version. The first digit of the fourth group can
    // only be 8, 9, A or B, because its top two bits are fixed at 10.
    std::regex form("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
    // A set drops duplicates, so its final size shows whether all 200 strings differed.
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string uuid = newUUIDString();
        EXPECT_TRUE(std::regex_match(uuid, form)) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 200u);
}

// Both ways of renaming exclusively: the system call and the link fallback.
class ExclusiveRenameTest : public ::testing::TestWithParam<int> {
  protected:
    // The test parameter picks the way: 0 is the system call, 1 the link. Inside the fixture this
    // name hides the C library's rename, which would replace an existing target.
    int rename(const std::string& from, const std::string& to) {
        return GetParam() == 0 ? renameExclusive(from, to) : renameByLink(from, to);
    }
};

TEST_P(ExclusiveRenameTest, RenamesToAFreeName) {
    qvtest::TempDir dir;
    qvtest::write_file(dir.file("a"), {1, 2});
    EXPECT_EQ(rename(dir.file("a"), dir.file("b")), 0);
    EXPECT_FALSE(fs::exists(dir.file("a")));
    EXPECT_EQ(qvtest::read_file(dir.file("b")), (std::vector<uint8_t>{1, 2}));
}

TEST_P(ExclusiveRenameTest, NeverReplacesAFile) {
    qvtest::TempDir dir;
    qvtest::write_file(dir.file("new"), {1});
    qvtest::write_file(dir.file("old"), {9, 9});
    // The errno value is returned directly, and both files must keep their bytes after a refusal.
    EXPECT_EQ(rename(dir.file("new"), dir.file("old")), EEXIST);
    EXPECT_EQ(qvtest::read_file(dir.file("old")), (std::vector<uint8_t>{9, 9}));
    EXPECT_EQ(qvtest::read_file(dir.file("new")), (std::vector<uint8_t>{1}));
    // A dangling symbolic link is a taken name as well.
    ASSERT_EQ(symlink("/nonexistent/target", dir.file("dangling").c_str()), 0);
    // A check that follows links would call this name free, as the target does not exist. The name
    // itself has to be tested.
    EXPECT_EQ(rename(dir.file("new"), dir.file("dangling")), EEXIST);
    EXPECT_TRUE(fs::exists(dir.file("new")));
}

TEST_P(ExclusiveRenameTest, ReportsBadPathsAndMissingSources) {
    qvtest::TempDir dir;
    // An empty path is reported as EINVAL, where the plain system call would say ENOENT.
    EXPECT_EQ(rename("", dir.file("x")), EINVAL);
    EXPECT_EQ(rename(dir.file("x"), ""), EINVAL);
    EXPECT_EQ(rename(dir.file("missing"), dir.file("x")), ENOENT);
}

// Runs each parameterised test twice, so both ways must keep to the same results and error codes.
INSTANTIATE_TEST_SUITE_P(Ways, ExclusiveRenameTest, ::testing::Values(0, 1));

TEST(ExclusiveRename, ReservationFallbackNeverReplacesAndCleansUp) {
    qvtest::TempDir dir;
    qvtest::write_file(dir.file("src"), {5, 6, 7});
    qvtest::write_file(dir.file("taken"), {1});
    EXPECT_EQ(moveOverReservation(dir.file("src"), dir.file("taken")), EEXIST);
    EXPECT_EQ(qvtest::read_file(dir.file("taken")), (std::vector<uint8_t>{1}));
    EXPECT_TRUE(fs::exists(dir.file("src")));
    ASSERT_EQ(symlink("/nonexistent/target", dir.file("dangling").c_str()), 0);
    EXPECT_EQ(moveOverReservation(dir.file("src"), dir.file("dangling")), EEXIST);
    // Asks for the link itself: fs::exists follows it to the absent target and would be false even
    // with the link in place.
    EXPECT_TRUE(fs::is_symlink(dir.file("dangling")));

    // The file itself takes the name, it is never copied: the final name cannot
    // show a partly copied file, and the file keeps its identity.
    struct stat before, after;
    // Read before the move, because afterwards the old name is gone and there is no inode left to
    // compare.
    ASSERT_EQ(lstat(dir.file("src").c_str(), &before), 0);
    EXPECT_EQ(moveOverReservation(dir.file("src"), dir.file("free")), 0);
    EXPECT_FALSE(fs::exists(dir.file("src")));
    EXPECT_EQ(qvtest::read_file(dir.file("free")), (std::vector<uint8_t>{5, 6, 7}));
    ASSERT_EQ(lstat(dir.file("free").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);

    // A missing source, or one that is no regular file, reserves nothing.
    EXPECT_EQ(moveOverReservation(dir.file("src"), dir.file("other")), ENOENT);
    // The source had already moved to the name "free" above, which makes it the missing one here.
    // No placeholder may stay behind under the new name.
    EXPECT_FALSE(fs::exists(dir.file("other")));
    fs::create_directories(dir.file("folder"));
    EXPECT_EQ(moveOverReservation(dir.file("folder"), dir.file("other")), EINVAL);
    EXPECT_FALSE(fs::exists(dir.file("other")));
    EXPECT_EQ(moveOverReservation("", dir.file("other")), EINVAL);
}

TEST(ExclusiveRename, ReservationFallbackAcrossFileSystemsLeavesNoReservation) {
    // A rename the file system refuses after the name was reserved: from a
    // memory file system into the test folder.
    struct stat shm, tmp;
    qvtest::TempDir dir;
    // Equal device numbers mean a single file system, where the rename would succeed and the path
    // under test would not be reached.
    if (stat("/dev/shm", &shm) != 0 || stat(dir.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    // /dev/shm is shared by all processes, so the process id keeps test runs at the same time
    // apart.
    std::string from = "/dev/shm/quorvane-test-" + std::to_string(getpid());
    qvtest::write_file(from, {4, 2});
    EXPECT_EQ(moveOverReservation(from, dir.file("moved")), EXDEV);
    // The reserved name must be given up again after the refusal, or an empty file would block it.
    EXPECT_FALSE(fs::exists(dir.file("moved")));
    EXPECT_EQ(qvtest::read_file(from), (std::vector<uint8_t>{4, 2}));
    // This file lies outside the temporary folder, so nothing else removes it.
    unlink(from.c_str());
}

TEST(FileCopy, CloneOrCopyIsExclusiveAndExact) {
    qvtest::TempDir dir;
    // Three mebibytes with a repeating pattern: 31 is odd, so i * 31 modulo 256 passes through all
    // 256 byte values before it starts again.
    std::vector<uint8_t> bytes(3 << 20);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31);
    qvtest::write_file(dir.file("a"), bytes);
    EXPECT_EQ(cloneOrCopyFile(dir.file("a"), dir.file("b")), 0);
    EXPECT_EQ(qvtest::read_file(dir.file("b")), bytes);
    EXPECT_EQ(copyFileExclusive(dir.file("a"), dir.file("c"), false), 0);
    EXPECT_EQ(qvtest::read_file(dir.file("c")), bytes);
    qvtest::write_file(dir.file("d"), {1});
    // An existing target is refused and keeps its single byte.
    EXPECT_EQ(cloneOrCopyFile(dir.file("a"), dir.file("d")), EEXIST);
    EXPECT_EQ(qvtest::read_file(dir.file("d")), (std::vector<uint8_t>{1}));
    EXPECT_EQ(cloneOrCopyFile(dir.file("missing"), dir.file("e")), ENOENT);
    // A failed copy must not leave an empty target behind.
    EXPECT_FALSE(fs::exists(dir.file("e")));
    EXPECT_EQ(cloneOrCopyFile(dir.path(), dir.file("f")), EINVAL);  // a folder is no file
    EXPECT_FALSE(fs::exists(dir.file("f")));
}

TEST(WorkFolder, PrivateAndGoneOnEveryWayOut) {
    qvtest::TempDir dir;
    auto leftovers = [&] {
        // Counts the entries whose name starts with the prefix: rfind limited to position 0 is a
        // test for the start, and its result adds 0 or 1.
        int count = 0;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            count += entry.path().filename().string().rfind("Work-", 0) == 0;
        return count;
    };
    // 0077 ^ 0777 is 0700, so a folder created with mode 0700 alone would end up with no
    // permissions at all.
    mode_t old = umask(0077 ^ 0777);  // a umask that would strip owner bits is overridden
    std::string seen;
    {
        WorkFolder folder(dir.path(), "Work-");
        seen = folder.path();
        struct stat st;
        ASSERT_EQ(stat(seen.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(fs::path(seen).parent_path(), fs::path(dir.path()));
        // The five characters of "Work-" followed by a UUID string of 36.
        EXPECT_EQ(fs::path(seen).filename().string().size(), 5u + 36u);
        qvtest::write_file(folder.path() + "/inner", {1});
        fs::create_directory(folder.path() + "/sub");
        qvtest::write_file(folder.path() + "/sub/deeper", {2});
    }
    // The umask belongs to the whole process, so it is put back before the later blocks create
    // their files.
    umask(old);
    EXPECT_FALSE(fs::exists(seen));  // success

    auto failing = [&]() -> bool {
        WorkFolder folder(dir.path(), "Work-");
        qvtest::write_file(folder.path() + "/partial", {1});
        return false;  // a failure reported by value
    };
    // The folder is removed when the lambda returns, with no cleanup call at the return itself.
    EXPECT_FALSE(failing());
    EXPECT_EQ(leftovers(), 0);

    EXPECT_THROW(
        {
            WorkFolder folder(dir.path(), "Work-");
            qvtest::write_file(folder.path() + "/partial", {1});
            throw std::runtime_error("thrown");
        },
        std::runtime_error);
    EXPECT_EQ(leftovers(), 0);

    // A moved folder is removed once, by its last owner.
    std::optional<WorkFolder> outer;
    {
        WorkFolder inner(dir.path(), "Work-");
        // The moved-from object is still destroyed at the end of this block, and must then remove
        // nothing. The count of 1 below shows that.
        outer.emplace(std::move(inner));
    }
    EXPECT_EQ(leftovers(), 1);
    outer.reset();
    EXPECT_EQ(leftovers(), 0);

    // Removal does not follow a symbolic link out of the folder.
    qvtest::write_file(dir.file("outside"), {7});
    {
        WorkFolder folder(dir.path(), "Work-");
        ASSERT_EQ(symlink(dir.file("outside").c_str(), (folder.path() + "/link").c_str()), 0);
    }
    // Only the link was deleted, not the file it points to.
    EXPECT_TRUE(fs::exists(dir.file("outside")));

    // The constructor reports a failure by throwing, while make gives back an empty value for the
    // same path.
    EXPECT_THROW(WorkFolder(dir.file("missing/parent"), "Work-"), FileError);
    EXPECT_FALSE(WorkFolder::make(dir.file("missing/parent"), "Work-"));
}

TEST(RunLoop, RunsPostedWorkInOrderOnItsThreadUntilStopped) {
    RunLoop loop;
    std::vector<int> order;
    // Atomic because the posting thread writes it and the test's own thread reads it.
    std::atomic<bool> offThread{false};
    std::thread poster([&] {
        // Each task takes its own copy of i, since the loop variable has moved on by the time the
        // task runs. The list needs no lock: only the loop's thread touches it.
        for (int i = 0; i < 100; ++i) loop.post([&, i] { order.push_back(i); });
        offThread = !loop.isCurrent();
        loop.post([&] {
            EXPECT_TRUE(loop.isCurrent());
            loop.post([&] { order.push_back(1000); });  // posted from inside, still run
            // Stopping lets work that is already queued finish, so the task posted just before
            // still runs and 1000 ends up last.
            loop.stop();
        });
    });
    // Blocks on this thread until the stop. Work posted before this call is kept in the queue, so
    // it does not matter which thread gets going first.
    loop.run();
    poster.join();
    ASSERT_EQ(order.size(), 101u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(order.back(), 1000);
    EXPECT_TRUE(offThread);

    int ran = 0;
    loop.post([&] { ++ran; });
    loop.post([&] { ++ran; });
    // The loop still takes work after it was stopped. This call runs what is waiting on the
    // calling thread and returns the number of tasks run.
    EXPECT_EQ(loop.runPending(), 2u);
    EXPECT_EQ(ran, 2);
}
