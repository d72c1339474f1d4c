// Black-box runs of TorvikPDFOptimize on documents the tests write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "optimizer_fixtures.h"
#include "test_files.h"

using namespace pdffix;

namespace {

// The optimizer's own path goes in as the first argument, so `args` holds just what a user would
// type after the program name. The memory limit is handed on to runProgram, and a sanitizer build
// passes 0 where no limit can be set.
RunResult optimize(const std::vector<std::string>& args, size_t memoryLimit = 0) {
    std::vector<std::string> argv{optimizerPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, memoryLimit);
}

// Photos at 600 dpi (Flate and JPEG), a photo with a soft mask, one image drawn
// from two separate identical objects, and a small 1-bit image that stays.
void writeBrochure(const std::string& path) {
    PdfBuilder b;
    // 144 x 108 points are 2 x 1.5 inches, so 1200 x 900 pixels lie at 600 dpi. A 144 dpi run
    // needs 2 * 144 = 288 by 1.5 * 144 = 216 pixels.
    QPDFObjectHandle p1 = b.page(drawAt("A", 144, 108), {{"A", b.photo(1200, 900)}});
    // Page 1 is also rotated and cropped, yet its image must still come out 288 wide and 216 high,
    // with the axes not swapped.
    p1.replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
    p1.replaceKey("/CropBox", QPDFObjectHandle::parse("[10 10 600 780]"));
    b.page(drawAt("B", 144, 108), {{"B", b.photo(1200, 900, false, true, 2)}}, 595.28, 841.89);
    // 800 pixels over 2 inches are 400 dpi. The mask has the same 800 x 800 pixels as its image,
    // and the balanced run expects both at 288.
    QPDFObjectHandle c = b.photo(800, 800, false, false, 3);
    c.getDict().replaceKey("/SMask", b.softMask(800, 800, roundAlpha(800, 800)));
    b.page(drawAt("C", 144, 144), {{"C", c}});
    b.page(drawAt("D", 72, 72), {{"D", b.photo(600, 600, true, false, 4)}});
    // A row of 64 one-bit pixels takes 8 bytes, and there are 64 rows. Drawn one inch wide, the
    // image has 64 dpi, below even the lowest target of 72.
    Bytes bits(8 * 64);
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = (i / 8 + i) % 3 == 0 ? 0xF0 : 0x0F;
    QPDFObjectHandle e = b.image(64, 64, "/DeviceGray", 1, zlib(bits), "/FlateDecode");
    // A second call with the same arguments as on page 4 builds an equal photo as a separate
    // object. The input thus has six images on five pages, and merging the two is left to the
    // optimizer.
    b.page(drawAt("D", 72, 72) + drawAt("E", 72, 72, 200, 200),
           {{"D", b.photo(600, 600, true, false, 4)}, {"E", e}});
    b.write(path);
}

struct ListedImage {
    int page = 0;
    std::string type;
    int width = 0, height = 0, object = 0;
    int xppi = 0, yppi = 0;
};

std::vector<ListedImage> listImages(const std::string& path) {
    RunResult run = runProgram({"pdfimages", "-list", path});
    // EXPECT is used because ASSERT macros return without a value and so don't compile in a
    // function that returns one. After a failure the parsing goes on with whatever was printed.
    EXPECT_EQ(0, run.status) << run.err;
    std::vector<ListedImage> out;
    std::istringstream lines(run.out);
    std::string line;
    // The first two lines are the column titles and the dashed rule, not images.
    std::getline(lines, line);
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        ListedImage i;
        // These columns are read only to get past them: the fields are split by position, so
        // dropping one would shift the object number and both resolutions.
        std::string num, color, comp, bpc, enc, interp, gen;
        f >> i.page >> num >> i.type >> i.width >> i.height >> color >> comp >> bpc >> enc >> interp >>
            i.object >> gen >> i.xppi >> i.yppi;
        out.push_back(i);
    }
    return out;
}

// The exit status is returned as it is because callers expect different ones: 0 for a clean file,
// 3 when qpdf has only warnings.
int qpdfCheck(const std::string& path) {
    return runProgram({"qpdf", "--check", path}).status;
}

// Counts the direct entries of the folder, subfolders included but not their contents. Tests
// compare it with the number of files they made, so a temporary file left behind shows up as one
// too many.
size_t filesIn(const std::string& folder) {
    size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

}  // namespace

