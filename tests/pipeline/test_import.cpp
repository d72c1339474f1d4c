// Import of files and folders and the common-source-format probe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "Import.h"
#include "SourceFormatProbe.h"
#include "test_files.h"

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

// Builds small folder trees on disk, passes paths in them to importItems, and compares the names,
// order and skip count that come back; names() reduces a result to its file names for this. The
// second half asks commonSourceFormat which single format a list of files shares. Import goes by
// name and place, so its files hold one arbitrary byte, while the probe reads image contents and
// needs real encoded pictures. Tree supplies the paths for both.
std::vector<std::string> names(const ImportResult& r) {
    std::vector<std::string> out;
    for (const auto& v : r.vantos) out.push_back(v.name());
    return out;
}

std::vector<uint8_t> smallPNG() {
    return qvtest::png_bytes(qvtest::gradient_rgba(4, 4), 4, 4);
}

// The order of the members matters: real is initialised from dir, so dir must be declared first.
// Links are resolved because the import reports resolved paths, and a temporary folder reached
// through a link would otherwise make the comparisons fail.
struct Tree {
    qvtest::TempDir dir;
    std::string real;  // the folder with its links resolved, as the import reports paths
    Tree() : real(fs::canonical(dir.path()).string()) {}
    // Creates missing parent folders, so a test can name a deep path in one call. The default
    // content of one byte is why bytes is expected to be 1 below.
    std::string put(const std::string& relative, const std::vector<uint8_t>& bytes = {1}) {
        fs::path p = fs::path(real) / relative;
        fs::create_directories(p.parent_path());
        qvtest::write_file(p.string(), bytes);
        return p.string();
    }
    // Only joins the path and does not touch the disk, so it also serves for files that must not
    // exist.
    std::string path(const std::string& relative) const { return (fs::path(real) / relative).string(); }
};

}  // namespace

TEST(Import, FolderSkipsHiddenAndUnsupportedAndSorts) {
    Tree t;
    t.put("drop/b.PNG");
    t.put("drop/a.png");
    t.put("drop/notes.txt");
    t.put("drop/.c.png");
    t.put("drop/.hidden/d.png");
    ImportResult r = importItems({t.path("drop")}, std::nullopt);
    EXPECT_EQ(names(r), (std::vector<std::string>{"a.png", "b.PNG"}));
    // Files left out inside a folder are not counted as long as the folder yields something to
    // import.
    EXPECT_EQ(r.skipped, 0);
    ASSERT_EQ(r.vantos.size(), 2u);
    EXPECT_EQ(r.vantos[0].folderRoot, t.path("drop"));
    EXPECT_TRUE(r.vantos[0].relativeFolders.empty());
    EXPECT_EQ(r.vantos[0].bytes, 1);
}

TEST(Import, SkippedItems) {
    Tree t;
    t.put("report.docx");
    t.put("unsupported/x.txt");
    fs::create_directories(t.path("empty"));
    // Items given directly count one by one, whether the type is unsupported or the file is
    // missing.
    EXPECT_EQ(importItems({t.path("report.docx"), t.path("missing.png")}, std::nullopt).skipped, 2);
    ImportResult onlyUnsupported = importItems({t.path("unsupported")}, std::nullopt);
    EXPECT_TRUE(onlyUnsupported.vantos.empty());
    // A folder that yields nothing counts once, as the given item, and not once per file in it.
    EXPECT_EQ(onlyUnsupported.skipped, 1);
    EXPECT_EQ(importItems({t.path("empty")}, std::nullopt).skipped, 1);
}

TEST(Import, FinderOrderWithNumbers) {
    Tree t;
    t.put("f/img10.png");
    t.put("f/img2.png");
    t.put("f/Img1.png");
    // Runs of digits compare as numbers and case is ignored. Plain byte order would give Img1,
    // img10, img2.
    EXPECT_EQ(names(importItems({t.path("f")}, std::nullopt)),
              (std::vector<std::string>{"Img1.png", "img2.png", "img10.png"}));
}

