// The program run as a hostile user would run it: paths with ".." after a link,
// output folders planted as links, names at the file system's limit, a full disk,
// a link given to the Eagle mode, and a window asked for without a display.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "run_program.h"
#include "small_disk.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) out.push_back(line);
    return out;
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream s(line);
    for (std::string f; std::getline(s, f, '\t');) out.push_back(f);
    return out;
}

// The destination paths of the success lines.
std::vector<std::string> destinations(const qvtest::ProgramRun& run) {
    std::vector<std::string> out;
    for (const auto& line : lines(run.out)) {
        auto f = fields(line);
        if (f.size() == 5) out.push_back(f[4]);
    }
    return out;
}

qvtest::ProgramRun quorvane(const std::vector<std::string>& args, const std::string& cwd) {
    qvtest::RunOptions options;
    options.cwd = cwd;
    return qvtest::run_program(qvtest::program_path("quorvane"), args, options);
}

std::vector<uint8_t> picture(uint32_t seed) {
    return qvtest::png_bytes(qvtest::grainy_rgba(40, 40, seed), 40, 40);
}

bool anyEntryWithPrefix(const std::string& folder, const std::string& prefix) {
    if (!fs::exists(folder)) return false;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.path().filename().string().rfind(prefix, 0) == 0) return true;
    return false;
}

// Whole UTF-8 characters only.
bool validUTF8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

}  // namespace

// ".." after a link is resolved the way the kernel resolves it: "link/.." is the
// folder above the link's target, not the folder that holds the link.
TEST(HostilePaths, DotDotAfterALinkFollowsTheLink) {
    qvtest::TempDir dir;
    const std::string root = fs::canonical(dir.path()).string();
    fs::create_directories(root + "/work");
    fs::create_directories(root + "/other/dir");
    fs::create_directories(root + "/other/out");
    fs::create_symlink("../other/dir", root + "/work/link");
    qvtest::write_file(root + "/work/a.png", picture(1));   // what text would name
    qvtest::write_file(root + "/other/a.png", picture(2));  // what the kernel names

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string expected;
    };
    const Case cases[] = {
        {"an input", {"--compress", "png", "-", "link/../a.png"}, root + "/other/压缩结果/PNG压缩/a.png"},
        {"the output root", {"--compress", "png", "link/../out", "a.png"}, root + "/other/out/PNG压缩/a.png"},
        {"the Eagle mode's file and folder",
         {"--eagle-compress", "link/../a.png", "link/../out"},
         root + "/other/out/PNG压缩/a (2).png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = quorvane(c.args, root + "/work");
        EXPECT_EQ(0, run.status) << run.err;
        EXPECT_EQ(std::vector<std::string>{c.expected}, destinations(run)) << run.out;
    }
    EXPECT_FALSE(fs::exists(root + "/work/压缩结果"));
    EXPECT_FALSE(fs::exists(root + "/work/out"));
}

// The Eagle mode takes only a regular file, never a link to one.
TEST(HostilePaths, EagleModeRefusesALinkToAFile) {
    qvtest::TempDir dir;
    qvtest::write_file(dir.file("a.png"), picture(3));
    fs::create_symlink("a.png", dir.file("link.png"));
    fs::create_directories(dir.file("out"));
    auto run = quorvane({"--eagle-compress", "link.png", "out"}, dir.path());
    EXPECT_EQ(2, run.status);
    EXPECT_EQ("", run.out);
    EXPECT_EQ("", run.err);
    EXPECT_TRUE(fs::is_empty(dir.file("out")));
    // The file itself is taken.
    EXPECT_EQ(0, quorvane({"--eagle-compress", "a.png", "out"}, dir.path()).status);
}