TEST(Program, BalancedRunDownsamplesMergesAndKeepsPages) {
    qvtest::TempDir dir;
    const std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
    writeBrochure(in);
    const Bytes before = qvtest::read_file(in);

    RunResult run = optimize({"144", "75", in, out});
    ASSERT_EQ(0, run.status) << run.err;
    // Both copies of the duplicate photo count, giving A, B, C, D and D again as the five; the
    // 1-bit image is the sixth, which stays.
    EXPECT_EQ("144 DPI / 75%: 5 of 6 images and 1 soft masks optimized\n", run.out);
    EXPECT_EQ(before, qvtest::read_file(in));
    EXPECT_EQ(0, qpdfCheck(out));
    EXPECT_EQ(pageGeometry(in), pageGeometry(out));
    EXPECT_LT(qvtest::read_file(out).size(), before.size() / 4);

    std::vector<ListedImage> listed = listImages(out);
    std::map<int, int> objectOfPage;
    for (const auto& i : listed) {
        if (i.width > 64) {  // the small 1-bit image is below the target anyway
            EXPECT_LE(i.xppi, 145) << "page " << i.page;
            EXPECT_LE(i.yppi, 145) << "page " << i.page;
        }
        // A soft mask is listed as a row of its own with the page number of its image. Without the
        // type check it could overwrite that image's object number, and without the width check
        // the 1-bit image could do so on page 5.
        if (i.type == "image" && i.width > 64) objectOfPage[i.page] = i.object;
    }
    ASSERT_EQ(5u, objectOfPage.size());
    EXPECT_EQ(objectOfPage[4], objectOfPage[5]) << "the duplicate images share one object";

    // The first index is the page and the second the image on it, both from 0, so images[4][1] is
    // the 1-bit image on page 5.
    auto images = pageImages(out);
    ASSERT_EQ(5u, images.size());
    EXPECT_EQ(288u, images[0][0].width);
    EXPECT_EQ(216u, images[0][0].height);
    EXPECT_EQ("/DCTDecode", images[0][0].filter);
    EXPECT_EQ(288u, images[1][0].width);
    EXPECT_EQ("/DCTDecode", images[1][0].filter);
    EXPECT_EQ(288u, images[2][0].width);
    EXPECT_NE(0, images[2][0].smaskObject);
    // 600 pixels over one inch come down to 144.
    EXPECT_EQ(144u, images[3][0].width);
    EXPECT_EQ(images[3][0].object, images[4][0].object);
    EXPECT_EQ(64u, images[4][1].width);
    EXPECT_EQ(1, images[4][1].bpc);

    // The soft mask went along with its image and then became JPEG 2000.
    QPDF pdf;
    pdf.processFile(out.c_str());
    QPDFObjectHandle mask = pdf.getObjectByID(images[2][0].smaskObject, 0);
    EXPECT_EQ(288, mask.getDict().getKey("/Width").getIntValueAsInt());
    EXPECT_TRUE(mask.getDict().getKey("/Filter").isNameAndEquals("/JPXDecode"));
}

TEST(Program, EachAcceptedPairTargetsItsResolution) {
    qvtest::TempDir dir;
    const std::string in = dir.file("in.pdf");
    writeBrochure(in);
    const struct {
        const char* dpi;
        const char* quality;
        // Two inches at 300, 144 and 72 dpi give 600, 288 and 144 pixels.
        uint32_t width;  // of the 1200-pixel photo drawn 2 inches wide
    } cases[] = {{"300", "65", 600}, {"144", "75", 288}, {"72", "50", 144}};
    for (const auto& c : cases) {
        const std::string out = dir.file(std::string("out-") + c.dpi + ".pdf");
        RunResult run = optimize({c.dpi, c.quality, in, out});
        ASSERT_EQ(0, run.status) << c.dpi << ": " << run.err;
        // Finding the text at position 0 means the summary starts with it. The counts after the
        // colon are left open here.
        EXPECT_EQ(0u, run.out.find(std::string(c.dpi) + " DPI / " + c.quality + "%: ")) << run.out;
        EXPECT_EQ(c.width, pageImages(out)[0][0].width) << c.dpi;
        EXPECT_EQ(0, qpdfCheck(out));
    }
}

