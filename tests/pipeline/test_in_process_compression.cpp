// Compression of one file in this process, against an engine whose answers the
// test chooses: the choice between encoding, original bytes and error, the failure
// texts, the parallel path and the document hand-off.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <set>

#include "FailureTexts.h"
#include "InProcessCompression.h"
#include "fake_engine.h"
#include "test_files.h"

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

// Runs compressInProcess on small files with a FakeEngine whose outputs, sizes, budget and decode
// status each test sets beforehand. A run goes from writeInput through a Vanto to the export
// entries, and published files land under "压缩结果" beside the source. The fixture's services object
// ties this together: it holds pointers to the engine and the system, so whatever they point to
// must outlive the run. Some tests also replace its document or face functions. One test uses the
// built-in engine, and usesParallelEncode is tested directly, without files.
QVStrategy someStrategy() {
    QVStrategy s{};
    return s;
}

// Counts names that begin with the prefix: rfind with position 0 can only match at the start. The
// walk is recursive, so leftovers inside the output folders are found too.
int hiddenFiles(const std::string& folder) {
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        count += entry.path().filename().string().rfind(".quorvane-", 0) == 0;
    return count;
}

int regularFiles(const std::string& folder) {
    int count = 0;
    // The directory iterator throws on a missing folder, and an output folder that was never
    // created should count as holding no files.
    if (!fs::exists(folder)) return 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) count += entry.is_regular_file();
    return count;
}

// GoogleTest builds a new fixture for every test, so settings made on fake in one test do not
// reach the next. Within a test they persist from run to run, which the loops below have to allow
// for.
class InProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        engineFns = fake.engine();
        // Only the address is stored, so a test may replace a function in engineFns later and the
        // next run will use it.
        services.engine = &engineFns;
        services.system = &smallMachine;
    }
    void TearDown() override {
        // Holds for failing runs too: each buffer the engine hands out must be released on the
        // error paths as well.
        EXPECT_EQ(fake.liveAllocations.load(), 0) << "engine memory not released";
        EXPECT_EQ(hiddenFiles(dir.path()), 0);
    }

    std::string writeInput(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string path = dir.file(name);
        qvtest::write_file(path, bytes);
        return path;
    }

    // Passes no output root, which is why results appear beside the source. The file must already
    // exist, because its size is read here to build the Vanto.
    VantoResult run(const std::string& path, std::vector<OutputFormat> formats,
                    ExportQuality quality = ExportQuality::balanced, uint32_t threads = 1,
                    const ExportsCallback& onExports = nullptr) {
        Vanto vanto(path, std::nullopt, {}, static_cast<int64_t>(fs::file_size(path)), false);
        return compressInProcess(vanto, formats, std::nullopt, quality, threads, someStrategy(), onExports,
                                 nullptr, services);
    }

    // Has to be a real PNG, since the fallback refuses to publish an original that is not one.
    std::vector<uint8_t> originalPNG = qvtest::png_bytes(qvtest::gradient_rgba(4, 3), 4, 3);
    qvtest::TempDir dir;
    qvtest::FakeEngine fake;
    ImageEngine engineFns;
    // Four cores and 8 GiB keep runs off the parallel path unless a test installs a larger system.
    qvtest::FakeSystem smallMachine{4, 8ull << 30};
    CompressionServices services;
};

}  // namespace

TEST_F(InProcess, UnrecognisedExtensionFailsEveryFormat) {
    std::string path = writeInput("scan.xyz", {1, 2, 3});
    VantoResult result = run(path, {OutputFormat::png, OutputFormat::pdf});
    ASSERT_EQ(result.exports.size(), 2u);
    EXPECT_EQ(result.exports[0].format, OutputFormat::png);
    EXPECT_EQ(result.exports[1].format, OutputFormat::pdf);
    // PDF gets an entry here as well, unlike for a recognised image, where it is left out of the
    // results.
    for (const auto& e : result.exports) {
        EXPECT_EQ(e.error, "不支持该图片格式");
        EXPECT_FALSE(e.destination);
        EXPECT_FALSE(e.bytes);
    }
    // The extension alone decides, so the engine is not asked to decode.
    EXPECT_EQ(fake.decodes, 0);
    EXPECT_EQ(result.vantoID, path);
}

