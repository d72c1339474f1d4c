// Batches of the queue through the pipeline's real batch runner on temporary
// files: the report in the history folder, the final status line, stopping.
#include <QDir>
#include <QFile>

#include <filesystem>

#include "HistoryStore.h"
#include "batch_fixture.h"

using namespace quorvane;

namespace {

class RealBatch : public qvtest::QueueBatchTest {
  protected:
    QueueServices services() override {
        // The standard batch runner: Batch::run with the engine library.
        return QueueServices{.clock = &clock, .random = &random, .import = &import};
    }

    std::vector<std::string> queuePictures(int count, const std::string& folder) {
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            paths.push_back(file(folder + "/" + std::to_string(i) + ".png",
                                 qvtest::png_bytes(qvtest::gradient_rgba(48, 40), 48, 40)));
        }
        queue->importURLs(paths);
        EXPECT_TRUE(qvtest::runUntil([&] { return !queue->importing(); }));
        return paths;
    }

    std::optional<CompressionReport> storedReport(const CompressionReport& report) {
        QFile f(QString::fromStdString(historyFolder()) + "/" + historyFileName(report.id));
        if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
        return decodeReport(f.readAll());
    }

    void runToTheEnd() {
        ASSERT_TRUE(qvtest::runUntil([&] { return !queue->busy(); }));
    }
};

TEST_F(RealBatch, ReportLandsInTheHistoryFolderAndTheStatusIsItsSummary) {
    std::vector<std::string> paths = queuePictures(3, "pictures");
    queue->setFormats({OutputFormat::png});
    // Lossless has no size target, so nothing can miss one.
    queue->setQuality(ExportQuality::lossless);
    QVStrategy parameters;
    qv_default_strategy(&parameters);
    queue->start(parameters, std::nullopt, 0);
    EXPECT_TRUE(queue->busy());
    runToTheEnd();

    ASSERT_TRUE(queue->pendingReport());
    CompressionReport report = *queue->pendingReport();
    EXPECT_EQ(3, report.total);
    EXPECT_EQ(3, report.processed);
    EXPECT_FALSE(report.interrupted);
    EXPECT_EQ(3, report.exportedCount());
    EXPECT_EQ(report.summaryText(), queue->status());
    EXPECT_EQ(QString("已导出 3 个文件"), queue->status());
    EXPECT_EQ(3, queue->completed());
    EXPECT_TRUE(queue->activeVantos().empty());

    // One file in the history folder, holding the same report.
    QStringList files = QDir(QString::fromStdString(historyFolder())).entryList(QDir::Files);
    EXPECT_EQ(QStringList{historyFileName(report.id)}, files);
    EXPECT_EQ(std::optional<CompressionReport>(report), storedReport(report));
    ASSERT_EQ(1u, queue->history().size());
    EXPECT_EQ(report, queue->history().front());

    // Every image has its written output beside it, in the default folder.
    ASSERT_EQ(3u, queue->results().size());
    for (const std::string& p : paths) {
        const VantoResult& r = queue->results().at(p);
        ASSERT_EQ(1u, r.exports.size());
        ASSERT_TRUE(r.exports[0].destination);
        EXPECT_TRUE(std::filesystem::exists(*r.exports[0].destination));
        EXPECT_NE(std::string::npos, r.exports[0].destination->find("/压缩结果/"));
    }
    // The window takes the report once.
    EXPECT_TRUE(queue->takePendingReport());
    EXPECT_FALSE(queue->takePendingReport());
}

TEST_F(RealBatch, StopMarksTheReportInterrupted) {
    queuePictures(8, "many");
    queue->setFormats({OutputFormat::png, OutputFormat::webp});
    queue->setQuality(ExportQuality::lossless);
    // Stop as soon as the first image has started.
    QObject::connect(queue.get(), &VantoQueue::activeVantosChanged, queue.get(), [this] {
        if (!queue->activeVantos().empty() && queue->status() != QString("正在完成已开始的图片…"))
            queue->stop();
    });
    QVStrategy parameters;
    qv_default_strategy(&parameters);
    queue->start(parameters, std::nullopt, 0);
    runToTheEnd();

    ASSERT_TRUE(queue->pendingReport());
    CompressionReport report = *queue->pendingReport();
    EXPECT_EQ(std::optional<bool>(true), report.interrupted);
    EXPECT_TRUE(report.isStopped());
    EXPECT_EQ(QString("任务已停止"), report.title());
    EXPECT_LT(report.processed, report.total);
    EXPECT_TRUE(queue->status().startsWith(QString("已停止，") + report.summaryText()))
        << queue->status().toStdString();
    auto stored = storedReport(report);
    ASSERT_TRUE(stored);
    EXPECT_EQ(std::optional<bool>(true), stored->interrupted);
    EXPECT_FALSE(queue->busy());
}

}  // namespace