TEST(Program, UsageErrorsExitTwoSilently) {
    qvtest::TempDir dir;
    const std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
    writeBrochure(in);
    // Wrong argument counts come first, then numbers that form no accepted pair. 144 and 65 are
    // each valid alone but not together, "abc" reads as 0, and the last two overflow.
    const std::vector<std::vector<std::string>> refused = {
        {},
        {"144", "75", in},
        {"144", "75", in, out, "extra"},
        {"150", "75", in, out},
        {"144", "65", in, out},
        {"abc", "75", in, out},
        // 2^32 + 144: wraps to 144 in a 32-bit int; must not be taken for it.
        {"4294967440", "75", in, out},
        {"144", "99999999999999999999075", in, out},
    };
    for (const auto& args : refused) {
        RunResult run = optimize(args);
        // Status 2 with both streams empty sets a usage error apart from a failed run, which exits
        // with 1.
        EXPECT_EQ(2, run.status) << args.size();
        EXPECT_EQ("", run.out);
        EXPECT_EQ("", run.err);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // Leading blanks, a plus sign, leading zeros and trailing text are all tolerated. The summary
    // prints the number as parsed, so each spelling must show up as plain 144. From the second
    // pass on, the run also replaces the output of the one before.
    for (const char* dpi : {" 144", "+144", "144dpi", "144.0", "\t0144"}) {
        RunResult run = optimize({dpi, "75", in, out});
        EXPECT_EQ(0, run.status) << '"' << dpi << '"' << run.err;
        EXPECT_EQ(0u, run.out.find("144 DPI / 75%: ")) << run.out;
    }
}

TEST(Program, EncryptedInputFailsAndLeavesNoOutput) {
    qvtest::TempDir dir;
    const std::string open = dir.file("open.pdf"), locked = dir.file("locked.pdf"), out = dir.file("out.pdf");
    PdfBuilder a;
    a.page(drawAt("A", 144, 108), {{"A", a.photo(1200, 900)}});
    a.write(open, "", "owner");
    PdfBuilder b;
    b.page(drawAt("A", 144, 108), {{"A", b.photo(300, 200)}});
    b.write(locked, "user", "owner");

    // This encrypted document is turned down with status 1 and no message at all, whereas the
    // locked one below must leave some text on the error stream.
    RunResult run = optimize({"144", "75", open, out});
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("", run.out);
    EXPECT_EQ("", run.err);
    EXPECT_FALSE(std::filesystem::exists(out));

    run = optimize({"144", "75", locked, out});
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("", run.out);
    EXPECT_NE("", run.err);
    EXPECT_FALSE(std::filesystem::exists(out));

    // An output already there stays as it was when the run fails.
    qvtest::write_file(out, {'o', 'l', 'd'});
    run = optimize({"144", "75", open, out});
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(Bytes({'o', 'l', 'd'}), qvtest::read_file(out));
    // The three files are the two inputs and the old output.
    EXPECT_EQ(3u, filesIn(dir.path())) << "no temporary file is left behind";
}

TEST(Program, OutputNamingTheInputIsRefused) {
    qvtest::TempDir dir;
    const std::string in = dir.file("in.pdf"), link = dir.file("link.pdf");
    writeBrochure(in);
    const Bytes before = qvtest::read_file(in);
    // The leading :: is needed because the local string `link` hides the POSIX function. A hard
    // link gives the same file a second name, so no comparison of path texts could tell that it is
    // the input.
    ASSERT_EQ(0, ::link(in.c_str(), link.c_str()));
    for (const std::string& out : {in, dir.path() + "/./in.pdf", link}) {
        RunResult run = optimize({"144", "75", in, out});
        EXPECT_EQ(1, run.status) << out;
        EXPECT_EQ("", run.out);
        EXPECT_NE(std::string::npos, run.err.find("is the input file")) << run.err;
        EXPECT_EQ(before, qvtest::read_file(in));
    }
    // The input and its hard link count as two entries; a third would be a leftover.
    EXPECT_EQ(2u, filesIn(dir.path()));
}

TEST(Program, FailuresExitOneWithAMessage) {
    qvtest::TempDir dir;
    const std::string in = dir.file("in.pdf"), junk = dir.file("junk.pdf");
    writeBrochure(in);
    qvtest::write_file(junk, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'd', 'f'});
    // In turn: an output folder that doesn't exist, an input that doesn't exist, and an input that
    // is no PDF. No case has an output beforehand, so the last check in the loop shows that none
    // was created.
    const struct {
        std::string input, output;
    } cases[] = {
        {in, dir.file("missing/out.pdf")},
        {dir.file("absent.pdf"), dir.file("out.pdf")},
        {junk, dir.file("out.pdf")},
    };
    for (const auto& c : cases) {
        RunResult run = optimize({"144", "75", c.input, c.output});
        EXPECT_EQ(1, run.status) << c.input << " -> " << c.output;
        EXPECT_EQ("", run.out);
        EXPECT_NE("", run.err);
        EXPECT_FALSE(std::filesystem::exists(c.output));
    }
}

TEST(Program, ExistingOutputIsReplacedAndDocumentWithoutPagesIsWritten) {
    qvtest::TempDir dir;
    const std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
    PdfBuilder b;
    b.write(in);
    // These bytes are no PDF, so the qpdf check below can pass only if the run really replaced
    // them.
    qvtest::write_file(out, Bytes(100000, 'x'));
    RunResult run = optimize({"72", "50", in, out});
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_EQ("72 DPI / 50%: 0 of 0 images and 0 soft masks optimized\n", run.out);
    EXPECT_EQ(0, qpdfCheck(out));
    EXPECT_EQ(2u, filesIn(dir.path()));
}