TEST_F(InProcess, OwnFamilyNotSmallerPublishesTheOriginalUnchanged) {
    // No result, a larger one and one of exactly the original size all fall back.
    std::vector<std::optional<size_t>> encodedSizes = {std::nullopt, originalPNG.size() + 50,
                                                       originalPNG.size()};
    int round = 0;
    for (auto size : encodedSizes) {
        // Outputs last across rounds, so an earlier size must not leak into a round that is meant
        // to have no result.
        fake.outputs.clear();
        // A format without an entry here stands for an engine that produced nothing.
        if (size) fake.outputs[QV_FORMAT_PNG] = std::vector<uint8_t>(*size, 0xEE);
        // A new name each round keeps the rounds from clashing in the output folder.
        std::string path = writeInput("photo" + std::to_string(round++) + ".png", originalPNG);
        VantoResult result = run(path, {OutputFormat::png});
        ASSERT_EQ(result.exports.size(), 1u);
        const ExportResult& e = result.exports[0];
        ASSERT_TRUE(e.destination) << e.error.value_or("");
        EXPECT_TRUE(e.originalSizeFallback);
        EXPECT_EQ(qvtest::read_file(*e.destination), originalPNG);
        EXPECT_EQ(e.bytes, static_cast<int64_t>(originalPNG.size()));
        // Nothing was saved, so the sizes before and after must be equal.
        EXPECT_EQ(e.inputBytes, e.bytes);
        EXPECT_TRUE(e.targetEligible);
        EXPECT_EQ(fs::path(*e.destination).parent_path(), fs::path(dir.file("压缩结果/PNG压缩")));
    }
}

TEST_F(InProcess, OwnFamilyFallbackRefusesAnOriginalThatIsNoPNG) {
    // 4096 bytes is more than the 100 of the source, so the result is rejected and the fallback to
    // the original is tried.
    fake.outputs[QV_FORMAT_PNG] = std::vector<uint8_t>(4096, 0xEE);
    std::string path = writeInput("broken.png", std::vector<uint8_t>(100, 0x42));
    VantoResult result = run(path, {OutputFormat::png});
    ASSERT_EQ(result.exports.size(), 1u);
    EXPECT_EQ(result.exports[0].error, "未能打开文件“broken.png”，因为它的格式不正确。");
    EXPECT_FALSE(result.exports[0].destination);
    EXPECT_EQ(regularFiles(dir.file("压缩结果")), 0);  // nothing published
    // The source itself must survive a failed run unchanged.
    EXPECT_EQ(qvtest::read_file(path), std::vector<uint8_t>(100, 0x42));
}

