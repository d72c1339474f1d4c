// The program's command line, run as a separate process, and its result printer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "CommandLine.h"
#include "test_files.h"

// Most tests here write small images into a fresh temporary folder, start the built program
// through runQuorvane with that folder as its working folder, and check the exit status, both
// captured streams and the files left on disk. The helpers lines and fields cut standard output
// into result lines and their tab-separated columns. Across the runs, 0 stands for full success, 1
// for an input or output that failed, and 2 for arguments that were refused. The last three tests
// start no process: they call ResultPrinter, deduplicated and terminalSafe directly.
extern char** environ;

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

struct Outcome {
    // Stays -1 when the program cannot be started, which matches none of the statuses 0, 1 and 2
    // that the tests expect.
    int status = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The built program: $QV_BIN_DIR/quorvane, else bin/ beside the tests folder
// that holds this test program.
std::string program() {
    if (const char* bin = std::getenv("QV_BIN_DIR")) return std::string(bin) + "/quorvane";
    // Going up twice drops the test program's name and then its folder: /x/tests/t gives /x, hence
    // /x/bin/quorvane.
    return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "quorvane").string();
}

// Runs quorvane with the arguments in cwd; stdout goes to `stdoutPath` when given.
Outcome runQuorvane(const std::vector<std::string>& args, const std::string& cwd,
                    const std::string& stdoutPath = "") {
    // The captured streams get a folder of their own, so they never turn up among the inputs or
    // outputs that a test looks at in cwd.
    qvtest::TempDir capture;
    std::string outFile = stdoutPath.empty() ? capture.file("out") : stdoutPath;
    std::string errFile = capture.file("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries out these actions in the order they were added. Both files are opened
    // before the change of folder, so a relative stdoutPath would be resolved against the test's
    // own folder, not cwd.
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // Made absolute because the child has already moved to cwd when the program is looked up; a
    // relative QV_BIN_DIR would otherwise point somewhere else.
    std::string path = fs::absolute(program()).string();
    // The pointers borrow the text of path and args, which both outlive the spawn call. The list
    // must end with a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    Outcome outcome;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) return outcome;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal is mapped above the ordinary statuses, for example signal 9 to 137, so a
    // crash cannot pass for an expected 1 or 2.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Output sent to a caller's path is not read back. This matters for /dev/full, which yields
    // zero bytes without end when read.
    if (stdoutPath.empty()) outcome.out = slurp(outFile);
    outcome.err = slurp(errFile);
    return outcome;
}

// A closing newline adds no empty entry: "a\nb\n" gives two lines and empty text gives none, so
// the size is the number of printed lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) out.push_back(line);
    return out;
}

// An empty column in the middle is kept, but an empty one after the last tab is dropped, so a line
// without its path has four fields instead of five.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream s(line);
    for (std::string f; std::getline(s, f, '\t');) out.push_back(f);
    return out;
}

// Different seeds give the files of one test different contents.
std::vector<uint8_t> noisePNG(uint32_t seed) { return qvtest::incompressible_png(48, 48, seed); }

bool anyHidden(const std::string& folder) {
    // The search goes through subfolders too and looks at files and folders alike; rfind with
    // position 0 matches the prefix at the start of a name and nowhere else.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename().string().rfind(".quorvane-", 0) == 0) return true;
    return false;
}

// The program ends its message with a newline that the constants lack, and the tests compare
// standard error exactly.
const std::string kUsage = std::string(kUsageText) + "\n";
const std::string kInvalidQuality = std::string(kInvalidQualityText) + "\n";

}  // namespace

