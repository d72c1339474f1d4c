// The zoom preview sheet's state and tasks, with a loader that answers only when
// the test opens the gate of a file: which files load, in which order, what is
// kept across page turns and new arguments, and what a late answer may not change.
#include <QImage>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ZoomPreviewSheetLayout.h"
#include "ZoomPreviewSheetModel.h"
#include "sheet_test_loader.h"

using namespace quorvane;
using qvtest::GateLoader;

namespace {

// Each call makes a separate image with a cache key of its own; the colours help a person tell
// them apart.
QImage solid(QRgb colour, int w = 40, int h = 30) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// Compares identity, not pixels: copies of a QImage share the cache key, while a second image of
// the same colour has another. Null images never match, so a failed load cannot pass for the
// expected one.
bool same(const QImage& a, const QImage& b) {
    return !a.isNull() && !b.isNull() && a.cacheKey() == b.cacheKey();
}

// Without a page the output stands for the whole file and is offered on all pages; with one,
// counted from 0, it belongs to that page of a document.
PreviewComparison output(const std::string& url, OutputFormat format,
                         std::optional<int> page = std::nullopt) {
    return PreviewComparison{url, format, page};
}

// A merged PDF of `pages` images "/in/pN.png" (N from 1), each page offering the
// merged PDF, then the image's own WebP "/out/pN.webp".
CombinedPDFPreview merged(int pages, int startPage, const std::string& pdf = "/out/merged.pdf") {
    CombinedPDFPreview c;
    // Indexes count from 0 and file names from 1: page index 1 is "/in/p2.png" with
    // "/out/p2.webp".
    for (int i = 0; i < pages; ++i) {
        const std::string n = std::to_string(i + 1);
        c.originals.push_back("/in/p" + n + ".png");
        // The order matters: outputs are tried from the front, so the merged PDF is shown unless a
        // format has been chosen.
        c.comparisons.push_back(
            {output(pdf, OutputFormat::pdf), output("/out/p" + n + ".webp", OutputFormat::webp)});
    }
    c.startPage = startPage;
    return c;
}

class ZoomPreviewSheetTest : public ::testing::Test {
  protected:
    void TearDown() override {
        // Every waiting worker answers, so that the sheets' pool is free for the next test.
        loader->openAll();
        model.reset();
    }

    // Opening again destroys the model before it, so a reference returned earlier must not be used
    // after a second call.
    ZoomPreviewSheetModel& open(ZoomPreviewSheetArguments arguments) {
        model = std::make_unique<ZoomPreviewSheetModel>(std::move(arguments), loader);
        model->start();
        return *model;
    }
    // Waits until `n` task answers have arrived on the main thread in all.
    void waitTasks(int n) {
        // The count runs over the model's whole life and includes answers that were dropped. A
        // test waiting for one more therefore notes finishedTasks() first. A failed assertion
        // leaves this helper but not the test that called it.
        ASSERT_TRUE(qvtest::runUntil([&] { return model->finishedTasks() >= n; }))
            << "answers: " << model->finishedTasks();
    }
    // Loaded means the search has ended, not that something was readable: it becomes true with no
    // image at all. After a page turn a test also has to check displayedPage().
    void waitLoaded() {
        ASSERT_TRUE(qvtest::runUntil([&] { return model->zoom().loaded(); }));
    }
    // Counts requests that have reached the loader, including those still held at a closed gate.
    // That is how a test knows a load has begun.
    void waitCalls(size_t n) {
        ASSERT_TRUE(qvtest::runUntil([&] { return loader->calls().size() >= n; })) << loader->calls().size();
    }
    // A snapshot computed from the model at this moment; it has to be taken again after each
    // change.
    ZoomPreviewSheetLayout layout() const { return ZoomPreviewSheetLayout::of(*model); }