// An output folder that is a symbolic link is followed only when its owner is
// the user or root and it lies in a folder no one else may write to: a user's
// own link to another disk keeps working, a planted one is refused.
TEST(HostilePaths, PlantedOutputFolderLinksAreRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "planting a link owned by someone else needs root";
    struct Case {
        const char* name;
        std::string link;   // below the input's folder
        mode_t holderMode;  // of the folder that holds the link
        uid_t owner;        // of the link
        bool followed;
    };
    const Case cases[] = {
        {"the user's own default folder link", "压缩结果", 0755, 0, true},
        {"a default folder link in a folder anyone may write to", "压缩结果", 0777, 0, false},
        {"a default folder link owned by someone else", "压缩结果", 0755, 4242, false},
        {"a format folder link in a default folder anyone may write to", "压缩结果/PNG压缩", 0777, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::TempDir dir;
        const std::string root = fs::canonical(dir.path()).string();
        const std::string input = root + "/photos", target = root + "/elsewhere";
        fs::create_directories(input);
        fs::create_directories(target);
        qvtest::write_file(input + "/a.png", picture(4));
        const std::string link = input + "/" + c.link;
        fs::create_directories(fs::path(link).parent_path());
        fs::create_symlink(target, link);
        ASSERT_EQ(0, lchown(link.c_str(), c.owner, c.owner));
        ASSERT_EQ(0, chmod(fs::path(link).parent_path().c_str(), c.holderMode));

        auto run = quorvane({"--compress", "png", "-", "photos/a.png"}, root);
        if (c.followed) {
            EXPECT_EQ(0, run.status) << run.err;
            EXPECT_EQ(1u, destinations(run).size());
            EXPECT_FALSE(fs::is_empty(target));
        } else {
            EXPECT_EQ(1, run.status);
            EXPECT_TRUE(destinations(run).empty()) << run.out;
            EXPECT_NE(std::string::npos, run.err.find("符号链接")) << run.err;
            EXPECT_NE(std::string::npos, run.err.find(fs::path(c.link).filename().string())) << run.err;
            EXPECT_TRUE(fs::is_empty(target)) << "an output went through the planted link";
        }
    }
}

// A name at the file system's limit is shortened at a character boundary where
// a new extension or a number would make it too long.
TEST(HostilePaths, NamesAtTheLimitAreShortenedToFit) {
    qvtest::TempDir dir;
    std::string base = "a";
    while (base.size() + 3 <= 250) base += "图";  // 250 bytes: "a" and 83 three-byte characters
    const std::string name = base + ".png";       // 254 bytes
    qvtest::write_file(dir.file(name), picture(5));

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        auto run = quorvane({"--compress", "all", "-", name}, dir.path());
        EXPECT_EQ(0, run.status) << run.err;
        auto written = destinations(run);
        ASSERT_EQ(3u, written.size()) << run.out << run.err;
        for (const auto& path : written) {
            const std::string file = fs::path(path).filename().string();
            EXPECT_LE(file.size(), 255u) << file;
            EXPECT_TRUE(validUTF8(file)) << file;
            EXPECT_EQ(0u, file.rfind("a图图", 0)) << file;
            EXPECT_EQ(round == 2, file.find(" (2).") != std::string::npos) << file;
            EXPECT_TRUE(fs::exists(path));
        }
    }
}

// A disk that fills up names the output the user looks for, never the hidden
// temporary file, and leaves no hidden file behind.
TEST(HostilePaths, FullDiskNamesTheOutput) {
    qvtest::TempDir dir;
    qvtest::SmallDisk disk(dir.file("small"), "64k");
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    qvtest::write_file(dir.file("noise.png"), qvtest::incompressible_png(400, 400, 9));
    auto run = quorvane({"--compress", "png", disk.path(), "noise.png"}, dir.path());
    EXPECT_EQ(1, run.status) << run.out;
    EXPECT_EQ("", run.out);
    EXPECT_NE(std::string::npos, run.err.find("“noise.png”")) << run.err;
    EXPECT_EQ(std::string::npos, run.err.find(".quorvane-")) << run.err;
    EXPECT_FALSE(anyEntryWithPrefix(disk.path(), ".quorvane-"));
}

// Asked for its window without a display, the program says so in one line that
// names the command line, and exits 2 instead of aborting inside Qt.
TEST(ProgramEntry, WindowWithoutADisplaySaysSoAndExitsTwo) {
    qvtest::TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> set;
    };
    const Case cases[] = {
        {"--help and no display at all", {"--help"}, {}},
        {"no arguments and no display at all", {}, {}},
        {"a display that is not there", {"--help"}, {{"DISPLAY", ":97"}}},
        {"a Wayland socket that is not there", {"photo.png"}, {{"WAYLAND_DISPLAY", "quorvane-test-nowhere"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::RunOptions options;
        options.cwd = dir.path();
        options.unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
        options.set = c.set;
        options.set.push_back({"XDG_RUNTIME_DIR", dir.path()});
        auto run = qvtest::run_program(qvtest::program_path("quorvane"), c.args, options);
        EXPECT_EQ(2, run.status) << run.err;
        EXPECT_EQ("", run.out);
        ASSERT_EQ(1u, lines(run.err).size()) << run.err;
        EXPECT_NE(std::string::npos, run.err.find("display")) << run.err;
        EXPECT_NE(std::string::npos, run.err.find("--compress")) << run.err;
    }
}
