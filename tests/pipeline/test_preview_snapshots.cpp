// Private copies of originals, alive as long as a result holds them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "ExportResult.h"
#include "PreviewOriginalSnapshots.h"
#include "VantoResult.h"
#include "test_files.h"

using namespace quorvane;
namespace fs = std::filesystem;

// Exercises make and the lifetime of what it returns on real temporary folders. make copies the
// originals it can find into one new folder below the given directory and returns a shared handle,
// or null when the list is empty or that directory is missing. Result objects hold copies of the
// handle, so the folder goes away when the last of them lets go. Sources and copies sit in
// separate TempDirs.
TEST(PreviewOriginalSnapshots, EmptyListMakesNothing) {
    qvtest::TempDir tmp;
    EXPECT_EQ(PreviewOriginalSnapshots::make({}, tmp.path()), nullptr);
    EXPECT_TRUE(fs::is_empty(tmp.path()));
    EXPECT_EQ(PreviewOriginalSnapshots::make({tmp.file("x.png")}, tmp.file("missing")), nullptr);
}

TEST(PreviewOriginalSnapshots, NumberedCopiesAndMissingOriginals) {
    qvtest::TempDir src, tmp;
    fs::create_directories(src.file("one"));
    fs::create_directories(src.file("two"));
    qvtest::write_file(src.file("one/a.png"), {1});
    qvtest::write_file(src.file("two/a.png"), {2});
    qvtest::write_file(src.file("B.JPG"), {3});
    qvtest::write_file(src.file("plain"), {4});
    std::vector<std::string> originals = {src.file("one/a.png"), src.file("two/a.png"), src.file("gone.png"),
                                          src.file("B.JPG"), src.file("plain")};
    auto snapshots = PreviewOriginalSnapshots::make(originals, tmp.path());
    ASSERT_NE(snapshots, nullptr);
    const std::string& dir = snapshots->directory();
    EXPECT_EQ(fs::path(dir).parent_path(), fs::path(tmp.path()));
    // rfind with position 0 can match only at the start, so 0 means the name begins with this
    // prefix.
    EXPECT_EQ(fs::path(dir).filename().string().rfind("TorvikOriginalPreview-", 0), 0u);
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const auto& files = snapshots->files();
    EXPECT_EQ(files.size(), 4u);
    EXPECT_EQ(files.at(src.file("one/a.png")), dir + "/0.png");
    // The number is the position in the list, which keeps the two a.png apart. gone.png gets no
    // copy but still uses up number 2, so B.JPG becomes 3.JPG with the case of its extension kept.
    EXPECT_EQ(files.at(src.file("two/a.png")), dir + "/1.png");
    EXPECT_EQ(files.count(src.file("gone.png")), 0u);
    EXPECT_EQ(files.at(src.file("B.JPG")), dir + "/3.JPG");
    EXPECT_EQ(files.at(src.file("plain")), dir + "/4");
    EXPECT_EQ(qvtest::read_file(dir + "/1.png"), (std::vector<uint8_t>{2}));
    EXPECT_EQ(qvtest::read_file(dir + "/3.JPG"), (std::vector<uint8_t>{3}));

    // The same original twice: the later copy is the one in the map.
    auto twice = PreviewOriginalSnapshots::make({src.file("B.JPG"), src.file("B.JPG")}, tmp.path());
    EXPECT_EQ(twice->files().at(src.file("B.JPG")), twice->directory() + "/1.JPG");
    // The earlier copy stays on disk although no map entry leads to it.
    EXPECT_TRUE(fs::exists(twice->directory() + "/0.JPG"));
}

TEST(PreviewOriginalSnapshots, FolderLivesAsLongAsAResultHoldsIt) {
    qvtest::TempDir src, tmp;
    qvtest::write_file(src.file("a.png"), {1});
    std::string dir;
    VantoResult first;
    {
        ExportResult merged;
        {
            auto snapshots = PreviewOriginalSnapshots::make({src.file("a.png")}, tmp.path());
            dir = snapshots->directory();
            first.originalSnapshot = snapshots;
            // From the end of this block on, first and merged are the only two owners.
            merged.combinedSnapshots = snapshots;
        }
        EXPECT_TRUE(fs::exists(dir));
        first.originalSnapshot.reset();
        EXPECT_TRUE(fs::exists(dir + "/0.png"));  // the export still holds it
    }
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_TRUE(fs::exists(src.file("a.png")));  // originals are never touched
}
