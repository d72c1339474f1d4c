// The tallies and texts of a batch's report, and the byte-count text.
#include <gtest/gtest.h>

#include <limits>

#include "CompressionReport.h"
#include "FormatByteCount.h"

using namespace quorvane;

namespace {

// Checks how a compression report turns the results of single images into counts and into the
// Chinese texts shown for a batch. Small builders make an output, wrap outputs into one image's
// result and create a report of balanced quality; the tally tests feed such results through add(),
// which raises the report's counts and those of the matching format summaries. The text and limit
// tests skip add() and set the fields directly, so that a count can take values no sequence of
// results would give. The last test covers the byte-count text, which needs no report.
ExportResult written(OutputFormat format, int64_t input, int64_t output,
                     const std::string& destination = "/out/x") {
    ExportResult r;
    r.format = format;
    r.destination = destination;
    r.bytes = output;
    r.inputBytes = input;
    return r;
}

ExportResult failed(OutputFormat format) {
    return ExportResult::failure(format, "压缩失败，已保留原图。");
}

VantoResult result(const std::string& source, std::vector<ExportResult> exports) {
    VantoResult r;
    r.vantoID = source;
    r.exports = std::move(exports);
    return r;
}

CompressionReport report(int64_t total, std::vector<OutputFormat> formats, bool replacing = false) {
    return CompressionReport::create(QUuid::createUuid(), 10.0, total, formats, ExportQuality::balanced,
                                     replacing);
}

}  // namespace

TEST(CompressionReport, Creation) {
    QUuid id = QUuid::createUuid();
    // The formats are passed with WebP first, and the summaries must keep that order rather than
    // sort themselves.
    CompressionReport plain = CompressionReport::create(id, 42.5, 3, {OutputFormat::webp, OutputFormat::png},
                                                        ExportQuality::extreme, false);
    EXPECT_EQ(id, plain.id);
    EXPECT_EQ(42.5, plain.finishedAt);
    EXPECT_EQ(3, plain.total);
    EXPECT_EQ(0, plain.processed);
    ASSERT_EQ(2u, plain.formats.size());
    EXPECT_EQ(OutputFormat::webp, plain.formats[0].format);
    // Only the format is named here, so the comparison also proves that the counts and byte sums
    // of a new summary start at their defaults.
    EXPECT_EQ((CompressionReport::FormatSummary{.format = OutputFormat::png}), plain.formats[1]);
    EXPECT_EQ(ExportQuality::extreme, plain.quality);
    EXPECT_FALSE(plain.replacingOriginals);
    // The count is optional: it is absent for a batch that exports copies, whereas a replacing
    // batch starts with a present 0, as checked below.
    EXPECT_FALSE(plain.replacementCount);
    EXPECT_FALSE(plain.failedImages || plain.unchangedOriginals || plain.unsupported || plain.interrupted ||
                 plain.replacedFromResults);

    CompressionReport replacing = report(1, {OutputFormat::png}, true);
    EXPECT_EQ(true, replacing.replacingOriginals);
    EXPECT_EQ(0, replacing.replacementCount);
}

