// Replacing originals later from the newest report, and revealing the outputs of
// the last batch in the file manager.
#include <QFile>

#include <filesystem>
#include <map>
#include <mutex>

#include "HistoryStore.h"
#include "batch_fixture.h"

using namespace quorvane;
using qvtest::output;
using qvtest::resultOf;

namespace {

// Replaces the originals named in `replaces`; keeps the others with a note.
class ScriptedReplacer : public OriginalReplacer {
  public:
    // Runs under the mutex from start to end, so a test that holds the mutex can stall a
    // replacement at its first file. The call is recorded whether or not the original is replaced.
    VantoResult replaceFromResult(const ResultReplacement& replacement) override {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(replacement.vanto.source);
        const std::string& source = replacement.vanto.source;
        // The result normally carries the path of its source. An entry in renamed makes it come
        // back under another path, one the queue does not know.
        std::string id = renamed.count(source) ? renamed.at(source) : source;
        if (replaces.count(source)) {
            ExportResult moved = replacement.exportResult;
            // The export stays the same apart from its destination, which becomes the original's
            // path.
            moved.destination = source;
            return resultOf(id, {moved});
        }
        // The kept case pairs a failed export with a note. The queue has to take over the note but
        // not the failure, or the output of the batch would be lost from its results.
        VantoResult kept = resultOf(id, {ExportResult::failure(replacement.exportResult.format, "x")});
        kept.preservedOriginal = "原图已变化，已保留原图。";
        return kept;
    }
    // Guards calls, and serves the tests as a gate for the replacement.
    std::mutex mutex;
    // Source paths that will be replaced; a path that is not listed is kept. Tests fill this and
    // renamed without the lock, so they must do so before the replacement starts.
    std::set<std::string> replaces;
    std::map<std::string, std::string> renamed;
    std::vector<std::string> calls;
};

class ReplaceFromReport : public qvtest::QueueBatchTest {
  protected:
    // Keeps the services of the base fixture, the scripted runner included, and adds only the
    // replacer.
    QueueServices services() override {
        QueueServices s = QueueBatchTest::services();
        s.replacer = &replacer;
        return s;
    }

    // A finished batch of the named images: each has a PNG and a WebP output, and
    // the first `offers` carry a deferred replacement of their PNG output.
    std::vector<std::string> finishedBatch(const std::vector<std::string>& names, size_t offers) {
        std::vector<std::string> sources = queueFiles(names);
        queue->setFormats({OutputFormat::png, OutputFormat::webp});
        auto* run = startBatch();
        EXPECT_NE(nullptr, run);
        // ASSERT_NE cannot be used in a function that returns a value, so the failure is recorded
        // above and the null run is left alone here.
        if (!run) return sources;
        for (size_t i = 0; i < sources.size(); ++i) {
            const std::string& s = sources[i];
            VantoResult r = resultOf(
                s, {output(OutputFormat::png, file("out/" + std::to_string(i) + ".png"), 90, 100),
                    output(OutputFormat::webp, file("out/" + std::to_string(i) + ".webp"), 95, 100)});
            // Images from index `offers` on get the same outputs but no offer: with four names and
            // 3 offers, the last one has nothing to replace.
            if (i < offers) {
                ResultReplacement offer;
                offer.vanto = run->request.vantos[i];
                // exports[0] is the PNG from the list above, so the offer is about that output and
                // the WebP takes no part in it.
                offer.exportResult = r.exports[0];
                r.replacement = offer;
            }
            deliver(*run, i, r);
        }
        // Closes the batch. From here on its report is at the front of the history, where the
        // tests pick it up.
        run->onFinished();
        return sources;
    }

    // A refusal may answer within the call and a replacement answers later; waiting for the text
    // covers both.
    std::optional<QString> answer(const CompressionReport& report) {
        std::optional<QString> text;
        queue->replaceOriginals(report, [&](const QString& t) { text = t; });
        EXPECT_TRUE(qvtest::runUntil([&] { return text.has_value(); }));
        return text;
    }

