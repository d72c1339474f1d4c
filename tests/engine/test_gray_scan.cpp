// Gray scan renditions: which pages are scans, their paper and ink levels, the
// stroke depths and rendition thresholds, the ink-stroke test and the order of
// the files the phase tries.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine_internal.h"
#include "engine_test_support.h"
#include "gray_scan.h"
#include "metric.h"
#include "test_files.h"
#include "trace.h"

namespace {

using qvtest::Owned;
using qvtest::describe;
using qvtest::HookScope;
using qvtest::reject_everything;

struct Page : qvtest::RgbaImage {
    using RgbaImage::RgbaImage;
    uint8_t at(uint32_t x, uint32_t y) const { return px[(size_t(y) * w + x) * 4]; }
};

std::vector<uint8_t> gray_rgba(const std::vector<uint8_t>& gray) {
    std::vector<uint8_t> rgba(gray.size() * 4);
    for (size_t i = 0; i < gray.size(); ++i) {
        rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = gray[i];
        rgba[i * 4 + 3] = 255;
    }
    return rgba;
}

// A page of 100 x 100 pixels whose levels come in the given percentages, laid
// out in runs so that there are edges.
Page percent_page(std::vector<std::pair<uint8_t, int>> parts) {
    std::vector<uint8_t> gray;
    for (const auto& [level, percent] : parts) gray.insert(gray.end(), size_t(percent) * 100, level);
    gray.resize(10000, parts.front().first);
    return Page(100, 100, gray_rgba(gray));
}

// The text page fixture as a scan: paper at `paper`, black ink at `ink`, the
// anti-aliased borders between them, and some grain on the ink (a clean
// background, as scanners deliver after background removal). With `dark` the
// page is inverted: light ink on dark paper.
Page scan_page(uint32_t w, uint32_t h, int paper = 235, int ink = 40, bool dark = false) {
    std::vector<uint8_t> rgba = qvtest::gray_text_page_rgba(w, h);
    uint32_t seed = 99;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        int g = rgba[i];
        if (g == 255) {
            g = paper;
        } else {
            seed = seed * 1664525u + 1013904223u;
            g = ink + (g * (paper - ink) + 127) / 255 + int((seed >> 24) % 11) - 5;
            g = g < 0 ? 0 : g > paper - 1 ? paper - 1 : g;
        }
        if (dark) g = 255 - g;
        rgba[i] = rgba[i + 1] = rgba[i + 2] = uint8_t(g);
    }
    return Page(w, h, std::move(rgba));
}

}  // namespace

