// The format, quality and record tables and the small rules on them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <type_traits>

#include "ExportChoice.h"
#include "ExportQuality.h"
#include "ExportResult.h"
#include "InputFormat.h"
#include "OutputFormat.h"
#include "ReplacementFileSnapshot.h"
#include "Vanto.h"
#include "test_files.h"

using namespace quorvane;

TEST(OutputFormat, TableAndRawValues) {
    struct Row {
        OutputFormat format;
        const char* raw;
        const char* title;
        const char* folder;
    } rows[] = {{OutputFormat::png, "png", "PNG", "PNG压缩"},
                {OutputFormat::webp, "webp", "WebP", "Webp压缩"},
                {OutputFormat::jpg, "jpg", "JPEG", "JPEG压缩"},
                {OutputFormat::pdf, "pdf", "PDF", "PDF压缩"}};
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(allOutputFormats[i], rows[i].format);
        EXPECT_EQ(rawValue(rows[i].format), rows[i].raw);
        EXPECT_EQ(fileExtension(rows[i].format), rows[i].raw);
        EXPECT_EQ(title(rows[i].format), rows[i].title);
        EXPECT_EQ(folderTitle(rows[i].format), rows[i].folder);
        EXPECT_EQ(outputFormatFromRawValue(rows[i].raw), rows[i].format);
    }
    EXPECT_EQ(engineCode(OutputFormat::png), QV_FORMAT_PNG);
    EXPECT_EQ(engineCode(OutputFormat::webp), QV_FORMAT_WEBP);
    EXPECT_EQ(engineCode(OutputFormat::jpg), QV_FORMAT_JPEG);
    EXPECT_FALSE(engineCode(OutputFormat::pdf));
    for (const char* word : {"JPG", "jpeg", "Png", "", " png"})
        EXPECT_FALSE(outputFormatFromRawValue(word)) << word;
}

TEST(OutputFormat, SameFamily) {
    for (OutputFormat out : allOutputFormats) {
        for (InputFormat in : allInputFormats) {
            bool expected = (out == OutputFormat::png && in == InputFormat::png) ||
                            (out == OutputFormat::jpg && in == InputFormat::jpeg) ||
                            (out == OutputFormat::webp && in == InputFormat::webp) ||
                            (out == OutputFormat::pdf && in == InputFormat::pdf);
            EXPECT_EQ(isSameFamily(out, in), expected) << rawValue(out) << " " << static_cast<int>(in);
        }
    }
}