TEST(CommandLine, UsageErrors) {
    qvtest::TempDir dir;
    qvtest::write_file(dir.file("a.png"), noisePNG(1));
    struct Case {
        std::vector<std::string> args;
        // A reference is enough here because kUsage and kInvalidQuality live as long as the test
        // program.
        const std::string& text;
    } cases[] = {
        {{"--compress"}, kUsage},
        {{"--compress", "png", "-"}, kUsage},
        {{"--compress", "jpg", "-", "a.png"}, kUsage},
        {{"--compress", "png", "--full-power", "-"}, kUsage},
        {{"--compress", "png", "--quality", "extreme", "-"}, kUsage},
        {{"--compress", "png", "--quality", "best", "-", "a.png"}, kInvalidQuality},
        {{"--compress", "jpg", "--quality", "Balanced", "-", "a.png"}, kInvalidQuality},
        {{"--compress", "png", "--full-power", "--quality", "x", "-", "a.png"}, kInvalidQuality},
    };
    // A bad quality word gets its own message once the folder and an input follow it; with too few
    // arguments the usage text wins, as in the "extreme" case. The word is case-sensitive, so
    // "Balanced" is refused.
    for (const auto& c : cases) {
        Outcome o = runQuorvane(c.args, dir.path());
        EXPECT_EQ(o.status, 2) << c.args.back();
        EXPECT_EQ(o.err, c.text) << c.args.back();
        EXPECT_EQ(o.out, "");
    }
    // Refused arguments must leave no trace on disk, not even the default output folder.
    EXPECT_FALSE(fs::exists(dir.file("压缩结果")));
}

TEST(CommandLine, OptionsOnlyAtTheThirdPositionInTheirOrder) {
    qvtest::TempDir dir;
    qvtest::write_file(dir.file("a.png"), noisePNG(9));
    // After the quality is taken, "--full-power" stands where the output folder
    // goes, and "out" becomes an input (missing: exit 1).
    Outcome late = runQuorvane({"--compress", "png", "--quality", "extreme", "--full-power", "out", "a.png"},
                               dir.path());
    EXPECT_EQ(late.status, 1);
    EXPECT_TRUE(fs::exists(dir.file("--full-power/PNG压缩/a.png"))) << late.out << late.err;
    // With --full-power ahead of --quality both are taken as options, so "-" falls on the output
    // folder and a.png is the sole input.
    Outcome both =
        runQuorvane({"--compress", "png", "--full-power", "--quality", "extreme", "-", "a.png"}, dir.path());
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_TRUE(fs::exists(dir.file("压缩结果/PNG压缩/a.png")));
}

TEST(CommandLine, SuccessLinesAndCopies) {
    qvtest::TempDir dir;
    std::vector<uint8_t> noise = noisePNG(2);
    qvtest::write_file(dir.file("c-noise.png"), noise);
    qvtest::write_file(dir.file("a-smooth.png"),
                       qvtest::png_bytes(qvtest::gradient_rgba(128, 128), 128, 128));
    qvtest::write_file(dir.file("b-noise.png"), noisePNG(3));
    Outcome o =
        runQuorvane({"--compress", "png", "-", "c-noise.png", "a-smooth.png", "b-noise.png"}, dir.path());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    auto out = lines(o.out);
    ASSERT_EQ(out.size(), 3u) << o.out;
    std::vector<std::string> expectedNames = {"c-noise.png", "a-smooth.png", "b-noise.png"};
    // The columns are format, input bytes, output bytes, "copy" or "compressed", and output path.
    // Both sizes are checked against the files on disk.
    for (size_t i = 0; i < out.size(); ++i) {
        auto f = fields(out[i]);
        ASSERT_EQ(f.size(), 5u) << out[i];
        EXPECT_EQ(f[0], "png");
        EXPECT_EQ(f[1], std::to_string(fs::file_size(dir.file(expectedNames[i]))));
        EXPECT_EQ(f[4], dir.file("压缩结果/PNG压缩/" + expectedNames[i]));  // input order
        ASSERT_TRUE(fs::exists(f[4]));
        EXPECT_EQ(f[2], std::to_string(fs::file_size(f[4])));
        // Either word is accepted in the loop because the gradient's outcome is left open; the
        // noise in the first line is pinned to "copy" below.
        EXPECT_TRUE(f[3] == "copy" || f[3] == "compressed");
        if (f[3] == "copy") {
            EXPECT_EQ(qvtest::read_file(f[4]), qvtest::read_file(dir.file(expectedNames[i])));
            EXPECT_EQ(f[1], f[2]);
        }
    }
    EXPECT_EQ(fields(out[0])[3], "copy");  // noise cannot shrink
    EXPECT_FALSE(anyHidden(dir.path()));

    // A second run publishes beside the first outputs under numbered names.
    Outcome again = runQuorvane({"--compress", "png", "-", "c-noise.png"}, dir.path());
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(fields(lines(again.out).at(0))[4], dir.file("压缩结果/PNG压缩/c-noise (2).png"));
    // The first output still holds the original noise, so the second run did not overwrite it.
    EXPECT_EQ(qvtest::read_file(dir.file("压缩结果/PNG压缩/c-noise.png")), noise);
}

