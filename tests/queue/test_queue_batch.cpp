// Batch control with a scripted runner: what a start freezes and refuses, the drop
// rules of the five callbacks, forward-only progress, stopping and the final
// status line.
#include <filesystem>

#include "HistoryStore.h"
#include "batch_fixture.h"

using namespace quorvane;
using qvtest::output;
using qvtest::resultOf;

namespace {

// Drives one batch at a time through a scripted runner: a test queues files, starts the queue,
// then plays the runner's part by calling the recorded run's callbacks by hand and checking what
// the queue shows. No image is compressed, so byte counts and destinations are whatever the test
// puts into a result. The start reaches the runner only once events are drained, while the queue's
// own busy state changes at once; several tests place a stop, or the queue's destruction, in that
// gap. A batch ends only when the test calls onFinished, and until then a further start is
// refused.
class BatchControl : public qvtest::QueueBatchTest {};

TEST_F(BatchControl, StartIsRefusedWithoutWorkOrWhileWorking) {
    // Empty queue.
    queue->start(QVStrategy{}, std::nullopt, 1);
    // A start that was accepted would reach the runner in this drain, so the empty run list below
    // proves a refusal and not just a delay.
    qvtest::drainEvents();
    EXPECT_FALSE(queue->busy());
    EXPECT_TRUE(runner.runs.empty());
    EXPECT_EQ(QString(), queue->status());

    std::vector<std::string> sources = queueFiles({"a.png"});
    // No format chosen and not the original format.
    queue->setFormats({});
    // The status is compared with its value before the call, since importing or choosing formats
    // may already have set a text; a refused start must leave it as it was.
    QString before = queue->status();
    queue->start(QVStrategy{}, std::nullopt, 1);
    qvtest::drainEvents();
    EXPECT_FALSE(queue->busy());
    EXPECT_EQ(before, queue->status());

    // While an import runs.
    queue->setFormats({OutputFormat::png});
    import.hold();
    // The import is held so that the next start is sure to meet it unfinished. No drain is needed
    // before checking busy, because an accepted start sets it immediately.
    queue->importURLs({file("b.png")});
    queue->start(QVStrategy{}, std::nullopt, 1);
    EXPECT_FALSE(queue->busy());
    import.release();
    ASSERT_TRUE(qvtest::runUntil([&] { return !queue->importing(); }));
    // The refused start was not put off until the import ended: events have run by now and there
    // is still no run.
    EXPECT_TRUE(runner.runs.empty());

    // A running batch refuses a second start.
    ASSERT_NE(nullptr, startBatch());
    queue->start(QVStrategy{}, std::nullopt, 1);
    qvtest::drainEvents();
    EXPECT_EQ(1u, runner.runs.size());
}

// Sets every option away from a plain start, then reads them back from the request the runner
// received.
TEST_F(BatchControl, StartFreezesTheRequest) {
    std::vector<std::string> sources = queueFiles({"a.png", "b.png"});
    queue->setFormats({OutputFormat::pdf, OutputFormat::webp});
    queue->setQuality(ExportQuality::extreme);
    queue->setFullPower(true);
    queue->setReplacesOriginals(true);  // no PNG is written as PNG: nothing is replaced
    queue->setOutput(dir.file("out"));
    QVStrategy parameters{};
    // A marker value: finding 77 in the request shows that the caller's parameters were passed on.
    parameters.png_budgets[0] = 77;
    queue->start(parameters, std::string("/opt/engine/torvik"), 9);
    // Busy is already true although the runner has not been called yet, which closes the window
    // for a second start.
    EXPECT_TRUE(queue->busy());
    EXPECT_TRUE(queue->isWorking());
    qvtest::drainEvents();
    ASSERT_EQ(1u, runner.runs.size());
    const BatchRequest& r = runner.last().request;
    // The request lists webp before pdf although they were chosen the other way round, so its
    // order does not follow the call.
    EXPECT_EQ((std::vector<OutputFormat>{OutputFormat::webp, OutputFormat::pdf}), r.formats);
    EXPECT_EQ(ExportQuality::extreme, r.quality);
    EXPECT_EQ(77, r.parameters.png_budgets[0]);
    EXPECT_EQ(std::optional<std::string>("/opt/engine/torvik"), r.engine);
    EXPECT_EQ(std::optional<std::string>(dir.file("out")), r.outputRoot);
    EXPECT_FALSE(r.replacesOriginals);
    EXPECT_FALSE(r.usesOriginalFormat);
    EXPECT_TRUE(r.fullPower);
    EXPECT_FALSE(r.recordsDurations);  // no telemetry in this process
    ASSERT_EQ(2u, r.vantos.size());
    EXPECT_EQ(sources, (std::vector<std::string>{r.vantos[0].source, r.vantos[1].source}));
    // Both images are merged; webp is written too, so the batch is not merge-only.
    EXPECT_EQ(2, queue->mergePageCount());
    EXPECT_FALSE(queue->mergesOnly());
    EXPECT_EQ(QString("正在合成 PDF…"), queue->status());
    // The merge progress stands at 0 of 2 before the runner has reported anything, so the start
    // itself sets it up.
    ASSERT_TRUE(queue->pdfMergeProgress());
    EXPECT_EQ(0, queue->pdfMergeProgress()->written);
    EXPECT_EQ(2, queue->pdfMergeProgress()->total);

    runner.last().onFinished();
    ASSERT_EQ(1u, queue->history().size());
    // The report leaves the field unset instead of storing false when nothing is replaced.
    EXPECT_FALSE(queue->history().front().replacingOriginals.has_value());
    EXPECT_FALSE(queue->busy());
}

// Covers the overload that takes an engine record: parameters come from the record, and the
// executable path becomes the request's optional engine string.
TEST_F(BatchControl, StartWithAnEngineRecord) {
    queueFiles({"a.png"});
    CompressionEngine engine = CompressionEngine::builtIn();
    engine.version = 31;
    engine.parameters.webp_budgets[0] = 51;
    queue->start(engine);
    qvtest::drainEvents();
    ASSERT_EQ(1u, runner.runs.size());
    EXPECT_FALSE(runner.last().request.engine);  // the built-in engine has no executable
    EXPECT_EQ(51, runner.last().request.parameters.webp_budgets[0]);
    // The first batch has to finish here, or the second start would be refused and the run count
    // would stay at 1.
    runner.last().onFinished();
    engine.executable = std::filesystem::path("/opt/engines/31/torvik");
    queue->start(engine);
    qvtest::drainEvents();
    ASSERT_EQ(2u, runner.runs.size());
    EXPECT_EQ(std::optional<std::string>("/opt/engines/31/torvik"), runner.last().request.engine);
}

TEST_F(BatchControl, MergeSourcesLeaveDocumentsOut) {
    struct Case {
        std::vector<std::string> names;
        size_t sources;
        bool mergesOnly;
    } cases[] = {
        {{"p1.png", "p2.png", "p3.png", "doc.pdf"}, 3, false},
        {{"p1.png", "p2.png", "p3.png"}, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.size());
        std::vector<std::string> paths;
        // The folder is named after the number of files, so the first case uses 4/p1.png and the
        // second 3/p1.png and they never share a path.
        for (const std::string& n : c.names) paths.push_back(file(std::to_string(c.names.size()) + "/" + n));
        queue->clear();
        queue->importURLs(paths);
        ASSERT_TRUE(qvtest::runUntil([&] { return !queue->importing(); }));
        queue->setFormats({OutputFormat::pdf});
        auto* run = startBatch();
        ASSERT_NE(nullptr, run);
        EXPECT_EQ(c.sources, queue->pdfMergeSources().size());
        // The document is queued and processed with the batch but is no page of the merge: four
        // files give three sources, and that leftover work is why the batch is not merge-only.
        for (const std::string& s : queue->pdfMergeSources()) EXPECT_EQ(std::string::npos, s.find("doc.pdf"));
        EXPECT_EQ(c.mergesOnly, queue->mergesOnly());

        // The merge ends: a merge-only batch keeps it on show until the end.
        run->callbacks.onMergeProgress(PDFMergeProgress{3, 3, 10});
        // An empty progress signals the end of the merge. With the document still to do, the
        // progress disappears and the status returns to compressing; in the merge-only case, 3 of
        // 3 stays visible with the saving text.
        run->callbacks.onMergeProgress(std::nullopt);
        EXPECT_EQ(c.mergesOnly, queue->pdfMergeProgress().has_value());
        EXPECT_EQ(c.mergesOnly ? QString("正在保存 PDF…") : QString("正在压缩…"), queue->status());
        run->onFinished();
        EXPECT_FALSE(queue->pdfMergeProgress());
    }
}

TEST_F(BatchControl, UpdatesOfAnOldBatchOrAFinishedImageAreDropped) {
    std::vector<std::string> sources = queueFiles({"a.png", "b.png"});
    queue->setFormats({OutputFormat::png, OutputFormat::webp});
    // This pointer is used again after a second batch has started, so the recorded run must stay
    // valid while the runner's list grows.
    auto* first = startBatch();
    ASSERT_NE(nullptr, first);
    const std::string a = sources[0], b = sources[1];

    first->callbacks.onStart(first->request.vantos[0]);
    EXPECT_EQ(std::set<std::string>{a}, queue->activeVantos());
    // Exports so far of a multi-format image: a second list of one format replaces
    // the first, the other format stays.
    exportsFromWorker(*first, a, {output(OutputFormat::png, a + ".out.png", 10, 100)});
    exportsFromWorker(*first, a, {output(OutputFormat::webp, a + ".1.webp", 30, 100)});
    exportsFromWorker(*first, a, {output(OutputFormat::webp, a + ".2.webp", 20, 100)});
    ASSERT_EQ(1u, queue->results().count(a));
    // A reference into the live results, read only before the next callback can replace the entry.
    const auto& so_far = queue->results().at(a).exports;
    ASSERT_EQ(2u, so_far.size());
    EXPECT_EQ(OutputFormat::png, so_far[0].format);
    // The second webp list took the place of the first at index 1, so the count is two and not
    // three.
    EXPECT_EQ(std::optional<std::string>(a + ".2.webp"), so_far[1].destination);

    // An image not started yet gets no updates.
    exportsFromWorker(*first, b, {output(OutputFormat::png, b + ".out.png", 10, 100)});
    EXPECT_EQ(0u, queue->results().count(b));

    // The result arrives; a late hop for the finished image is dropped.
    first->callbacks.onResult(0, resultOf(a, {output(OutputFormat::png, a + ".out.png", 10, 100)}));
    EXPECT_TRUE(queue->activeVantos().empty());
    exportsFromWorker(*first, a, {output(OutputFormat::webp, a + ".late.webp", 5, 100)});
    ASSERT_EQ(1u, queue->results().at(a).exports.size());
    EXPECT_EQ(1, queue->completed());

    // The batch may end with the second image never started; that still frees the queue for the
    // next start.
    first->onFinished();
    ASSERT_FALSE(queue->busy());

    // A new batch: hops still queued for the old one are dropped, even for an image
    // that is active again.
    auto* second = startBatch();
    ASSERT_NE(nullptr, second);
    EXPECT_TRUE(queue->results().empty());
    // The same image is made active in the new batch, so a check on active images alone would let
    // the old hops in. Only telling the batches apart can drop them.
    second->callbacks.onStart(second->request.vantos[0]);
    exportsFromWorker(*first, a, {output(OutputFormat::png, a + ".stale.png", 1, 100)});
    first->callbacks.onMergeProgress(PDFMergeProgress{1, 2, 5});
    documentFromWorker(*first, a, DocumentExportProgress{OutputFormat::png, 1, 1, 4, std::nullopt});
    EXPECT_TRUE(queue->results().empty());
    EXPECT_FALSE(queue->documentExport());
    // Its own updates still come through.
    exportsFromWorker(*second, a, {output(OutputFormat::png, a + ".new.png", 1, 100)});
    EXPECT_EQ(1u, queue->results().count(a));
}

TEST_F(BatchControl, MergeAndDocumentProgressOnlyMoveForward) {
    std::vector<std::string> sources = queueFiles({"p1.png", "p2.png", "p3.png"});
    queue->setFormats({OutputFormat::pdf});
    auto* run = startBatch();
    ASSERT_NE(nullptr, run);
    // The fraction is sampled at the start and after each report, so that the whole series can be
    // checked for a step backwards.
    std::vector<double> seen{queue->progressFraction(false)};

    run->callbacks.onMergeProgress(PDFMergeProgress{1, 3, 100});
    seen.push_back(queue->progressFraction(false));
    run->callbacks.onMergeProgress(PDFMergeProgress{3, 3, 300});
    seen.push_back(queue->progressFraction(false));
    EXPECT_EQ(QString("正在保存 PDF…"), queue->status());
    // Late report of the second page: the count stays, its page is recorded.
    run->callbacks.onMergeProgress(PDFMergeProgress{2, 3, 200});
    seen.push_back(queue->progressFraction(false));
    EXPECT_EQ(3, queue->pdfMergeProgress()->written);
    EXPECT_EQ(QString("3 / 3"), queue->progressCountText());
    ASSERT_TRUE(queue->mergePageProgress(sources[1]));
    // Page numbers count from 1 and follow the queue order, so the report for page 2 belongs to
    // sources[1]. The late report fills in that page's record while the overall count keeps its
    // maximum of 3.
    EXPECT_EQ(2, queue->mergePageProgress(sources[1])->written);
    EXPECT_EQ(std::optional<int64_t>(200), queue->mergePageProgress(sources[1])->imageBytes);

    // Equal neighbours are allowed, because a late report may leave the fraction where it was.
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]) << i;
    for (double f : seen) EXPECT_LT(f, 1.0);

    // The merged PDF comes with the first image; then all results.
    ExportResult merged = output(OutputFormat::pdf, dir.file("merged.pdf"), 900, 3000);
    // The merged file is one export that names all its source images, with their byte counts in
    // the same order. The other images therefore deliver results with no exports and still count
    // as done.
    merged.combinedSources = sources;
    merged.combinedImageBytes = {100, 200, 300};
    run->callbacks.onStart(run->request.vantos[0]);
    run->callbacks.onResult(0, resultOf(sources[0], {merged}));
    EXPECT_TRUE(queue->combinedPDF());
    run->callbacks.onResult(1, resultOf(sources[1], {}));
    run->callbacks.onResult(2, resultOf(sources[2], {}));
    // With every result in, the fraction rests at 0.99 and does not reach 1, not even after the
    // batch has finished.
    EXPECT_DOUBLE_EQ(0.99, queue->progressFraction(false));
    run->onFinished();
    EXPECT_DOUBLE_EQ(0.99, queue->progressFraction(false));
    // The end of the batch clears both the merge progress and the per-page records.
    EXPECT_FALSE(queue->pdfMergeProgress());
    EXPECT_TRUE(queue->pdfPageResults().empty());
}