TEST(CompressionReport, Tallies) {
    // The total is 6 but only five results follow at first, so the report still counts as stopped
    // when it is checked.
    CompressionReport r = report(6, {OutputFormat::png, OutputFormat::webp});

    // Balanced PNG: 70 % saving meets the target, 60 % misses it.
    r.add(result("/a.png", {written(OutputFormat::png, 1000, 300), written(OutputFormat::webp, 1000, 50)}));
    r.add(result("/b.png", {written(OutputFormat::png, 1000, 400)}));
    // Two failed outputs are one failed image, and one failure per summary.
    r.add(result("/c.png", {failed(OutputFormat::png), failed(OutputFormat::webp)}));
    // Bytes without the input size count as failed, not exported.
    ExportResult noInput = written(OutputFormat::png, 0, 10);
    noInput.inputBytes.reset();
    r.add(result("/d.png", {noInput}));
    // Outputs of a format without a summary are not counted.
    VantoResult other = result("/e.jpg", {written(OutputFormat::jpg, 500, 100)});
    // These two flags belong to the image, not to an output, so they are tallied below even though
    // the JPG output finds no summary.
    other.unsupported = true;
    other.originalDidNotShrink = true;
    r.add(other);

    EXPECT_EQ(5, r.processed);
    // Exported 2 (a, b), failed 2 (c, d), missed target 1 (b), then the bytes of the exported
    // outputs alone: 1000 + 1000 in, 300 + 400 out. The 10 bytes of d.png are left out.
    EXPECT_EQ((CompressionReport::FormatSummary{OutputFormat::png, 2, 2, 1, 2000, 700}), r.formats[0]);
    EXPECT_EQ((CompressionReport::FormatSummary{OutputFormat::webp, 1, 1, 0, 1000, 50}), r.formats[1]);
    // The summaries hold three failures but only one image failed: c.png adds one for its two
    // outputs, and d.png, whose output does have bytes, raises the PNG failures alone.
    EXPECT_EQ(1, r.failedImages);
    EXPECT_EQ(1, r.unsupported);
    EXPECT_EQ(1, r.unchangedOriginals);
    EXPECT_FALSE(r.replacementCount);
    EXPECT_EQ(3, r.exportedCount());
    EXPECT_EQ(3, r.failedCount());
    EXPECT_EQ(1, r.missedTargetCount());
    // Stopped here means 5 processed out of 6, without the interrupted flag being set.
    EXPECT_TRUE(r.isStopped());
    EXPECT_EQ(QString("任务已停止"), r.title());

    // An image without outputs still counts as processed, which brings the report to 6 of 6 and
    // changes the title.
    r.add(result("/f.png", {}));
    EXPECT_FALSE(r.isStopped());
    EXPECT_EQ(QString("任务已完成"), r.title());
    // The flag wins over the counts: an interrupted batch is stopped even with every image
    // processed.
    r.interrupted = true;
    EXPECT_TRUE(r.isStopped());
}

TEST(CompressionReport, ReplacementsAreCountedOncePerImage) {
    CompressionReport r = report(2, {OutputFormat::png, OutputFormat::webp}, true);
    // An output whose destination is its source path is a replacement. Both outputs of a.png
    // qualify yet add one, and b.png is written elsewhere and adds none.
    r.add(result("/a.png", {written(OutputFormat::png, 1000, 200, "/a.png"),
                            written(OutputFormat::webp, 1000, 100, "/a.png")}));
    r.add(result("/b.png", {written(OutputFormat::png, 1000, 200, "/out/PNG压缩/b.png")}));
    EXPECT_EQ(1, r.replacementCount);
}