TEST_F(InProcess, SmallerAndForeignOutputsArePublished) {
    fake.outputs[QV_FORMAT_PNG] = std::vector<uint8_t>(10, 0x11);
    fake.outputs[QV_FORMAT_WEBP] = std::vector<uint8_t>(5000, 0x22);  // larger than the original
    fake.outputs[QV_FORMAT_JPEG] = std::vector<uint8_t>(7, 0x33);
    // Only the last extension is replaced, so the stem "photo.final" keeps its dot in every output
    // name.
    std::string path = writeInput("photo.final.png", originalPNG);
    VantoResult result =
        run(path, {OutputFormat::png, OutputFormat::webp, OutputFormat::jpg}, ExportQuality::extreme);
    ASSERT_EQ(result.exports.size(), 3u);
    const auto& png = result.exports[0];
    const auto& webp = result.exports[1];
    const auto& jpg = result.exports[2];
    EXPECT_EQ(png.destination, dir.file("压缩结果/PNG压缩/photo.final.png"));
    EXPECT_FALSE(png.originalSizeFallback);
    EXPECT_EQ(png.bytes, 10);
    EXPECT_EQ(png.quality, ExportQuality::extreme);
    EXPECT_EQ(webp.destination, dir.file("压缩结果/Webp压缩/photo.final.webp"));
    EXPECT_EQ(webp.bytes, 5000);       // foreign family: published whatever its size
    EXPECT_TRUE(webp.targetEligible);  // WebP of a PNG counts for the size target
    EXPECT_EQ(jpg.destination, dir.file("压缩结果/JPEG压缩/photo.final.jpg"));
    // JPEG made from a PNG does not count for the size target, although WebP made from the same
    // file does.
    EXPECT_FALSE(jpg.targetEligible);
    EXPECT_EQ(qvtest::read_file(*jpg.destination), std::vector<uint8_t>(7, 0x33));
    for (const auto& e : result.exports) EXPECT_EQ(e.inputBytes, static_cast<int64_t>(originalPNG.size()));
    EXPECT_EQ(fake.decodes, 1);  // decoded once for all formats
}

TEST_F(InProcess, JpegToLargerPngIsPublishedAndNotTargetEligible) {
    std::vector<uint8_t> jpeg = qvtest::jpeg_bytes(std::vector<uint8_t>(4 * 3 * 3, 128), 4, 3, 3);
    // Three times the source size would trigger the fallback within one family, but a JPEG
    // original cannot stand in for a PNG.
    fake.outputs[QV_FORMAT_PNG] = std::vector<uint8_t>(jpeg.size() * 3, 0x44);
    VantoResult result = run(writeInput("shot.jpg", jpeg), {OutputFormat::png});
    ASSERT_TRUE(result.exports[0].destination);
    EXPECT_FALSE(result.exports[0].targetEligible);
    EXPECT_FALSE(result.exports[0].originalSizeFallback);
    EXPECT_EQ(result.exports[0].bytes, static_cast<int64_t>(jpeg.size() * 3));
}

TEST_F(InProcess, ForeignFamilyWithoutResultFails) {
    // No outputs are set, so every row fails, and only the size and the format choose the text.
    // The limits are inclusive: 16383 by 16383 gets the general WebP text and 16384 the one about
    // size, just as 65500 and 65501 do for JPEG.
    struct Case {
        uint32_t width, height;
        OutputFormat format;
        const char* text;
    } cases[] = {
        {20000, 100, OutputFormat::webp, "WebP 的宽和高不能超过 16,383 像素"},
        {100, 16384, OutputFormat::webp, "WebP 的宽和高不能超过 16,383 像素"},
        {16383, 16383, OutputFormat::webp, "无法编码为 WebP"},
        {20000, 100, OutputFormat::jpg, "无法编码为 JPEG"},
        {65501, 10, OutputFormat::jpg, "JPEG 的宽和高不能超过 65,500 像素"},
        {10, 65501, OutputFormat::jpg, "JPEG 的宽和高不能超过 65,500 像素"},
        {65500, 10, OutputFormat::jpg, "无法编码为 JPEG"},
    };
    std::string path = writeInput("wide.png", originalPNG);
    for (const auto& c : cases) {
        // The fake reports this as the decoded size, so no picture of such dimensions has to
        // exist.
        fake.width = c.width;
        fake.height = c.height;
        VantoResult result = run(path, {c.format}, ExportQuality::extreme);
        ASSERT_EQ(result.exports.size(), 1u);
        EXPECT_EQ(result.exports[0].error, c.text) << c.width << "x" << c.height;
        // Failure entries carry the record's defaults whatever the batch quality.
        EXPECT_EQ(result.exports[0].quality, ExportQuality::balanced);
        EXPECT_TRUE(result.exports[0].targetEligible);
        // Sizes are recorded for published results only, so a failure leaves this empty.
        EXPECT_FALSE(result.exports[0].inputBytes);
    }
    std::string tiff = writeInput("scan.tif", {1, 2, 3});
    fake.width = 10;
    fake.height = 10;
    // PNG is foreign to a TIFF source, so a missing result is an error here and not a fallback.
    EXPECT_EQ(run(tiff, {OutputFormat::png}).exports[0].error, "无法编码为 PNG");
}