// With a single source the overall count still moves to 1 of 1, but no per-page record is made.
TEST_F(BatchControl, MergeOfOneImageRecordsNoPage) {
    std::vector<std::string> sources = queueFiles({"only.png"});
    queue->setFormats({OutputFormat::pdf});
    auto* run = startBatch();
    ASSERT_NE(nullptr, run);
    run->callbacks.onMergeProgress(PDFMergeProgress{1, 1, 10});
    EXPECT_TRUE(queue->pdfPageResults().empty());
    EXPECT_EQ(1, queue->pdfMergeProgress()->written);
}

// Each format keeps its own processed count, so png at 1 and webp at 2 can stand side by side, and
// a report is compared only with the last one of its format.
TEST_F(BatchControl, DocumentPagesMoveForwardPerFormat) {
    std::vector<std::string> sources = queueFiles({"doc.pdf", "b.png"});
    queue->setFormats({OutputFormat::png, OutputFormat::webp});
    auto* run = startBatch();
    ASSERT_NE(nullptr, run);
    const std::string doc = sources[0];
    run->callbacks.onStart(run->request.vantos[0]);
    ExportResult page0 = output(OutputFormat::png, dir.file("doc_1.png"), 10, 100);
    page0.pageIndex = 0;
    documentFromWorker(*run, doc, DocumentExportProgress{OutputFormat::png, 1, 1, 4, page0});
    documentFromWorker(*run, doc, DocumentExportProgress{OutputFormat::webp, 2, 2, 4, std::nullopt});
    // Not above the last processed count of its format: dropped.
    documentFromWorker(*run, doc, DocumentExportProgress{OutputFormat::png, 1, 1, 4, std::nullopt});
    documentFromWorker(*run, doc, DocumentExportProgress{OutputFormat::webp, 1, 1, 4, std::nullopt});
    ASSERT_TRUE(queue->documentExport());
    // The current export is the last accepted report. Had the repeated png report been taken, the
    // format here would be png.
    EXPECT_EQ(OutputFormat::webp, queue->documentExport()->format);
    EXPECT_EQ(2, queue->documentExport()->processed);
    EXPECT_EQ(2, queue->documentFormats().at(OutputFormat::webp).processed);
    EXPECT_EQ(std::optional<std::string>(doc), queue->documentPreviewSource());
    // Only the first png report carried a finished page, so it alone adds to the preview.
    EXPECT_EQ(1u, queue->documentPreviewPages().at(OutputFormat::png).size());
    EXPECT_EQ(QString("已导出 WebP 2 / 4 张"), queue->statusText());

    // The document's result clears its page progress.
    run->callbacks.onResult(0, resultOf(doc, {page0}));
    EXPECT_FALSE(queue->documentExport());
    EXPECT_TRUE(queue->documentFormats().empty());
    EXPECT_FALSE(queue->documentPreviewSource());
    EXPECT_EQ(QString("正在压缩…"), queue->statusText());
}

