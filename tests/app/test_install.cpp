// Installation under a prefix: the programs, the configuration and the desktop
// files land where they belong, the desktop entry and the AppStream metadata
// pass their validators, and the installed program compresses from there.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "run_program.h"
#include "test_files.h"

namespace {

// A missing file reads as empty text, so the searches below that expect a match fail instead of
// crashing.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(Install, PutsEverythingUnderThePrefixAndValidates) {
    qvtest::TempDir dir;
    const std::filesystem::path prefix = dir.file("prefix");
    // Runs the real install step of the build tree with a fresh prefix, so the build must be
    // complete beforehand. If it fails, the test stops there, as no later check would mean
    // anything.
    const auto install =
        qvtest::run_program(QV_CMAKE_COMMAND, {"--install", QV_BUILD_TREE, "--prefix", prefix.string()});
    ASSERT_EQ(0, install.status) << install.err;
    const std::string id = QV_INSTANCE_NAME;
    // The loop does not stop at the first missing file, so one run lists all that are absent.
    for (const std::string& relative : std::vector<std::string>{
             "bin/quorvane", "bin/TorvikPDFOptimize", "libexec/quorvane/TorvikFinder",
             "share/quorvane/bundle.json", "share/quorvane/EagleUpdateKey.der",
             "share/quorvane/filemanager/nemo.nemo_action.in", "share/applications/" + id + ".desktop",
             "share/metainfo/" + id + ".metainfo.xml", "share/icons/hicolor/scalable/apps/" + id + ".svg",
             "share/nemo/actions/" + id + ".nemo_action", "share/kio/servicemenus/" + id + ".desktop"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(prefix / relative)) << relative;
    }
    struct stat st {};
    ASSERT_EQ(0, ::stat((prefix / "libexec/quorvane/TorvikFinder").c_str(), &st));
    // Being a regular file is not enough for the helper: without the owner's execute bit the file
    // managers could not start it.
    EXPECT_TRUE(st.st_mode & S_IXUSR);

    const auto desktop = prefix / "share/applications" / (id + ".desktop");
    const auto entry = qvtest::run_program("/usr/bin/desktop-file-validate", {desktop.string()});
    EXPECT_EQ(0, entry.status) << entry.out << entry.err;
    // The validator can print a warning and still exit with 0, so any output at all counts as a
    // failure.
    EXPECT_TRUE(entry.out.empty()) << entry.out;
    const auto metainfo = prefix / "share/metainfo" / (id + ".metainfo.xml");
    // With --no-net the result does not depend on whether remote addresses can be reached.
    const auto appstream = qvtest::run_program("/usr/bin/appstreamcli",
                                               {"validate", "--no-net", "--pedantic", metainfo.string()});
    EXPECT_EQ(0, appstream.status) << appstream.out << appstream.err;

    const std::string text = slurp(desktop);
    // The prefix is a new temporary folder, so its full path can be in the entry only if it is
    // filled in during installation.
    EXPECT_NE(std::string::npos, text.find("Exec=" + (prefix / "bin/quorvane").string() + " %F"));
    EXPECT_NE(std::string::npos, text.find("image/png;"));
    // The hand-off scheme is no URL handler of the desktop.
    EXPECT_EQ(std::string::npos, text.find("x-scheme-handler"));
    // The system-wide action is quoted like the per-user copy, with the helper's path under the
    // same prefix.
    EXPECT_NE(std::string::npos,
              slurp(prefix / "share/nemo/actions" / (id + ".nemo_action"))
                  .find("Exec='" + (prefix / "libexec/quorvane/TorvikFinder").string() + "' %F"));

    // The installed program works from its prefix.
    const std::string input = dir.file("x.png");
    qvtest::write_file(input, qvtest::png_bytes(qvtest::gradient_rgba(40, 30), 40, 30));
    // Starts the installed binary itself, so it depends on the files placed under the prefix. The
    // result is expected in a folder beside the input, under the same file name.
    const auto run =
        qvtest::run_program((prefix / "bin/quorvane").string(), {"--compress", "png", "-", input});
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("压缩结果/PNG压缩/x.png"))) << run.out;
}