    // Declared before the model, so the loader is still there when the model is destroyed.
    std::shared_ptr<GateLoader> loader = std::make_shared<GateLoader>();
    std::unique_ptr<ZoomPreviewSheetModel> model;
};

// --- Loading -------------------------------------------------------------------

TEST_F(ZoomPreviewSheetTest, OpenedOnAnOutputLoadsThatOutputFirstAndShowsItAloneWithoutTheSplit) {
    const QImage original = solid(0xff101010), png = solid(0xff202020), webp = solid(0xff303030);
    loader->setImage("/in/a.png", original);
    loader->setImage("/out/a.png", png);
    loader->setImage("/out/a.webp", webp);
    loader->openAll();
    // The arguments in order: the file, its original, the outputs, the format opened on, the
    // merged preview, and whether comparing is allowed.
    auto& m = open({"/in/a.png",
                    "/in/a.png",
                    {output("/out/a.png", OutputFormat::png), output("/out/a.webp", OutputFormat::webp)},
                    OutputFormat::webp,
                    std::nullopt,
                    true});
    waitLoaded();
    // The PNG comes first in the list but is not loaded: the format opened on leads, and the
    // search ends at the first readable output.
    EXPECT_EQ((std::vector<std::string>{"/in/a.png", "/out/a.webp"}), loader->urls());
    // An ordinary preview loads both at full resolution.
    EXPECT_EQ((PreviewImageRequest{"/in/a.png", 0, true, 0, false}), loader->calls()[0]);
    EXPECT_EQ((PreviewImageRequest{"/out/a.webp", 0, true, 0, false}), loader->calls()[1]);
    EXPECT_TRUE(same(original, m.zoom().image()));
    EXPECT_TRUE(same(webp, m.zoom().compressed()));
    EXPECT_EQ(output("/out/a.webp", OutputFormat::webp), m.zoom().activeComparison());
    EXPECT_TRUE(m.zoom().showsExport());
    EXPECT_EQ(0, m.pageCount());

    auto l = layout();
    EXPECT_TRUE(l.switchOn);
    EXPECT_TRUE(l.canvasComparing);
    EXPECT_EQ(ZoomPreviewSheetLayout::Chooser::menu, l.chooser);
    EXPECT_EQ("WebP 压缩图", l.chooserText);
    ASSERT_EQ(2u, l.menuRows.size());
    EXPECT_EQ("PNG", l.menuRows[0].title);
    EXPECT_FALSE(l.menuRows[0].selected);
    EXPECT_EQ("WebP", l.menuRows[1].title);
    EXPECT_TRUE(l.menuRows[1].selected);
    EXPECT_EQ(QString::fromUtf8(ZoomPreviewSheetLayout::kCompareHelp), l.switchHelp);

    // The split off: the WebP image alone.
    m.zoom().setComparisonToggle(false);
    // The layout is a copy, so the one taken before the toggle would still say the split is on.
    l = layout();
    EXPECT_FALSE(l.switchOn);
    EXPECT_FALSE(l.canvasComparing);
    EXPECT_TRUE(l.canvasOpenedExport);
}

TEST_F(ZoomPreviewSheetTest, OpenedOnTheOriginalShowsTheOriginal) {
    loader->setImage("/in/a.png", solid(0xff101010));
    loader->setImage("/out/a.png", solid(0xff202020));
    loader->openAll();
    auto& m = open({"/in/a.png",
                    "/in/a.png",
                    {output("/out/a.png", OutputFormat::png)},
                    std::nullopt,
                    std::nullopt,
                    true});
    waitLoaded();
    // The output is loaded and active for the split, but with no format to open on, the original
    // is the image shown alone.
    EXPECT_FALSE(m.zoom().showsExport());
    EXPECT_EQ(output("/out/a.png", OutputFormat::png), m.zoom().activeComparison());
    // One output: the chip, shown while the split is on.
    auto l = layout();
    EXPECT_EQ(ZoomPreviewSheetLayout::Chooser::chip, l.chooser);
    EXPECT_EQ("PNG 压缩图", l.chooserText);
    m.zoom().setComparisonToggle(false);
    // With the split off just the original is visible, so there is no output to name.
    EXPECT_EQ(ZoomPreviewSheetLayout::Chooser::none, layout().chooser);
}

TEST_F(ZoomPreviewSheetTest, WithoutAnOriginalTheFirstDecodableOutputShowsAlone) {
    // The PNG output is gone (no image), the WebP output decodes.
    loader->setImage("/out/a.webp", solid(0xff303030));
    loader->openAll();
    auto& m = open({"/in/a.png",
                    std::nullopt,
                    {output("/out/a.png", OutputFormat::png), output("/out/a.webp", OutputFormat::webp)},
                    std::nullopt,
                    std::nullopt,
                    true});
    waitLoaded();
    // The PNG was tried and gave nothing, so the search went on to the WebP. No request was made
    // for an original, since there is none.
    EXPECT_EQ((std::vector<std::string>{"/out/a.png", "/out/a.webp"}), loader->urls());
    EXPECT_TRUE(m.zoom().image().isNull());
    EXPECT_EQ(output("/out/a.webp", OutputFormat::webp), m.zoom().activeComparison());
    EXPECT_TRUE(m.zoom().showsExport());
    const auto l = layout();
    EXPECT_EQ(ZoomPreviewSheetLayout::Message::none, l.message);
    // A split needs two images. The switch is disabled and its help text gives the reason.
    EXPECT_FALSE(l.switchEnabled);
    EXPECT_EQ(QString::fromUtf8(ZoomPreviewSheetLayout::kNoOriginalHelp), l.switchHelp);
}

TEST_F(ZoomPreviewSheetTest, NothingReadableShowsTheMessageAndTheMenuStillReadsCompressedImage) {
    // No image is registered, so each load answers at once, but with nothing.
    loader->openAll();
    auto& m = open({"/in/a.png",
                    "/in/a.png",
                    {output("/out/a.png", OutputFormat::png), output("/out/a.webp", OutputFormat::webp)},
                    std::nullopt,
                    std::nullopt,
                    true});
    // Answers arrive on the main thread through the event loop, which has not run yet. The spinner
    // is therefore seen reliably, although all gates are open.
    EXPECT_EQ(ZoomPreviewSheetLayout::Message::spinner, layout().message);
    EXPECT_EQ(ZoomPreviewSheetLayout::Chooser::none, layout().chooser);
    waitLoaded();
    const auto l = layout();
    EXPECT_EQ(ZoomPreviewSheetLayout::Message::unreadable, l.message);
    EXPECT_FALSE(l.zoomEnabled);
    EXPECT_EQ(ZoomPreviewSheetLayout::Chooser::menu, l.chooser);
    // No output became active, so there is no format to name and the chooser falls back to the
    // general word. It stays usable for trying another output.
    EXPECT_EQ("压缩图", l.chooserText);
    EXPECT_EQ(QString::fromUtf8(ZoomPreviewSheetLayout::kExportPendingHelp), l.switchHelp);
    EXPECT_TRUE(m.zoom().showsExport());
}

TEST_F(ZoomPreviewSheetTest, ADocumentsPageOffersItsOwnPageImagesAndTheWholeFileOutputs) {
    // Twelve page images, with page i in "/out/doc_(i+1).png", then the PDF of the whole document
    // at index 12 without a page.
    std::vector<PreviewComparison> outputs;
    for (int i = 0; i < 12; ++i)
        outputs.push_back(output("/out/doc_" + std::to_string(i + 1) + ".png", OutputFormat::png, i));
    outputs.push_back(output("/out/doc.pdf", OutputFormat::pdf));
    loader->setPages("/in/doc.pdf", 12);
    loader->setImage("/in/doc.pdf", solid(0xff101010));
    loader->setImage("/out/doc_3.png", solid(0xff202020));
    loader->openAll();
    auto& m = open({"/in/doc.pdf", "/in/doc.pdf", outputs, OutputFormat::png, std::nullopt, true});
    // The document is counted in the background. Until the count arrives there are no pages to
    // turn.
    ASSERT_TRUE(qvtest::runUntil([&] { return m.pageCount() == 12; }));
    // False turns forward and true backward: two turns from page 0 lead to index 2.
    m.turnPage(false);
    m.turnPage(false);
    EXPECT_EQ(2, m.pageIndex());
    // Of thirteen outputs page 2 keeps its own image and the PDF; the images of the other eleven
    // pages are filtered out.
    EXPECT_EQ((std::vector<PreviewComparison>{outputs[2], outputs[12]}), m.currentComparisons());
    // loaded() alone could still describe an earlier page, so the index is checked with it.
    ASSERT_TRUE(qvtest::runUntil([&] { return m.zoom().loaded() && m.zoom().displayedPage()->index == 2; }));
    EXPECT_EQ(outputs[2], m.zoom().activeComparison());
    EXPECT_EQ("PNG · 第003页", m.comparisonLabel(outputs[2]));
    const auto l = layout();
    EXPECT_EQ("PNG · 第003页", l.chooserText);
    EXPECT_EQ("3 / 12", l.pageNumber);
    EXPECT_EQ("第 3 页，共 12 页", l.pageNumberLabel);
    EXPECT_TRUE(l.showsPageButtons && l.previousEnabled && l.nextEnabled);
    // The page is loaded from the document and the page's own image.
    const auto calls = loader->calls();
    // Just the last two requests are compared, because the pages passed on the way may have made
    // some of their own. Both carry page index 2.
    EXPECT_EQ((PreviewImageRequest{"/in/doc.pdf", 0, true, 2, false}), calls[calls.size() - 2]);
    EXPECT_EQ((PreviewImageRequest{"/out/doc_3.png", 0, true, 2, false}), calls.back());
}

TEST_F(ZoomPreviewSheetTest, ALateAnswerForAPageLeftIsDropped) {
    loader->setImage("/in/p1.png", solid(0xff010101));
    loader->setImage("/in/p2.png", solid(0xff020202));
    loader->setImage("/out/merged.pdf", solid(0xff0a0a0a));
    // Page 1's original is the one gate left shut, so its worker hangs while page 2 can load in
    // full.
    loader->open("/in/p2.png");
    loader->open("/out/merged.pdf");
    auto& m = open({"/in/p1.png", "/in/p1.png", {}, std::nullopt, merged(3, 0), true});
    waitCalls(1);  // page 1's original, held
    m.turnPage(false);
    // This returns although page 1's worker still waits, so the new page does not depend on the
    // old task ending.
    waitLoaded();
    EXPECT_EQ(1, m.zoom().displayedPage()->index);
    // Kept to prove by cache key that the late answer does not replace the image.
    const QImage shown = m.zoom().image();
    loader->open("/in/p1.png");
    // One answer from page 2 and the late one from page 1: a dropped answer counts too, which lets
    // the test wait for something that must have no visible effect.
    waitTasks(2);
    EXPECT_EQ(1, m.zoom().displayedPage()->index);
    EXPECT_TRUE(same(shown, m.zoom().image()));
    // The outdated task stopped before its output: the merged PDF was loaded once.
    EXPECT_EQ(1, loader->loadsOf("/out/merged.pdf"));
}

// --- Page turns ----------------------------------------------------------------

TEST_F(ZoomPreviewSheetTest, TurningAwayAndBackBeforeTheOtherPageLoadsKeepsThePageWithoutALoad) {
    const QImage p3 = solid(0xff030303), pdf = solid(0xff0a0a0a);
    loader->setImage("/in/p3.png", p3);
    loader->setImage("/in/p4.png", solid(0xff040404));
    loader->setImage("/out/merged.pdf", pdf);
    // The gate of "/in/p4.png" stays shut, which keeps the turn to page 4 unfinished for as long
    // as the test needs.
    loader->open("/in/p3.png");
    loader->open("/out/merged.pdf");
    auto& m = open({"/in/p3.png", "/in/p3.png", {}, std::nullopt, merged(5, 2), true});
    waitLoaded();
    EXPECT_EQ(2, m.pageIndex());
    // Pages of a merged PDF are limited to 4096 instead of loading at full resolution. The last
    // value is true for the merged PDF itself and false for the page's original.
    EXPECT_EQ((PreviewImageRequest{"/in/p3.png", 4096, false, 2, false}), loader->calls()[0]);
    EXPECT_EQ((PreviewImageRequest{"/out/merged.pdf", 4096, false, 2, true}), loader->calls()[1]);

    m.turnPage(false);  // page 4, whose original is held
    // The third request is page 4's original, after the original and the PDF of page 3.
    waitCalls(3);
    EXPECT_FALSE(m.zoom().loaded());
    EXPECT_EQ(ZoomPreviewSheetLayout::Message::spinner, layout().message);
    m.turnPage(true);  // back to 3 before 4 has loaded
    // No event loop runs between the turn and these checks, so the images must come from what the
    // model kept and not from a new load.
    EXPECT_TRUE(m.zoom().loaded());
    EXPECT_TRUE(same(p3, m.zoom().image()));
    EXPECT_TRUE(same(pdf, m.zoom().compressed()));
    EXPECT_EQ(3u, loader->calls().size());

    loader->open("/in/p4.png");  // page 4's answer arrives late and is dropped
    // The two answers are those of page 3 and of page 4, the latter being dropped.
    waitTasks(2);
    EXPECT_EQ(2, m.zoom().displayedPage()->index);
    EXPECT_TRUE(same(p3, m.zoom().image()));
    EXPECT_EQ(1, loader->loadsOf("/in/p3.png"));

    // After page 4 has loaded, page 3 loads again in full.
    m.turnPage(false);
    ASSERT_TRUE(qvtest::runUntil([&] { return m.zoom().loaded() && m.zoom().displayedPage()->index == 3; }));
    m.turnPage(true);
    ASSERT_TRUE(qvtest::runUntil([&] { return m.zoom().loaded() && m.zoom().displayedPage()->index == 2; }));
    // What was kept lasts until another page has finished loading. Page 4 took its place, so
    // returning costs a second load.
    EXPECT_EQ(2, loader->loadsOf("/in/p3.png"));
    EXPECT_TRUE(same(p3, m.zoom().image()));
}

TEST_F(ZoomPreviewSheetTest, APageTurnDropsAPendingChoice) {
    const QImage pdf = solid(0xff0a0a0a);
    loader->setImage("/in/p1.png", solid(0xff010101));
    loader->setImage("/in/p2.png", solid(0xff020202));
    loader->setImage("/out/merged.pdf", pdf);
    loader->setImage("/out/p1.webp", solid(0xff111111));
    // Page 2's WebP cannot be read.
    for (const char* url : {"/in/p1.png", "/in/p2.png", "/out/merged.pdf", "/out/p2.webp"}) loader->open(url);
    auto& m = open({"/in/p1.png", "/in/p1.png", {}, std::nullopt, merged(2, 0), true});
    waitLoaded();
    // Nothing was chosen yet, so the first output of the page leads. Its label names the page
    // because the merged PDF has several.
    EXPECT_EQ(output("/out/merged.pdf", OutputFormat::pdf), m.zoom().activeComparison());
    EXPECT_EQ("PDF · 第001页", layout().chooserText);

    // "/out/p1.webp" has an image but a closed gate, so the choice stays pending and the menu is
    // locked meanwhile.
    m.selectComparison(output("/out/p1.webp", OutputFormat::webp));
    EXPECT_FALSE(layout().menuEnabled);
    waitCalls(3);  // the WebP image, held
    m.turnPage(false);
    // The turn clears the pending choice at once, before any answer arrives.
    EXPECT_EQ(std::nullopt, m.zoom().pendingComparison());
    ASSERT_TRUE(qvtest::runUntil([&] { return m.zoom().loaded() && m.zoom().displayedPage()->index == 1; }));
    // The choice still leads on the new page: its WebP was tried first.
    const auto urls = loader->urls();
    // The first three requests were page 1's original, the merged PDF and the held WebP; what
    // follows belongs to page 2. Its WebP cannot be read, so the merged PDF is next.
    EXPECT_EQ((std::vector<std::string>{"/in/p2.png", "/out/p2.webp", "/out/merged.pdf"}),
              std::vector<std::string>(urls.begin() + 3, urls.end()));
    const int answers = m.finishedTasks();
    loader->open("/out/p1.webp");
    // Waits for the held answer to arrive. It must neither replace the merged PDF, nor raise an
    // error, nor lock the menu.
    waitTasks(answers + 1);
    EXPECT_EQ(output("/out/merged.pdf", OutputFormat::pdf), m.zoom().activeComparison());
    EXPECT_TRUE(same(pdf, m.zoom().compressed()));
    EXPECT_FALSE(m.zoom().exportError());
    EXPECT_TRUE(layout().menuEnabled);
}

TEST_F(ZoomPreviewSheetTest, AChosenOutputThatCannotBeReadKeepsTheShownOneAndSaysSo) {
    const QImage png = solid(0xff202020);
    loader->setImage("/in/a.png", solid(0xff101010));
    loader->setImage("/out/a.png", png);
    loader->openAll();  // "/out/a.webp" has no image: it fails
    auto& m = open({"/in/a.png",
                    "/in/a.png",
                    {output("/out/a.png", OutputFormat::png), output("/out/a.webp", OutputFormat::webp)},
                    std::nullopt,
                    std::nullopt,
                    true});
    waitLoaded();
    // Noted before the choice, so that the wait below is for the answer to this choice.
    const int answers = m.finishedTasks();
    m.selectComparison(output("/out/a.webp", OutputFormat::webp));
    waitTasks(answers + 1);
    // A failed choice ends the pending state and sets the error, but the output shown before
    // remains active with the same image.
    EXPECT_TRUE(m.zoom().exportError());
    EXPECT_EQ(std::nullopt, m.zoom().pendingComparison());
    EXPECT_EQ(output("/out/a.png", OutputFormat::png), m.zoom().activeComparison());
    EXPECT_TRUE(same(png, m.zoom().compressed()));
    EXPECT_TRUE(layout().showsExportError);

    // Choosing again clears the error before anything loads.
    m.selectComparison(output("/out/a.png", OutputFormat::png));
    EXPECT_FALSE(m.zoom().exportError());
    // Choosing the output already shown still runs a task and counts as a second answer.
    waitTasks(answers + 2);
    EXPECT_FALSE(layout().showsExportError);
    // The sheet was opened on the original; choosing an output makes the export the image shown.
    EXPECT_TRUE(m.zoom().showsExport());
}

TEST_F(ZoomPreviewSheetTest, TurningPagesStaysWithinThePages) {
    loader->openAll();
    auto& m = open({"/in/a.png", "/in/a.png", {}, std::nullopt, std::nullopt, true});
    // A plain image has no pages, so turning either way leaves the index at 0.
    m.turnPage(false);
    m.turnPage(true);
    EXPECT_EQ(0, m.pageIndex());
    open({"/in/p1.png", "/in/p1.png", {}, std::nullopt, merged(2, 1), true});
    // The second open() destroyed the model behind m, so the test goes through the member from
    // here on.
    model->turnPage(false);
    // Index 1 is the last of two pages, and turning does not wrap to the first.
    EXPECT_EQ(1, model->pageIndex());
    const auto l = layout();
    EXPECT_TRUE(l.previousEnabled);
    EXPECT_FALSE(l.nextEnabled);
}

// --- New arguments from the queue ------------------------------------------------

TEST_F(ZoomPreviewSheetTest, ANewOutputKeepsWhatIsShownAndALostOneReloadsOnlyTheOutput) {
    loader->setImage("/in/a.png", solid(0xff101010));
    loader->setImage("/out/a.png", solid(0xff202020));
    const QImage webp = solid(0xff303030);
    loader->setImage("/out/a.webp", webp);
    loader->openAll();
    // Kept in a variable, because the test changes it and passes it again, as the queue does with
    // new results.
    ZoomPreviewSheetArguments arguments{"/in/a.png",  "/in/a.png",  {output("/out/a.png", OutputFormat::png)},
                                        std::nullopt, std::nullopt, true};
    auto& m = open(arguments);
    waitLoaded();
    ASSERT_EQ(2u, loader->calls().size());

    arguments.comparisons.push_back(output("/out/a.webp", OutputFormat::webp));
    m.setArguments(arguments);
    // The output on display is still offered, so nothing is reset or loaded. The second output
    // just turns the chip into a menu.
    EXPECT_TRUE(m.zoom().loaded());
    EXPECT_EQ(ZoomPreviewSheetLayout::Chooser::menu, layout().chooser);
    EXPECT_EQ(2u, loader->calls().size());

    // The shown output is no longer offered: the original stays, the output is searched again.
    arguments.comparisons.erase(arguments.comparisons.begin());
    const QImage original = m.zoom().image();
    m.setArguments(arguments);
    // Waits for the active output rather than loaded(), which may be true for what was shown
    // before. After the erase the WebP is at index 0.
    ASSERT_TRUE(qvtest::runUntil([&] { return m.zoom().activeComparison() == arguments.comparisons[0]; }));
    // A single request was added. The original is not read again, which the cache key below
    // confirms.
    EXPECT_EQ((std::vector<std::string>{"/in/a.png", "/out/a.png", "/out/a.webp"}), loader->urls());
    EXPECT_TRUE(same(original, m.zoom().image()));
    EXPECT_TRUE(same(webp, m.zoom().compressed()));
    EXPECT_FALSE(m.zoom().showsExport());
}

TEST_F(ZoomPreviewSheetTest, AMergeFinishingWhileOpenMovesToTheFilesPage) {
    // "/out/p2.webp" has no image, so before the merge the sheet shows the original without an
    // output.
    loader->setImage("/in/p2.png", solid(0xff020202));
    loader->setImage("/out/merged.pdf", solid(0xff0a0a0a));
    loader->openAll();
    ZoomPreviewSheetArguments arguments{
        "/in/p2.png", "/in/p2.png", {output("/out/p2.webp", OutputFormat::webp)},
        std::nullopt, std::nullopt, true};
    auto& m = open(arguments);
    waitLoaded();
    EXPECT_EQ(0, m.pageCount());
    EXPECT_EQ(std::nullopt, layout().pageNumber);

    arguments.combined = merged(3, 1);
    m.setArguments(arguments);
    // The merged preview starts at index 1, where the file is. The move is done when
    // setArguments() returns; just the images follow later.
    EXPECT_EQ(1, m.pageIndex());
    EXPECT_EQ(3, m.pageCount());
    ASSERT_TRUE(qvtest::runUntil([&] { return m.zoom().loaded() && m.zoom().displayedPage()->combined; }));
    // The flag is part of the page: the same file as an ordinary image would be index 0 and not
    // combined, so the merge makes this a new page to load.
    EXPECT_EQ((PreviewPage{"/in/p2.png", 1, true}), m.zoom().displayedPage());
    EXPECT_EQ(output("/out/merged.pdf", OutputFormat::pdf), m.zoom().activeComparison());
    const auto calls = loader->calls();
    EXPECT_EQ((PreviewImageRequest{"/out/merged.pdf", 4096, false, 1, true}), calls.back());
    const auto l = layout();
    // The index counts from 0 and the text from 1, so index 1 of 3 reads "2 / 3".
    EXPECT_EQ("2 / 3", l.pageNumber);
    EXPECT_EQ("PDF · 第002页", l.chooserText);
    EXPECT_TRUE(l.showsPageButtons);

    // Another page's new output changes the merged PDF's lists, not the merged PDF:
    // the user's page stays.
    m.turnPage(false);
    // A copy with one more output on the first page, while the user is on the third.
    auto more = arguments;
    more.combined->comparisons[0].push_back(output("/out/p1.jpg", OutputFormat::jpg));
    m.setArguments(more);
    EXPECT_EQ(2, m.pageIndex());
    // A merge run again (a new file) starts at the file's page again.
    auto again = more;
    // The path of the PDF is what differs from before; the pages, their files and the start page
    // are the same as in the first merge.
    again.combined = merged(3, 1, "/out/merged (2).pdf");
    m.setArguments(again);
    EXPECT_EQ(1, m.pageIndex());
}

TEST_F(ZoomPreviewSheetTest, TheMergedPDFGoingAwayReturnsToTheImageWithoutPageControls) {
    loader->setImage("/in/p3.png", solid(0xff030303));
    loader->setImage("/out/merged.pdf", solid(0xff0a0a0a));
    loader->setImage("/out/p3.webp", solid(0xff333333));
    loader->openAll();
    ZoomPreviewSheetArguments arguments{
        "/in/p3.png", "/in/p3.png", {output("/out/p3.webp", OutputFormat::webp)},
        std::nullopt, merged(3, 2), true};
    auto& m = open(arguments);
    waitLoaded();
    EXPECT_EQ(2, m.pageIndex());

    arguments.combined.reset();
    m.setArguments(arguments);
    // Index 2 would lie outside a preview without pages, so it returns to 0 together with the page
    // count.
    EXPECT_EQ(0, m.pageIndex());
    EXPECT_EQ(0, m.pageCount());
    ASSERT_TRUE(qvtest::runUntil([&] { return m.zoom().loaded() && !m.zoom().displayedPage()->combined; }));
    // The same original as before, now as the ordinary page 0, for which the file's own WebP is
    // offered instead of the merged PDF.
    EXPECT_EQ((PreviewPage{"/in/p3.png", 0, false}), m.zoom().displayedPage());
    EXPECT_EQ(output("/out/p3.webp", OutputFormat::webp), m.zoom().activeComparison());
    const auto l = layout();
    EXPECT_EQ(std::nullopt, l.pageNumber);
    EXPECT_FALSE(l.showsPageButtons);
    EXPECT_EQ("WebP 压缩图", l.chooserText);
    // Without pages the label is the format alone.
    EXPECT_EQ("WebP", m.comparisonLabel(output("/out/p3.webp", OutputFormat::webp)));
}

TEST_F(ZoomPreviewSheetTest, ADocumentWhoseMergedPreviewGoesAwayIsCountedAgain) {
    loader->setPages("/in/doc.pdf", 4);
    loader->openAll();
    CombinedPDFPreview combined = merged(2, 1);
    ZoomPreviewSheetArguments arguments{"/in/doc.pdf", "/in/doc.pdf", {}, std::nullopt, combined, true};
    auto& m = open(arguments);
    waitLoaded();
    // While the merged preview supplies the pages, the document itself is not counted.
    EXPECT_EQ(0, loader->counts());
    arguments.combined.reset();
    m.setArguments(arguments);
    // The two merged pages are gone and the count of the document has not arrived, so there are no
    // pages for a moment. The merged count must not remain in the meantime.
    EXPECT_EQ(0, m.pageCount());
    ASSERT_TRUE(qvtest::runUntil([&] { return m.pageCount() == 4; }));
    EXPECT_EQ(0, m.pageIndex());
}

// --- The layout's rules ------------------------------------------------------------

TEST(ZoomPreviewSheetLayoutRules, ScaleTexts) {
    // Below 1% one decimal is kept, so 0.004 does not read as 0%. From 1% on the text is a whole
    // number: 0.125 is 12.5% and rounds up to 13%.
    const std::vector<std::pair<double, const char*>> cases = {{0.004, "0.4%"}, {0.005, "0.5%"}, {0.01, "1%"},
                                                               {0.125, "13%"},  {1, "100%"},     {2, "200%"},
                                                               {2.5, "250%"}};
    for (const auto& [scale, text] : cases)
        EXPECT_EQ(text, ZoomPreviewSheetLayout::scaleTextOf(scale)) << scale;
}

TEST(ZoomPreviewSheetLayoutRules, PageNumbersTakeAtLeastThreeDigits) {
    // The values are the format, the page index from 0 and the page count. A count of 0 means no
    // pages, so no number is added.
    EXPECT_EQ("PNG", ZoomPreviewSheetModel::comparisonLabel(OutputFormat::png, 0, 0));
    EXPECT_EQ("JPEG · 第001页", ZoomPreviewSheetModel::comparisonLabel(OutputFormat::jpg, 0, 12));
    EXPECT_EQ("PNG · 第001页", ZoomPreviewSheetModel::comparisonLabel(OutputFormat::png, 0, 999));
    // The width follows the page count and not the page: 1000 pages need four digits, so even the
    // first reads 0001, while 999 pages still fit in three.
    EXPECT_EQ("PDF · 第0001页", ZoomPreviewSheetModel::comparisonLabel(OutputFormat::pdf, 0, 1000));
    EXPECT_EQ("PDF · 第0005页", ZoomPreviewSheetModel::comparisonLabel(OutputFormat::pdf, 4, 1200));
}

TEST_F(ZoomPreviewSheetTest, ReplacingOriginalsAllowsNoSplit) {
    loader->setImage("/in/a.png", solid(0xff101010));
    loader->setImage("/out/a.png", solid(0xff202020));
    loader->openAll();
    auto& m = open({"/in/a.png",
                    "/in/a.png",
                    {output("/out/a.png", OutputFormat::png)},
                    std::nullopt,
                    std::nullopt,
                    false});
    waitLoaded();
    // The zoom state would compare, as both images are loaded. It is the layout that withholds the
    // split when the arguments do not allow comparing, so the canvas has to follow the layout.
    EXPECT_TRUE(m.zoom().comparing());
    const auto l = layout();
    EXPECT_FALSE(l.switchEnabled);
    EXPECT_FALSE(l.switchOn);
    EXPECT_FALSE(l.canvasComparing);
    // The help names the replacement as the reason, not a missing original or output.
    EXPECT_EQ(QString::fromUtf8(ZoomPreviewSheetLayout::kReplacingHelp), l.switchHelp);
}

TEST_F(ZoomPreviewSheetTest, AOnePageDocumentShowsItsNumberButNoButtons) {
    loader->setPages("/in/one.pdf", 1);
    loader->openAll();
    auto& m = open({"/in/one.pdf", "/in/one.pdf", {}, std::nullopt, std::nullopt, true});
    ASSERT_TRUE(qvtest::runUntil([&] { return m.pageCount() == 1; }));
    const auto l = layout();
    // A count of 1 is still a document, unlike 0 for a plain image, so the number is shown; with
    // nowhere to turn, the buttons are left out.
    EXPECT_EQ("1 / 1", l.pageNumber);
    EXPECT_FALSE(l.showsPageButtons);
}

}  // namespace