TEST(GrayScan, RecognisesScansWithTheirPaperAndInkLevels) {
    struct Case {
        const char* name;
        Page page;
        bool scan;
        int paper, ink, dark, white;
    } cases[] = {
        {"80% white, 19% mid gray, 1% black: a white page", percent_page({{255, 80}, {128, 19}, {0, 1}}),
         true, 255, 0, 0, 1},
        {"paper 200 is refused", percent_page({{200, 80}, {0, 20}}), false, 0, 0, 0, 0},
        {"paper 223 is refused", percent_page({{223, 80}, {0, 20}}), false, 0, 0, 0, 0},
        {"paper 224 is light paper", percent_page({{224, 80}, {0, 20}}), true, 224, 0, 0, 0},
        {"paper 63 is dark paper", percent_page({{63, 80}, {255, 20}}), true, 192, 0, 1, 0},
        {"paper 64 is refused", percent_page({{64, 80}, {255, 20}}), false, 0, 0, 0, 0},
        {"dark paper 20 is paper 235 reversed; ink 230 is 25", percent_page({{20, 80}, {230, 20}}), true, 235,
         25, 1, 0},
        {"69% paper is too little", percent_page({{240, 69}, {250, 16}, {0, 15}}), false, 0, 0, 0, 0},
        {"70% paper is enough", percent_page({{240, 70}, {250, 15}, {0, 15}}), true, 240, 0, 0, 0},
        // The darkest 0.5% must lie at least 48 levels below the paper.
        {"darkest 1% only 47 below the paper", percent_page({{240, 80}, {230, 19}, {193, 1}}), false, 0, 0, 0,
         0},
        {"darkest 1% 48 below the paper", percent_page({{240, 80}, {230, 19}, {192, 1}}), true, 240, 192, 0,
         0},
        // The ink is where the darkest pixels reach 0.1% (10 of 10,000).
        {"ink at the 0.1% level", percent_page({{240, 90}, {100, 10}}), true, 240, 100, 0, 0},
    };
    for (Case& c : cases) {
        QVGrayScan scan;
        ASSERT_EQ(c.scan, analyze_gray_scan(&c.page.image, &scan)) << c.name;
        if (!c.scan) continue;
        EXPECT_EQ(c.paper, scan.paper) << c.name;
        EXPECT_EQ(c.ink, scan.ink) << c.name;
        EXPECT_EQ(c.dark, scan.dark) << c.name;
        EXPECT_EQ(c.white, scan.white_page) << c.name;
    }

    // Nine pixels at 10 below 10,000 at 240 do not reach 0.1%: the ink is the next level.
    Page sparse = percent_page({{240, 90}, {100, 10}});
    for (int i = 0; i < 9; ++i)
        sparse.px[size_t(i) * 4] = sparse.px[size_t(i) * 4 + 1] = sparse.px[size_t(i) * 4 + 2] = 10;
    QVGrayScan scan;
    ASSERT_TRUE(analyze_gray_scan(&sparse.image, &scan));
    EXPECT_EQ(100, scan.ink);
    sparse.px[36] = sparse.px[37] = sparse.px[38] = 10;
    ASSERT_TRUE(analyze_gray_scan(&sparse.image, &scan));
    EXPECT_EQ(10, scan.ink);

    // One coloured or one semi-transparent pixel, or too many pixels: no scan.
    Page coloured = percent_page({{255, 80}, {0, 20}});
    coloured.px[5 * 4] = 254;
    EXPECT_FALSE(analyze_gray_scan(&coloured.image, &scan));
    Page veiled = percent_page({{255, 80}, {0, 20}});
    veiled.px[5 * 4 + 3] = 254;
    EXPECT_FALSE(analyze_gray_scan(&veiled.image, &scan));
    std::vector<uint8_t> big(2001u * 1000u, 255);
    std::fill(big.begin(), big.begin() + 40000, 0);
    Page too_big(2001, 1000, gray_rgba(big));
    EXPECT_FALSE(analyze_gray_scan(&too_big.image, &scan));
    Page largest(2000, 1000, gray_rgba(std::vector<uint8_t>(big.begin(), big.begin() + 2000000)));
    EXPECT_TRUE(analyze_gray_scan(&largest.image, &scan));
}

TEST(GrayScan, StrokeDepthsCutsAndRenditionTables) {
    QVGrayScan scan;
    std::memset(&scan, 0, sizeof scan);
    struct Depths {
        int ink, paper, d1, d2;
    } depths[] = {
        {40, 235, 48, 120},  // a third of 195 is 65, at most 48; two thirds 130, at most 120
        {120, 240, 40, 80},  // within both bounds
        {200, 255, 18, 36},  // a third of 55 is 18
        {207, 255, 18, 32},  // a third of 48 is 16, at least 18
    };
    for (const Depths& d : depths) {
        scan.ink = d.ink;
        scan.paper = d.paper;
        int d1 = 0, d2 = 0;
        gray_scan_stroke_depths(&scan, &d1, &d2);
        EXPECT_EQ(d.d1, d1) << d.ink << "/" << d.paper;
        EXPECT_EQ(d.d2, d2) << d.ink << "/" << d.paper;
    }

    // Ink 40 and paper 235: the cuts 187 and 115 replace the plain thresholds
    // 84 and 161 of the levels 40, 120, 235.
    const uint8_t three[] = {40, 120, 235};
    int t[2] = {0, 0};
    gray_scan_thresholds(three, 3, 187, 115, t);
    EXPECT_EQ(115, t[0]);
    EXPECT_EQ(187, t[1]);
    gray_scan_thresholds(three, 3, -1, -1, t);
    EXPECT_EQ(84, t[0]);
    EXPECT_EQ(161, t[1]);
    // Cut 1 wins over cut 2 in the same interval; a threshold stays within its levels.
    gray_scan_thresholds(three, 3, 100, 60, t);
    EXPECT_EQ(100, t[0]);
    const uint8_t close_levels[] = {40, 44, 50};
    gray_scan_thresholds(close_levels, 3, -1, -1, t);
    EXPECT_EQ(44, t[0]);  // 42 + 4 = 46, clamped to 44
    EXPECT_EQ(44, t[1]);  // 47 - 16 = 31, clamped to 44

    scan.ink = 40;
    scan.paper = 235;
    scan.dark = 0;
    uint8_t table[256];
    gray_scan_level_table(&scan, three, 3, table);
    for (int v = 0; v < 256; ++v) {
        const int expected = v <= 115 ? 40 : v <= 187 ? 120 : 235;
        ASSERT_EQ(expected, table[v]) << v;
    }
    // A dark page: the same levels on the reversed scale, turned back.
    scan.dark = 1;
    gray_scan_level_table(&scan, three, 3, table);
    for (int v = 0; v < 256; ++v) {
        const int r = 255 - v;
        const int expected = 255 - (r <= 115 ? 40 : r <= 187 ? 120 : 235);
        ASSERT_EQ(expected, table[v]) << v;
    }
    // One level only: everything at it.
    scan.dark = 0;
    gray_scan_level_table(&scan, three, 1, table);
    for (int v = 0; v < 256; ++v) ASSERT_EQ(40, table[v]) << v;
}