TEST_F(InProcess, DecodeStatusesGiveTheirTexts) {
    // The value 77 matches no named status and must end in the same general text as
    // QV_DECODE_FAILED.
    struct Case {
        QVDecodeStatus status;
        const char* text;
    } cases[] = {
        {QV_DECODE_MISMATCH, "图片内容与扩展名不符，或系统无法解码此格式"},
        {QV_DECODE_TOO_LARGE, "图片尺寸超出处理范围"},
        {QV_DECODE_ANIMATED, "暂不支持动图或多页图片"},
        {QV_DECODE_FAILED, "无法读取图片，文件可能损坏或已移动"},
        {77, "无法读取图片，文件可能损坏或已移动"},
    };
    std::string path = writeInput("a.png", originalPNG);
    for (const auto& c : cases) {
        fake.decodeStatus = c.status;
        VantoResult result = run(path, {OutputFormat::png, OutputFormat::pdf, OutputFormat::webp});
        ASSERT_EQ(result.exports.size(), 2u) << "pdf is no image format";
        EXPECT_EQ(result.exports[0].format, OutputFormat::png);
        EXPECT_EQ(result.exports[1].format, OutputFormat::webp);
        for (const auto& e : result.exports) EXPECT_EQ(e.error, c.text);
    }
    EXPECT_EQ(fake.encodes, 0);
    // Output folders are created only once there is something to publish.
    EXPECT_FALSE(fs::exists(dir.file("压缩结果")));
}

TEST_F(InProcess, EstimateAboveTheBudgetIsRefusedBeforeDecoding) {
    fake.dimensions = ImageDimensions{1000, 1000};  // 40,000,000 bytes for PNG
    // One byte below the estimate, which is 40 bytes for each of the 1,000,000 pixels.
    fake.budget = 39999999;
    VantoResult result = run(writeInput("big.png", originalPNG), {OutputFormat::png});
    EXPECT_EQ(result.exports[0].error, "按原尺寸压缩所需内存超过本机处理预算");
    EXPECT_EQ(fake.decodes, 0);
    // An estimate equal to the budget is accepted, so only a larger one is refused.
    fake.budget = 40000000;
    fake.outputs[QV_FORMAT_PNG] = {1};
    EXPECT_TRUE(run(writeInput("big2.png", originalPNG), {OutputFormat::png}).exports[0].destination);
    // An unreadable size gives no estimate, and nothing is refused for it.
    fake.dimensions.reset();
    // A budget of 1 would refuse any real estimate, so success shows that the check was skipped.
    fake.budget = 1;
    EXPECT_TRUE(run(writeInput("big3.png", originalPNG), {OutputFormat::png}).exports[0].destination);
}

TEST_F(InProcess, OriginalBytesGoToTheEngineOnlyForLosslessPNG) {
    fake.outputs[QV_FORMAT_PNG] = {1};
    std::string path = writeInput("a.png", originalPNG);
    // The three runs share one source, and the fake notes each encode in order, so the indexes
    // below follow these lines. The WebP run has no output set and fails, but its call is still
    // recorded.
    run(path, {OutputFormat::png}, ExportQuality::lossless);
    run(path, {OutputFormat::png}, ExportQuality::balanced);
    run(path, {OutputFormat::webp}, ExportQuality::lossless);
    ASSERT_EQ(fake.gotOriginal.size(), 3u);
    EXPECT_TRUE(fake.gotOriginal[0]);
    EXPECT_FALSE(fake.gotOriginal[1]);
    EXPECT_FALSE(fake.gotOriginal[2]);
    EXPECT_EQ(fake.qualities,
              (std::vector<QVQuality>{QV_QUALITY_LOSSLESS, QV_QUALITY_BALANCED, QV_QUALITY_LOSSLESS}));
}

