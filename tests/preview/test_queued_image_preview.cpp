// The queued-image preview: the sheet's arguments derived from the queue, the pages
// of a merged PDF, and a live sheet following the queue while it is open.
#include <gtest/gtest.h>

#include "PreviewOriginalSnapshots.h"
#include "QueuedImagePreview.h"
#include "ZoomPreviewSheet.h"
#include "ZoomPreviewSheetModel.h"
#include "batch_fixture.h"
#include "sheet_test_loader.h"

using namespace quorvane;
using qvtest::output;
using qvtest::resultOf;

namespace {

// Stands for a format that produced no file. QueuedImagePreview::arguments() leaves such results
// out, so a test mixes them with written outputs to show the gap closing.
ExportResult failed(OutputFormat format) {
    return ExportResult::failure(format, "写入失败");
}

// The order of the sources is the page order: the file at index i owns page i of the merged PDF.
// Without snapshots no page has a kept copy of its original.
ExportResult mergedPDF(const std::string& destination, std::vector<std::string> sources,
                       std::shared_ptr<PreviewOriginalSnapshots> snapshots = nullptr) {
    ExportResult e = output(OutputFormat::pdf, destination, 900, 3000);
    e.combinedSources = std::move(sources);
    e.combinedSnapshots = std::move(snapshots);
    return e;
}

class QueuedImagePreviewTest : public qvtest::QueueBatchTest {
  protected:
    // The base set-up has to come first, because the formats are set on the queue the base fixture
    // provides.
    void SetUp() override {
        QueueBatchTest::SetUp();
        queue->setFormats({OutputFormat::png, OutputFormat::webp, OutputFormat::pdf});
    }
};

TEST_F(QueuedImagePreviewTest, TheFilesWrittenOutputsAreItsComparisons) {
    const auto sources = queueFiles({"a.png"});
    auto* run = startBatch();
    ASSERT_NE(nullptr, run);
    // JPEG is not among the formats the fixture gave the queue, yet its output is listed below:
    // comparisons come from the results delivered, not from the formats selected.
    deliver(*run, 0,
            resultOf(sources[0], {output(OutputFormat::png, "/out/a.png", 10, 20), failed(OutputFormat::webp),
                                  output(OutputFormat::jpg, "/out/a.jpg", 8, 20)}));
    const auto a = QueuedImagePreview::arguments(*queue, sources[0], OutputFormat::jpg);
    EXPECT_EQ(sources[0], a.url);
    EXPECT_EQ(sources[0], a.originalURL);
    // The failed WebP between the two is skipped and the others keep their order. The page is
    // nullopt because each output stands for the whole file.
    EXPECT_EQ((std::vector<PreviewComparison>{{"/out/a.png", OutputFormat::png, std::nullopt},
                                              {"/out/a.jpg", OutputFormat::jpg, std::nullopt}}),
              a.comparisons);
    EXPECT_EQ(OutputFormat::jpg, a.initialFormat);
    EXPECT_EQ(std::nullopt, a.combined);
    EXPECT_TRUE(a.allowsComparison);

    queue->setReplacesOriginals(true);
    EXPECT_FALSE(QueuedImagePreview::arguments(*queue, sources[0], std::nullopt).allowsComparison);
}

TEST_F(QueuedImagePreviewTest, AFileWhoseOutputsAllFailedHasNothingToCompare) {
    const auto sources = queueFiles({"a.png"});
    auto* run = startBatch();
    ASSERT_NE(nullptr, run);
    // Two failures give an empty list rather than entries without a path.
    deliver(*run, 0, resultOf(sources[0], {failed(OutputFormat::png), failed(OutputFormat::webp)}));
    EXPECT_TRUE(QueuedImagePreview::arguments(*queue, sources[0], std::nullopt).comparisons.empty());
}

TEST_F(QueuedImagePreviewTest, AMergedPDFGivesOnePagePerFileStartingAtTheFilesPage) {
    const auto sources = queueFiles({"a.png", "b.png", "c.png", "d.png"});
    // b's original will be replaced: the merged PDF keeps a copy of it.
    auto snapshots = PreviewOriginalSnapshots::make({sources[1]}, dir.path());
    ASSERT_NE(nullptr, snapshots);
    // d is left out on purpose; it is the file without a page at the end of the test.
    const ExportResult pdf = mergedPDF("/out/merged.pdf", {sources[0], sources[1], sources[2]}, snapshots);
    auto* run = startBatch();
    ASSERT_NE(nullptr, run);
    // The merged PDF comes with the result of the first file, before the results of the two others
    // it was made from.
    deliver(*run, 0, resultOf(sources[0], {output(OutputFormat::webp, "/out/a.webp", 5, 20), pdf}));
    deliver(
        *run, 1,
        resultOf(sources[1], {output(OutputFormat::png, "/out/b.png", 5, 20), failed(OutputFormat::webp)}));
    // c has no output of its own, but it still gets a page, which offers the merged PDF alone.
    deliver(*run, 2, resultOf(sources[2], {}));
    ASSERT_TRUE(queue->combinedPDF().has_value());

    const auto combined = QueuedImagePreview::combinedPreview(*queue, sources[1]);
    ASSERT_TRUE(combined.has_value());
    // Pages count from 0: b is the second of {a, b, c}, so it starts at 1.
    EXPECT_EQ(1, combined->startPage);
    EXPECT_EQ(3, combined->pageCount());
    const PreviewComparison merged{"/out/merged.pdf", OutputFormat::pdf, std::nullopt};
    ASSERT_EQ(3u, combined->comparisons.size());
    // On each page the merged PDF leads and the file's own written outputs follow.
    EXPECT_EQ((std::vector<PreviewComparison>{merged, {"/out/a.webp", OutputFormat::webp, std::nullopt}}),
              combined->comparisons[0]);
    EXPECT_EQ((std::vector<PreviewComparison>{merged, {"/out/b.png", OutputFormat::png, std::nullopt}}),
              combined->comparisons[1]);
    EXPECT_EQ((std::vector<PreviewComparison>{merged}), combined->comparisons[2]);
    EXPECT_EQ(sources[0], combined->originals[0]);
    // b is compared with its copy, since the file at its own path will have been replaced; a and c
    // have no copy and keep their paths.
    EXPECT_EQ(snapshots->files().at(sources[1]), combined->originals[1]);
    EXPECT_EQ(sources[2], combined->originals[2]);
    // Compares pointers: the preview carries the same snapshots object, not another one with equal
    // contents.
    EXPECT_EQ(snapshots, combined->snapshots);

    // The merged PDF is no ordinary comparison of the file.
    const auto a = QueuedImagePreview::arguments(*queue, sources[0], std::nullopt);
    EXPECT_EQ((std::vector<PreviewComparison>{{"/out/a.webp", OutputFormat::webp, std::nullopt}}),
              a.comparisons);
    EXPECT_EQ(0, a.combined->startPage);
    // A file not merged has no pages, although a merged PDF exists.
    EXPECT_EQ(std::nullopt, QueuedImagePreview::combinedPreview(*queue, sources[3]));
}

TEST_F(QueuedImagePreviewTest, AnOpenPreviewFollowsTheQueueToTheFilesMergedPage) {
    const auto sources = queueFiles({"a.png", "b.png"});
    auto loader = std::make_shared<qvtest::GateLoader>();
    // All gates stand open from the start, as this test is about following the queue and not about
    // the order of loads.
    loader->openAll();
    bool closed = false;
    QueuedImagePreview preview(
        *queue, sources[1], std::nullopt, [&] { closed = true; }, loader);
    ZoomPreviewSheetModel& sheet = preview.sheet()->model();
    sheet.start();
    // Zero pages means a preview without paging, not a document with one page.
    EXPECT_EQ(0, sheet.pageCount());

    auto* run = startBatch();
    ASSERT_NE(nullptr, run);
    // b's result comes before a's. The new comparison is checked without running the event loop,
    // so the sheet has to take it over during the delivery itself.
    deliver(*run, 1, resultOf(sources[1], {output(OutputFormat::webp, "/out/b.webp", 5, 20)}));
    EXPECT_EQ((std::vector<PreviewComparison>{{"/out/b.webp", OutputFormat::webp, std::nullopt}}),
              sheet.arguments().comparisons);
    EXPECT_EQ(0, sheet.pageIndex());

    // The merge finishes while the preview is open.
    deliver(*run, 0, resultOf(sources[0], {mergedPDF("/out/merged.pdf", {sources[0], sources[1]})}));
    EXPECT_EQ(2, sheet.pageCount());
    EXPECT_EQ(1, sheet.pageIndex());
    EXPECT_TRUE(sheet.currentPage().combined);
    // The page moves at once, but its images load in the background. loaded() is asked first, so
    // displayedPage() is not dereferenced before there is a page.
    ASSERT_TRUE(
        qvtest::runUntil([&] { return sheet.zoom().loaded() && sheet.zoom().displayedPage()->combined; }));

    // Once the batch is over, clearing the queue takes the merged PDF away: back to
    // the file alone.
    run->onFinished();
    // The clearing has to wait for the queue to stop being busy; run->onFinished() alone is not
    // relied on for that.
    ASSERT_TRUE(qvtest::runUntil([&] { return !queue->busy(); }));
    queue->clear();
    EXPECT_EQ(0, sheet.pageCount());
    EXPECT_EQ(0, sheet.pageIndex());
    // Losing its file from the queue does not close the preview.
    EXPECT_FALSE(closed);
    loader->openAll();
}

}  // namespace