TEST(GrayScan, InkStrokeTestCountsFadedAndSpuriousPixelsPerTile) {
    // 128 x 64 pixels of paper 255: eight tiles, isolated black ink dots every 4
    // pixels; the first tile holds only 20 of them. The page's ink is 0, so d1
    // is 48 and d2 120.
    for (bool dark : {false, true}) {
        const uint32_t w = 128, h = 64;
        std::vector<uint8_t> gray(size_t(w) * h, 255);
        std::vector<size_t> first_tile_ink;
        for (uint32_t y = 0; y < h; y += 4) {
            for (uint32_t x = 0; x < w; x += 4) {
                const bool first_tile = x < 32 && y < 32;
                if (first_tile && first_tile_ink.size() == 20) continue;
                gray[size_t(y) * w + x] = 0;
                if (first_tile) first_tile_ink.push_back(size_t(y) * w + x);
            }
        }
        auto page_of = [&](const std::vector<uint8_t>& g) {
            std::vector<uint8_t> v = g;
            if (dark)
                for (auto& p : v) p = uint8_t(255 - p);
            return gray_rgba(v);
        };
        const std::vector<uint8_t> original = page_of(gray);
        const QVImage image{const_cast<uint8_t*>(original.data()), w, h};
        QVGrayScan scan;
        ASSERT_TRUE(analyze_gray_scan(&image, &scan)) << dark;
        EXPECT_EQ(255, scan.paper);
        EXPECT_EQ(0, scan.ink);
        const std::string label = dark ? "dark page" : "light page";

        EXPECT_TRUE(accept_gray_scan(&image, original.data(), &scan)) << label << ": identical";

        // Faded: ink kept at half its depth (0 -> 128) in 3 or 4 of the tile's 20 dots.
        for (int faded : {3, 4}) {
            std::vector<uint8_t> g = gray;
            for (int i = 0; i < faded; ++i) g[first_tile_ink[size_t(i)]] = 128;
            const std::vector<uint8_t> candidate = page_of(g);
            EXPECT_EQ(faded == 3, accept_gray_scan(&image, candidate.data(), &scan))
                << label << ": " << faded << " faded of 20";
        }
        // Spurious: paper of the tile (row 1, between the dots) turned into ink.
        for (int spurious : {3, 4}) {
            std::vector<uint8_t> g = gray;
            for (int i = 0; i < spurious; ++i) g[size_t(1) * w + 1 + size_t(i) * 4] = 128;
            const std::vector<uint8_t> candidate = page_of(g);
            EXPECT_EQ(spurious == 3, accept_gray_scan(&image, candidate.data(), &scan))
                << label << ": " << spurious << " spurious with 20 ink";
        }
        // A blank candidate fails the global tests (every edge is lost).
        const std::vector<uint8_t> blank = page_of(std::vector<uint8_t>(gray.size(), 255));
        EXPECT_FALSE(accept_gray_scan(&image, blank.data(), &scan)) << label << ": blank";
    }

    // Over the whole page: 50 faded <= ink. 400 ink dots spread over 25 tiles of
    // 16 each; fading one dot in 9 tiles keeps every tile (10 <= 26) but 450 > 400.
    const uint32_t w = 160, h = 160;
    std::vector<uint8_t> gray(size_t(w) * h, 255);
    std::vector<size_t> dots;
    for (uint32_t y = 0; y < h; y += 8)
        for (uint32_t x = 0; x < w; x += 8) {
            gray[size_t(y) * w + x] = 0;
            dots.push_back(size_t(y) * w + x);
        }
    ASSERT_EQ(400u, dots.size());
    const std::vector<uint8_t> original = gray_rgba(gray);
    const QVImage image{const_cast<uint8_t*>(original.data()), w, h};
    QVGrayScan scan;
    ASSERT_TRUE(analyze_gray_scan(&image, &scan));
    for (int tiles : {8, 9}) {
        std::vector<uint8_t> g = gray;
        for (int i = 0; i < tiles; ++i) {
            const uint32_t tx = uint32_t(i % 5) * 32, ty = uint32_t(i / 5) * 32;
            g[size_t(ty) * w + tx] = 128;
        }
        const std::vector<uint8_t> candidate = gray_rgba(g);
        EXPECT_EQ(tiles == 8, accept_gray_scan(&image, candidate.data(), &scan)) << tiles << " faded dots";
    }
}