TEST(CommandLine, LinesFollowInputOrderWhateverFinishesFirst) {
    qvtest::TempDir dir;
    // The first file is much larger than the rest, so with several workers the
    // small ones are usually done first; the lines must still come in input order.
    std::mt19937 random(11);
    std::vector<uint8_t> big(900 * 900 * 4);
    // Every fourth byte is alpha and stays opaque. The mask keeps the upper four bits, leaving 16
    // possible values per colour channel, and the fixed seed repeats the same picture on each run.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>(random() & 0xF0);
    qvtest::write_file(dir.file("1-big.png"), qvtest::png_bytes(big, 900, 900));
    std::vector<std::string> args = {"--compress", "png", "--full-power", "-", "1-big.png"};
    for (int i = 2; i <= 5; ++i) {
        std::string name = std::to_string(i) + "-small.png";
        qvtest::write_file(dir.file(name), noisePNG(20 + i));
        args.push_back(name);
    }
    Outcome o = runQuorvane(args, dir.path());
    EXPECT_EQ(o.status, 0) << o.err;
    auto out = lines(o.out);
    ASSERT_EQ(out.size(), 5u) << o.out;
    // The names begin with their one-digit place in the argument list, so the line at index 2 must
    // name a file starting with "3-".
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(fs::path(fields(out[i]).at(4)).filename().string().substr(0, 2),
                  std::to_string(i + 1) + "-");
}

TEST(CommandLine, FoldersAndOutputLayout) {
    qvtest::TempDir dir;
    fs::create_directories(dir.file("in/sub"));
    qvtest::write_file(dir.file("in/top.png"), noisePNG(4));
    qvtest::write_file(dir.file("in/sub/deep.png"), noisePNG(5));
    qvtest::write_file(dir.file("in/sub/pic.webp"), qvtest::webp_bytes(qvtest::gradient_rgba(8, 8), 8, 8));
    Outcome o = runQuorvane({"--compress", "both", "out", "in"}, dir.path());
    std::set<std::string> paths;
    // The paths go into a set and are tested for membership, so neither their order nor further
    // lines affect the checks.
    for (const auto& line : lines(o.out)) paths.insert(fields(line).at(4));
    std::string out = fs::canonical(dir.path()).string() + "/out";
    // The path below the input folder is kept but the folder's own name is not: in/sub/deep.png
    // becomes out/PNG压缩/sub/deep.png.
    EXPECT_TRUE(paths.count(out + "/PNG压缩/top.png")) << o.out;
    EXPECT_TRUE(paths.count(out + "/PNG压缩/sub/deep.png")) << o.out;
    EXPECT_TRUE(paths.count(out + "/Webp压缩/sub/pic.webp")) << o.out;
    EXPECT_FALSE(anyHidden(dir.path()));

    // Run again into the same folder: the outputs there are not imported again.
    Outcome again = runQuorvane({"--compress", "png", "in", "in"}, dir.path());
    // Here "in" is both output folder and input. As relative paths are kept, an imported
    // in/PNG压缩/top.png would come out under in/PNG压缩/PNG压缩/, the doubled folder searched for here.
    for (const auto& line : lines(again.out))
        EXPECT_EQ(fields(line).at(4).find("/PNG压缩/PNG压缩/"), std::string::npos);
}

