// qvtool run as a program on files the test writes: the info line for each kind of
// file the engine must tell apart, and decode writing the pixels as a PNG.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine_internal.h"
#include "engine_test_support.h"
#include "run_program.h"
#include "test_files.h"

using namespace qvtest;

namespace {

// qvtool with the arguments split at spaces (TempDir paths hold none).
ProgramRun run(const std::string& args) { return run_built("qvtool", args); }

// Goes back to raw pixels, so that the tests compare pictures and not the way a PNG happens to be
// compressed.
std::vector<uint8_t> decoded_png(const std::string& path) {
    const std::vector<uint8_t> bytes = read_file(path);
    return engine_png_rgba(bytes.data(), bytes.size());
}

}  // namespace

TEST(Qvtool, InfoLines) {
    TempDir dir;
    const auto rgba = gradient_rgba(48, 32);
    // An APNG control chunk: two frames, and 0 plays, which means an endless loop, both as
    // big-endian 32-bit numbers.
    const std::vector<uint8_t> actl = {0, 0, 0, 2, 0, 0, 0, 0};
    std::vector<uint8_t> palette = {0, 0, 0, 255, 255, 255};
    // Two full-size 4 x 4 frames, one all index 0 (black) and one all index 1 (white), without
    // transparency.
    GifFrame a{std::vector<uint8_t>(16, 0), 0, 0, 4, 4, -1}, b{std::vector<uint8_t>(16, 1), 0, 0, 4, 4, -1};
    TiffPage page{rgba, 48, 32, false, false, 1, {}};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* type;
        std::string line;
    };
    // The declared type counts as much as the bytes: photo.jpg is a good JPEG that gets status 2
    // because it is announced as a PNG. Orientation 6 turns 48 x 32 into 32 x 48. The IDAT of
    // wide.png holds just two bytes and no pixels, so its status 3 has to come from the width in
    // IHDR. The files with several frames or pages expect status 4.
    std::vector<Case> cases = {
        {"exif6.jpg", jpeg_with_orientation(jpeg_bytes(rgb_of(rgba), 48, 32, 3), 6), "public.jpeg",
         "status=0 width=32 height=48 alpha=0 gray=0"},
        {"alpha.png", png_bytes(gradient_rgba(10, 6, true), 10, 6), "png",
         "status=0 width=10 height=6 alpha=1 gray=0"},
        {"apng.png", png_insert_chunk(png_bytes(rgba, 48, 32), PngChunk{"acTL", actl}), "public.png",
         "status=4"},
        {"anim.webp", animated_webp_bytes({gradient_rgba(8, 8), gradient_rgba(8, 8, true)}, 8, 8),
         "org.webmproject.webp", "status=4"},
        {"photo.jpg", jpeg_bytes(rgb_of(rgba), 48, 32, 3), "public.png", "status=2"},
        {"wide.png",
         png_from_chunks({PngChunk{"IHDR", ihdr_data(100001, 1)}, PngChunk{"IDAT", {0x78, 0x9c}}}),
         "public.png", "status=3"},
        {"pages.tif", tiff_bytes({page, page}), "public.tiff", "status=4"},
        {"frames.gif", gif_bytes(4, 4, palette, {a, b}), "gif", "status=4"},
        {"empty", {}, "public.png", "status=2"},
    };
    auto heic = heif_bytes(rgba, 48, 32, false);
    auto avif = heif_bytes(rgba, 48, 32, true);
    if (!heic.empty() && !avif.empty()) {
        cases.push_back({"photo.heic", heic, "public.heic", "status=0 width=48 height=32 alpha=0 gray=0"});
        // Only the major brand changes here, and the expected line is the same as for the
        // untouched file. For the AV1 file below, the sequence brand alone turns the answer into
        // status 4.
        cases.push_back({"mif1.heif", with_major_brand(heic, "mif1"), "public.heic",
                         "status=0 width=48 height=32 alpha=0 gray=0"});
        cases.push_back({"seq.avis", with_major_brand(avif, "avis"), "public.avif", "status=4"});
    } else {
        // Records a failure without ending the test, so the cases already in the list are still
        // run.
        ADD_FAILURE() << "libheif cannot encode HEVC and AV1 here";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(c.name);
        write_file(path, c.bytes);
        ProgramRun r = run("info " + path + " " + c.type);
        // The exit code is 0 for files with a nonzero status as well: info has done its job once
        // it prints the line. The whole output is compared, so extra text would fail.
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.line + "\n");
    }
}

TEST(Qvtool, DecodeWritesThePixels) {
    TempDir dir;
    // A PSD's composite image comes out as it is stored.
    const auto rgba = gradient_rgba(17, 9);
    // The file has no alpha channel, yet the comparison covers alpha too. It holds because
    // gradient_rgba is opaque by default and the decoded picture must come back with alpha 255.
    write_file(dir.file("layered.psd"), psd_bytes(rgba, 17, 9, false));
    ProgramRun psd = run("decode " + dir.file("layered.psd") + " psd " + dir.file("psd.png"));
    EXPECT_EQ(psd.status, 0);
    EXPECT_EQ(decoded_png(dir.file("psd.png")), rgba);

    // A Display P3 image comes out with the sRGB values lcms2 gives for it.
    const auto p3 = display_p3_profile();
    // The gradient's numbers are stored unchanged and the profile alone gives them another
    // meaning. Ignoring the profile would return rgba itself instead of the converted values.
    write_file(dir.file("p3.png"), png_insert_chunk(png_bytes(rgba, 17, 9), iccp_chunk(p3)));
    ProgramRun wide = run("decode " + dir.file("p3.png") + " public.png " + dir.file("srgb.png"));
    EXPECT_EQ(wide.status, 0);
    EXPECT_EQ(decoded_png(dir.file("srgb.png")), lcms_to_srgb(rgba, p3));

    // A failure: exit 1, the status on standard error, and no output file.
    ProgramRun bad = run("decode " + dir.file("layered.psd") + " public.png " + dir.file("never.png"));
    // The file decoded correctly above; only the declared type differs, as with photo.jpg in the
    // info test.
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("status=2"), std::string::npos) << bad.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("never.png")));
}

TEST(Qvtool, SamplesAndUsage) {
    TempDir dir;
    // The test does not create this folder, so the samples command has to. Otherwise the directory
    // iterator would throw.
    std::string out = dir.file("samples");
    EXPECT_EQ(run("samples " + out).status, 0);
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        ++files;
        std::string name = entry.path().filename().string();
        // A name that ends in neither .png nor .jpg is passed as WebP, so a sample of another kind
        // would need its own branch here.
        const char* type = name.ends_with(".png") ? "png" : name.ends_with(".jpg") ? "jpeg" : "webp";
        // A search limited to position 0 is a prefix test. The space after the digit keeps a
        // longer number that starts with 0 from matching.
        EXPECT_EQ(run("info " + entry.path().string() + " " + type).out.rfind("status=0 ", 0), 0u) << name;
    }
    // Without this count, an empty folder would pass, as the loop would check nothing.
    EXPECT_GE(files, 5u);
    // Wrong usage ends with 2, which sets it apart from the 1 of a failed decode. The three calls
    // cover no command, a missing argument and an unknown command.
    EXPECT_EQ(run("").status, 2);
    EXPECT_EQ(run("info only-one-argument").status, 2);
    EXPECT_EQ(run("frobnicate a b").status, 2);
}
