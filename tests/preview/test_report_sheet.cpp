// The result sheet: what it shows for the reports of the edge cases (its texts as
// drawn and as accessibility reads them), its sizes, its buttons and keys, and the
// replacement it starts, also when that ends after the sheet has gone.
#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

#include "CompressionReportSheet.h"
#include "InkLabel.h"
#include "PanelWindowButton.h"
#include "ReportButton.h"
#include "ReportSheetContent.h"
#include "ReportTableRow.h"
#include "WorkspacePanelHeader.h"
#include "WorkspaceTheme.h"
#include "kit_test_support.h"

using namespace quorvane;

namespace {

using Summary = CompressionReport::FormatSummary;
using Content = ReportSheetContent;

// The true minus sign U+2212, which the sheet uses for a shrunken size. A plain hyphen in an
// expected text would not match.
const QString kMinus(QChar(0x2212));

// The finishing time is a constant, so no text can depend on the clock. Fields not set here keep
// their defaults, and each case changes just those it is about.
CompressionReport makeReport(int64_t total, int64_t processed, std::vector<Summary> formats) {
    CompressionReport r;
    r.id = QUuid::createUuid();
    r.finishedAt = 700000000;
    r.total = total;
    r.processed = processed;
    r.formats = std::move(formats);
    return r;
}

// The zero after the exported count is the failed count. The last two values are bytes, from which
// the size change is worked out.
Summary exported(OutputFormat format, int64_t count, int64_t original, int64_t output) {
    return Summary{format, count, 0, 0, original, output};
}

// The texts a person sees in the sheet, in reading order, of the shown parts.
struct Visible {
    // An empty string stands for a part that is hidden or has no text, so an expected "" also
    // checks that nothing is shown there.
    QString title, headline, info, hint, notes, warning, status;
    std::vector<QString> rows;  // accessible texts of the table rows, header first
    std::vector<QString> buttons;
};

// isVisibleTo() asks whether the label would show along with the sheet, so a part hidden through
// one of its parents counts as hidden too.
QString shown(const QLabel* label, const QWidget* sheet) {
    return label->isVisibleTo(sheet) ? label->text() : QString();
}

// Without an accessible interface the name is empty, which fails as a plain text mismatch instead
// of a crash.
QString accessibleName(QObject* object) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(object);
    return a ? a->text(QAccessible::Name) : QString();
}

Visible read(CompressionReportSheet& sheet) {
    Visible v;
    v.title = sheet.header()->titleLabel()->text();
    v.headline = shown(sheet.headlineLabel(), &sheet);
    v.info = shown(sheet.infoLabel(), &sheet);
    v.hint = shown(sheet.emptyHintLabel(), &sheet);
    v.notes = shown(sheet.notesLabel(), &sheet);
    v.warning = shown(sheet.historyWarningLabel(), &sheet);
    v.status = shown(sheet.statusLabel(), &sheet);
    // A hidden table gives no rows at all, not even the header, so the cases without exports
    // expect an empty list.
    if (sheet.table()->isVisibleTo(&sheet)) {
        for (ReportTableRow* row : sheet.tableRows()) v.rows.push_back(accessibleName(row));
    }
    // Reveal, replace, primary is the order expected in the cases. The sheet returns null for a
    // button it does not offer, and that one is skipped.
    for (ReportButton* b : {sheet.revealButton(), sheet.replaceButton(), sheet.primaryButton()}) {
        if (b) v.buttons.push_back(accessibleName(b));
    }
    return v;
}

// The least a sheet needs: a replacement that answers at once and a close that does nothing.
// openResults stays unset, so there is no reveal button unless a case sets it.
CompressionReportSheet::Values values(const CompressionReport& report) {
    CompressionReportSheet::Values v;
    v.report = report;
    v.replaceFromResults = [](std::function<void(const QString&)> done) {
        done(QStringLiteral("已替换 1 张原图"));
    };
    v.close = [] {};
    return v;
}

// A row is read as one text, its four cells joined by commas; the header row follows the same rule
// as the data rows.
const QString kHeader = QStringLiteral("格式, 文件数, 原图 → 导出, 体积变化");

}  // namespace

