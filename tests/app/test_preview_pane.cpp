// The preview pane: what it shows for the focused image and its outputs, the
// picker's options, the merged PDF's page, a replaced original, and what a click
// opens.
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "PreviewOriginalSnapshots.h"
#include "PreviewPane.h"
#include "PreviewPaneModel.h"
#include "VantoImage.h"
#include "WorkspaceMenu.h"
#include "batch_fixture.h"
#include "pdf_fixtures.h"

using namespace quorvane;
using qvtest::output;
using qvtest::resultOf;

namespace {

// An output for one page of a document; the index counts from 0. Its sizes are fixed because the
// tests that use it don't look at them.
ExportResult page(OutputFormat format, const std::string& destination, int index) {
    ExportResult e = output(format, destination, 10, 20);
    e.pageIndex = index;
    return e;
}

// The tests check what the pane would show without building the widget where they can. The model
// is computed anew from the queue at each call, so it always reflects the latest selection, the
// delivered results and the chosen format.
class PreviewPaneTest : public qvtest::QueueBatchTest {
  protected:
    void SetUp() override {
        // The base class has to be set up first, since the queue used next comes from it.
        QueueBatchTest::SetUp();
        queue->setFormats({OutputFormat::png, OutputFormat::webp, OutputFormat::pdf});
    }
    PreviewPaneModel model() const { return PreviewPaneModel::of(*queue, format); }
    std::optional<OutputFormat> format;
};

TEST_F(PreviewPaneTest, WithoutAFocusedImageThePaneIsEmpty) {
    EXPECT_FALSE(model().focused);
    EXPECT_FALSE(model().showsPicker);
    const auto sources = queueFiles({"a.png"});
    queue->selectAll();
    // Removing the focused image must clear the focus too, or the pane would go on showing an
    // image the queue no longer has.
    queue->removeSelected();
    EXPECT_FALSE(model().focused);
}

TEST_F(PreviewPaneTest, AnImageWithoutOutputsShowsItsOriginalAndNoPicker) {
    const auto sources = queueFiles({"a.png"});
    queue->select(sources[0], {});
    auto* run = startBatch();
    ASSERT_NE(nullptr, run);
    // A failed export is a result but has no file to show, so it counts as no output: there is no
    // picker and the original stays.
    deliver(*run, 0, resultOf(sources[0], {ExportResult::failure(OutputFormat::png, "失败")}));
    const auto m = model();
    ASSERT_TRUE(m.focused);
    EXPECT_FALSE(m.showsPicker);
    EXPECT_EQ((ThumbnailRequest{sources[0], 1600, 0, false}), m.thumbnail);
    EXPECT_EQ(std::nullopt, m.openFormat);
}

TEST_F(PreviewPaneTest, ChoosingAFormatShowsThatOutputAndOpensThePreviewOnIt) {
    const auto sources = queueFiles({"a.png", "b.png"});
    queue->select(sources[0], {});
    auto* run = startBatch();
    ASSERT_NE(nullptr, run);
    deliver(*run, 0,
            resultOf(sources[0], {output(OutputFormat::webp, "/out/a.webp", 5, 20),
                                  output(OutputFormat::png, "/out/a.png", 8, 20)}));
    auto m = model();
    // The options don't follow the order of delivery: WebP was delivered first, yet PNG comes
    // before it. The empty option in front stands for the original.
    EXPECT_EQ((std::vector<std::optional<OutputFormat>>{std::nullopt, OutputFormat::png, OutputFormat::webp}),
              m.options);
    EXPECT_EQ("原图", PreviewPaneModel::optionTitle(m.options[0]));
    EXPECT_EQ("WebP", PreviewPaneModel::optionTitle(m.options[2]));
    format = OutputFormat::webp;
    m = model();
    EXPECT_EQ("/out/a.webp", m.thumbnail.url);
    EXPECT_EQ(OutputFormat::webp, m.openFormat);
    // A format no output has shows the original.
    format = OutputFormat::jpg;
    // A choice that doesn't fit the focused image falls back for both the picture and the click,
    // so the preview never opens on a format that isn't there.
    EXPECT_EQ(sources[0], model().thumbnail.url);
    EXPECT_EQ(std::nullopt, model().openFormat);

    // The widget: the picker lists the options; a click opens the preview.
    std::optional<std::pair<std::string, std::optional<OutputFormat>>> opened;
    std::optional<OutputFormat> shown;
    ThumbnailLoader loader;
    // The pane doesn't own the chosen format: it asks for it through the first function and
    // reports a choice through the second, so both must outlive its use of them.
    PreviewPane pane(
        *queue, {[&] { return shown; }, [&](const std::optional<OutputFormat>& f) { shown = f; }},
        [&](const std::string& s, std::optional<OutputFormat> f) { opened.emplace(s, f); }, &loader);
    pane.resize(400, 400);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    ASSERT_NE(nullptr, pane.picker());
    ASSERT_EQ(3u, pane.picker()->items().size());
    EXPECT_EQ("原图", pane.picker()->title());
    // As the menu does: the action rebuilds the rows, so it runs a copy.
    const std::function<void()> chooseWebP = pane.picker()->items()[2].action;
    chooseWebP();
    EXPECT_EQ(OutputFormat::webp, shown);
    EXPECT_EQ("WebP", pane.picker()->title());
    // Choosing from the picker updates title and picture by itself; no refresh is called here.
    EXPECT_EQ("/out/a.webp", pane.thumbnail()->source().url);
    QTest::mouseClick(pane.thumbnailButton(), Qt::LeftButton);
    ASSERT_TRUE(opened);
    EXPECT_EQ(sources[0], opened->first);
    EXPECT_EQ(OutputFormat::webp, opened->second);

    // Another focus without outputs: no picker, the original.
    queue->select(sources[1], {});
    // The choice is changed from outside, not through the picker, so the pane is told to read
    // everything again.
    shown.reset();
    pane.refresh();
    EXPECT_EQ(nullptr, pane.picker());
    EXPECT_EQ(sources[1], pane.thumbnail()->source().url);
    QTest::mouseClick(pane.thumbnailButton(), Qt::LeftButton);
    // The first click left WebP in here, so an empty format shows that the second click arrived
    // and opened the original.
    EXPECT_EQ(std::nullopt, opened->second);
}

TEST_F(PreviewPaneTest, TheMergedPDFShowsTheFocusedImagesPageInPrintMode) {
    const auto sources = queueFiles({"a.png", "b.png", "c.png"});
    ExportResult merged = output(OutputFormat::pdf, "/out/merged.pdf", 100, 300);
    // The order of the merged sources gives the page: b.png is second, so its page index is 1. The
    // result is delivered under a.png, yet the PDF has to be found for every image it contains.
    merged.combinedSources = sources;
    auto* run = startBatch();
    ASSERT_NE(nullptr, run);
    deliver(*run, 0, resultOf(sources[0], {merged}));
    queue->select(sources[1], {});
    format = OutputFormat::pdf;
    const auto m = model();
    EXPECT_EQ((ThumbnailRequest{"/out/merged.pdf", 1600, 1, true}), m.thumbnail);
    EXPECT_EQ(OutputFormat::pdf, m.openFormat);
}

TEST_F(PreviewPaneTest, ADocumentOffersItsFirstPageAndItsCompressedPDFWithoutPrintMode) {
    qvtest::write_pdf(dir.file("doc.pdf"), {qvtest::PdfPageSpec{}, qvtest::PdfPageSpec{}});
    queue->importURLs({dir.file("doc.pdf")});
    // Importing a document goes on after the call returns; its entry can only be read from the
    // queue once that is done.
    ASSERT_TRUE(qvtest::runUntil([&] { return !queue->importing(); }));
    const std::string doc = queue->vantos().at(0).source;
    queue->select(doc, {});
    auto* run = startBatch();
    ASSERT_NE(nullptr, run);
    deliver(*run, 0,
            resultOf(doc, {page(OutputFormat::png, "/out/doc_1.png", 0),
                           page(OutputFormat::png, "/out/doc_2.png", 1),
                           output(OutputFormat::pdf, "/out/doc.pdf", 50, 90)}));
    auto m = model();
    // Three outputs, but two candidates: of the PNG pages only the first is offered, beside the
    // compressed PDF.
    ASSERT_EQ(2u, m.candidates.size());
    EXPECT_EQ("/out/doc_1.png", *m.candidates[0].destination);
    format = OutputFormat::pdf;
    m = model();
    // This PDF lists no merged sources, so it opens on its first page and, unlike a merged one,
    // without print mode.
    EXPECT_EQ((ThumbnailRequest{"/out/doc.pdf", 1600, 0, false}), m.thumbnail);
}

TEST_F(PreviewPaneTest, AReplacedOriginalReloadsAlthoughItsPathStays) {
    const auto sources = queueFiles({"a.png"});
    queue->select(sources[0], {});
    EXPECT_EQ(std::nullopt, model().identity);
    auto* run = startBatch();
    ASSERT_NE(nullptr, run);
    // The output is written to the source's own path. The address of the picture stays the same,
    // so the identity, which goes from nothing to the new size of 77, is what tells that the
    // content is different.
    deliver(*run, 0, resultOf(sources[0], {output(OutputFormat::png, sources[0], 77, 200)}));
    EXPECT_EQ(std::optional<int64_t>(77), model().identity);
    EXPECT_EQ(sources[0], model().thumbnail.url);

    ThumbnailLoader loader;
    // The choice is always the original and choosing does nothing. The function for opening is
    // left empty, as nothing is clicked here.
    PreviewPane pane(*queue, {[] { return std::optional<OutputFormat>(); }, [](const auto&) {}}, {}, &loader);
    pane.resize(300, 300);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    ASSERT_TRUE(qvtest::runUntil([&] { return !pane.thumbnail()->image().isNull(); }));
    // The changed identity is known when the pane is built, so the image is decoded once and not a
    // second time for the replacement.
    EXPECT_EQ(1, loader.stats().decodes);
}

}  // namespace