TEST_F(InProcess, NamesAreNumberedOnAClash) {
    fake.outputs[QV_FORMAT_PNG] = {9};
    std::string path = writeInput("photo.png", originalPNG);
    fs::create_directories(dir.file("压缩结果/PNG压缩"));
    qvtest::write_file(dir.file("压缩结果/PNG压缩/photo.png"), {1});
    qvtest::write_file(dir.file("压缩结果/PNG压缩/photo (2).png"), {2});
    VantoResult result = run(path, {OutputFormat::png});
    // Numbering starts at 2 and skips numbers already taken: photo.png and photo (2).png exist, so
    // the next free name is photo (3).png.
    EXPECT_EQ(result.exports[0].destination, dir.file("压缩结果/PNG压缩/photo (3).png"));
    // Existing files keep their content, so a clash does not overwrite them.
    EXPECT_EQ(qvtest::read_file(dir.file("压缩结果/PNG压缩/photo.png")), (std::vector<uint8_t>{1}));
    EXPECT_EQ(qvtest::read_file(dir.file("压缩结果/PNG压缩/photo (2).png")), (std::vector<uint8_t>{2}));
}

TEST_F(InProcess, PublishFailureEndsOnlyItsFormat) {
    fake.outputs[QV_FORMAT_PNG] = {1};
    fake.outputs[QV_FORMAT_WEBP] = {2};
    std::string path = writeInput("a.png", originalPNG);
    fs::create_directories(dir.file("压缩结果"));
    // The PNG folder cannot be created over this file, while the WebP folder beside it still can.
    qvtest::write_file(dir.file("压缩结果/PNG压缩"), {0});  // a file where the folder belongs
    VantoResult result = run(path, {OutputFormat::png, OutputFormat::webp});
    ASSERT_EQ(result.exports.size(), 2u);
    EXPECT_TRUE(result.exports[0].error);
    EXPECT_FALSE(result.exports[0].destination);
    EXPECT_TRUE(result.exports[1].destination);
}

TEST(ParallelEncode, ChosenOnlyForLargePNGsOnLargeMachines) {
    // The second and third systems each fall short in one respect: 7 cores with enough memory, and
    // 10 cores with one byte less than 16 GiB.
    qvtest::FakeSystem big(10, 32ull << 30), fewCores(7, 32ull << 30), littleMemory(10, (16ull << 30) - 1);
    using F = std::vector<OutputFormat>;
    F pngWebp = {OutputFormat::png, OutputFormat::webp};
    // This call meets every condition, and each one below changes a single argument, so a failure
    // points at the condition concerned.
    EXPECT_TRUE(usesParallelEncode(3, ExportQuality::balanced, InputFormat::png, pngWebp, 4000, 2000, big));
    // 4000 x 2000 is 8,000,000 pixels and qualifies; one row less gives 7,996,000 and does not.
    EXPECT_FALSE(usesParallelEncode(3, ExportQuality::balanced, InputFormat::png, pngWebp, 4000, 1999, big));
    EXPECT_FALSE(usesParallelEncode(2, ExportQuality::balanced, InputFormat::png, pngWebp, 4000, 2000, big));
    EXPECT_FALSE(
        usesParallelEncode(3, ExportQuality::balanced, InputFormat::png, pngWebp, 4000, 2000, fewCores));
    EXPECT_FALSE(
        usesParallelEncode(3, ExportQuality::balanced, InputFormat::png, pngWebp, 4000, 2000, littleMemory));
    EXPECT_FALSE(usesParallelEncode(3, ExportQuality::extreme, InputFormat::png, pngWebp, 4000, 2000, big));
    EXPECT_FALSE(usesParallelEncode(3, ExportQuality::balanced, InputFormat::jpeg, pngWebp, 4000, 2000, big));
    EXPECT_FALSE(usesParallelEncode(3, ExportQuality::balanced, InputFormat::png, F{OutputFormat::webp}, 4000,
                                    2000, big));
    // Both PNG and WebP must be requested. PNG with JPEG is not enough, nor is WebP listed twice
    // below.
    EXPECT_FALSE(usesParallelEncode(3, ExportQuality::balanced, InputFormat::png,
                                    F{OutputFormat::png, OutputFormat::jpg}, 4000, 2000, big));
    EXPECT_FALSE(usesParallelEncode(3, ExportQuality::balanced, InputFormat::png,
                                    F{OutputFormat::webp, OutputFormat::webp}, 4000, 2000, big));
}