TEST(CompressionReport, Texts) {
    // The replaced number is replacementCount, or the exported count if that is absent, plus
    // replacedFromResults: 1 + 2 = 3 in the fourth case. If more files were exported than
    // originals replaced, the rest is shown as saved apart (4 - 3 = 1); otherwise the text gives
    // the images kept, processed minus replaced (5 - 3 = 2 in the third case).
    struct Case {
        const char* name;
        bool replacing;
        std::optional<int64_t> replacementCount;
        std::optional<int64_t> replacedFromResults;
        int64_t exported;
        int64_t processed;
        int64_t total;
        const char* summary;
        const char* detail;
    } cases[] = {
        {"replaced and saved apart", true, 2, std::nullopt, 3, 4, 4, "已替换 2 张原图 · 另存 1 个文件",
         "已处理 4/4 张 · 已替换 2 张原图 · 另存 1 个文件"},
        {"replaced and kept", true, 2, std::nullopt, 2, 4, 4, "已替换 2 张原图 · 保留 2 张",
         "已处理 4/4 张 · 已替换 2 张原图 · 保留 2 张"},
        {"without a replacement count the exported count stands in", true, std::nullopt, std::nullopt, 3, 5,
         5, "已替换 3 张原图 · 保留 2 张", "已处理 5/5 张 · 已替换 3 张原图 · 保留 2 张"},
        {"replaced later from the report", true, 1, 2, 4, 4, 4, "已替换 3 张原图 · 另存 1 个文件",
         "已处理 4/4 张 · 已替换 3 张原图 · 另存 1 个文件"},
        {"exported", false, std::nullopt, std::nullopt, 7, 10, 12, "已导出 7 个文件",
         "已处理 10/12 张 · 已导出 7 个文件"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompressionReport r = report(c.total, {OutputFormat::png}, c.replacing);
        r.replacementCount = c.replacementCount;
        r.replacedFromResults = c.replacedFromResults;
        r.formats[0].exported = c.exported;
        r.processed = c.processed;
        EXPECT_EQ(QString::fromUtf8(c.summary), r.summaryText());
        EXPECT_EQ(QString::fromUtf8(c.detail), r.detailText());
    }
}

TEST(CompressionReport, SizeChangeText) {
    // The change is (output - original) / original with one decimal: 1000 to 250 gives 75.0% less,
    // 3 to 2 rounds to 33.3%. A decrease is marked with U+2212, not with a hyphen, and no change
    // has no sign. With an original size of 0 there is no ratio, so the text is empty.
    struct Case {
        int64_t original;
        int64_t output;
        const char* text;
    } cases[] = {
        {1000, 250,
         "\u2212"
         "75.0%"},
        {1000, 1100, "+10.0%"},
        {1000, 1000, "0.0%"},
        {3, 2,
         "\u2212"
         "33.3%"},
        {0, 0, ""},
    };
    for (const Case& c : cases) {
        CompressionReport::FormatSummary s{
            .format = OutputFormat::png, .originalBytes = c.original, .outputBytes = c.output};
        EXPECT_EQ(QString::fromUtf8(c.text), s.sizeChangeText()) << c.original << " -> " << c.output;
    }
}

TEST(CompressionReport, CountsStopAtTheLimits) {
    // Reports in memory can hold anything a caller put there; the sums and texts
    // must not wrap (the sanitizer build reports any signed overflow).
    const int64_t big = std::numeric_limits<int64_t>::max();
    CompressionReport r = report(big, {OutputFormat::png, OutputFormat::webp}, true);
    r.processed = -big;
    // Output bytes of -big against an original of big make a change of -2 * big, which is the
    // -200.0% expected below, although that difference does not fit into 64 bits.
    r.formats[0] = {OutputFormat::png, big, big, big, big, -big};
    r.formats[1] = {OutputFormat::webp, big, big, big, 1, 0};
    r.replacementCount = big;
    r.replacedFromResults = big;
    EXPECT_EQ(big, r.exportedCount());
    EXPECT_EQ(big, r.failedCount());
    EXPECT_EQ(big, r.missedTargetCount());
    EXPECT_EQ(big, r.replacedCount());
    // The kept number is processed minus replaced, -big - big, which stops at the smallest int64_t
    // instead of wrapping to a positive count.
    EXPECT_EQ(QString("已替换 9223372036854775807 张原图 · 保留 -9223372036854775808 张"), r.summaryText());
    EXPECT_EQ(QString("\u2212200.0%"), r.formats[0].sizeChangeText());
    // -2 - big lies just one below the smallest int64_t, the nearest value that has to be clamped.
    EXPECT_EQ(std::numeric_limits<int64_t>::min(), subtractCounts(-2, big));
    EXPECT_EQ(std::numeric_limits<int64_t>::min(), addCounts(-big, -big));
    EXPECT_EQ(5, subtractCounts(7, 2));
}

TEST(CompressionReport, ByteCounts) {
    EXPECT_EQ("0 B", formatByteCount(0));
    EXPECT_EQ("999 B", formatByteCount(999));
    // Units are powers of 1000. KB has no decimals (37.4 becomes 37), MB has one and GB two; GB is
    // the largest unit, so even the greatest count stays in it.
    EXPECT_EQ("37 KB", formatByteCount(37'400));
    EXPECT_EQ("1.2 MB", formatByteCount(1'234'567));
    EXPECT_EQ("2.50 GB", formatByteCount(2'500'000'000));
    EXPECT_EQ("9223372036.85 GB", formatByteCount(std::numeric_limits<int64_t>::max()));
}
