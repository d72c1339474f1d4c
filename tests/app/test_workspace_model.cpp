// The queue list's view model: saving texts, row cells from results,
// the merged-PDF summary, diagnostic numbers; and the export settings' path line.
#include <gtest/gtest.h>

#include "SettingsStore.h"
#include "VantoQueue.h"
#include "PathLine.h"
#include "QueueRowModel.h"
#include "test_files.h"

using namespace quorvane;

TEST(WorkspaceModel, PercentChangeText) {
    const QString minus(QChar(0x2212));
    const std::vector<std::pair<double, QString>> cases = {
        {37.26, minus + "37.3%"}, {-4.5, "+4.5%"},  {0.04, "0.0%"},          {0.049, "0.0%"},
        {0.05, minus + "0.1%"},   {-0.05, "+0.1%"}, {100, minus + "100.0%"}, {-0.049, "0.0%"},
    };
    for (const auto& [saving, text] : cases) EXPECT_EQ(text, percentChangeText(saving)) << saving;
}

TEST(WorkspaceModel, PathLine) {
    PathLine none = PathLine::of(std::nullopt, "/home/u");
    EXPECT_EQ("原位置 / 压缩结果", none.text);
    EXPECT_EQ("在原图所在目录或导入的文件夹下创建「压缩结果」。", none.tooltip);
    PathLine inside = PathLine::of(std::string("/home/u/Pictures/out"), "/home/u");
    EXPECT_EQ("~/Pictures/out", inside.text);
    EXPECT_EQ("/home/u/Pictures/out", inside.tooltip);
    // A sibling that only shares the prefix is not inside the home folder.
    EXPECT_EQ("/home/user2/out", PathLine::of(std::string("/home/user2/out"), "/home/user").text);
    EXPECT_EQ("~", PathLine::of(std::string("/home/u"), "/home/u").text);
}

namespace {

ExportResult written(OutputFormat format, int64_t bytes, int64_t input) {
    ExportResult e;
    e.format = format;
    e.destination = "/out/x";
    e.bytes = bytes;
    e.inputBytes = input;
    return e;
}

}  // namespace

TEST(WorkspaceModel, StatusCells) {
    qvtest::TempDir history;
    MemorySettingsStore store;
    VantoQueue queue(QString::fromStdString(history.path()), store);
    Vanto vanto("/pictures/a.png", std::nullopt, {}, 1000, true);
    const QString minus(QChar(0x2212));

    // No result, not running: a dash.
    EXPECT_EQ(QueueCell::Kind::Dash, statusCell(queue, vanto, nullptr, OutputFormat::png).kind);

    VantoResult result;
    result.vantoID = vanto.source;
    result.exports = {written(OutputFormat::png, 400, 1000),
                      ExportResult::failure(OutputFormat::webp, "坏了")};
    QueueCell png = statusCell(queue, vanto, &result, OutputFormat::png);
    EXPECT_EQ(QueueCell::Kind::Size, png.kind);
    EXPECT_EQ("400 B", png.primary);
    EXPECT_EQ(minus + "60.0%", png.secondary);
    QueueCell webp = statusCell(queue, vanto, &result, OutputFormat::webp);
    EXPECT_EQ(QueueCell::Kind::Failed, webp.kind);
    EXPECT_EQ("失败", webp.primary);
    EXPECT_EQ("坏了", webp.tooltip);

    // A size without an input size and without an error leaves the cell empty.
    ExportResult bare;
    bare.format = OutputFormat::jpg;
    bare.destination = "/out/y";
    bare.bytes = 10;
    result.exports = {bare};
    EXPECT_EQ(QueueCell::Kind::Empty, statusCell(queue, vanto, &result, OutputFormat::jpg).kind);

    // Pages of a document: the summed sizes; a failed page counts in the tooltip.
    result.exports = {written(OutputFormat::png, 100, 400), written(OutputFormat::png, 100, 400),
                      ExportResult::failure(OutputFormat::png, "第 3 页失败了")};
    QueueCell pages = statusCell(queue, vanto, &result, OutputFormat::png);
    EXPECT_EQ(QueueCell::Kind::Pages, pages.kind);
    EXPECT_EQ("200 B", pages.primary);
    EXPECT_EQ(minus + "75.0%", pages.secondary);
    EXPECT_TRUE(pages.warns);
    EXPECT_EQ("已导出 2 / 3 页\n第 3 页失败了", pages.tooltip);
    result.exports = {ExportResult::failure(OutputFormat::png, "a"),
                      ExportResult::failure(OutputFormat::png, "b")};
    pages = statusCell(queue, vanto, &result, OutputFormat::png);
    EXPECT_EQ("失败", pages.primary);
    EXPECT_EQ("2 页失败", pages.secondary);
}