TEST_F(InProcess, ParallelPathKeepsRequestOrder) {
    qvtest::FakeSystem big(10, 32ull << 30);
    services.system = &big;
    // The size reported by the engine decides, so the tiny source file can pass for a large
    // picture.
    fake.width = 4000;
    fake.height = 2000;
    fake.outputs[QV_FORMAT_PNG] = {1};
    fake.outputs[QV_FORMAT_WEBP] = {2};
    fake.outputs[QV_FORMAT_JPEG] = {3};
    // The callback can be called from the encoding threads, so the list needs a lock.
    std::mutex m;
    std::vector<OutputFormat> reported;
    ExportsCallback onExports = [&](const std::vector<ExportResult>& exports) {
        std::lock_guard<std::mutex> lock(m);
        // Each format is reported by itself as it finishes, not together with the others at the
        // end.
        ASSERT_EQ(exports.size(), 1u);
        reported.push_back(exports[0].format);
    };
    VantoResult result =
        run(writeInput("big.png", originalPNG), {OutputFormat::jpg, OutputFormat::webp, OutputFormat::png},
            ExportQuality::balanced, 3, onExports);
    ASSERT_EQ(result.exports.size(), 3u);
    // PNG was requested last and must stay last, whichever thread finishes first.
    EXPECT_EQ(result.exports[0].format, OutputFormat::jpg);
    EXPECT_EQ(result.exports[1].format, OutputFormat::webp);
    EXPECT_EQ(result.exports[2].format, OutputFormat::png);
    for (const auto& e : result.exports) EXPECT_TRUE(e.destination);
    // Only the number of reports is checked, because their order depends on thread timing.
    EXPECT_EQ(reported.size(), 3u);
    // The three formats are shared between exactly two threads, so one of them encodes two.
    EXPECT_EQ(std::set<std::thread::id>(fake.encodeThreads.begin(), fake.encodeThreads.end()).size(), 2u);
}