TEST(ReportSheet, TextsOfTheEdgeCases) {
    qvtest::KitScope scope;
    struct Case {
        const char* name;
        std::function<void(CompressionReportSheet::Values&)> setUp;
        Visible expected;
        double minimumHeight;
    };
    // Units are decimal and the change is relative to the original: 4,000,000 to 1,000,000 bytes
    // reads 4.0 MB → 1.0 MB and minus 75.0%, while 4,400,000 bytes is 10.0% more and gets a plus
    // sign.
    const Summary png = exported(OutputFormat::png, 3, 4'000'000, 1'000'000);
    const Summary webp = exported(OutputFormat::webp, 3, 4'000'000, 4'400'000);
    const QString pngRow = QStringLiteral("PNG, 3, 4.0 MB → 1.0 MB, ") + kMinus + QStringLiteral("75.0%");
    const QString webpRow = QStringLiteral("WebP, 3, 4.0 MB → 4.4 MB, +10.0%");
    const std::vector<Case> cases = {
        {"no formats",
         [](auto& v) { v.report = makeReport(2, 2, {}); },
         {"任务结果",
          "没有文件导出",
          "已处理 2 张图片",
          "返回图片队列可继续压缩。",
          "",
          "",
          "",
          {},
          {"知道了"}},
         Content::kMinimumHeightEmpty},
        {"no formats while replacing, with notes in the info line",
         [](auto& v) {
             // Replacing originals changes the headline to replaced and kept images even when the
             // count is 0; it does not fall back to "no file exported". Without a table the notes
             // join the info line.
             v.report = makeReport(2, 2, {});
             v.report.replacingOriginals = true;
             v.report.replacementCount = 0;
             v.report.unsupported = 2;
         },
         {"任务结果",
          "已替换 0 张原图 · 保留 2 张",
          "已处理 2 张图片 · 2 个文件暂未支持原图压缩",
          "返回图片队列可继续压缩。",
          "",
          "",
          "",
          {},
          {"知道了"}},
         Content::kMinimumHeightEmpty},
        {"every format failed",
         [](auto& v) {
             // Two formats failing for four images make eight failures, but failedImages counts
             // images, so the info line says 4.
             v.report =
                 makeReport(4, 4, {{OutputFormat::png, 0, 4, 0, 0, 0}, {OutputFormat::webp, 0, 4, 0, 0, 0}});
             v.report.failedImages = 4;
         },
         {"任务结果",
          "没有文件导出",
          "已处理 4 张图片 · 4 张图片没能压缩，已保留原图。",
          "返回图片队列查看各文件的失败原因。",
          "",
          "",
          "",
          {},
          {"知道了"}},
         Content::kMinimumHeightEmpty},
        {"stopped with everything processed",
         [&](auto& v) {
             // The interrupted flag alone gives the stopped title. With 6 of 6 processed there is
             // no remainder, and the info line leaves that part out.
             v.report = makeReport(6, 6, {png});
             v.report.interrupted = true;
         },
         {"任务已停止", "已导出 3 个文件", "已处理 6 张图片", "", "", "", "", {kHeader, pngRow}, {"知道了"}},
         Content::kMinimumHeightTable},
        {"seven of ten processed at balanced quality",
         [&](auto& v) {
             // Here the title says stopped because 10 - 7 = 3 images were not processed; the case
             // does not set the interrupted flag. A quality, when the report has one, is added at
             // the end of the line.
             v.report = makeReport(10, 7, {png});
             v.report.quality = ExportQuality::balanced;
         },
         {"任务已停止",
          "已导出 3 个文件",
          "已处理 7 张图片 · 另有 3 张未处理 · 导出质量：刚刚好",
          "",
          "",
          "",
          "",
          {kHeader, pngRow},
          {"知道了"}},
         Content::kMinimumHeightTable},
        {"two formats, no notes, with the reveal action and a history warning",
         [&](auto& v) {
             // The headline counts files, not images: 3 PNG and 3 WebP make 6 from 3 images. The
             // history warning has its own label and does not raise the minimum height.
             v.report = makeReport(3, 3, {png, webp});
             v.openResults = [] {};
             v.historyWarning = QStringLiteral("部分历史记录无法读取。");
         },
         {"任务已完成",
          "已导出 6 个文件",
          "已处理 3 张图片",
          "",
          "",
          "部分历史记录无法读取。",
          "",
          {kHeader, pngRow, webpRow},
          {"在文件管理器中打开", "知道了"}},
         Content::kMinimumHeightTable},
        {"two formats with the notes under the table only",
         [&](auto& v) {
             // failedImages is not set, so the failed note uses the sum over the formats, 0 + 1 =
             // 1. With a table the notes go below it, the info line stays short, and the full
             // minimum height applies.
             v.report = makeReport(3, 3, {png, {OutputFormat::webp, 2, 1, 0, 0, 0}});
             v.report.unsupported = 1;
             v.report.unchangedOriginals = 2;
         },
         {"任务已完成",
          "已导出 5 个文件",
          "已处理 3 张图片",
          "",
          "1 张图片没能压缩，已保留原图。 · 1 个文件暂未支持原图压缩 · 2 张图片压缩后没变小，已保留原图。",
          "",
          "",
          // An exported format without original bytes shows no change.
          {kHeader, pngRow, QStringLiteral("WebP, 2, 0 B → 0 B, —")},
          {"知道了"}},
         Content::kMinimumHeightFull},
        {"failedImages present and smaller than the per-format sum, after replacing in the batch",
         [&](auto& v) {
             // A failedImages of 1 wins over the per-format sum of 3. Of the 3 + 1 = 4 exported
             // files 2 replaced their originals, which leaves the 2 the headline calls saved
             // separately.
             v.report = makeReport(5, 5, {png, {OutputFormat::jpg, 1, 3, 0, 10, 5}});
             v.report.failedImages = 1;
             v.report.replacingOriginals = true;
             v.report.replacementCount = 2;
         },
         {"任务已完成",
          "已替换 2 张原图 · 另存 2 个文件",
          "已处理 5 张图片",
          "",
          "1 张图片有结果没能生成。",
          "",
          "",
          {kHeader, pngRow, QStringLiteral("JPEG, 1, 10 B → 5 B, ") + kMinus + QStringLiteral("50.0%")},
          {"知道了"}},
         Content::kMinimumHeightFull},
        {"three formats",
         [&](auto& v) {
             // A third format is enough for the full minimum height, without any note. 1000 bytes
             // read as 1 KB, and an unchanged size shows 0.0% without a sign.
             v.report = makeReport(3, 3, {png, webp, exported(OutputFormat::pdf, 1, 1000, 1000)});
         },
         {"任务已完成",
          "已导出 7 个文件",
          "已处理 3 张图片",
          "",
          "",
          "",
          "",
          {kHeader, pngRow, webpRow, QStringLiteral("PDF, 1, 1 KB → 1 KB, 0.0%")},
          {"知道了"}},
         Content::kMinimumHeightFull},
        {"three images offered for replacement",
         [&](auto& v) {
             // The offer puts its question in the status line and renames the primary button:
             // closing now means keeping the originals, so it no longer reads as a mere
             // acknowledgement.
             v.report = makeReport(3, 3, {png});
             v.openResults = [] {};
             v.replacementCount = 3;
         },
         {"任务已完成",
          "已导出 3 个文件",
          "已处理 3 张图片",
          "",
          "",
          "",
          "3 张图片只压小了一点，要替换原图吗？",
          {kHeader, pngRow},
          {"在文件管理器中打开", "仍然替换", "保留原图"}},
         Content::kMinimumHeightTable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from fresh values, so an action or a count set by one case cannot leak
        // into the next. The empty report is replaced by the case's own.
        CompressionReportSheet::Values v = values(CompressionReport{});
        c.setUp(v);
        CompressionReportSheet sheet(v);
        // Shown before reading, so that the layout has given the sheet its size when the width and
        // height are checked.
        sheet.show();
        const Visible got = read(sheet);
        EXPECT_EQ(c.expected.title, got.title);
        EXPECT_EQ(c.expected.headline, got.headline);
        EXPECT_EQ(c.expected.info, got.info);
        EXPECT_EQ(c.expected.hint, got.hint);
        EXPECT_EQ(c.expected.notes, got.notes);
        EXPECT_EQ(c.expected.warning, got.warning);
        EXPECT_EQ(c.expected.status, got.status);
        EXPECT_EQ(c.expected.rows, got.rows);
        EXPECT_EQ(c.expected.buttons, got.buttons);
        EXPECT_EQ(c.minimumHeight, sheet.content().minimumHeight);
        EXPECT_EQ(560, sheet.width());
        // A lower bound, not an exact height: the sheet may grow beyond its minimum to fit its
        // texts.
        EXPECT_GE(sheet.height(), c.minimumHeight + 48);
        // The info line warns only when nothing was exported and there are notes.
        const bool warns = c.expected.rows.empty() && c.expected.info.contains(QStringLiteral(" · "));
        // The separator stands in for "has notes" here. The balanced-quality case has it in its
        // info line too, but it also has rows, so its line keeps the secondary colour.
        EXPECT_EQ(warns ? WorkspaceTheme::warning().light() : WorkspaceTheme::secondaryText().light(),
                  sheet.infoLabel()->palette().color(QPalette::WindowText));
    }
}

TEST(ReportSheet, HeadlineIsAHeadingAndRowsAreSingleElements) {
    qvtest::KitScope scope;
    CompressionReportSheet::Values v = values(makeReport(1, 1, {exported(OutputFormat::png, 1, 100, 50)}));
    CompressionReportSheet sheet(v);
    sheet.show();
    QAccessibleInterface* headline = QAccessible::queryAccessibleInterface(sheet.headlineLabel());
    ASSERT_NE(nullptr, headline);
    EXPECT_EQ(QAccessible::Heading, headline->role());
    EXPECT_EQ("已导出 1 个文件", headline->text(QAccessible::Name));
    // Row 0 is the header; the PNG row is at index 1.
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(sheet.tableRows().at(1));
    ASSERT_NE(nullptr, row);
    // No children means a screen reader meets the row as one static text and not as four loose
    // cells.
    EXPECT_EQ(0, row->childCount());
    EXPECT_EQ(QAccessible::StaticText, row->role());

    // Column widths 104, 76, the rest, 106 of the 512 points inside the padding.
    const auto columns = ReportTableRow::columns(sheet.tableRows().at(1)->width());
    EXPECT_EQ(512, sheet.tableRows().at(1)->width());
    // The sheet is 560 wide and has 24 of padding on each side, which leaves 512. The fixed
    // columns take 104 + 76 + 106 = 286, so the third gets the other 226.
    EXPECT_EQ((std::array<double, 4>{104, 76, 226, 106}),
              (std::array<double, 4>{columns[0].width(), columns[1].width(), columns[2].width(),
                                     columns[3].width()}));
    EXPECT_EQ(24, sheet.tableRows().at(0)->height());
    // Buttons of their fixed widths, 40 high, at the trailing edge.
    EXPECT_EQ(QSize(88, 40), sheet.primaryButton()->size());
    // The point (88, 0) is the button's top right corner. Its distance to the right edge of the
    // sheet has to equal the padding.
    EXPECT_EQ(24, sheet.width() - sheet.primaryButton()->mapTo(&sheet, QPoint(88, 0)).x());
}

TEST(ReportSheet, ReplacingDisablesTheSheetUntilTheAnswerArrives) {
    qvtest::KitScope scope;
    // Holds the sheet's answer callback, so that the test decides when the replacement ends and
    // can look at the state in between.
    std::function<void(const QString&)> pending;
    int replacements = 0, reveals = 0, closes = 0;
    CompressionReportSheet::Values v = values(makeReport(3, 3, {exported(OutputFormat::png, 3, 300, 200)}));
    v.replacementCount = 3;
    v.openResults = [&] { ++reveals; };
    v.close = [&] { ++closes; };
    v.replaceFromResults = [&](std::function<void(const QString&)> done) {
        ++replacements;
        pending = std::move(done);
    };
    CompressionReportSheet sheet(v);
    sheet.show();
    // The clicks and keys below go to a real window, so it has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    ReportButton* replace = sheet.replaceButton();
    ASSERT_NE(nullptr, replace);
    // The click puts the sheet into the applying state before it returns, while replaceFromResults
    // has yet to run. All checks up to the wait rely on that.
    QTest::mouseClick(replace, Qt::LeftButton, Qt::NoModifier, replace->rect().center());

    // Applying: the status says so; the header, the replace and the primary
    // button are disabled, the reveal button is not.
    EXPECT_TRUE(sheet.applyingReplacement());
    EXPECT_EQ("正在替换原图…", sheet.statusLabel()->text());
    EXPECT_FALSE(sheet.header()->isEnabled());
    EXPECT_FALSE(sheet.header()->closeButton()->isEnabled());
    EXPECT_FALSE(replace->isEnabled());
    EXPECT_FALSE(sheet.primaryButton()->isEnabled());
    EXPECT_TRUE(sheet.revealButton()->isEnabled());
    // The replacement starts from the event loop, once.
    ASSERT_TRUE(qvtest::waitUntil([&] { return replacements == 1; }));
    // Both would act on an idle sheet: the click would replace again and Return would press the
    // primary button. Events are processed before counting, so that a second start waiting in the
    // event loop would show up.
    QTest::mouseClick(replace, Qt::LeftButton, Qt::NoModifier, replace->rect().center());
    QTest::keyClick(&sheet, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(1, replacements);
    EXPECT_EQ(0, closes);
    QTest::mouseClick(sheet.revealButton(), Qt::LeftButton, Qt::NoModifier,
                      sheet.revealButton()->rect().center());
    EXPECT_EQ(1, reveals);

    // The caller rebuilds its values meanwhile (the offer is used up): the sheet
    // stays applying.
    v.replacementCount = 0;
    sheet.setValues(v);
    EXPECT_TRUE(sheet.applyingReplacement());
    EXPECT_EQ("正在替换原图…", sheet.statusLabel()->text());

    // The answer is shown verbatim, whatever it says; the offer is gone for good.
    pending(QStringLiteral("本次压缩结果已变化，请重新压缩。"));
    EXPECT_FALSE(sheet.applyingReplacement());
    EXPECT_EQ("本次压缩结果已变化，请重新压缩。", sheet.statusLabel()->text());
    EXPECT_EQ(nullptr, sheet.replaceButton());
    // With the offer gone, the primary button returns to its plain closing text.
    EXPECT_EQ("知道了", sheet.primaryButton()->text());
    EXPECT_TRUE(sheet.primaryButton()->isEnabled());
    EXPECT_TRUE(sheet.header()->isEnabled());
    // Even values that offer three images again do not bring the button back: once a replacement
    // has been answered, the sheet remembers it.
    v.replacementCount = 3;
    sheet.setValues(v);
    EXPECT_EQ(nullptr, sheet.replaceButton());

    // Return acts as the primary button; the header's close button closes too.
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(1, closes);
    sheet.header()->closeButton()->click();
    // The close action here just counts, so the sheet lives on and each way of closing adds one
    // call.
    EXPECT_EQ(2, closes);
}

TEST(ReportSheet, AnAnswerAfterTheSheetHasGoneTouchesNothing) {
    // The replacement outlives the sheet: its answer must not reach a destroyed
    // widget (the sanitizer build turns a use after free into a failure).
    qvtest::KitScope scope;
    // Declared outside the inner scope, so the callback outlives the sheet that created it.
    std::function<void(const QString&)> pending;
    bool started = false;
    CompressionReportSheet::Values v = values(makeReport(1, 1, {exported(OutputFormat::png, 1, 300, 200)}));
    v.replacementCount = 1;
    v.replaceFromResults = [&](std::function<void(const QString&)> done) {
        started = true;
        pending = std::move(done);
    };
    {
        auto sheet = std::make_unique<CompressionReportSheet>(v);
        // This puts the start into the event loop, which does not run before the scope ends. The
        // sheet is therefore destroyed before the replacement has even begun.
        sheet->replaceAnyway();
        EXPECT_TRUE(sheet->applyingReplacement());
    }
    // The task was not the sheet's: it still starts, and its answer goes nowhere.
    ASSERT_TRUE(qvtest::waitUntil([&] { return started; }));
    // An empty std::function would throw when called, so it is checked first.
    ASSERT_TRUE(pending);
    pending(QStringLiteral("已替换 1 张原图"));
    // There is nothing left to compare; the test passes by getting through the late call.
    SUCCEED();
}

TEST(ReportSheet, ContentRules) {
    // The rules the widget cases above do not reach: the offer without the reveal
    // action, an answer while the caller still offers, and an empty failed note.
    const CompressionReport r = makeReport(2, 2, {exported(OutputFormat::png, 2, 10, 5)});
    // The arguments after the second are: whether results can be revealed, how many images are
    // offered, whether a replacement is running, and its answer. Without the reveal action the
    // replace button comes first.
    Content offer = Content::make(r, std::nullopt, false, 2, false, std::nullopt);
    ASSERT_EQ(2u, offer.buttons.size());
    EXPECT_EQ(Content::Action::Replace, offer.buttons[0].action);
    EXPECT_EQ(100, offer.buttons[0].width);
    EXPECT_FALSE(offer.buttons[0].primary);
    // The last two values are primary and enabled. Keeping the originals is the primary choice, so
    // Return does not replace anything.
    EXPECT_EQ((Content::Button{Content::Action::Close, QStringLiteral("保留原图"), 88, true, true}),
              offer.buttons[1]);
    // The answer wins over the 2 images still offered: it takes the status line, and the replace
    // button goes.
    Content answered = Content::make(r, std::nullopt, true, 2, false, QStringLiteral("已替换 2 张原图"));
    EXPECT_EQ("已替换 2 张原图", answered.statusLine);
    ASSERT_EQ(2u, answered.buttons.size());
    EXPECT_EQ(
        (Content::Button{Content::Action::Reveal, QStringLiteral("在文件管理器中打开"), 180, false, true}),
        answered.buttons[0]);
    EXPECT_EQ("知道了", answered.buttons[1].title);
    // The buttons are reveal, replace and close. While a replacement runs, just revealing stays
    // possible, because it does not touch the offer.
    Content applying = Content::make(r, std::nullopt, true, 2, true, std::nullopt);
    EXPECT_FALSE(applying.headerEnabled);
    EXPECT_TRUE(applying.buttons[0].enabled);
    EXPECT_FALSE(applying.buttons[1].enabled);
    EXPECT_FALSE(applying.buttons[2].enabled);
    EXPECT_FALSE(Content::make(r, std::nullopt, false, 0, false, std::nullopt).statusLine);

    // Zero is a known count and not a missing one, so it suppresses the note even though a format
    // reports 5 failures. A check for a positive count would wrongly fall back to the sum.
    CompressionReport noFailures = r;
    noFailures.failedImages = 0;
    noFailures.formats[0].failed = 5;
    EXPECT_TRUE(Content::resultNotes(noFailures).isEmpty());

    // Counts at the limits (a report built in memory, not read from a file) are
    // summed without wrapping; the sanitizer build turns any overflow into a failure.
    const int64_t big = std::numeric_limits<int64_t>::max();
    // The unprocessed count is total minus processed, here twice the largest int64_t, so it has to
    // stop at the limit. The two formats' counts overflow in the same way when added.
    CompressionReport extreme = makeReport(
        big, -big,
        {{OutputFormat::png, big, big, big, big, -big}, {OutputFormat::webp, big, big, big, big, big}});
    extreme.replacingOriginals = true;
    extreme.replacementCount = big;
    extreme.replacedFromResults = big;
    const Content c = Content::make(extreme, std::nullopt, false, big, false, std::nullopt);
    // The negative processed count is printed as it is, while the remainder is held at
    // 9223372036854775807 instead of wrapping to a negative number.
    EXPECT_EQ("已处理 -9223372036854775807 张图片 · 另有 9223372036854775807 张未处理", c.infoLine());
    EXPECT_EQ(QStringLiteral("9223372036854775807 张图片只压小了一点，要替换原图吗？"), c.statusLine);
}