TEST(CommandLine, SkippedAndFailedInputsExitOne) {
    qvtest::TempDir dir;
    fs::create_directories(dir.file("empty"));
    // A folder with nothing to export counts as a failure through the exit status alone; both
    // streams stay empty.
    Outcome empty = runQuorvane({"--compress", "png", "-", "empty"}, dir.path());
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(empty.err, "");

    qvtest::write_file(dir.file("good.png"), noisePNG(6));
    // The missing file turns the status to 1 but does not stop the good one after it from being
    // exported and printed.
    Outcome missing = runQuorvane({"--compress", "png", "-", "missing.png", "good.png"}, dir.path());
    EXPECT_EQ(missing.status, 1);
    ASSERT_EQ(lines(missing.out).size(), 1u);
    EXPECT_EQ(fields(lines(missing.out)[0]).at(4),
              fs::canonical(dir.path()).string() + "/压缩结果/PNG压缩/good.png");

    // A corrupt file fails with its text on standard error; a control character in
    // its name is not passed to the terminal.
    std::string evil = "bad\x1b[31m\nname.png";
    qvtest::write_file(dir.file(evil), {1, 2, 3});
    Outcome failed = runQuorvane({"--compress", "png", "-", evil}, dir.path());
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");
    // The escape character and the newline each become one question mark, while the printable
    // "[31m" stays. The failure thus remains on a single line.
    EXPECT_EQ(failed.err, "bad?[31m?name.png [PNG]: 图片内容与扩展名不符，或系统无法解码此格式\n");
}

TEST(CommandLine, UnwritableStandardOutputExitsOne) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    qvtest::TempDir dir;
    qvtest::write_file(dir.file("a.png"), noisePNG(7));
    // Every write to /dev/full fails for lack of space. The image is already published by then, so
    // the status is what tells the caller that the result lines were lost.
    Outcome o = runQuorvane({"--compress", "png", "-", "a.png"}, dir.path(), "/dev/full");
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(fs::exists(dir.file("压缩结果/PNG压缩/a.png")));
}

TEST(CommandLine, EagleModeTakesTheFolderAsItIs) {
    qvtest::TempDir dir;
    qvtest::write_file(dir.file("a.png"), noisePNG(8));
    // Eagle mode takes the input first and the folder second, and the folder must already exist.
    // Both names mean something else after --compress, but here they are plain folder names.
    fs::create_directories(dir.file("-"));
    fs::create_directories(dir.file("--full-power"));
    Outcome dash = runQuorvane({"--eagle-compress", "a.png", "-"}, dir.path());
    EXPECT_EQ(dash.status, 0) << dash.err;
    EXPECT_TRUE(fs::exists(dir.file("-/PNG压缩/a.png")));
    EXPECT_FALSE(fs::exists(dir.file("压缩结果")));
    Outcome option = runQuorvane({"--eagle-compress", "a.png", "--full-power"}, dir.path());
    EXPECT_EQ(option.status, 0) << option.err;
    EXPECT_TRUE(fs::exists(dir.file("--full-power/PNG压缩/a.png")));

    // The folder "-" exists by now, so the fourth case passes a folder as the input. Unlike
    // --compress, these refusals print nothing, and the status alone reports them.
    for (std::vector<std::string> bad : {std::vector<std::string>{"--eagle-compress", "a.png"},
                                         {"--eagle-compress", "a.png", "missing"},
                                         {"--eagle-compress", "missing.png", "-"},
                                         {"--eagle-compress", "-", "-"},
                                         {"--eagle-compress", "a.png", "-", "extra"}}) {
        Outcome o = runQuorvane(bad, dir.path());
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out + o.err, "");
    }
}

TEST(CommandLine, EagleModeChoosesTheFormatFromTheInput) {
    qvtest::TempDir dir;
    // An opaque 2 x 2 24-bit BMP.
    std::vector<uint8_t> bmp = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0,  0,
                                2,   0,   0,  0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0,  0, 16, 0,
                                0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0,  0};
    // Adds 16 grey pixel bytes to the 54 header bytes: a row of two 3-byte pixels takes 6 bytes,
    // is padded to 8, and there are two rows.
    bmp.resize(70, 0x80);
    qvtest::write_file(dir.file("scan.bmp"), bmp);
    qvtest::write_file(dir.file("art.ai"), {'%', 'P', 'D', 'F'});
    fs::create_directories(dir.file("out"));
    auto formatOf = [&](const std::string& file) {
        Outcome o = runQuorvane({"--eagle-compress", file, "out"}, dir.path());
        // Either the output line or the failure line names the chosen format.
        if (!o.out.empty()) return fields(lines(o.out).at(0)).at(0);
        // For a line starting "art.ai [PDF]" the brackets are at 7 and 11, so three characters
        // from position 8 are returned. Without brackets the positions wrap round and the whole
        // text comes back, which then shows in the failed check.
        return o.err.substr(o.err.find('[') + 1, o.err.find(']') - o.err.find('[') - 1);
    };
    std::string bmpFormat = formatOf("scan.bmp");
    // Result lines and failure lines spell the format differently, and the test accepts both
    // because it checks the choice of format, not whether the export works.
    EXPECT_TRUE(bmpFormat == "jpg" || bmpFormat == "JPEG") << bmpFormat;
    std::string aiFormat = formatOf("art.ai");
    EXPECT_TRUE(aiFormat == "pdf" || aiFormat == "PDF") << aiFormat;
}