TEST(Program, InflatingImageIsDecodedOnlyUpToItsSize) {
    // 100 x 100 gray claimed, 512 MiB of zeros stored in about 500 KB.
    qvtest::TempDir dir;
    const std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
    PdfBuilder b;
    const Bytes bomb = zlib(Bytes(size_t{512} << 20, 0), 1);
    QPDFObjectHandle big = b.image(100, 100, "/DeviceGray", 8, bomb, "/FlateDecode");
    b.page(drawAt("Bomb", 72, 72) + drawAt("A", 144, 108, 100, 300),
           {{"Bomb", big}, {"A", b.photo(1200, 900)}});
    b.write(in);

    // AddressSanitizer reserves far more address space than any limit we could set.
#if defined(__SANITIZE_ADDRESS__)
    const size_t limit = 0;
#else
    // 256 MiB is half of what the stream inflates to, so a run that decoded it whole would hit the
    // limit and fail. The image itself claims just 100 * 100 = 10,000 bytes.
    const size_t limit = size_t{256} << 20;
#endif
    RunResult run = optimize({"144", "75", in, out}, limit);
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_EQ("144 DPI / 75%: 1 of 2 images and 0 soft masks optimized\n", run.out);
    auto images = pageImages(out);
    ASSERT_EQ(2u, images[0].size());
    // The image is picked by its width, so the test doesn't depend on the order of the two.
    const ImageInfo& kept = images[0][1].width == 100 ? images[0][1] : images[0][0];
    EXPECT_EQ("/FlateDecode", kept.filter);
    EXPECT_EQ(100u, kept.width);
}

TEST(Program, FlatUnfilteredImageStaysWhenTheWriterStoresItSmaller) {
    // Drawn at 100 dpi, so at full size: a JPEG is far below the raw 480,000
    // bytes but above what Flate makes of a flat image in the output.
    qvtest::TempDir dir;
    const std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
    PdfBuilder b;
    QPDFObjectHandle flat = b.image(400, 400, "/DeviceRGB", 8, Bytes(400 * 400 * 3, 200));
    b.page(drawAt("F", 288, 288), {{"F", flat}});
    b.write(in);
    RunResult run = optimize({"144", "75", in, out});
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_EQ("144 DPI / 75%: 0 of 1 images and 0 soft masks optimized\n", run.out);
    auto images = pageImages(out);
    // The input image had no filter; this one comes from writing the output, not from recoding,
    // which is why the summary counts 0 of 1.
    EXPECT_EQ("/FlateDecode", images[0][0].filter);
    EXPECT_EQ(400u, images[0][0].width);
}

TEST(Program, DamagedImageDataSkipsOnlyThatImage) {
    qvtest::TempDir dir;
    const std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
    PdfBuilder b;
    Bytes garbage = zlib(photoPixels(1200, 900, 3));
    // Half the stream is cut off, and the XOR below changes every byte from 100 to 199, so the
    // data is both damaged near the start and incomplete.
    garbage.resize(garbage.size() / 2);
    for (size_t i = 100; i < 200; ++i) garbage[i] ^= 0x5a;
    QPDFObjectHandle bad = b.image(1200, 900, "/DeviceRGB", 8, garbage, "/FlateDecode");
    QPDFObjectHandle badJpeg =
        b.image(1200, 900, "/DeviceRGB", 8, Bytes{0xff, 0xd8, 0xff, 0x00, 1, 2, 3}, "/DCTDecode");
    b.page(drawAt("Bad", 144, 108) + drawAt("J", 144, 108, 300, 300) + drawAt("A", 144, 108, 36, 400),
           {{"Bad", bad}, {"J", badJpeg}, {"A", b.photo(1200, 900)}});
    b.write(in);
    RunResult run = optimize({"144", "75", in, out});
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_EQ("144 DPI / 75%: 1 of 3 images and 0 soft masks optimized\n", run.out);
    // The damaged streams are carried over as they were, so qpdf warns about
    // them (status 3) but finds the file itself sound.
    EXPECT_EQ(3, qpdfCheck(out));
    auto images = pageImages(out);
    ASSERT_EQ(3u, images[0].size());
    // The images come in the order of their names, not of drawing: A is 0, Bad 1 and J 2. Both
    // damaged ones keep their full 1200 pixels, while A is the one counted as optimized.
    EXPECT_EQ(1200u, images[0][1].width);  // "Bad"
    EXPECT_EQ(1200u, images[0][2].width);  // "J"
}