// Runs each case through a full batch on the same queue and checks the closing text together with
// the report. The counts in the text can overlap, as the last case shows.
TEST_F(BatchControl, FinalStatusLine) {
    struct Case {
        const char* name;
        // Whether stop is called before any result is delivered.
        bool stop;
        // Per image: written PNG (bytes of 100) or a failure; unsupported.
        std::vector<std::pair<std::optional<int64_t>, bool>> images;
        // How many of the images get a result before the batch ends; the rest are left out of the
        // final counts. In the stopped case two of five are delivered, one written and one failed,
        // which gives one exported and one failed.
        size_t delivered;
        // One image can count twice: in the last case 90 of 100 bytes is both exported and over
        // its size target, and the unsupported image is also a failure. Two images thus produce
        // four counts of 1.
        const char* status;
    } cases[] = {
        {"clean", false, {{30, false}, {20, false}}, 2, "已导出 2 个文件"},
        {"stopped after two with a failure",
         true,
         {{30, false}, {std::nullopt, false}, {30, false}, {30, false}, {30, false}},
         2,
         "已停止，已导出 1 个文件，1 个失败"},
        {"missed target and unsupported",
         false,
         {{90, false}, {std::nullopt, true}},
         2,
         "已导出 1 个文件，1 个失败，1 个暂未支持原图压缩，1 个未达体积目标"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        queue->clear();
        std::vector<std::string> names;
        for (size_t i = 0; i < c.images.size(); ++i)
            names.push_back(std::string(c.name) + "/" + std::to_string(i) + ".png");
        std::vector<std::string> sources = queueFiles(names);
        queue->setFormats({OutputFormat::png});
        auto* run = startBatch();
        ASSERT_NE(nullptr, run);
        if (c.stop) {
            // Stopping marks the run as cancelled at once but does not end the batch: results for
            // images already under way are still accepted, and the closing text waits for
            // onFinished.
            queue->stop();
            EXPECT_TRUE(run->cancelled);
            EXPECT_EQ(QString("正在完成已开始的图片…"), queue->status());
        }
        for (size_t i = 0; i < c.delivered; ++i) {
            auto [bytes, unsupported] = c.images[i];
            VantoResult r =
                bytes ? resultOf(sources[i], {output(OutputFormat::png, sources[i] + ".o.png", *bytes, 100)})
                      : resultOf(sources[i], {ExportResult::failure(OutputFormat::png, "坏了")});
            r.unsupported = unsupported;
            deliver(*run, i, r);
        }
        // Moves the clock on between start and finish, so that the finishing time in the report
        // cannot be mistaken for the starting time.
        clock.time += 10;
        run->onFinished();
        EXPECT_EQ(QString(c.status), queue->status());
        ASSERT_TRUE(queue->pendingReport());
        const CompressionReport& report = *queue->pendingReport();
        EXPECT_EQ(c.stop, report.interrupted.value_or(false));
        EXPECT_DOUBLE_EQ(clock.time, report.finishedAt);
        // The newest report stands first in the history, and the pending one is equal to it.
        EXPECT_EQ(report, queue->history().front());
        // The report's file must already exist when onFinished returns, as no events are drained
        // in between.
        EXPECT_TRUE(
            std::filesystem::exists(historyFolder() + "/" + historyFileName(report.id).toStdString()));
        EXPECT_FALSE(queue->busy());
        EXPECT_TRUE(queue->activeVantos().empty());
    }
}

TEST_F(BatchControl, StopWithoutABatchOnlySetsTheStatus) {
    queueFiles({"a.png"});
    queue->stop();
    EXPECT_EQ(QString("正在完成已开始的图片…"), queue->status());
    EXPECT_FALSE(queue->busy());
    EXPECT_TRUE(queue->history().empty());
}

// The stop falls between the accepted start and the moment the runner is called. The run is still
// made, already cancelled, and has to finish like any other so that an interrupted report is
// recorded.
TEST_F(BatchControl, StoppedBeforeTheTaskBeganTheRunnerAdmitsNothing) {
    queueFiles({"a.png", "b.png"});
    queue->start(QVStrategy{}, std::nullopt, 1);
    queue->stop();
    qvtest::drainEvents();
    ASSERT_EQ(1u, runner.runs.size());
    EXPECT_TRUE(runner.last().cancelled);
    runner.last().onFinished();
    EXPECT_TRUE(queue->history().front().interrupted.value_or(false));
}

TEST_F(BatchControl, StopTextSurvivesTheEndOfTheMerge) {
    queueFiles({"a.png", "b.png"});
    queue->setFormats({OutputFormat::png, OutputFormat::pdf});
    auto* run = startBatch();
    ASSERT_NE(nullptr, run);
    queue->stop();
    // Without the stop, the end of the merge would set the text back to compressing. Here the
    // progress goes away and the stopping text stays.
    run->callbacks.onMergeProgress(std::nullopt);
    EXPECT_FALSE(queue->pdfMergeProgress());
    EXPECT_EQ(QString("正在完成已开始的图片…"), queue->status());
}

TEST_F(BatchControl, SizesOfOverwrittenOriginalsAreReadAgain) {
    std::vector<std::string> sources = queueFiles({"a.png", "b.png"});
    const int64_t importedA = queue->vantos()[0].bytes;
    auto* run = startBatch();
    ASSERT_NE(nullptr, run);
    // a's output took its original's place; b's went elsewhere.
    deliver(*run, 0, resultOf(sources[0], {output(OutputFormat::png, sources[0], 5, importedA)}));
    deliver(*run, 1, resultOf(sources[1], {output(OutputFormat::png, sources[1] + ".o.png", 5, 100)}));
    run->onFinished();
    // Both files change on disk after the batch has ended, so the new sizes can only come from a
    // later read.
    qvtest::write_file(sources[0], std::vector<uint8_t>(1234, 7));
    qvtest::write_file(sources[1], std::vector<uint8_t>(4321, 7));
    const int64_t importedB = queue->vantos()[1].bytes;
    // The next start reads a's size again and gets 1234. The 4321 bytes of b go unnoticed, because
    // its output was written elsewhere and the imported size is kept.
    auto* next = startBatch();
    ASSERT_NE(nullptr, next);
    EXPECT_EQ(1234, queue->vantos()[0].bytes);
    EXPECT_EQ(importedB, queue->vantos()[1].bytes);
    // The size is refreshed before the request is built, so the runner sees the new value too.
    EXPECT_EQ(1234, next->request.vantos[0].bytes);
}

TEST_F(BatchControl, OutsideFilesWaitForTheEndOfTheBatch) {
    queueFiles({"a.png"});
    auto* run = startBatch();
    ASSERT_NE(nullptr, run);
    std::string later = file("later.png");
    queue->receiveExternalURLs({QUrl::fromLocalFile(QString::fromStdString(later))});
    // Even with all pending events handled, the file stays out of the queue while the batch runs.
    qvtest::drainEvents();
    EXPECT_EQ(1u, queue->vantos().size());
    run->onFinished();
    // The end of the batch starts the delayed import without a further call, and the import then
    // needs time to complete.
    ASSERT_TRUE(qvtest::runUntil([&] { return queue->vantos().size() == 2 && !queue->importing(); }));
}

TEST_F(BatchControl, QueueGoneBeforeTheTaskBeganMakesNoReport) {
    queueFiles({"a.png"});
    queue->start(QVStrategy{}, std::nullopt, 1);
    // Destroys the queue while its start is still waiting in the event loop. The drain that
    // follows must neither reach the runner nor leave a history folder behind.
    queue.reset();
    qvtest::drainEvents();
    EXPECT_TRUE(runner.runs.empty());
    EXPECT_FALSE(std::filesystem::exists(historyFolder()));
}

}  // namespace
