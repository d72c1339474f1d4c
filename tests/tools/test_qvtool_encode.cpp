// `qvtool encode` run as a program on files the test writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_program.h"
#include "test_files.h"

namespace {

using qvtest::ProgramRun;

// qvtool with the arguments split at spaces (TempDir paths hold none).
ProgramRun run(const std::string& args) { return qvtest::run_built("qvtool", args); }

}  // namespace

// Later checks need a file that exists and has content, so the status and the size are asserted,
// while the rest are expectations that let the test run on.
TEST(QvtoolEncode, JpegPhotoToPngDecodesAgain) {
    qvtest::TempDir dir;
    const std::string photo = dir.file("photo.jpg");
    qvtest::write_file(photo, qvtest::jpeg_bytes(qvtest::rgb_of(qvtest::gradient_rgba(120, 80)), 120, 80, 3, 85));
    const std::string out = dir.file("out.png");

    ProgramRun enc = run("encode " + photo + " jpg png balanced " + out);
    ASSERT_EQ(0, enc.status) << enc.out;
    const size_t written = qvtest::read_file(out).size();
    ASSERT_GT(written, 8u);
    EXPECT_EQ("bytes=" + std::to_string(written) + "\n", enc.out);

    ProgramRun info = run("info " + out + " png");
    EXPECT_EQ(0, info.status);
    // rfind from position 0 can match only at the start, so this is a prefix test: it gives 0 on a
    // match and npos otherwise, whatever fields follow the height.
    EXPECT_EQ(0u, info.out.rfind("status=0 width=120 height=80", 0)) << info.out;

    // The thread option is accepted from 1 to 3.
    EXPECT_EQ(0, run("encode " + photo + " public.jpeg png balanced " + dir.file("t3.png") + " --threads 3").status);
}

// Status 1 is expected where the arguments are well formed but the input or the encoding fails,
// status 2 where a word or option is refused: an unknown format or quality, a thread count of 0,
// or --threads with no value.
TEST(QvtoolEncode, FailuresExitWithoutWritingTheOutput) {
    qvtest::TempDir dir;
    // WebP cannot hold an image 16,384 pixels wide: every WebP mode gives nothing.
    const std::string wide = dir.file("wide.jpg");
    // One gray channel and 8 rows keep the picture small: 16384 * 8 is 131,072 samples.
    qvtest::write_file(wide, qvtest::jpeg_bytes(std::vector<uint8_t>(16384 * 8, 128), 16384, 8, 1, 80));
    const std::string junk = dir.file("junk.png");
    // Five bytes are fewer than the eight of a PNG signature, so this cannot be a PNG.
    qvtest::write_file(junk, std::vector<uint8_t>{1, 2, 3, 4, 5});

    struct Case {
        std::string args;
        int status;
    } cases[] = {
        {"encode " + wide + " jpg webp lossless " + dir.file("a.webp"), 1},
        {"encode " + junk + " png png balanced " + dir.file("b.png"), 1},
        {"encode " + dir.file("missing.png") + " png png balanced " + dir.file("c.png"), 1},
        {"encode " + wide + " jpg gif balanced " + dir.file("d.png"), 2},
        {"encode " + wide + " jpg png best " + dir.file("e.png"), 2},
        {"encode " + wide + " jpg png balanced " + dir.file("f.png") + " --threads 0", 2},
        {"encode " + wide + " jpg png balanced " + dir.file("g.png") + " --threads", 2},
    };
    for (const auto& c : cases) {
        ProgramRun r = run(c.args);
        EXPECT_EQ(c.status, r.status) << c.args;
        EXPECT_EQ("", r.out) << c.args;
    }
    // These names repeat the outputs in the table above; a new case needs its file name here too,
    // or its output goes unchecked.
    for (const char* name : {"a.webp", "b.png", "c.png", "d.png", "e.png", "f.png", "g.png"}) {
        EXPECT_FALSE(std::filesystem::exists(dir.file(name))) << name;
    }
}
