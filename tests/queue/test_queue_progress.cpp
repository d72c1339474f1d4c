// The footer's count, status text and progress, and the preview queries, over
// batch states played through the scripted runner.
#include <memory>

#include "PreviewOriginalSnapshots.h"
#include "batch_fixture.h"

using namespace quorvane;
using qvtest::output;
using qvtest::resultOf;

namespace {

// The tests call the callbacks of a scripted run themselves, in an order of their choosing, and
// read the queue between the calls. Time stands still unless advance() moves it, so values that
// depend on it can be compared with exact numbers.
class Progress : public qvtest::QueueBatchTest {
  protected:
    // Seconds since the fixed clock's start of the batch.
    void advance(double seconds) { clock.uptime += static_cast<uint64_t>(seconds * 1e9); }
};

TEST_F(Progress, BeforeAnyBatch) {
    queueFiles({"1.png", "2.png", "3.png", "4.png", "5.png"});
    // Writes a known status line, so the last check can name the text that statusText() passes on
    // while no batch has run.
    queue->setOutput(std::nullopt);
    EXPECT_EQ(QString("0 / 5"), queue->progressCountText());
    EXPECT_DOUBLE_EQ(0.0, queue->progressFraction(false));
    // With true the fraction may include a share that grows with time. With nothing started, that
    // share is zero too.
    EXPECT_DOUBLE_EQ(0.0, queue->progressFraction(true));
    EXPECT_EQ(queue->status(), queue->statusText());
    EXPECT_EQ(QString("已恢复默认输出位置"), queue->statusText());
}

TEST_F(Progress, OneImageCreepsForwardWithTime) {
    std::vector<std::string> sources = queueFiles({"one.png"});
    auto* run = startBatch();
    ASSERT_NE(nullptr, run);
    run->callbacks.onStart(run->request.vantos[0]);
    // The image has started but no time has passed, so the moving share begins at zero.
    EXPECT_DOUBLE_EQ(0.0, queue->progressFraction(true));
    advance(3);
    EXPECT_NEAR(0.425, queue->progressFraction(true), 1e-12);  // 0.85 * 3 / 6
    // With false only finished work counts, so the same moment gives zero.
    EXPECT_DOUBLE_EQ(0.0, queue->progressFraction(false));
    advance(1e6);
    double late = queue->progressFraction(true);
    // The share nears 0.85 without reaching it, however long the image takes. It stood at half of
    // that after three seconds, so a slow image still moves but does not look finished.
    EXPECT_LT(late, 0.85);
    EXPECT_GT(late, 0.849);
    EXPECT_DOUBLE_EQ(0.0, queue->progressFraction(false));
    EXPECT_EQ(QString("0 / 1"), queue->progressCountText());

    run->callbacks.onResult(
        0, resultOf(sources[0], {output(OutputFormat::png, sources[0] + ".o.png", 10, 100)}));
    // The only image is done, but onFinished has not been called. The bar stops at 0.99 so that it
    // is not full while the batch is still open.
    EXPECT_DOUBLE_EQ(0.99, queue->progressFraction(false));
    EXPECT_DOUBLE_EQ(0.99, queue->progressFraction(true));
    EXPECT_EQ(QString("1 / 1"), queue->progressCountText());
}

TEST_F(Progress, DocumentExportCountsItsFormats) {
    std::vector<std::string> sources = queueFiles({"scan.pdf"});
    // Two formats for one document, so each of them is worth half of the bar.
    queue->setFormats({OutputFormat::png, OutputFormat::webp});
    auto* run = startBatch();
    ASSERT_NE(nullptr, run);
    const std::string doc = sources[0];
    run->callbacks.onStart(run->request.vantos[0]);
    ExportResult page = output(OutputFormat::png, dir.file("scan_1.png"), 10, 100);
    // The page index marks this export as one page of a document.
    page.pageIndex = 0;
    exportsFromWorker(*run, doc, {page});  // PNG finished
    // The bar and the text use different numbers of this record: 4 of 10 moves the bar, while 3 of
    // 10 appears in the status line.
    documentFromWorker(*run, doc, DocumentExportProgress{OutputFormat::webp, 4, 3, 10, std::nullopt});
    // PNG is complete and counts as 1, WebP stands at 4 / 10, and the sum is divided by the two
    // formats: 1.4 / 2 = 0.7.
    EXPECT_NEAR(0.7, queue->progressFraction(false), 1e-12);  // (1 + 0.4) / 2
    EXPECT_EQ(QString("已导出 WebP 3 / 10 张"), queue->statusText());
}

TEST_F(Progress, DocumentStatusOnlyWhileCompressing) {
    std::vector<std::string> sources = queueFiles({"a.png", "scan.pdf"});
    // PDF among the formats makes this batch begin with a merge, and PNG gives the document
    // something to export page by page.
    queue->setFormats({OutputFormat::png, OutputFormat::pdf});
    auto* run = startBatch();
    ASSERT_NE(nullptr, run);
    // The merge line is there as soon as the batch starts, before any page is reported.
    EXPECT_EQ(QString("正在合成 PDF…"), queue->status());
    run->callbacks.onStart(run->request.vantos[1]);
    documentFromWorker(*run, sources[1], DocumentExportProgress{OutputFormat::png, 2, 2, 10, std::nullopt});
    // Confirms that the document's progress was recorded. Otherwise the next check would pass
    // simply because there was nothing else to show.
    ASSERT_TRUE(queue->documentExport());
    EXPECT_EQ(QString("正在合成 PDF…"), queue->statusText());
    // An empty progress value ends the merge. Only then does the document's line come through,
    // from the record that was already there.
    run->callbacks.onMergeProgress(std::nullopt);
    EXPECT_EQ(QString("已导出 PNG 2 / 10 张"), queue->statusText());
}

TEST_F(Progress, MergeOnlyBatchCountsPages) {
    std::vector<std::string> names;
    for (int i = 1; i <= 8; ++i) names.push_back(std::to_string(i) + ".png");
    std::vector<std::string> sources = queueFiles(names);
    queue->setFormats({OutputFormat::pdf});
    auto* run = startBatch();
    ASSERT_NE(nullptr, run);
    // PDF is the only format and the inputs are images, so no image has an export of its own to
    // count.
    ASSERT_TRUE(queue->mergesOnly());
    run->callbacks.onMergeProgress(PDFMergeProgress{3, 8, 50});
    // The count shows pages in place of finished images, and the bar is the same ratio: 3 / 8 =
    // 0.375.
    EXPECT_EQ(QString("3 / 8"), queue->progressCountText());
    EXPECT_DOUBLE_EQ(0.375, queue->progressFraction(false));
    // The image whose page is being written now is the fourth.
    EXPECT_TRUE(queue->isBeingMerged(sources[3]));
    // The third page is already written, so its image is no longer the current one.
    EXPECT_FALSE(queue->isBeingMerged(sources[2]));
}

TEST_F(Progress, MergeBeforeImagesSharesTheBar) {
    std::vector<std::string> sources = queueFiles({"a.png", "b.png"});
    queue->setFormats({OutputFormat::png, OutputFormat::pdf});
    auto* run = startBatch();
    ASSERT_NE(nullptr, run);
    run->callbacks.onMergeProgress(PDFMergeProgress{1, 2, 5});
    EXPECT_DOUBLE_EQ(0.25, queue->progressFraction(false));  // 1 page of 2 + 2 images
    run->callbacks.onMergeProgress(PDFMergeProgress{2, 2, 5});
    // Ending the merge must not take its pages back out of the bar.
    run->callbacks.onMergeProgress(std::nullopt);
    // Both pages stay counted: 2 of 2 pages + 2 images = 2 / 4.
    EXPECT_DOUBLE_EQ(0.5, queue->progressFraction(false));
    // The count covers images here, since they have exports of their own to come. The merged pages
    // show only in the bar.
    EXPECT_EQ(QString("0 / 2"), queue->progressCountText());
    deliver(*run, 0, resultOf(sources[0], {output(OutputFormat::png, sources[0] + ".o.png", 10, 100)}));
    // One image joins the two pages: 3 / 4.
    EXPECT_DOUBLE_EQ(0.75, queue->progressFraction(false));
}

TEST_F(Progress, MergePageOfAnImage) {
    std::vector<std::string> sources = queueFiles({"a.png", "b.png", "c.png"});
    queue->setFormats({OutputFormat::pdf});
    auto* run = startBatch();
    ASSERT_NE(nullptr, run);
    // Page 1 of 3 with 11 bytes, which belongs to the first image. No page of the second has been
    // reported.
    run->callbacks.onMergeProgress(PDFMergeProgress{1, 3, 11});

    // A merged PDF of one source: the recorded page stands.
    ExportResult single = output(OutputFormat::pdf, dir.file("one.pdf"), 10, 100);
    // A merged PDF with one source gives no better page numbers, so the values recorded during the
    // merge are used.
    single.combinedSources = {sources[0]};
    run->callbacks.onStart(run->request.vantos[0]);
    exportsFromWorker(*run, sources[0], {single});
    ASSERT_TRUE(queue->combinedPDF());
    ASSERT_TRUE(queue->mergePageProgress(sources[0]));
    EXPECT_EQ(1, queue->mergePageProgress(sources[0])->written);
    EXPECT_EQ(std::optional<int64_t>(11), queue->mergePageProgress(sources[0])->imageBytes);
    // Neither a recorded page nor a place in the merged PDF exists for this image.
    EXPECT_FALSE(queue->mergePageProgress(sources[1]));

    // Several sources: the page comes from the merged PDF itself.
    ExportResult merged = output(OutputFormat::pdf, dir.file("all.pdf"), 10, 100);
    merged.combinedSources = {sources[0], sources[1], sources[2]};
    // Two byte counts for three sources: the list is shorter than that of the sources, so a lookup
    // for the last one must not run past its end.
    merged.combinedImageBytes = {1, 2};
    exportsFromWorker(*run, sources[0], {merged});
    auto second = queue->mergePageProgress(sources[1]);
    ASSERT_TRUE(second);
    // The page is the position in the list of sources plus one: index 1 gives page 2 of 3, with
    // the second byte count.
    EXPECT_EQ(2, second->written);
    EXPECT_EQ(3, second->total);
    EXPECT_EQ(std::optional<int64_t>(2), second->imageBytes);
    auto third = queue->mergePageProgress(sources[2]);
    ASSERT_TRUE(third);
    EXPECT_FALSE(third->imageBytes);  // no byte count for the third page
}

TEST_F(Progress, PreviewExportsOrder) {
    std::vector<std::string> sources = queueFiles({"a.png", "doc.pdf"});
    queue->setFormats({OutputFormat::png, OutputFormat::webp, OutputFormat::pdf});
    auto* run = startBatch();
    ASSERT_NE(nullptr, run);
    const std::string a = sources[0], doc = sources[1];
    // The merged PDF comes first in the result below, so the expected order cannot simply be the
    // order of arrival.
    ExportResult merged = output(OutputFormat::pdf, dir.file("merged.pdf"), 10, 100);
    merged.combinedSources = {a};
    run->callbacks.onStart(run->request.vantos[0]);
    run->callbacks.onResult(0, resultOf(a, {merged, output(OutputFormat::png, a + ".o.png", 10, 100),
                                            ExportResult::failure(OutputFormat::webp, "失败")}));
    std::vector<ExportResult> forA = queue->previewExports(a);
    // Three exports went in; the failed WebP has nothing to show and is left out.
    ASSERT_EQ(2u, forA.size());
    EXPECT_EQ(std::optional<std::string>(a + ".o.png"), forA[0].destination);
    // The image's own output goes before the PDF it shares in.
    EXPECT_EQ(std::optional<std::string>(dir.file("merged.pdf")), forA[1].destination);

    // The document being exported: its own exports, then pages of other formats by index.
    run->callbacks.onStart(run->request.vantos[1]);
    exportsFromWorker(*run, doc, {output(OutputFormat::pdf, doc + ".o.pdf", 10, 100)});
    // The pages arrive as index 2 and then 0, with 3 - index giving 1 and then 3 as the count of
    // finished pages.
    for (int index : {2, 0}) {
        ExportResult page =
            output(OutputFormat::webp, dir.file("p" + std::to_string(index) + ".webp"), 1, 10);
        page.pageIndex = index;
        documentFromWorker(*run, doc, DocumentExportProgress{OutputFormat::webp, 3 - index, 1, 3, page});
    }
    // The document already has a PDF among its own exports, so a PDF page must not be added to the
    // preview.
    ExportResult pdfPage = output(OutputFormat::pdf, dir.file("ignored.pdf"), 1, 10);
    pdfPage.pageIndex = 0;
    documentFromWorker(*run, doc, DocumentExportProgress{OutputFormat::pdf, 1, 1, 3, pdfPage});
    std::vector<ExportResult> forDoc = queue->previewExports(doc);
    // The PDF and two WebP pages. The pages are sorted by index, so page 0 comes first although it
    // arrived last.
    ASSERT_EQ(3u, forDoc.size());
    EXPECT_EQ(std::optional<std::string>(doc + ".o.pdf"), forDoc[0].destination);
    EXPECT_EQ(std::optional<int>(0), forDoc[1].pageIndex);
    EXPECT_EQ(std::optional<int>(2), forDoc[2].pageIndex);
    EXPECT_TRUE(queue->previewExports(dir.file("elsewhere.png")).empty());
}

TEST_F(Progress, OriginalPreviewURL) {
    std::vector<std::string> sources = queueFiles({"kept.png", "replaced.png", "copied.png"});
    auto* run = startBatch();
    ASSERT_NE(nullptr, run);
    // The output went to another path, so the original is intact and is its own preview.
    deliver(*run, 0, resultOf(sources[0], {output(OutputFormat::png, sources[0] + ".o.png", 10, 100)}));
    // The output took the original's path and no snapshot was made. What lies there now is the
    // compressed file, so there is no original to show.
    deliver(*run, 1, resultOf(sources[1], {output(OutputFormat::png, sources[1], 10, 100)}));
    VantoResult copied = resultOf(sources[2], {output(OutputFormat::png, sources[2], 10, 100)});
    // The snapshot copies the original into the test folder and maps its source path to the copy,
    // which is what the preview must return.
    copied.originalSnapshot = PreviewOriginalSnapshots::make({sources[2]}, dir.path());
    ASSERT_TRUE(copied.originalSnapshot);
    deliver(*run, 2, copied);
    EXPECT_EQ(std::optional<std::string>(sources[0]), queue->originalPreviewURL(sources[0]));
    EXPECT_FALSE(queue->originalPreviewURL(sources[1]));
    EXPECT_EQ(std::optional<std::string>(copied.originalSnapshot->files().at(sources[2])),
              queue->originalPreviewURL(sources[2]));
    // A path without a result is returned as it came, even though no such file exists.
    EXPECT_EQ(std::optional<std::string>(dir.file("none.png")),
              queue->originalPreviewURL(dir.file("none.png")));
}

TEST_F(Progress, OriginalFormatTargetsTheOwnFamily) {
    std::vector<std::string> sources = queueFiles({"a.png"});
    // The target is now the image's own format, PNG, and not a fixed set.
    queue->useOriginalFormat();
    auto* run = startBatch();
    ASSERT_NE(nullptr, run);
    run->callbacks.onStart(run->request.vantos[0]);
    // Only the image's own family counts: a WebP export adds nothing.
    exportsFromWorker(*run, sources[0], {output(OutputFormat::webp, sources[0] + ".webp", 10, 100)});
    EXPECT_DOUBLE_EQ(0.0, queue->progressFraction(false));
    exportsFromWorker(*run, sources[0], {output(OutputFormat::png, sources[0], 10, 100)});
    // The one expected export has arrived, so the image counts in full; the bar is held at 0.99
    // because the batch has not finished.
    EXPECT_DOUBLE_EQ(0.99, queue->progressFraction(false));
}

}  // namespace
