// The history sheet over a real queue and history folder: the empty text and the
// warning, the rows and what a click on one opens (texts as drawn and as
// accessibility reads them), the expansion's animations, the dates, the dark
// look, and a folder of thousands of reports among hostile files.
#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>

#include "CompressionHistorySheet.h"
#include "FadingScrollView.h"
#include "HistoryDateText.h"
#include "HistoryExpansion.h"
#include "HistoryFormatLine.h"
#include "HistoryRow.h"
#include "HistoryRowColumn.h"
#include "HistoryStore.h"
#include "InkLabel.h"
#include "PanelWindowButton.h"
#include "ReportDetails.h"
#include "SettingsStore.h"
#include "VantoQueue.h"
#include "WorkspacePanelHeader.h"
#include "WorkspaceTheme.h"
#include "kit_test_support.h"
#include "test_files.h"

using namespace quorvane;

namespace {

using Summary = CompressionReport::FormatSummary;
using Kind = ReportDetails::Line::Kind;

// The details write a reduction with U+2212, the typographic minus, not the ASCII hyphen. Expected
// texts must be built with this constant, or they differ from the drawn ones in a character that
// looks the same.
const QString kMinus(QChar(0x2212));

// Reports are spaced a minute apart going back in time: n = 0 finishes at 700000000, n = 2 at
// 699999880, and a negative n is newer than all of them. Each call makes a fresh id, so two calls
// with equal arguments are still two reports. Fields not set here keep their defaults; tests
// change them on the returned value.
CompressionReport makeReport(int n, int64_t total, int64_t processed, std::vector<Summary> formats) {
    CompressionReport r;
    r.id = QUuid::createUuid();
    r.finishedAt = 700000000.0 - 60.0 * n;
    r.total = total;
    r.processed = processed;
    r.formats = std::move(formats);
    return r;
}

// The texts of the details as drawn: label texts and the format lines' texts.
std::vector<QString> detailTexts(const ReportDetails& details) {
    // The texts come out in the order of lineWidgets(), so comparing the vectors checks the order
    // as well. A format line is not read through a label; its accessible name, with the parts
    // joined by ", ", stands for the whole line.
    std::vector<QString> texts;
    for (QWidget* w : details.lineWidgets()) {
        if (auto* label = qobject_cast<QLabel*>(w)) texts.push_back(label->text());
        if (qobject_cast<HistoryFormatLine*>(w) != nullptr) texts.push_back(w->accessibleName());
    }
    return texts;
}

// Tests first write their files into the folder, then call open(), which builds the queue over
// that folder and the sheet over that queue. Reports that come later go through
// queue->saveReport(), so that the shown sheet hears of them.
class HistorySheetTest : public ::testing::Test {
  protected:
    std::string folder() const { return dir.file("history"); }
    // ASSERT_TRUE in a helper only leaves the helper: after a failed write the test is marked as
    // failed but runs on.
    void write(const CompressionReport& r) {
        ASSERT_TRUE(writeHistoryFile(QString::fromStdString(folder()), r));
    }
    // Call it once per test, after the files are written and the KitScope is set up. The pending
    // events are run before it returns, so tests can read sizes and visibility straight away.
    void open() {
        queue = std::make_unique<VantoQueue>(QString::fromStdString(folder()), store);
        sheet = std::make_unique<CompressionHistorySheet>(*queue, [this] { ++closes; });
        sheet->show();
        QApplication::processEvents();
    }
    HistoryRow* row(size_t i) { return sheet->column()->row(i); }
    // Aims at the middle of the shut height rather than of the whole row. On an open row the whole
    // row's middle may lie in the details, and the click that should shut it would land there.
    void click(HistoryRow* r) {
        QTest::mouseClick(r, Qt::LeftButton, Qt::NoModifier, QPoint(r->width() / 2, r->shutHeight() / 2));
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // sheet goes before the queue it was built on, and the queue before its settings store and the
    // folder.
    qvtest::TempDir dir;
    MemorySettingsStore store;
    std::unique_ptr<VantoQueue> queue;
    std::unique_ptr<CompressionHistorySheet> sheet;
    int closes = 0;
};

}  // namespace

// Each case changes a plain report of 3 queued and 3 processed files. The lines are checked twice,
// first as ReportDetails::lines() computes them with their kinds, then as the widget shows them.
TEST(HistoryDetails, LinesOfTheEdgeCases) {
    struct Case {
        const char* name;
        std::function<void(CompressionReport&)> setUp;
        std::vector<std::pair<Kind, QString>> lines;
    };
    // In order: 2 exported, 1 failed, 1 over the size target, then the original and the output
    // bytes.
    const Summary png{OutputFormat::png, 2, 1, 1, 4'000'000, 1'000'000};
    const std::vector<Case> cases = {
        {"stopped with everything processed",
         [&](CompressionReport& r) {
             // The interrupted flag alone brings the remaining line, here with 3 - 3 = 0. The
             // sizes use decimal units, 4'000'000 bytes being 4.0 MB, and the change is 1 - 1/4 =
             // 75.0% less.
             r.formats = {png};
             r.interrupted = true;
             r.quality = ExportQuality::extreme;
         },
         {{Kind::Detail, "已处理 3/3 张 · 已导出 2 个文件"},
          {Kind::Quality, "导出质量 · 极致压缩"},
          {Kind::Format, "PNG, 2 个, 4.0 MB → 1.0 MB, " + kMinus + "75.0%"},
          {Kind::Failed, "1 个文件导出失败"},
          {Kind::MissedTarget, "1 个文件未达压缩体积目标"},
          {Kind::Remaining, "剩余 0 张未处理"}}},
        {"no quality, a format without exports and one without original bytes",
         [](CompressionReport& r) {
             // With 0 original bytes there is nothing to take a percentage of, so both lines end
             // after the count, even for the format with 3 exports.
             r.formats = {{OutputFormat::webp, 0, 0, 0, 0, 0}, {OutputFormat::jpg, 3, 0, 0, 0, 0}};
         },
         {{Kind::Detail, "已处理 3/3 张 · 已导出 3 个文件"},
          {Kind::Format, "WebP, 0 个"},
          {Kind::Format, "JPEG, 3 个"}}},
        {"fewer processed than queued, unsupported files",
         [&](CompressionReport& r) {
             // This report is not interrupted; the remaining line comes from 3 - 1 = 2 files left.
             // Growing from 10 to 20 bytes is +100.0%, with an explicit plus sign.
             r.processed = 1;
             r.formats = {{OutputFormat::pdf, 1, 0, 0, 10, 20}};
             r.unsupported = 2;
         },
         {{Kind::Detail, "已处理 1/3 张 · 已导出 1 个文件"},
          {Kind::Format, "PDF, 1 个, 10 B → 20 B, +100.0%"},
          {Kind::Unsupported, "2 个文件暂未支持原图压缩"},
          {Kind::Remaining, "剩余 2 张未处理"}}},
        {"no formats, unsupported present but 0",
         [](CompressionReport& r) { r.unsupported = 0; },
         {{Kind::Detail, "已处理 3/3 张 · 已导出 0 个文件"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompressionReport r = makeReport(0, 3, 3, {});
        c.setUp(r);
        std::vector<std::pair<Kind, QString>> got;
        for (const ReportDetails::Line& line : ReportDetails::lines(r)) {
            QString text = line.text;
            // A format line carries its parts separately. Joining them the way the line's
            // accessible name does lets one expected string serve both the computed lines and the
            // widget.
            if (line.kind == Kind::Format) {
                QStringList parts{line.format.title, line.format.count};
                // Sizes and change come as a pair: when the sizes are empty, the change is left
                // out too.
                if (!line.format.sizes.isEmpty()) parts << line.format.sizes << line.format.change;
                text = parts.join(", ");
            }
            got.emplace_back(line.kind, text);
        }
        EXPECT_EQ(c.lines, got);
        // The widget shows the same texts in the same order.
        ReportDetails details(r);
        std::vector<QString> expectedTexts;
        for (const auto& [kind, text] : c.lines) expectedTexts.push_back(text);
        EXPECT_EQ(expectedTexts, detailTexts(details));
    }
}

TEST(HistoryDetails, CountsAtTheLimitsDoNotWrap) {
    // A report built in memory may hold anything; the sums and the remainder stop
    // at the limits (the sanitizer build fails on any overflow).
    const int64_t big = std::numeric_limits<int64_t>::max();
    // The remainder would be max - (-max), twice what int64_t can hold, and the failed files of
    // the two formats add up to max + max.
    CompressionReport r =
        makeReport(0, big, -big,
                   {{OutputFormat::png, big, big, big, big, -big}, {OutputFormat::jpg, big, big, big, 1, 0}});
    const std::vector<ReportDetails::Line> lines = ReportDetails::lines(r);
    // Index 3 follows the detail line and the two format lines; the report has no quality, so no
    // quality line comes between them.
    EXPECT_EQ("9223372036854775807 个文件导出失败", lines.at(3).text);
    EXPECT_EQ("剩余 9223372036854775807 张未处理", lines.back().text);
}

TEST(HistoryDetails, ExpansionAnimations) {
    // The first argument says whether the row is open before the toggle, so true gives the time
    // for shutting it; the second is reduce motion, which makes either way immediate.
    EXPECT_EQ(0.18, HistoryExpansion::toggleSeconds(true, false));
    EXPECT_EQ(0.23, HistoryExpansion::toggleSeconds(false, false));
    EXPECT_EQ(0, HistoryExpansion::toggleSeconds(true, true));
    EXPECT_EQ(0, HistoryExpansion::toggleSeconds(false, true));

    HistoryExpansion expansion;
    // The connection is direct, so each change is recorded before toggle() returns, and the vector
    // holds them in the order of the calls.
    std::vector<std::pair<QUuid, double>> changes;
    QObject::connect(&expansion, &HistoryExpansion::expandedChanged,
                     [&](const QUuid& id, double seconds) { changes.emplace_back(id, seconds); });
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    expansion.toggle(a, false);
    // Opening b leaves a open: toggling one id never shuts another.
    expansion.toggle(b, true);
    EXPECT_EQ((std::set<QUuid>{a, b}), expansion.expanded());
    expansion.toggle(a, false);
    EXPECT_EQ((std::set<QUuid>{b}), expansion.expanded());
    EXPECT_EQ((std::vector<std::pair<QUuid, double>>{{a, 0.23}, {b, 0.0}, {a, 0.18}}), changes);
}

TEST(HistoryDetails, DatesInTheLocale) {
    const QTimeZone utc = QTimeZone::utc();
    // 2024-03-05 14:03:00 UTC.
    const double t = 731340180.0;
    // The times count seconds from the start of 2001 in UTC: this moment is 1709647380 in Unix
    // time, less 978307200 gives 731340180.
    EXPECT_EQ(QDateTime(QDate(2024, 3, 5), QTime(14, 3), utc), historyDateTime(t));
    EXPECT_EQ("2024/3/5 14:03", historyDateText(t, QLocale(QLocale::Chinese, QLocale::China), utc));
    // Only the two ends are compared, because the kind of space before PM depends on the locale
    // data.
    const QString american = historyDateText(t, QLocale(QLocale::English, QLocale::UnitedStates), utc);
    EXPECT_TRUE(american.startsWith("3/5/24 2:03")) << american.toStdString();
    EXPECT_TRUE(american.endsWith("PM")) << american.toStdString();
    // The same moment eight hours further east: 14:03 becomes 22:03.
    EXPECT_EQ("2024/3/5 22:03",
              historyDateText(t, QLocale(QLocale::Chinese, QLocale::China), QTimeZone("Asia/Shanghai")));
    // Values no history file may hold still give a date, never an overflow.
    for (double wild : {1e300, -1e300, std::nan(""), HUGE_VAL}) {
        // Converting NaN, an infinity or 1e300 straight to an integer is undefined in C++, so such
        // values have to be bounded first. Which date comes out is left open; it only has to be
        // valid and within the years below.
        const QDateTime moment = historyDateTime(wild);
        EXPECT_TRUE(moment.isValid()) << wild;
        EXPECT_GE(moment.date().year(), 1970);
        EXPECT_LE(moment.date().year(), 9999);
    }
}

TEST_F(HistorySheetTest, EmptyHistoryShowsTheEmptyText) {
    // Set up before open(), so that the sheet is built under this look and motion setting.
    qvtest::KitScope scope;
    open();
    EXPECT_EQ(QSize(480, 420), sheet->size());
    EXPECT_EQ("历史记录", sheet->header()->titleLabel()->text());
    EXPECT_FALSE(sheet->header()->showsMaximize());
    EXPECT_TRUE(sheet->emptyLabel()->isVisible());
    EXPECT_EQ("暂无压缩任务", sheet->emptyLabel()->text());
    EXPECT_EQ(Qt::AlignCenter, sheet->emptyLabel()->alignment());
    EXPECT_FALSE(sheet->scrollView()->isVisible());
    EXPECT_FALSE(sheet->warningLabel()->isVisible());
    // The empty text fills the space under the header.
    EXPECT_GT(sheet->emptyLabel()->height(), 300);
    // The click reaches the callback given to the sheet in open(), which counts it.
    sheet->header()->closeButton()->click();
    EXPECT_EQ(1, closes);
}

TEST_F(HistorySheetTest, RowsOpenOneAtATimeAndFollowTheQueue) {
    qvtest::KitScope scope;
    // The three reports reach their status in different ways: the first has all 4 of 4 processed
    // but is interrupted, the second is complete, and the third is not interrupted but has only 3
    // of 5 processed, which also reads as stopped.
    CompressionReport stopped = makeReport(0, 4, 4, {{OutputFormat::png, 3, 1, 0, 3000, 1000}});
    stopped.interrupted = true;
    CompressionReport done = makeReport(1, 2, 2, {{OutputFormat::webp, 2, 0, 0, 2000, 1500}});
    CompressionReport older = makeReport(2, 5, 3, {});
    write(stopped);
    write(done);
    write(older);
    // One file no reader can use: the warning shows under the header.
    qvtest::write_file(dir.file("history/broken.json"), {'{'});
    open();
    EXPECT_TRUE(sheet->warningLabel()->isVisible());
    EXPECT_EQ("部分历史记录无法读取。", sheet->warningLabel()->text());
    EXPECT_EQ(WorkspaceTheme::warning().light(),
              sheet->warningLabel()->palette().color(QPalette::WindowText));
    EXPECT_FALSE(sheet->emptyLabel()->isVisible());
    // The broken file brings the warning but no row, and it does not keep the three good files
    // from loading.
    ASSERT_EQ(3u, sheet->column()->rowCount());

    // Newest first; the status in secondary text.
    EXPECT_EQ(historyDateText(stopped.finishedAt), row(0)->dateLabel()->text());
    EXPECT_EQ("任务已停止", row(0)->statusLabel()->text());
    EXPECT_EQ("任务已完成", row(1)->statusLabel()->text());
    EXPECT_EQ("任务已停止", row(2)->statusLabel()->text());
    EXPECT_EQ(WorkspaceTheme::secondaryText().light(),
              row(1)->statusLabel()->palette().color(QPalette::WindowText));
    // The interface reads the row live, so the same pointer is asked again after the click below
    // and must then give the opened texts and state.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(row(1));
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(QAccessible::Button, a->role());
    EXPECT_EQ("已收起", a->text(QAccessible::Value));
    EXPECT_EQ("展开任务详情", a->text(QAccessible::Description));
    EXPECT_TRUE(a->state().collapsed);

    // A click opens the second row, at once under reduce motion; the others stay shut.
    {
        // Reduce motion holds only inside this block; the clicks after it animate again.
        qvtest::KitScope still(Appearance::Light, true);
        const int shut = row(1)->height();
        click(row(1));
        // Without motion no animation object is made, and the row is in its final state as soon as
        // the click returns.
        EXPECT_EQ(nullptr, row(1)->animation());
        EXPECT_EQ(1.0, row(1)->openness());
        EXPECT_EQ(90.0, row(1)->chevronDegrees());
        EXPECT_EQ((std::set<QUuid>{done.id}), sheet->expansion().expanded());
        EXPECT_FALSE(row(0)->isExpanded());
        EXPECT_FALSE(row(2)->isExpanded());
        EXPECT_EQ(0.0, row(0)->chevronDegrees());
        ASSERT_NE(nullptr, row(1)->details());
        EXPECT_TRUE(row(1)->details()->isVisible());
        // The sizes are rounded to whole KB, so 1500 bytes also read as 2 KB, while the change is
        // taken from the exact bytes: 500 of 2000 is 25.0%.
        EXPECT_EQ((std::vector<QString>{"已处理 2/2 张 · 已导出 2 个文件",
                                        "WebP, 2 个, 2 KB → 2 KB, " + kMinus + "25.0%"}),
                  detailTexts(*row(1)->details()));
        EXPECT_GT(row(1)->height(), shut);
        // The rows below moved down by as much.
        EXPECT_EQ(row(1)->y() + row(1)->height() + HistoryRowColumn::kSpacing, row(2)->y());
        EXPECT_EQ("已展开", a->text(QAccessible::Value));
        EXPECT_EQ("收起任务详情", a->text(QAccessible::Description));
        EXPECT_TRUE(a->state().expanded);
    }

    // With motion: opening the first row animates for 0.23 s, closing it 0.18 s.
    click(row(0));
    ASSERT_NE(nullptr, row(0)->animation());
    EXPECT_EQ(230, row(0)->animation()->duration());
    EXPECT_TRUE(row(0)->isExpanded());
    // The row drops its animation when it ends, so a null pointer means the motion is over. Only
    // then is the openness exactly 1.
    ASSERT_TRUE(qvtest::waitUntil([&] { return row(0)->animation() == nullptr; }));
    EXPECT_EQ(1.0, row(0)->openness());
    EXPECT_EQ("剩余 0 张未处理", detailTexts(*row(0)->details()).back());
    click(row(0));
    ASSERT_NE(nullptr, row(0)->animation());
    EXPECT_EQ(180, row(0)->animation()->duration());
    ASSERT_TRUE(qvtest::waitUntil([&] { return row(0)->animation() == nullptr; }));
    EXPECT_EQ(0.0, row(0)->openness());
    // Shutting a row hides its details but keeps the widget, which is why it can still be asked
    // here.
    EXPECT_FALSE(row(0)->details()->isVisible());
    EXPECT_TRUE(row(1)->isExpanded());

    // A new report arrives first; the open row stays open under its id, and a
    // report updated in place shows its new texts.
    CompressionReport newest = makeReport(-1, 1, 1, {{OutputFormat::jpg, 1, 0, 0, 100, 50}});
    // 699999940 + 3600 = 700003540, later than the interrupted report at 700000000, so this one
    // goes to the top and moves the open row from index 1 to 2.
    newest.finishedAt = done.finishedAt + 3600;
    queue->saveReport(newest);
    done.processed = 1;
    queue->saveReport(done);
    // Four rows, not five: the second save has the id of a report already there and replaces it.
    ASSERT_EQ(4u, sheet->column()->rowCount());
    EXPECT_EQ(newest.id, row(0)->report().id);
    EXPECT_FALSE(row(0)->isExpanded());
    EXPECT_EQ(done.id, row(2)->report().id);
    EXPECT_TRUE(row(2)->isExpanded());
    EXPECT_EQ("已处理 1/2 张 · 已导出 2 个文件", detailTexts(*row(2)->details()).front());
    // The status is worked out again from the saved report: with 1 of 2 processed it no longer
    // counts as completed.
    EXPECT_EQ("任务已停止", row(2)->statusLabel()->text());
}

TEST_F(HistorySheetTest, TextsFollowTheDarkLook) {
    write(makeReport(0, 2, 1, {{OutputFormat::png, 1, 1, 0, 100, 50}}));
    // Reduce motion makes the click below open the row at once, so its details can be read without
    // waiting.
    qvtest::KitScope dark(Appearance::Dark, true);
    open();
    click(row(0));
    ASSERT_NE(nullptr, row(0)->details());
    // Inside the scroll view the labels keep the ink they were given.
    EXPECT_EQ(WorkspaceTheme::primaryText().dark(),
              row(0)->dateLabel()->palette().color(QPalette::WindowText));
    // Index 2 is the failed line, after the detail line and the single format line.
    auto* failed = qobject_cast<QLabel*>(row(0)->details()->lineWidgets().at(2));
    ASSERT_NE(nullptr, failed);
    EXPECT_EQ("1 个文件导出失败", failed->text());
    EXPECT_EQ(WorkspaceTheme::warning().dark(), failed->palette().color(QPalette::WindowText));
    // And they are drawn in it: the date's text is light on the dark surface.
    QApplication::processEvents();
    // An empty grab would leave the loop below without pixels and the maximum at 0, which would
    // look like dark text.
    ASSERT_GT(row(0)->dateLabel()->width(), 0);
    const QImage image = qvtest::grabWidget(*row(0)->dateLabel());
    // The brightest pixel is what counts: most of the label is background, and the glyph edges are
    // blended with it.
    int lightest = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            lightest = std::max(lightest, qvtest::pixelAt(image, x, y).lightness());
    }
    EXPECT_GT(lightest, 200);
}

TEST_F(HistorySheetTest, ThousandsOfReportsAmongHostileFiles) {
    qvtest::KitScope scope(Appearance::Light, true);
    constexpr int kReports = 3000;
    std::filesystem::create_directories(folder());
    for (int i = 0; i < kReports; ++i) {
        // The processed count runs through 10, 9 and 8. The interrupted reports are those with all
        // 10 processed, so every report has a remaining line, with 0, 1 or 2 files.
        CompressionReport r = makeReport(i, 10, 10 - i % 3, {{OutputFormat::png, 9, 1, 1, 90000, 30000}});
        r.interrupted = i % 3 == 0;
        r.replacingOriginals = i % 2 == 0;
        if (i % 2 == 0) r.replacementCount = 4;
        // Written directly: the store's atomic writes are too slow for thousands.
        const QByteArray bytes = encodeReport(r);
        qvtest::write_file(dir.file("history/" + historyFileName(r.id).toStdString()),
                           std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    // Files that would put negative counts and remainders or impossible dates on
    // the screen, or overflow the sheets' sums.
    const std::string id = "\"id\":\"3F2504E0-4F89-41D3-9A0C-0305E82C33";
    const std::string summary =
        R"({"format":"png","exported":1,"failed":0,"missedTarget":0,"originalBytes":10,"outputBytes":5})";
    // Each entry is the body of a JSON object, without the opening brace and the id, and is
    // well-formed once completed below. It is the values that must get a file refused, not its
    // syntax.
    const std::vector<std::string> hostile = {
        R"("finishedAt":1,"total":-3,"processed":-6,"formats":[)" + summary + "]",
        R"("finishedAt":1,"total":4,"processed":7,"interrupted":true,"formats":[)" + summary + "]",
        R"("finishedAt":1e300,"total":1,"processed":1,"formats":[)" + summary + "]",
        R"("finishedAt":-1e300,"total":1,"processed":1,"formats":[)" + summary + "]",
        R"("finishedAt":1,"total":1,"processed":1,"formats":[{"format":"png","exported":9223372036854775807,)"
        R"("failed":9223372036854775807,"missedTarget":0,"originalBytes":10,"outputBytes":5},)" +
            summary + "]",
        R"("finishedAt":1,"total":1,"processed":1,"formats":[{"format":"png","exported":-1,"failed":0,)"
        R"("missedTarget":0,"originalBytes":-10,"outputBytes":5}]})",
        R"("finishedAt":1,"total":2,"processed":2,"replacingOriginals":true,"replacementCount":2,)"
        R"("replacedFromResults":9223372036854775807,"formats":[)" +
            summary + "]",
        R"("finishedAt":1,"total":2,"processed":2,"unsupported":-4,"failedImages":-1,"formats":[)" + summary +
            "]",
    };
    // The two digits complete the last group of the id to twelve, so each file has a valid id of
    // its own: entry 3 ends in 3303.
    for (size_t i = 0; i < hostile.size(); ++i) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "%02zu", i);
        // Most entries end with the bracket of their formats and get the closing brace here; the
        // one that already ends with a brace is left alone.
        const std::string text =
            "{" + id + suffix + "\"," + hostile[i] + (hostile[i].back() == '}' ? "" : "}");
        qvtest::write_file(dir.file("history/hostile-" + std::to_string(i) + ".json"),
                           std::vector<uint8_t>(text.begin(), text.end()));
    }

    // The time covers reading all files, building the sheet and its first events. It is printed
    // but not checked, so a slow machine does not fail the test.
    QElapsedTimer timer;
    timer.start();
    open();
    const qint64 openedMs = timer.elapsed();
    std::printf("history of %d reports: queue loaded and sheet shown in %lld ms, %zu rows built\n", kReports,
                static_cast<long long>(openedMs), sheet->column()->builtRowCount());
    // Exactly the written reports are loaded: none of the hostile files gets in, and none costs a
    // good one.
    ASSERT_EQ(static_cast<size_t>(kReports), queue->history().size());
    EXPECT_EQ("部分历史记录无法读取。", sheet->warningLabel()->text());
    // Only the rows near the visible part are built.
    EXPECT_LT(sheet->column()->builtRowCount(), 40u);
    // The column has its full height although few rows are built: 3000 shut rows and the 2999 gaps
    // between them. The scroll bar therefore covers the whole history from the start.
    const int shut = row(0)->shutHeight();
    EXPECT_EQ(kReports * shut + (kReports - 1) * HistoryRowColumn::kSpacing, sheet->column()->height());

    // Scrolling to the end builds the last rows; nothing on screen is negative.
    QScrollBar* bar = sheet->scrollView()->verticalScrollBar();
    // Rows are built as the view moves, so the events have to run before the last row is looked
    // up.
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    ASSERT_NE(nullptr, sheet->column()->builtRow(kReports - 1));
    EXPECT_LT(sheet->column()->builtRowCount(), 80u);
    // The click is sent to the row widget itself, so the first two rows need not be scrolled back
    // into view.
    for (size_t i : {size_t{0}, size_t{1}, size_t{kReports - 1}}) {
        click(row(i));
        for (const QString& text : detailTexts(*row(i)->details())) {
            // Looks for an ASCII hyphen before a digit. The proper reduction from 90000 to 30000
            // bytes is drawn with U+2212 and does not match.
            EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("-[0-9]")))) << text.toStdString();
        }
        // The oldest report lies 2999 minutes, about two days, before the newest, and both fall in
        // March 2023, so the year holds in any time zone.
        EXPECT_TRUE(row(i)->dateLabel()->text().contains(QStringLiteral("2023")))
            << row(i)->dateLabel()->text().toStdString();
    }
}