TEST_F(InProcess, DocumentsGoToTheDocumentOperations) {
    std::string path = writeInput("book.pdf", {'%', 'P', 'D', 'F'});
    std::vector<std::string> calls;
    // Both document operations are replaced, so the four-byte file is not parsed as a PDF, and
    // calls records the order in which they run.
    services.documents.compressDocument = [&](const Vanto& v, const std::optional<std::string>&,
                                              ExportQuality, const CompressionServices&) {
        calls.push_back("compress");
        VantoResult r;
        r.vantoID = v.source;
        r.preservedOriginal = "PDF 体积未减小，已保留原文件。";
        return r;
    };
    services.documents.exportPages = [&](const Vanto&, const std::vector<OutputFormat>& formats,
                                         const std::optional<std::string>&, ExportQuality, const QVStrategy&,
                                         const DocumentProgressCallback&, const CompressionServices&) {
        // at(0) throws if the page export is called without a format.
        calls.push_back("pages:" + std::string(rawValue(formats.at(0))));
        ExportResult page;
        page.format = formats.at(0);
        page.pageIndex = 0;
        return std::vector<ExportResult>{page};
    };
    int callbacks = 0;
    VantoResult result = run(path, {OutputFormat::png, OutputFormat::pdf}, ExportQuality::balanced, 1,
                             [&](const std::vector<ExportResult>&) { ++callbacks; });
    // The document is compressed first, although PDF stands second in the request.
    EXPECT_EQ(calls, (std::vector<std::string>{"compress", "pages:png"}));
    // One callback for the compressed document and one for the page, even though the document
    // itself brought no export.
    EXPECT_EQ(callbacks, 2);
    // The two answers are merged: the note comes from the compression and the export entry from
    // the page export.
    EXPECT_EQ(result.preservedOriginal, "PDF 体积未减小，已保留原文件。");
    ASSERT_EQ(result.exports.size(), 1u);
    EXPECT_EQ(result.exports[0].pageIndex, 0);

    // Without a callback: one pass, pages after the compressed document.
    calls.clear();
    run(path, {OutputFormat::png, OutputFormat::pdf});
    EXPECT_EQ(calls, (std::vector<std::string>{"compress", "pages:png"}));

    // A stopped batch skips the formats not yet begun.
    calls.clear();
    // Comes last because the cancellation stays set in services for any later run.
    services.cancellation.cancel();
    run(path, {OutputFormat::png, OutputFormat::pdf}, ExportQuality::balanced, 1, [](const auto&) {});
    EXPECT_TRUE(calls.empty());
}

// The original's bytes and the size the engine is told always agree, even when
// the file changes between its measuring and its reading: here face detection
// (which runs between the two) rewrites the source shorter.
TEST_F(InProcess, EngineGetsTheSizeOfTheOriginalBytesItIsHanded) {
    const std::vector<uint8_t> large = qvtest::png_bytes(qvtest::grainy_rgba(64, 64), 64, 64);
    const std::vector<uint8_t> small = qvtest::png_bytes(qvtest::gradient_rgba(2, 2), 2, 2);
    // The rewrite has to shorten the file, or a stale size would not reach past the end of the new
    // bytes.
    ASSERT_LT(small.size(), large.size());
    struct Case {
        const char* name;
        bool realEngine;
        ExportQuality quality;
    };
    for (const Case& c : {Case{"stand-in engine, balanced", false, ExportQuality::balanced},
                          Case{"engine library, lossless", true, ExportQuality::lossless}}) {
        SCOPED_TRACE(c.name);
        const std::string path = writeInput(std::string(c.realEngine ? "real" : "fake") + ".png", large);
        std::vector<std::pair<size_t, int64_t>> handed;  // (size told, file size at that moment)
        ImageEngine engine = c.realEngine ? ImageEngine::builtin() : fake.engine();
        if (!c.realEngine) fake.outputs[QV_FORMAT_PNG] = {1};
        // Keeps the original function before the wrapper takes its place. The wrapper holds its
        // own copy, since calling engine.encode from inside would call itself without end.
        auto encode = engine.encode;
        engine.encode = [&, encode](const QVImage* image, QVFormat source, QVFormat output, QVQuality quality,
                                    const uint8_t* original, size_t originalSize, const QVFaceRegion* faces,
                                    size_t faceCount, uint32_t threads, const QVStrategy* strategy) {
            // Measures the file at the moment of the call, so the size told can be compared with
            // what is on disk after the rewrite.
            if (original != nullptr)
                handed.emplace_back(originalSize, static_cast<int64_t>(fs::file_size(path)));
            return encode(image, source, output, quality, original, originalSize, faces, faceCount, threads,
                          strategy);
        };
        services.engine = &engine;
        services.detectFaces = [&](const QVImage&) {
            qvtest::write_file(path, small);
            return std::vector<QVFaceRegion>{{0, 0, 1, 1}};
        };
        QVStrategy strategy;
        // The strategy is declared without values, so this call must fill it before it is used.
        // The zeroed one from someStrategy serves only runs against the fake.
        qv_default_strategy(&strategy);
        // Built with the size of the large file, which is out of date once face detection has run.
        Vanto vanto(path, std::nullopt, {}, static_cast<int64_t>(large.size()), false);
        VantoResult result = compressInProcess(vanto, {OutputFormat::png}, std::nullopt, c.quality, 1,
                                               strategy, nullptr, nullptr, services);
        ASSERT_EQ(1u, handed.size());
        // Neither the size in the Vanto nor an earlier measurement may be used, only the length of
        // the bytes actually read.
        EXPECT_EQ(small.size(), handed[0].first);
        EXPECT_EQ(static_cast<int64_t>(small.size()), handed[0].second);
        ASSERT_EQ(1u, result.exports.size());
        ASSERT_TRUE(result.exports[0].destination) << result.exports[0].error.value_or("");
        const std::vector<uint8_t> published = qvtest::read_file(*result.exports[0].destination);
        if (c.realEngine) {
            // Nothing past the end of the PNG: no bytes beyond what was read.
            ASSERT_GE(published.size(), 12u);
            // The complete IEND chunk: a length of zero, the type and its fixed checksum. A PNG
            // ends with it, so finding it in the last 12 bytes rules out anything appended.
            const std::vector<uint8_t> iend = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
            EXPECT_TRUE(std::equal(iend.begin(), iend.end(), published.end() - 12));
            EXPECT_TRUE(qv_verify_encoded(published.data(), published.size(), QV_FORMAT_PNG));
            // The encoder may or may not beat the small file, so both outcomes are allowed; a
            // fallback must publish the rewritten bytes and not the large ones.
            if (result.exports[0].originalSizeFallback) {
                EXPECT_EQ(small, published);
            }
            EXPECT_LE(*result.exports[0].inputBytes, static_cast<int64_t>(small.size()));
        }
        // The engine above is local to this round, so the pointer must be put back before it goes
        // out of scope.
        services.engine = &engineFns;
        services.detectFaces = nullptr;
    }
}