TEST(InputFormat, RecognitionByName) {
    struct Case {
        const char* path;
        std::optional<InputFormat> format;
    } cases[] = {
        {"/x/PHOTO.JPE", InputFormat::jpeg},
        {"/x/image.jpeg.txt", std::nullopt},
        {"/x/noextension", std::nullopt},
        {"/x/x.HEIF", InputFormat::heif},
        {"/x/a.heic", InputFormat::heif},
        {"a.tif", InputFormat::tiff},
        {"a.TIFF", InputFormat::tiff},
        {"/x.y/a", std::nullopt},
        {"a.Ai", InputFormat::ai},
        {"a.pdf", InputFormat::pdf},
        {"a.psd", InputFormat::psd},
        {"a.gif", InputFormat::gif},
        {"a.bmp", InputFormat::bmp},
        {"a.avif", InputFormat::avif},
        {"a.webp", InputFormat::webp},
        {"a.png", InputFormat::png},
        {"a.", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(inputFormatFromPath(c.path), c.format) << c.path;
    EXPECT_EQ(typeIdentifier(InputFormat::heif), "public.heic");
    EXPECT_EQ(typeIdentifier(InputFormat::ai), "com.adobe.illustrator.ai-image");
    EXPECT_EQ(typeIdentifier(InputFormat::webp), "org.webmproject.webp");
    EXPECT_TRUE(isDocument(InputFormat::pdf));
    EXPECT_TRUE(isDocument(InputFormat::ai));
    EXPECT_FALSE(isDocument(InputFormat::psd));
    EXPECT_EQ(sameFamilyOutput(InputFormat::jpeg), OutputFormat::jpg);
    EXPECT_FALSE(sameFamilyOutput(InputFormat::ai));
    EXPECT_FALSE(sameFamilyOutput(InputFormat::tiff));
    EXPECT_EQ(sourceCode(InputFormat::jpeg), QV_FORMAT_JPEG);
    EXPECT_EQ(sourceCode(InputFormat::gif), QV_FORMAT_OTHER);
    auto offered = openPanelExtensions();
    ASSERT_EQ(offered.size(), 15u);
    EXPECT_EQ(offered.front(), "png");
    EXPECT_EQ(offered[1], "jpg");
    EXPECT_EQ(offered.back(), "ai");
}

TEST(ExportQuality, TablesAndSavingRanges) {
    EXPECT_EQ(exportQualityFromRawValue("balanced"), ExportQuality::balanced);
    EXPECT_FALSE(exportQualityFromRawValue("Balanced"));
    EXPECT_EQ(title(ExportQuality::lossless), "极致质量");
    EXPECT_EQ(title(ExportQuality::balanced), "刚刚好");
    EXPECT_EQ(title(ExportQuality::extreme), "极致压缩");
    EXPECT_EQ(engineCode(ExportQuality::lossless), QV_QUALITY_LOSSLESS);
    EXPECT_EQ(engineCode(ExportQuality::balanced), QV_QUALITY_BALANCED);
    EXPECT_EQ(engineCode(ExportQuality::extreme), QV_QUALITY_EXTREME);
    EXPECT_EQ(pdfOptimizerArguments(ExportQuality::lossless), std::make_pair(300, 65));
    EXPECT_EQ(pdfOptimizerArguments(ExportQuality::balanced), std::make_pair(144, 75));
    EXPECT_EQ(pdfOptimizerArguments(ExportQuality::extreme), std::make_pair(72, 50));
    EXPECT_EQ(pageExportResolution(ExportQuality::extreme), 72);

    using R = std::optional<SavingRange>;
    EXPECT_EQ(expectedSavingRange(ExportQuality::balanced, OutputFormat::png), R(SavingRange{70, 80}));
    EXPECT_EQ(expectedSavingRange(ExportQuality::balanced, OutputFormat::webp), R(SavingRange{90, 95}));
    EXPECT_EQ(expectedSavingRange(ExportQuality::balanced, OutputFormat::jpg), R(SavingRange{40, 60}));
    EXPECT_EQ(expectedSavingRange(ExportQuality::extreme, OutputFormat::png), R(SavingRange{90, 95}));
    EXPECT_EQ(expectedSavingRange(ExportQuality::extreme, OutputFormat::webp), R(SavingRange{97, 99}));
    EXPECT_FALSE(expectedSavingRange(ExportQuality::extreme, OutputFormat::jpg));
    for (OutputFormat f : allOutputFormats) EXPECT_FALSE(expectedSavingRange(ExportQuality::lossless, f));
    for (ExportQuality q : allExportQualities) EXPECT_FALSE(expectedSavingRange(q, OutputFormat::pdf));
}

TEST(ExportChoice, WordsAndFormats) {
    using V = std::vector<OutputFormat>;
    EXPECT_EQ(formats(*exportChoiceFromRawValue("png")), V{OutputFormat::png});
    EXPECT_EQ(formats(*exportChoiceFromRawValue("jpeg")), V{OutputFormat::jpg});
    EXPECT_EQ(formats(*exportChoiceFromRawValue("pdf")), V{OutputFormat::pdf});
    EXPECT_EQ(formats(*exportChoiceFromRawValue("both")), (V{OutputFormat::png, OutputFormat::webp}));
    EXPECT_EQ(formats(*exportChoiceFromRawValue("all")),
              (V{OutputFormat::png, OutputFormat::webp, OutputFormat::jpg}));
    EXPECT_FALSE(exportChoiceFromRawValue("jpg"));
    EXPECT_FALSE(exportChoiceFromRawValue("ALL"));
    EXPECT_EQ(rawValue(ExportChoice::both), "both");
}

TEST(Vanto, LabelsAndOutputFolders) {
    Vanto alone("/a/b/c.png", std::nullopt, {}, 10, false);
    EXPECT_EQ(alone.name(), "c.png");
    EXPECT_FALSE(alone.folderLabel());
    EXPECT_FALSE(alone.comesFromFolder());
    EXPECT_EQ(alone.outputFolder(std::nullopt), "/a/b/压缩结果");
    EXPECT_EQ(alone.outputFolder(std::string("/out")), "/out");

    Vanto fromFolder("/a/b/c.png", std::string("/a"), {"b"}, 10, false);
    EXPECT_EQ(fromFolder.outputFolder(std::nullopt), "/a/压缩结果");
    EXPECT_EQ(fromFolder.targetFolder(std::nullopt, OutputFormat::webp), "/a/压缩结果/Webp压缩/b");

    Vanto direct("/p/name.png", std::string("/p"), {}, 1, false);
    EXPECT_EQ(direct.folderLabel(), "name.png");
    Vanto deep("/p/2024/May/name.png", std::string("/p"), {"2024", "May"}, 1, false);
    EXPECT_EQ(deep.folderLabel(), "2024 / May / name.png");
    EXPECT_EQ(deep.targetFolder(std::string("/o"), OutputFormat::png), "/o/PNG压缩/2024/May");
}

TEST(ExportResult, SavingAndMissedTarget) {
    ExportResult r;
    r.format = OutputFormat::png;
    r.quality = ExportQuality::balanced;
    r.inputBytes = 0;
    r.bytes = 10;
    EXPECT_FALSE(r.savingPercent());
    r.inputBytes = 1000;
    r.bytes.reset();
    EXPECT_FALSE(r.savingPercent());
    EXPECT_FALSE(r.missedSizeTarget());
    r.bytes = 1200;
    EXPECT_DOUBLE_EQ(*r.savingPercent(), -20.0);

    struct Case {
        OutputFormat format;
        ExportQuality quality;
        int64_t bytes;
        bool eligible;
        bool missed;
    } cases[] = {
        {OutputFormat::png, ExportQuality::balanced, 300, true, false},
        {OutputFormat::png, ExportQuality::balanced, 301, true, true},
        {OutputFormat::png, ExportQuality::balanced, 301, false, false},
        {OutputFormat::jpg, ExportQuality::extreme, 999, true, false},
        {OutputFormat::webp, ExportQuality::extreme, 31, true, true},
        {OutputFormat::webp, ExportQuality::extreme, 30, true, false},
        {OutputFormat::png, ExportQuality::lossless, 999, true, false},
        {OutputFormat::pdf, ExportQuality::balanced, 999, true, false},
    };
    for (const auto& c : cases) {
        ExportResult e;
        e.format = c.format;
        e.quality = c.quality;
        e.inputBytes = 1000;
        e.bytes = c.bytes;
        e.targetEligible = c.eligible;
        EXPECT_EQ(e.missedSizeTarget(), c.missed) << rawValue(c.format) << " " << c.bytes;
    }

    ExportResult failed = ExportResult::failure(OutputFormat::webp, "x");
    EXPECT_EQ(failed.quality, ExportQuality::balanced);
    EXPECT_TRUE(failed.targetEligible);
    EXPECT_FALSE(failed.succeeded());
}

TEST(ReplacementFileSnapshot, TakesRegularFilesOnly) {
    qvtest::TempDir dir;
    std::string file = dir.file("a.png");
    qvtest::write_file(file, {1, 2, 3});
    ASSERT_EQ(symlink(file.c_str(), dir.file("link.png").c_str()), 0);
    EXPECT_FALSE(ReplacementFileSnapshot::take(dir.file("link.png")));
    EXPECT_FALSE(ReplacementFileSnapshot::take(dir.path()));
    EXPECT_FALSE(ReplacementFileSnapshot::take(dir.file("missing.png")));

    auto before = ReplacementFileSnapshot::take(file);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->bytes, 3);
    EXPECT_TRUE(before->isSingleLink);
    EXPECT_EQ(ReplacementFileSnapshot::take(file), before);

    // Same contents, the modification time set anew: the snapshots differ.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    auto after = ReplacementFileSnapshot::take(file);
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
    EXPECT_EQ(after->modified, 1000000000);
    EXPECT_EQ(after->modifiedNanoseconds, 123456789);

    // A second link shows in the snapshot.
    ASSERT_EQ(link(file.c_str(), dir.file("hard.png").c_str()), 0);
    EXPECT_FALSE(ReplacementFileSnapshot::take(file)->isSingleLink);
}

TEST(ReplacementFileSnapshot, DeviceKeepsAllSixtyFourBits) {
    static_assert(sizeof(ReplacementFileSnapshot{}.device) == 8);
    ReplacementFileSnapshot a, b;
    a.device = 0x0000000100000001ull;  // differs from b only above bit 31
    b.device = 0x0000000000000001ull;
    EXPECT_NE(a, b);
}