TEST(Import, GivenOrderKeepsFoldersApart) {
    Tree t;
    t.put("B/b2.png");
    t.put("B/b1.png");
    t.put("x.jpg");
    t.put("A/a1.png");
    ImportResult r = importItems({t.path("B"), t.path("x.jpg"), t.path("A")}, std::nullopt);
    // Sorting stays inside each given item: b1 comes before b2, yet B as a whole stays ahead of A
    // because it was given first.
    EXPECT_EQ(names(r), (std::vector<std::string>{"b1.png", "b2.png", "x.jpg", "a1.png"}));
    // A file given by itself has no folder to be relative to.
    EXPECT_FALSE(r.vantos[2].folderRoot);
}

TEST(Import, OutputFoldersAreNotWalked) {
    Tree t;
    t.put("p/keep.png");
    t.put("p/压缩结果/PNG压缩/old.png");
    t.put("p/deep/压缩结果/x.png");
    t.put("p/out/PNG压缩/skipped.png");
    t.put("p/out/other/walked.png");
    t.put("p/elsewhere/PNG压缩/walked2.png");
    // The output root found inside the walk is skipped whole.
    ImportResult r = importItems({t.path("p")}, t.path("p/out"));
    // The name "压缩结果" stops the walk at any depth, but "PNG压缩" does so only directly inside the
    // output root, so the one under elsewhere is walked. Its file comes first because elsewhere
    // sorts before keep.png.
    EXPECT_EQ(names(r), (std::vector<std::string>{"walked2.png", "keep.png"}));
    // A format folder directly inside the output root is skipped, others are walked.
    EXPECT_EQ(names(importItems({t.path("p/out")}, t.path("p/out"))),
              (std::vector<std::string>{"walked.png"}));

    // With the root moved down to p/out/other, p/out is an ordinary folder and its "PNG压缩" is
    // walked. Files and folders sort together by name: elsewhere, keep.png, out.
    EXPECT_EQ(names(importItems({t.path("p")}, t.path("p/out/other"))),
              (std::vector<std::string>{"walked2.png", "keep.png", "skipped.png"}));

    // Given directly, "压缩结果" itself is walked.
    ImportResult direct = importItems({t.path("p/压缩结果")}, std::nullopt);
    EXPECT_EQ(names(direct), (std::vector<std::string>{"old.png"}));
}

TEST(Import, SymbolicLinks) {
    Tree t;
    std::string target = t.put("real/a.png");
    ASSERT_EQ(symlink(target.c_str(), t.path("given.png").c_str()), 0);
    t.put("folder/b.png");
    ASSERT_EQ(symlink(target.c_str(), t.path("folder/link.png").c_str()), 0);
    ImportResult direct = importItems({t.path("given.png")}, std::nullopt);
    ASSERT_EQ(direct.vantos.size(), 1u);
    EXPECT_EQ(direct.vantos[0].source, target);  // followed to its target
    // A link found during a walk is left out, although the same target was accepted when its link
    // was given directly.
    EXPECT_EQ(names(importItems({t.path("folder")}, std::nullopt)), (std::vector<std::string>{"b.png"}));
}

TEST(Import, RelativeFolders) {
    Tree t;
    t.put("Photos/2024/May/a.png");
    ImportResult fromTop = importItems({t.path("Photos")}, std::nullopt);
    ASSERT_EQ(fromTop.vantos.size(), 1u);
    // The list runs from the outermost folder inwards and leaves out both the given folder and the
    // file name.
    EXPECT_EQ(fromTop.vantos[0].relativeFolders, (std::vector<std::string>{"2024", "May"}));
    ImportResult fromYear = importItems({t.path("Photos/2024")}, std::nullopt);
    EXPECT_EQ(fromYear.vantos[0].relativeFolders, (std::vector<std::string>{"May"}));
    EXPECT_EQ(fromYear.vantos[0].folderRoot, t.path("Photos/2024"));
}