TEST(GrayScan, WhitePageAnswerStandsWhateverItsSize) {
    const QVStrategy strategy = qvtest::default_strategy();
    Page page = percent_page({{255, 80}, {128, 19}, {0, 1}});
    qvtrace::Recording rec;
    // S = 10: the target is 1 byte, which no file fits.
    Owned out(encode_gray_scan(&page.image, 10, &strategy));
    ASSERT_GT(out.size(), 1u);
    const auto c = rec.candidates();
    bool document = false;
    for (const auto& e : c) {
        EXPECT_TRUE(e.encoder == "gray_webp" || e.encoder == "webp_lossless") << describe(c);
        document |= e.encoder == "gray_webp";
    }
    EXPECT_TRUE(document) << "gray document mode made the renditions: " << describe(c);
    int w = 0, h = 0;
    EXPECT_EQ(page.px, qvtest::webp_rgba(out.buf, &w, &h)) << "five levels hold the page's three exactly";
}

TEST(GrayScan, RenditionsInOrderThenLossyFilesOfThePage) {
    const QVStrategy strategy = qvtest::default_strategy();
    Page page = scan_page(320, 240);
    QVGrayScan scan;
    ASSERT_TRUE(analyze_gray_scan(&page.image, &scan));
    EXPECT_FALSE(scan.white_page);
    EXPECT_EQ(235, scan.paper);

    std::vector<qvtrace::Entry> renditions;
    size_t smallest = 0, page_itself = 0;
    {
        // Nothing fits a 1-byte target: the page itself, the renditions of 8, 5, 4
        // and 3 levels, then the lossy files at 52 and 70.
        qvtrace::Recording rec;
        Owned out(encode_gray_scan(&page.image, 10, &strategy));
        ASSERT_GT(out.size(), 0u);
        const auto c = rec.candidates();
        ASSERT_GE(c.size(), 3u) << describe(c);
        EXPECT_EQ("webp_lossless", c[0].encoder);
        EXPECT_EQ(65, c[0].setting);
        page_itself = c[0].size;
        std::vector<int> counts, lossy;
        for (const auto& e : c) {
            if (e.encoder == "gray_scan") {
                counts.push_back(e.setting);
                renditions.push_back(e);
                if (e.size != 0 && (smallest == 0 || e.size < smallest)) smallest = e.size;
            }
            if (e.encoder == "webp_lossy") lossy.push_back(e.setting);
            EXPECT_NE(92, e.setting) << "no retry: the best misses a 1-byte target by far";
        }
        EXPECT_EQ((std::vector<int>{8, 5, 4, 3}), counts) << describe(c);
        EXPECT_EQ((std::vector<int>{52, 70}), lossy) << describe(c);
        EXPECT_GT(smallest, 0u) << "some rendition passes the stroke test";

        // Whatever won, it keeps the strokes.
        int w = 0, h = 0;
        const std::vector<uint8_t> back = qvtest::webp_rgba(out.buf, &w, &h);
        ASSERT_EQ(page.px.size(), back.size());
        EXPECT_TRUE(accept_gray_scan(&page.image, back.data(), &scan));
    }
    ASSERT_GT(page_itself, smallest) << "the renditions are smaller than the page itself";

    {
        // A target the page itself fits: nothing else is tried.
        qvtrace::Recording rec;
        Owned out(encode_gray_scan(&page.image, page_itself * 10, &strategy));
        ASSERT_EQ(1u, rec.candidates().size()) << describe(rec.candidates());
        EXPECT_EQ(page_itself, out.size());
        int w = 0, h = 0;
        EXPECT_EQ(page.px, qvtest::webp_rgba(out.buf, &w, &h));
    }
    {
        // A target the 8-level rendition fits (when it is accepted) ends the list there.
        ASSERT_EQ(8, renditions[0].setting);
        if (renditions[0].size != 0 && renditions[0].size < page_itself) {
            qvtrace::Recording rec;
            Owned out(encode_gray_scan(&page.image, renditions[0].size * 10, &strategy));
            EXPECT_EQ(renditions[0].size, out.size());
            const auto c = rec.candidates();
            EXPECT_EQ("gray_scan", c.back().encoder) << describe(c);
            EXPECT_EQ(8, c.back().setting) << describe(c);
        }
    }
    {
        // The best misses the target by at most original div 50: one more encode
        // at effort 92. S = 9 * best: the target is 0.9 best, the margin 0.18 best.
        qvtrace::Recording rec;
        Owned out(encode_gray_scan(&page.image, smallest * 9, &strategy));
        bool retried = false;
        for (const auto& e : rec.candidates()) retried |= e.encoder == "webp_lossless" && e.setting == 92;
        EXPECT_TRUE(retried) << describe(rec.candidates());
    }
    {
        // S = 5 * best: the best misses by half its size, more than 0.1 best.
        qvtrace::Recording rec;
        Owned out(encode_gray_scan(&page.image, smallest * 5, &strategy));
        for (const auto& e : rec.candidates()) EXPECT_FALSE(e.encoder == "webp_lossless" && e.setting == 92);
    }
}

