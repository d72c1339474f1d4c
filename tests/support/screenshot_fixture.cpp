/*
 * Paints a fixed 640 by 400 window into RGBA memory: panels and two blue buttons first, then text
 * blended over them. One generator with a fixed seed feeds the noise, glyph shapes, word list and
 * line widths, so the order of draws is part of the picture and an added draw shifts the values
 * after it. Words hold indexes into the glyph table, and each text line picks words until the next
 * one does not fit.
 */
#include "screenshot_fixture.h"

#include <cstddef>

namespace qvtest {

namespace {

// coverage is indexed by column first. Widths run from 4 to 6, so the last columns stay unused.
struct Glyph {
    uint32_t width;
    uint8_t coverage[8][9];  // 0..4 of a 2 x 2 supersampled cell
};

}  // namespace

std::vector<uint8_t> screenshot_rgba() {
    const uint32_t w = kScreenshotWidth, h = kScreenshotHeight;
    std::vector<uint8_t> px(std::size_t{w} * h * 4, 255);
    auto at = [&](uint32_t x, uint32_t y) { return &px[(std::size_t{y} * w + x) * 4]; };
    uint32_t seed = 1;
    auto rnd = [&] {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, and callers take % 2, so
        // the lowest eight are dropped.
        return seed >> 8;
    };
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            int r = 246, g = 246, b = 248;
            if (y < 30) {
                // The bar darkens downwards: 236 or 237 in row 0, 222 or 223 in row 29.
                r = g = int(236 - y / 2 + rnd() % 2);
                b = r + 2;
            } else if (x < 150) {
                const int n = int(rnd() % 2);
                r = 228 + n, g = 233 + n, b = 240 + n;
            }
            if (y >= 340 && y < 372 && ((x >= 420 && x < 510) || (x >= 525 && x < 615))) r = 40, g = 110, b = 220;
            uint8_t* p = at(x, y);
            p[0] = uint8_t(r), p[1] = uint8_t(g), p[2] = uint8_t(b), p[3] = 255;
        }
    }
    std::vector<Glyph> glyphs(26);
    for (Glyph& gl : glyphs) {
        gl.width = 4 + rnd() % 3;
        // Two samples per pixel each way: up to 12 of the 16 columns and all 18 rows are used.
        bool bits[16][18] = {};
        for (int stroke = 0; stroke < 3; ++stroke) {
            const int a = int(rnd() % (gl.width * 2)), c = int(rnd() % 18);
            const bool vertical = rnd() % 2;
            for (int t = 0; t < (vertical ? 18 : int(gl.width) * 2); ++t) {
                const int xx = vertical ? a : t, yy = vertical ? t : c;
                bits[xx][yy] = true;
                if (xx + 1 < int(gl.width) * 2) bits[xx + 1][yy] = true;
            }
        }
        for (uint32_t gx = 0; gx < gl.width; ++gx) {
            for (int gy = 0; gy < 9; ++gy) {
                // A lone vertical stroke at sample column 3 also fills column 4, so pixels 1 and 2
                // each get coverage 2, a soft edge.
                gl.coverage[gx][gy] = uint8_t(bits[gx * 2][gy * 2] + bits[gx * 2 + 1][gy * 2] + bits[gx * 2][gy * 2 + 1] +
                                              bits[gx * 2 + 1][gy * 2 + 1]);
            }
        }
    }
    std::vector<std::vector<int>> words(40);
    for (auto& word : words) {
        const int letters = 2 + int(rnd() % 7);
        for (int i = 0; i < letters; ++i) word.push_back(int(rnd() % 26));
    }
    auto text = [&](uint32_t x0, uint32_t y0, uint32_t width, int ir, int ig, int ib) {
        uint32_t x = x0;
        for (;;) {
            const auto& word = words[rnd() % words.size()];
            uint32_t need = 0;
            for (int c : word) need += glyphs[c].width + 1;
            if (x + need > x0 + width) break;
            for (int c : word) {
                const Glyph& gl = glyphs[c];
                for (uint32_t gx = 0; gx < gl.width; ++gx) {
                    for (uint32_t gy = 0; gy < 9; ++gy) {
                        const int cov = gl.coverage[gx][gy];
                        uint8_t* q = at(x + gx, y0 + gy);
                        // Coverage 2 of ink 20 over 246 gives (246 * 2 + 20 * 2) / 4 = 133.
                        q[0] = uint8_t((q[0] * (4 - cov) + ir * cov) / 4);
                        q[1] = uint8_t((q[1] * (4 - cov) + ig * cov) / 4);
                        q[2] = uint8_t((q[2] * (4 - cov) + ib * cov) / 4);
                    }
                }
                x += gl.width + 1;
            }
            x += 5;
        }
    };
    for (uint32_t line = 0; line < 14; ++line) {
        const bool link = line % 5 == 3;
        // at() has no bounds check; the widest line ends by 170 + 449 = 619, inside the 640
        // columns.
        text(170, 50 + line * 20, 200 + rnd() % 250, link ? 30 : 20, link ? 90 : 20, link ? 200 : 24);
    }
    for (uint32_t line = 0; line < 12; ++line) text(12, 50 + line * 22, 90 + rnd() % 40, 60, 60, 70);
    text(10, 10, 200, 20, 20, 20);
    text(430, 352, 70, 255, 255, 255);
    text(535, 352, 70, 255, 255, 255);
    return px;
}

}  // namespace qvtest