TEST(SourceFormatProbe, AnswersOnlyForIntactFilesOfOneFormat) {
    Tree t;
    auto vanto = [&](const std::string& rel, const std::vector<uint8_t>& bytes) {
        std::string p = t.put(rel, bytes);
        return Vanto(p, std::nullopt, {}, static_cast<int64_t>(bytes.size()), false);
    };
    std::vector<uint8_t> png = smallPNG();
    std::vector<uint8_t> jpeg = qvtest::jpeg_bytes(std::vector<uint8_t>(8 * 8 * 3, 100), 8, 8, 3);
    std::vector<uint8_t> webp = qvtest::webp_bytes(qvtest::gradient_rgba(4, 4), 4, 4);
    Vanto p1 = vanto("1.png", png), p2 = vanto("2.png", png), p3 = vanto("3.png", png);
    Vanto j = vanto("j.jpg", jpeg);
    EXPECT_EQ(commonSourceFormat({p1, p2, p3}), OutputFormat::png);
    EXPECT_FALSE(commonSourceFormat({p1, p2, j}));
    EXPECT_EQ(commonSourceFormat({j}), OutputFormat::jpg);
    EXPECT_EQ(commonSourceFormat({vanto("w.webp", webp)}), OutputFormat::webp);
    // Neither path exists, so documents are judged by extension alone, and .ai counts as PDF.
    EXPECT_EQ(commonSourceFormat({Vanto("/nowhere/a.pdf", std::nullopt, {}, 0, false),
                                  Vanto("/nowhere/b.ai", std::nullopt, {}, 0, false)}),
              OutputFormat::pdf);
    // The last 12 bytes of a PNG are its IEND chunk: 4 of length, 4 of type and 4 of checksum.
    std::vector<uint8_t> cut(png.begin(), png.end() - 12);
    EXPECT_FALSE(commonSourceFormat({vanto("cut.png", cut)}));
    // JPEG bytes under a .png name: the content has to agree with the extension.
    EXPECT_FALSE(commonSourceFormat({vanto("disguised.png", jpeg)}));
    EXPECT_FALSE(commonSourceFormat({vanto("t.tif", {1, 2})}));
    EXPECT_FALSE(commonSourceFormat({}));
    // A file that cannot be opened gives false instead of an exception.
    EXPECT_FALSE(hasCompleteTrailer(t.path("missing.png"), OutputFormat::png));
    EXPECT_TRUE(hasCompleteTrailer(j.source, OutputFormat::jpg));
}

// Image 0 must be complete: a JPEG cut inside its scan whose end marker was put
// back has the right trailer but not the whole picture.
TEST(SourceFormatProbe, JPEGCutInItsScanIsNotIntact) {
    Tree t;
    std::vector<uint8_t> jpeg = qvtest::jpeg_bytes(qvtest::rgb_of(qvtest::grainy_rgba(64, 64)), 64, 64, 3);
    std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2));
    // FF D9 is the JPEG end-of-image marker.
    cut.insert(cut.end(), {0xFF, 0xD9});
    auto vanto = [&](const std::string& rel, const std::vector<uint8_t>& bytes) {
        return Vanto(t.put(rel, bytes), std::nullopt, {}, static_cast<int64_t>(bytes.size()), false);
    };
    Vanto whole = vanto("whole.jpg", jpeg);
    Vanto damaged = vanto("cut.jpg", cut);
    // Makes sure the trailer check alone would accept the damaged file, so the refusal below must
    // come from looking at the picture data.
    ASSERT_TRUE(hasCompleteTrailer(damaged.source, OutputFormat::jpg));
    EXPECT_EQ(commonSourceFormat({whole}), OutputFormat::jpg);
    EXPECT_FALSE(commonSourceFormat({whole, damaged}));
}
