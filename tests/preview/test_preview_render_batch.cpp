// preview-render --batch: a real batch into a temporary folder, then the preview of
// one queued file rendered once it has loaded, with what it shows printed.
#include <QImage>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "pdf_fixtures.h"
#include "run_program.h"
#include "test_files.h"

using qvtest::run_built;

namespace {

// The "key value" lines after the pixel size.
std::map<std::string, std::string> shown(const std::string& out) {
    std::map<std::string, std::string> lines;
    std::istringstream in(out);
    std::string line;
    // The first line has no key, so it is read apart and kept under "size"; with empty output that
    // entry is empty.
    std::getline(in, line);
    lines["size"] = line;
    while (std::getline(in, line)) {
        // Only the first space splits, so "page 2 / 3" becomes "page" with the value "2 / 3". A
        // line without a space gets an empty value, and a repeated key keeps its last one.
        const size_t space = line.find(' ');
        lines[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return lines;
}

std::string writeImage(qvtest::TempDir& dir, const std::string& name, uint32_t w, uint32_t h) {
    const std::string path = dir.file(name);
    qvtest::write_file(path, qvtest::png_bytes(qvtest::gradient_rgba(w, h), w, h));
    return path;
}

}  // namespace

TEST(PreviewRenderBatch, AnImageOpenedOnItsWebPShowsTheSplitTheMenuAndAPercentage) {
    qvtest::TempDir dir;
    const std::string image = writeImage(dir, "photo.png", 320, 240);
    const auto run =
        run_built("preview-render", "--batch " + image + " --formats png,webp --open webp --size 900x700 " +
                                        dir.file("out.png"));
    ASSERT_EQ(0, run.status) << run.err;
    // Not const, because operator[] on a map inserts a missing key: a line the program did not
    // print reads as "" and fails its comparison.
    auto lines = shown(run.out);
    EXPECT_EQ("900 700", lines["size"]);
    EXPECT_EQ("on", lines["split"]);
    EXPECT_EQ("menu WebP 压缩图", lines["chooser"]);
    EXPECT_EQ("PNG | WebP", lines["offers"]);
    EXPECT_EQ("-", lines["page"]);
    EXPECT_EQ("none", lines["message"]);
    // Stops on an empty value, since back() on an empty string is undefined and stoi would throw.
    ASSERT_FALSE(lines["scale"].empty());
    EXPECT_EQ('%', lines["scale"].back());
    EXPECT_GT(std::stoi(lines["scale"]), 0);
    const QImage out(QString::fromStdString(dir.file("out.png")));
    EXPECT_EQ(QSize(900, 700), out.size());
    // The original is untouched and nothing was written beside it.
    EXPECT_EQ(qvtest::png_bytes(qvtest::gradient_rgba(320, 240), 320, 240), qvtest::read_file(image));
    EXPECT_FALSE(std::filesystem::exists(dir.file("压缩结果")));
}

TEST(PreviewRenderBatch, ThreeMergedImagesPageThroughTheMergedPDF) {
    qvtest::TempDir dir;
    std::string files;
    // The space after each path also parts the last one from --formats.
    for (const char* name : {"one.png", "two.png", "three.png"})
        files += writeImage(dir, name, 200, 150) + " ";
    const auto run =
        run_built("preview-render",
                  "--batch " + files + "--formats webp,pdf --open pdf --preview 2 " + dir.file("out.png"));
    ASSERT_EQ(0, run.status) << run.err;
    auto lines = shown(run.out);
    EXPECT_EQ("2 / 3", lines["page"]);
    // --open pdf selects the PDF although webp comes first in --formats; the offers list the PDF
    // first too.
    EXPECT_EQ("menu PDF · 第002页", lines["chooser"]);
    EXPECT_EQ("PDF · 第002页 | WebP · 第002页", lines["offers"]);
    EXPECT_EQ("on", lines["split"]);
}

TEST(PreviewRenderBatch, APageOfAnExportedDocumentOffersThatPagesImageOnly) {
    qvtest::TempDir dir;
    std::vector<qvtest::PdfPageSpec> pages;
    for (int i = 0; i < 12; ++i) {
        qvtest::PdfPageSpec page;
        page.width = 160;
        page.height = 120;
        // Every page differs: red rises from 0 to 0.88, within the 0 to 1 range of rg, and the bar
        // widens from 20 to 130, so it ends at x = 140 at most, inside the 160 wide page.
        page.content =
            std::to_string(0.08 * i) + " 0.4 0.6 rg 10 10 " + std::to_string(20 + 10 * i) + " 80 re f";
        pages.push_back(page);
    }
    qvtest::write_pdf(dir.file("doc.pdf"), pages);
    const auto run =
        run_built("preview-render", "--batch " + dir.file("doc.pdf") + " --formats png --open png --page 3 " +
                                        dir.file("out.png"));
    ASSERT_EQ(0, run.status) << run.err;
    auto lines = shown(run.out);
    // --page counts from 1 with --batch, unlike with --load, where 0 is the first page.
    EXPECT_EQ("3 / 12", lines["page"]);
    EXPECT_EQ("PNG · 第003页", lines["offers"]);
    // A single offer shows as a chip; the two offers in the tests above gave a menu.
    EXPECT_EQ("chip PNG · 第003页", lines["chooser"]);
    EXPECT_EQ("on", lines["split"]);
}

TEST(PreviewRenderBatch, UsageErrors) {
    for (const std::string& args :
         {"--batch out.png", "--batch a.png out.png", "--batch a.png --formats gif out.png",
          "--batch a.png --formats png --open tiff out.png",
          "--batch a.png --formats png --preview 2 out.png", "--batch a.png --formats png --page 0 out.png",
          "--load a.png --batch out.png"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(2, run_built("preview-render", args).status);
    }
    qvtest::TempDir dir;
    // The arguments are well formed here, so the missing file gives status 1, not the 2 of a usage
    // error.
    const auto run = run_built(
        "preview-render", "--batch " + dir.file("missing.png") + " --formats png " + dir.file("out.png"));
    EXPECT_EQ(1, run.status);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.png")));
}