    // The raw bytes, so a test can tell that the file was not rewritten at all, not merely that it
    // decodes to the same report. A file that cannot be opened gives no bytes.
    QByteArray historyFile(const CompressionReport& report) {
        QFile f(QString::fromStdString(historyFolder()) + "/" + historyFileName(report.id));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    ScriptedReplacer replacer;
};

TEST_F(ReplaceFromReport, TwoReplacedOneKept) {
    // Four images with three offers: d has an output but no offer, so it must appear in neither
    // count below.
    std::vector<std::string> s = finishedBatch({"a.png", "b.png", "c.png", "d.png"}, 3);
    replacer.replaces = {s[0], s[2]};
    CompressionReport report = queue->history().front();
    // Counts the offers, not the images: three of four.
    EXPECT_EQ(3, queue->replaceableCount(report));

    std::optional<QString> text;
    queue->replaceOriginals(report, [&](const QString& t) { text = t; });
    // Working while it runs: no batch, import or second replacement.
    EXPECT_TRUE(queue->replacingFromReport());
    EXPECT_TRUE(queue->isWorking());
    std::optional<QString> second;
    queue->replaceOriginals(report, [&](const QString& t) { second = t; });
    // The second request is answered before the event loop runs again, so it is refused within the
    // call itself and does not wait for its turn.
    EXPECT_EQ(std::optional<QString>("本次压缩结果已变化，请重新压缩。"), second);
    ASSERT_TRUE(qvtest::runUntil([&] { return text.has_value(); }));

    // a and c are replaced and b is kept, which gives 2 and 1; d is not mentioned.
    EXPECT_EQ(QString("已替换 2 张原图 · 1 张保留原图"), *text);
    EXPECT_EQ(*text, queue->status());
    EXPECT_FALSE(queue->replacingFromReport());
    // One call for each offer of the first request. The refused one did not reach the replacer.
    EXPECT_EQ(3u, replacer.calls.size());

    // Replaced: the PNG export now lies at the original's path, the WebP one stays.
    const VantoResult& a = queue->results().at(s[0]);
    ASSERT_EQ(2u, a.exports.size());
    // The moved PNG took the place of the old entry at index 0, so the list did not grow and the
    // WebP is still at index 1.
    EXPECT_EQ(std::optional<std::string>(s[0]), a.exports[0].destination);
    EXPECT_EQ(OutputFormat::webp, a.exports[1].format);
    EXPECT_FALSE(a.exports[1].destination == s[0]);
    EXPECT_FALSE(a.preservedOriginal);
    // Kept: the exports as they were, and the reason.
    const VantoResult& b = queue->results().at(s[1]);
    EXPECT_EQ(std::optional<std::string>("原图已变化，已保留原图。"), b.preservedOriginal);
    // The failure sent back for b did not overwrite its PNG export, whose destination is still in
    // the output folder.
    EXPECT_NE(std::optional<std::string>(s[1]), b.exports[0].destination);
    // An offer is used up by an answer of either kind, so b cannot be offered again from this
    // report.
    for (const auto& [url, r] : queue->results()) EXPECT_FALSE(r.replacement) << url;
    EXPECT_EQ(0, queue->replaceableCount(queue->history().front()));

    // The report counts the two and its file is rewritten.
    ASSERT_EQ(1u, queue->history().size());
    EXPECT_EQ(std::optional<int64_t>(2), queue->history().front().replacedFromResults);
    auto stored = decodeReport(historyFile(report));
    ASSERT_TRUE(stored);
    EXPECT_EQ(std::optional<int64_t>(2), stored->replacedFromResults);
    // The file holds the whole updated report, not just the new count.
    EXPECT_EQ(queue->history().front(), *stored);
}

TEST_F(ReplaceFromReport, AllOrNoneReplaced) {
    std::vector<std::string> s = finishedBatch({"a.png", "b.png", "c.png"}, 3);
    CompressionReport report = queue->history().front();
    // Taken before the request. No path is in `replaces` yet, so the replacer keeps all three.
    QByteArray before = historyFile(report);
    // None replaced: the report and its file stay as they were.
    EXPECT_EQ(std::optional<QString>("已替换 0 张原图 · 3 张保留原图"), answer(report));
    // The field stays empty and is not set to 0, and that is why the file can stay as it is, byte
    // for byte.
    EXPECT_FALSE(queue->history().front().replacedFromResults);
    EXPECT_EQ(before, historyFile(report));
    // The offers are used up.
    EXPECT_EQ(std::optional<QString>("没有可替换的原图。"), answer(report));

    queue->clear();
    std::vector<std::string> t = finishedBatch({"x.png", "y.png", "z.png"}, 3);
    replacer.replaces = {t.begin(), t.end()};
    // Nothing was kept, so the second half of the line is left out.
    EXPECT_EQ(std::optional<QString>("已替换 3 张原图"), answer(queue->history().front()));
    EXPECT_EQ(std::optional<int64_t>(3), queue->history().front().replacedFromResults);
}

TEST_F(ReplaceFromReport, AnOlderReportIsRefused) {
    finishedBatch({"a.png", "b.png"}, 2);
    // A copy, because the next batch puts its own report at the front.
    CompressionReport older = queue->history().front();
    // A newer batch fills the results again.
    queue->clear();
    finishedBatch({"n.png"}, 1);
    ASSERT_EQ(2u, queue->history().size());
    // The results now belong to the newer batch, so the offers of the older one no longer exist,
    // although its report is still in the history.
    EXPECT_EQ(0, queue->replaceableCount(older));
    EXPECT_EQ(1, queue->replaceableCount(queue->history().front()));
    // A refusal goes to the caller's callback alone; the line that the queue shows must stay the
    // same.
    QString status = queue->status();
    EXPECT_EQ(std::optional<QString>("本次压缩结果已变化，请重新压缩。"), answer(older));
    EXPECT_TRUE(replacer.calls.empty());
    EXPECT_EQ(status, queue->status());
    // The newest report is at the front, so index 1 is the older one.
    EXPECT_FALSE(queue->history()[1].replacedFromResults);
}

TEST_F(ReplaceFromReport, RefusedWhileABatchRuns) {
    finishedBatch({"a.png"}, 1);
    CompressionReport report = queue->history().front();
    // The new run is started and left open, so the queue is busy for the rest of the test.
    ASSERT_NE(nullptr, startBatch());
    EXPECT_EQ(0, queue->replaceableCount(report));  // the results were emptied
    EXPECT_EQ(std::optional<QString>("本次压缩结果已变化，请重新压缩。"), answer(report));
    EXPECT_TRUE(replacer.calls.empty());
}

TEST_F(ReplaceFromReport, AResultForAnUnknownFileChangesNothing) {
    std::vector<std::string> s = finishedBatch({"a.png", "b.png"}, 2);
    replacer.replaces = {s[0], s[1]};
    // The result for b will come back under a path that is not among the results.
    replacer.renamed[s[1]] = dir.file("gone.png");
    // The replacer reports both as replaced, but only a result that finds its entry counts. b is
    // therefore listed as kept.
    EXPECT_EQ(std::optional<QString>("已替换 1 张原图 · 1 张保留原图"), answer(queue->history().front()));
    // The unknown path must not create an entry of its own.
    EXPECT_EQ(0u, queue->results().count(dir.file("gone.png")));
    // b's entry still holds its offer: nothing came back for it.
    EXPECT_TRUE(queue->results().at(s[1]).replacement);
}

TEST_F(ReplaceFromReport, OutsideFilesWaitForTheEndOfTheReplacement) {
    std::vector<std::string> s = finishedBatch({"a.png"}, 1);
    replacer.mutex.lock();  // holds the replacement at its first file
    std::optional<QString> text;
    queue->replaceOriginals(queue->history().front(), [&](const QString& t) { text = t; });
    std::string later = file("later.png");
    // Arrives while the replacement is stalled. It has to wait as it would behind a running batch
    // or import.
    queue->receiveExternalURLs({QUrl::fromLocalFile(QString::fromStdString(later))});
    qvtest::drainEvents();
    // The event loop has had its chance to start an import, and the list still holds just the one
    // image.
    EXPECT_EQ(1u, queue->vantos().size());
    replacer.mutex.unlock();
    // The answer, the second image and the end of the import are awaited together, since the file
    // is taken in only after the replacement is over.
    ASSERT_TRUE(qvtest::runUntil([&] { return text && queue->vantos().size() == 2 && !queue->importing(); }));
}

// --- Revealing outputs ------------------------------------------------------------------

class RevealOutputs : public qvtest::QueueBatchTest {
  protected:
    // One batch whose image i wrote its output at outputs[i] (created as a file).
    void batchWriting(const std::vector<std::string>& sources, const std::vector<std::string>& outputs) {
        auto* run = startBatch();
        ASSERT_NE(nullptr, run);
        for (size_t i = 0; i < sources.size(); ++i) {
            // An output at the source's path exists already. Any other is created, because
            // revealing looks only at files that exist. file() wants a name inside the test
            // folder, so the folder's path and the slash after it are cut off.
            if (outputs[i] != sources[i]) file(outputs[i].substr(dir.path().size() + 1));
            deliver(*run, i, resultOf(sources[i], {output(OutputFormat::png, outputs[i], 5, 100)}));
        }
        run->onFinished();
    }
    QString text(const std::string& p) { return QString::fromStdString(p); }
};

TEST_F(RevealOutputs, OneChosenFolderIsOpened) {
    std::vector<std::string> s = queueFiles({"one/a.png", "two/b.png"});
    // Both images come from different folders, but the chosen output folder gathers their results
    // in one place.
    queue->setOutput(dir.file("chosen"));
    batchWriting(s, {dir.file("chosen/PNG压缩/a.png"), dir.file("chosen/PNG压缩/b.png")});
    EXPECT_EQ(2u, queue->existingOutputs().size());
    // The folder listed is the chosen one, not the format folder PNG压缩 below it.
    EXPECT_EQ(std::vector<std::string>{dir.file("chosen")}, queue->outputFolders());
    queue->revealOutputs();
    EXPECT_EQ(QStringList{text(dir.file("chosen"))}, fileManager.opened);
    EXPECT_TRUE(fileManager.shown.isEmpty());
}

TEST_F(RevealOutputs, OutputsOfTwoFoldersAreShownSelected) {
    std::vector<std::string> s = queueFiles({"one/a.png", "two/b.png"});
    std::vector<std::string> outs = {dir.file("one/压缩结果/PNG压缩/a.png"),
                                     dir.file("two/压缩结果/PNG压缩/b.png")};
    batchWriting(s, outs);
    // Without a chosen folder the results lie beside their sources. Again the folder above the
    // format folder is listed, once for each source folder.
    EXPECT_EQ((std::vector<std::string>{dir.file("one/压缩结果"), dir.file("two/压缩结果")}),
              queue->outputFolders());
    queue->revealOutputs();
    EXPECT_TRUE(fileManager.opened.isEmpty());
    // One request carries both files. With two folders there is no single one to open.
    ASSERT_EQ(1, fileManager.shown.size());
    EXPECT_EQ((QStringList{text(outs[0]), text(outs[1])}), fileManager.shown[0]);
}

TEST_F(RevealOutputs, OutputsInPlaceOfOriginalsAreShownSelected) {
    std::vector<std::string> s = queueFiles({"one/a.png"});
    // The source is its own output, as after a replacement in place.
    batchWriting(s, {s[0]});
    queue->revealOutputs();
    // Only one folder is involved, yet it is not opened: among other files in the user's own
    // folder the result would be hard to find, so it is selected instead.
    EXPECT_TRUE(fileManager.opened.isEmpty());
    ASSERT_EQ(1, fileManager.shown.size());
    EXPECT_EQ(QStringList{text(s[0])}, fileManager.shown[0]);
}

TEST_F(RevealOutputs, NothingWithoutExistingOutputs) {
    std::vector<std::string> s = queueFiles({"a.png"});
    batchWriting(s, {dir.file("out/a.png")});
    // Removed after the batch. The results still name the file, so existence has to be checked
    // when the outputs are asked for.
    std::filesystem::remove(dir.file("out/a.png"));
    EXPECT_TRUE(queue->existingOutputs().empty());
    queue->revealOutputs();
    EXPECT_TRUE(fileManager.opened.isEmpty());
    EXPECT_TRUE(fileManager.shown.isEmpty());
}

}  // namespace

// --- Through the pipeline's replacement ------------------------------------------------

class PipelineReplaceFromReport : public qvtest::QueueBatchTest {
  protected:
    // No runner and no replacer are named here, so the queue uses its standard ones. The file
    // manager stays a fake, which lets the test read what would be shown.
    QueueServices services() override {
        // The real batch runner and the real replacement.
        return QueueServices{
            .clock = &clock, .random = &random, .import = &import, .fileManager = &fileManager};
    }
    // A PNG the engine shrinks by a fifth only (its text chunk goes), so a replacing
    // batch publishes it as a deferred offer instead of replacing the original.
    std::vector<uint8_t> slightlyShrinkable(uint32_t seed) {
        std::vector<uint8_t> png = qvtest::incompressible_png(24, 24, seed);
        // A quarter of the image's size is added as text, so the file grows to 1.25 times the
        // image. Dropping the text takes away 0.25 / 1.25, which is the fifth mentioned above.
        std::vector<uint8_t> text(png.size() / 4, 'q');
        // A tEXt chunk begins with a keyword and a zero byte; the text itself follows.
        text.insert(text.begin(), {'C', 'o', 'm', 'm', 'e', 'n', 't', 0});
        return qvtest::png_insert_chunk(png, qvtest::PngChunk{"tEXt", text});
    }
};

TEST_F(PipelineReplaceFromReport, DeferredOffersReplaceLater) {
    std::vector<std::string> paths;
    for (uint32_t i = 0; i < 3; ++i)
        paths.push_back(file("photos/" + std::to_string(i) + ".png", slightlyShrinkable(i + 1)));
    queue->importURLs(paths);
    ASSERT_TRUE(qvtest::runUntil([&] { return !queue->importing(); }));
    queue->setFormats({OutputFormat::png});
    // Asks for replacement during the batch. The saving is too small for that, so the batch leaves
    // offers behind.
    queue->setReplacesOriginals(true);
    QVStrategy parameters;
    qv_default_strategy(&parameters);
    queue->start(parameters, std::nullopt, 0);
    ASSERT_TRUE(qvtest::runUntil([&] { return !queue->busy(); }));
    CompressionReport report = queue->history().front();
    // All three were deferred. The status is printed on failure, since it tells how the batch
    // ended.
    ASSERT_EQ(3, queue->replaceableCount(report)) << queue->status().toStdString();
    // The originals are untouched until then.
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(slightlyShrinkable(i + 1), qvtest::read_file(paths[i]));

    // The third original changes after the batch: it is kept.
    qvtest::write_file(paths[2], slightlyShrinkable(9));
    std::optional<QString> text;
    queue->replaceOriginals(report, [&](const QString& t) { text = t; });
    ASSERT_TRUE(qvtest::runUntil([&] { return text.has_value(); }));
    EXPECT_EQ(QString("已替换 2 张原图 · 1 张保留原图"), *text);
    // Only the first two. Their single PNG export has moved to the original's path, and the file
    // there is now the smaller one.
    for (size_t i = 0; i < 2; ++i) {
        const VantoResult& r = queue->results().at(paths[i]);
        ASSERT_EQ(1u, r.exports.size());
        EXPECT_EQ(std::optional<std::string>(paths[i]), r.exports[0].destination);
        EXPECT_LT(qvtest::read_file(paths[i]).size(), slightlyShrinkable(1).size());
    }
    EXPECT_TRUE(queue->results().at(paths[2]).preservedOriginal);
    // The later edit survives: the replacement noticed that the file was no longer the one the
    // batch had read.
    EXPECT_EQ(slightlyShrinkable(9), qvtest::read_file(paths[2]));
    EXPECT_EQ(std::optional<int64_t>(2), queue->history().front().replacedFromResults);
    QFile f(QString::fromStdString(historyFolder()) + "/" + historyFileName(report.id));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    auto stored = decodeReport(f.readAll());
    ASSERT_TRUE(stored);
    // Read back from disk, so the count has reached the stored report and not just the one in
    // memory.
    EXPECT_EQ(std::optional<int64_t>(2), stored->replacedFromResults);

    // After replacing in place, the outputs are shown selected.
    queue->revealOutputs();
    ASSERT_EQ(1, fileManager.shown.size());
    EXPECT_TRUE(fileManager.shown[0].contains(QString::fromStdString(paths[0])));
}