TEST(GrayScan, DarkPageKeepsLightInkOnDarkPaper) {
    const QVStrategy strategy = qvtest::default_strategy();
    Page page = scan_page(320, 240, 235, 40, true);
    QVGrayScan scan;
    ASSERT_TRUE(analyze_gray_scan(&page.image, &scan));
    EXPECT_EQ(1, scan.dark);
    EXPECT_EQ(235, scan.paper);  // paper 20 on the reversed scale

    // Nothing fits a 1-byte target; whichever file wins keeps the page's polarity.
    Owned out(encode_gray_scan(&page.image, 10, &strategy));
    ASSERT_GT(out.size(), 0u);
    int w = 0, h = 0;
    const std::vector<uint8_t> back = qvtest::webp_rgba(out.buf, &w, &h);
    ASSERT_EQ(page.px.size(), back.size());
    size_t paper_pixels = 0, ink_pixels = 0;
    for (size_t i = 0; i < page.px.size(); i += 4) {
        if (page.px[i] == 20) {
            ++paper_pixels;
            EXPECT_LE(back[i], 40) << "paper stays dark at pixel " << i / 4;
        } else if (page.px[i] >= 200) {
            ++ink_pixels;
            EXPECT_GE(back[i], 150) << "ink stays light at pixel " << i / 4;
        }
        if (HasFailure()) break;
    }
    EXPECT_GT(paper_pixels, 0u);
    EXPECT_GT(ink_pixels, 0u);
    EXPECT_TRUE(accept_gray_scan(&page.image, back.data(), &scan));
}

TEST(GrayScan, NoScanNoWork) {
    const QVStrategy strategy = qvtest::default_strategy();
    Page page = scan_page(120, 90);
    std::vector<uint8_t> photo = qvtest::gradient_rgba(120, 90);
    const QVImage colour{photo.data(), 120, 90};
    qvtrace::Recording rec;
    EXPECT_EQ(0u, Owned(encode_gray_scan(&page.image, 9, &strategy)).size()) << "original below 10 bytes";
    EXPECT_EQ(0u, Owned(encode_gray_scan(&colour, 1000000, &strategy)).size()) << "a colour image";
    EXPECT_TRUE(rec.candidates().empty());

    // Every rendition and lossy file rejected, and the page itself too large:
    // nothing usable, the caller goes on.
    HookScope scope(reject_everything);
    EXPECT_EQ(0u, Owned(encode_gray_scan(&page.image, 10, &strategy)).size());
}