TEST(ResultPrinter, PrintsInInputOrder) {
    std::vector<Vanto> vantos = {Vanto("/in/a.png", std::nullopt, {}, 10, false),
                                 Vanto("/in/b.png", std::nullopt, {}, 20, false),
                                 Vanto("/in/c.png", std::nullopt, {}, 30, false)};
    FILE* out = tmpfile();
    FILE* err = tmpfile();
    // The index passed to receive is the file's place in vantos, which also supplies the input
    // size in the second column and the name in failure lines.
    ResultPrinter printer(vantos, out, err);
    auto success = [](const std::string& path, int64_t bytes, bool copy) {
        ExportResult e;
        e.format = OutputFormat::png;
        e.destination = path;
        e.bytes = bytes;
        e.originalSizeFallback = copy;
        return e;
    };
    auto resultOf = [](const std::string& source, ExportResult e) {
        VantoResult r;
        r.vantoID = source;
        r.exports = {std::move(e)};
        return r;
    };
    VantoResult c = resultOf("/in/c.png", success("/o/c.png", 3, false));
    VantoResult a = resultOf("/in/a.png", success("/o/a.png", 10, true));
    // With no destination and no error text set, this counts as a failure and must be printed with
    // the general message.
    ExportResult noText;
    noText.format = OutputFormat::webp;
    VantoResult b = resultOf("/in/b.png", noText);
    printer.receive(2, c);
    // ftell also counts bytes still waiting in the stream's buffer, so zero shows that nothing was
    // written, not merely that nothing was flushed.
    EXPECT_EQ(ftell(out), 0);  // the third file waits for the first two
    printer.receive(0, a);
    printer.receive(1, b);
    EXPECT_TRUE(printer.sawFailure());
    auto read = [](FILE* f) {
        // A stream that was just written must be flushed or repositioned before it is read.
        fflush(f);
        rewind(f);
        std::string text;
        for (int ch; (ch = fgetc(f)) != EOF;) text += static_cast<char>(ch);
        return text;
    };
    EXPECT_EQ(read(out), "png\t10\t10\tcopy\t/o/a.png\npng\t30\t3\tcompressed\t/o/c.png\n");
    EXPECT_EQ(read(err), "b.png [WebP]: 导出失败\n");
    fclose(out);
    fclose(err);
}

TEST(CommandLine, DeduplicationKeepsFirstPlaceAndOutermostFolder) {
    Vanto direct("/p/sub/x.png", std::nullopt, {}, 1, false);
    Vanto other("/p/y.png", std::nullopt, {}, 1, false);
    Vanto fromSub("/p/sub/x.png", std::string("/p/sub"), {}, 1, false);
    Vanto fromTop("/p/sub/x.png", std::string("/p"), {"sub"}, 1, false);
    // Six entries name two files. The first place belongs to direct, but its entry gives way to
    // the one from the outermost folder: /p beats /p/sub, which beats no folder. The closing
    // fromSub shows that a later, inner folder does not take the place back.
    auto result = deduplicated({direct, other, fromSub, direct, fromTop, fromSub});
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0], fromTop);
    EXPECT_EQ(result[1], other);
}

TEST(CommandLine, TerminalSafeText) {
    // The literal is split because a hex escape swallows the hex digits after it, and "c" and "d"
    // are such digits. The bytes C2 85 encode one control character, U+0085, and become one
    // question mark, not two.
    EXPECT_EQ(terminalSafe("a\tb\x7f"
                           "c\xC2\x85"
                           "d"),
              "a?b?c?d");
    // Text must be judged by character and not by byte: 压 is E5 8E 8B, whose last two bytes would
    // look like control codes on their own.
    EXPECT_EQ(terminalSafe("压缩结果/é.png"), "压缩结果/é.png");
}