// An error nothing else caught fails only the formats this call produces (no pdf
// for an image: it reaches PDF through the merge), with a text that says what
// went wrong rather than blaming the file.
TEST_F(InProcess, UnexpectedErrorsSayWhatWentWrong) {
    std::string path = writeInput("a.png", originalPNG);
    // Each row raises one kind of error. A text from the exception follows the general prefix,
    // running out of memory gets the budget text alone, and a thrown int, which has no text, gets
    // the prefix with kUnknownError.
    struct Case {
        const char* name;
        std::function<void()> raise;
        std::string text;
    };
    const Case cases[] = {
        {"an error with a text", [] { throw std::runtime_error("the reader broke"); },
         std::string(failure_text::kUnexpectedError) + "the reader broke"},
        {"no memory", [] { throw std::bad_alloc(); }, failure_text::kOverMemoryBudget},
        {"something that is no std::exception", [] { throw 42; },
         std::string(failure_text::kUnexpectedError) + failure_text::kUnknownError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The function below is stored in the fixture and outlives this loop, so it takes its own
        // copy instead of a reference to the row.
        auto raise = c.raise;
        // The size is asked for before decoding, so the error arises early and outside the
        // engine's own status codes.
        engineFns.imageDimensions = [raise](const std::string&) -> std::optional<ImageDimensions> {
            raise();
            // Not reached, since each raise throws; it only gives the lambda a return.
            return std::nullopt;
        };
        VantoResult result = run(path, {OutputFormat::png, OutputFormat::pdf, OutputFormat::webp});
        ASSERT_EQ(2u, result.exports.size());
        EXPECT_EQ(OutputFormat::png, result.exports[0].format);
        EXPECT_EQ(OutputFormat::webp, result.exports[1].format);
        // With value_or a missing error shows up as a mismatch with the expected text.
        for (const auto& e : result.exports) EXPECT_EQ(c.text, e.error.value_or(""));
    }
}
