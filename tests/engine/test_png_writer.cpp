// The PNG writer: posterize tables, face blending, palettes, caps and the two
// plain encoders. Files are checked by their chunks and by decoding them again,
// never by their bytes.
#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine_internal.h"
#include "engine_test_support.h"
#include "png_writer.h"
#include "test_files.h"
#include "trace.h"

namespace {

using qvtest::Owned;

// The pixels count only when ok is true: after a failed read, rgba can already have its full size.
struct Decoded {
    bool ok = false;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// Decodes with libpng's simplified reader, which expands gray, palette and RGB files to 8-bit
// RGBA. Pixels of a file without transparency get alpha 255, so tests can compare every colour
// type in the same way.
Decoded decode_rgba(const QVBuffer& b) {
    Decoded d;
    png_image img;
    // libpng expects the struct to be zeroed, with only the version set, before the read begins.
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, b.data, b.size)) return d;
    // Must come before PNG_IMAGE_SIZE, which works out the buffer size from the format: 40 x 30 in
    // RGBA gives 4800 bytes.
    img.format = PNG_FORMAT_RGBA;
    d.rgba.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, d.rgba.data(), 0, nullptr)) {
        png_image_free(&img);
        return d;
    }
    d.ok = true;
    d.width = img.width;
    d.height = img.height;
    return d;
}

// The -1 values stay when there is no IHDR of 13 bytes, so a broken file can't match an expected
// depth or colour type by chance.
struct Header {
    int bit_depth = -1;
    int colour_type = -1;
    std::vector<std::string> chunks;
    std::vector<uint8_t> trns;
    bool has(const std::string& t) const {
        for (const auto& c : chunks)
            if (c == t) return true;
        return false;
    }
};

// Collects the chunk types in file order along with the fields the tests look at, without decoding
// any pixels.
Header header_of(const QVBuffer& b) {
    Header h;
    for (const auto& c : qvtest::png_chunks(std::vector<uint8_t>(b.data, b.data + b.size))) {
        h.chunks.push_back(c.type);
        if (c.type == "IHDR" && c.data.size() == 13) {
            h.bit_depth = c.data[8];
            h.colour_type = c.data[9];
        }
        if (c.type == "tRNS") h.trns = c.data;
    }
    return h;
}

// The filter byte of every row of a PNG's image data.
std::vector<uint8_t> row_filters(const QVBuffer& b, size_t row_bytes, uint32_t rows) {
    // row_bytes is the packed length of a row without its filter byte: 16 pixels of 4 bits take 8
    // bytes. Any failure returns an empty list, which can't equal the expected one entry a row.
    std::vector<uint8_t> idat;
    for (const auto& c : qvtest::png_chunks(std::vector<uint8_t>(b.data, b.data + b.size))) {
        if (c.type == "IDAT") idat.insert(idat.end(), c.data.begin(), c.data.end());
    }
    std::vector<uint8_t> raw((row_bytes + 1) * rows);
    uLongf raw_size = raw.size();
    // uncompress fails when the data is longer than expected; the size comparison catches data
    // that is shorter.
    if (uncompress(raw.data(), &raw_size, idat.data(), idat.size()) != Z_OK || raw_size != raw.size()) return {};
    std::vector<uint8_t> filters;
    for (uint32_t y = 0; y < rows; ++y) filters.push_back(raw[y * (row_bytes + 1)]);
    return filters;
}

// Owns the pixels. image() only points into rgba, so the QVImage is valid while this object lives
// and its vector isn't resized.
struct Pixels {
    uint32_t w, h;
    std::vector<uint8_t> rgba;
    Pixels(uint32_t w_, uint32_t h_, std::vector<uint8_t> p) : w(w_), h(h_), rgba(std::move(p)) {}
    QVImage image() { return QVImage{rgba.data(), w, h}; }
};

Pixels gradient(uint32_t w, uint32_t h, bool alpha = false) { return Pixels(w, h, qvtest::gradient_rgba(w, h, alpha)); }

// Step 1 leaves the colours as they are, and the two nulls mean no palette and no face mask. What
// comes out is the plain colour file that other tests measure caps against.
QVBuffer write_colour(QVImage img, bool alpha, size_t cap = QV_PNG_NO_CAP) {
    return write_png(&img, alpha, 1, nullptr, nullptr, cap, false, 9);
}

// A palette image: pixel i has index i mod count.
struct PaletteImage {
    // 16 x 8 gives 128 pixels, so each entry of the small palettes used here occurs. `count` must
    // not be 0, as the indices are taken modulo it.
    uint32_t w = 16, h = 8;
    std::vector<uint8_t> rgba;
    std::vector<uint8_t> indices;
    QVPalette palette{};
    explicit PaletteImage(int count) {
        // The pixels stay all zero, so the colours in a written file can only have come from the
        // palette and the indices.
        rgba.assign(size_t(w) * h * 4, 0);
        indices.resize(size_t(w) * h);
        for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i % count);
        palette.count = count;
        for (int i = 0; i < count; ++i) {
            palette.entries[i][0] = static_cast<uint8_t>(i * 7);
            palette.entries[i][1] = static_cast<uint8_t>(255 - i * 5);
            palette.entries[i][2] = static_cast<uint8_t>(i * 3);
            // Entry 0 gets alpha 0, entry 1 gets 60 and the others 255. transparent_count stays 0
            // until a test sets it.
            palette.entries[i][3] = static_cast<uint8_t>(i < 2 ? 60 * i : 255);
        }
        // Points into this object's own vector. A copied PaletteImage would still refer to the
        // indices of the one it was copied from.
        palette.indices = indices.data();
    }
    QVBuffer write() {
        QVImage img{rgba.data(), w, h};
        return write_png(&img, true, 1, &palette, nullptr, QV_PNG_NO_CAP, false, 9);
    }
};

}  // namespace

// Each value goes to the nearest multiple of the step, halves upwards, with 255 as the limit. At
// step 4, 5 becomes 4 and 6 becomes 8; 254 would become 256 and is held at 255. At step 32, 131
// becomes 128, and 144, just halfway, becomes 160. Steps 0 and 1 change nothing.
TEST(PngWriter, PosterizeTables) {
    struct Case {
        int step, in, out;
    } cases[] = {{4, 0, 0},     {4, 1, 0},     {4, 2, 4},     {4, 5, 4},     {4, 6, 8},     {4, 254, 255},
                 {4, 255, 255}, {2, 1, 2},     {2, 3, 4},     {2, 253, 254}, {2, 254, 254}, {2, 255, 255},
                 {32, 131, 128}, {32, 144, 160}, {32, 250, 255}, {0, 77, 77}};
    for (const auto& c : cases) {
        uint8_t table[256];
        build_posterize_table(c.step, table);
        EXPECT_EQ(c.out, table[c.in]) << "step " << c.step << " value " << c.in;
    }
    uint8_t identity[256];
    build_posterize_table(1, identity);
    for (int c = 0; c < 256; ++c) EXPECT_EQ(c, identity[c]);
}

// Even values stay. Odd ones go to the neighbour that is a multiple of 4: 1 to 0, 3 and 5 to 4,
// 131 to 132. 255 would become 256 and stays 255.
TEST(PngWriter, FaceExactComponent) {
    const int cases[][2] = {{0, 0}, {1, 0}, {2, 2}, {3, 4}, {5, 4}, {7, 8}, {130, 130}, {131, 132}, {254, 254},
                            {255, 255}};
    for (const auto& c : cases) EXPECT_EQ(c[1], face_exact_component(static_cast<uint8_t>(c[0]))) << c[0];
}

// With step 1 nothing may be lost, alpha included. The file must state its colour space through
// sRGB alone, without the gAMA and cHRM chunks that often go with it.
TEST(PngWriter, ColourRoundTripIsExactWithSrgbOnly) {
    Pixels p = gradient(40, 30, true);
    Owned png(write_colour(p.image(), true));
    ASSERT_GT(png.size(), 8u);
    Header h = header_of(png.buf);
    EXPECT_EQ(6, h.colour_type);
    EXPECT_EQ(8, h.bit_depth);
    EXPECT_TRUE(h.has("sRGB"));
    EXPECT_FALSE(h.has("gAMA"));
    EXPECT_FALSE(h.has("cHRM"));
    Decoded d = decode_rgba(png.buf);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(p.rgba, d.rgba);
}

TEST(PngWriter, CapsGiveEmptyResults) {
    Pixels p = gradient(64, 64);
    Owned full(write_colour(p.image(), false));
    // Makes sure that the caps below, 40 at most, really are too small for this picture.
    ASSERT_GT(full.size(), 100u);

    // Too small to hold any PNG: refused at once (7) or by the writer (8).
    for (size_t cap : {size_t(0), size_t(7), size_t(8), size_t(40)}) {
        Owned capped(write_colour(p.image(), false, cap));
        EXPECT_EQ(0u, capped.size()) << cap;
    }
    // The cap is inclusive: exactly the file's size passes, one byte less does not.
    Owned exact(write_colour(p.image(), false, full.size()));
    EXPECT_EQ(full.size(), exact.size());
    Owned short_by_one(write_colour(p.image(), false, full.size() - 1));
    EXPECT_EQ(0u, short_by_one.size());
}

// An empty result alone doesn't tell why a write failed. The flag does: it is true only when the
// cap was the reason.
TEST(PngWriter, CapReportsAFileThatWouldPassIt) {
    Pixels p = gradient(64, 64);
    QVImage img = p.image();
    Owned full(write_colour(img, false));
    ASSERT_GT(full.size(), 100u);
    struct Case {
        size_t cap;
        bool over;
    } cases[] = {{0, true},
                 {7, true},
                 {8, true},
                 {full.size() - 1, true},
                 {full.size(), false},
                 {QV_PNG_NO_CAP, false}};
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so a call that leaves the flag untouched
        // fails the check.
        bool over = !c.over;
        Owned r(write_png_within_cap(&img, false, 1, nullptr, nullptr, c.cap, false, 9, &over));
        EXPECT_EQ(c.over, over) << c.cap;
        EXPECT_EQ(c.over ? std::vector<uint8_t>{} : full.bytes(), r.bytes()) << c.cap;
    }
    // Another failure is not the cap's.
    bool over = true;
    QVImage none = {nullptr, 64, 64};
    EXPECT_EQ(0u, Owned(write_png_within_cap(&none, false, 1, nullptr, nullptr, 40, false, 9, &over)).size());
    EXPECT_FALSE(over);
}

// Capacity starts at 8192 and doubles until the needed size fits, and the cap cuts off the last
// step. From 8192 with 40000 needed it goes through 16384 and 32768 to 65536. From 16384 with
// 17000 needed, doubling would give 32768, so a cap of 20000 is used instead. The needed size is
// within the cap in all cases.
TEST(PngWriter, OutputBufferGrowsByDoublingNeverPastTheCap) {
    struct Case {
        size_t capacity, needed, cap, expected;
    } cases[] = {
        {0, 100, QV_PNG_NO_CAP, 8192},   {8192, 9000, QV_PNG_NO_CAP, 16384}, {8192, 40000, QV_PNG_NO_CAP, 65536},
        {0, 100, 5000, 5000},            {8192, 9000, 10000, 10000},         {8192, 9000, 20000, 16384},
        {16384, 17000, 20000, 20000},    {0, 8192, 8192, 8192},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, png_writer_grow_capacity(c.capacity, c.needed, c.cap))
            << c.capacity << " " << c.needed << " " << c.cap;
    }
}

// 16 entries are the most that 4-bit indices can address; the 17th moves the file to 8 bits.
TEST(PngWriter, PaletteBitDepthAt16And17Entries) {
    PaletteImage p16(16);
    Owned a(p16.write());
    ASSERT_GT(a.size(), 0u);
    EXPECT_EQ(3, header_of(a.buf).colour_type);
    EXPECT_EQ(4, header_of(a.buf).bit_depth);

    PaletteImage p17(17);
    Owned b(p17.write());
    ASSERT_GT(b.size(), 0u);
    EXPECT_EQ(3, header_of(b.buf).colour_type);
    EXPECT_EQ(8, header_of(b.buf).bit_depth);

    // Palette rows are never filtered: every filter byte is NONE.
    EXPECT_EQ(std::vector<uint8_t>(p16.h, 0), row_filters(a.buf, p16.w / 2, p16.h));
    // At 8 bits a row is w = 16 bytes; the 4-bit file above packs two pixels into a byte and has w
    // / 2 = 8.
    EXPECT_EQ(std::vector<uint8_t>(p17.h, 0), row_filters(b.buf, p17.w, p17.h));

    // Both decode to the palette colours of their indices.
    for (PaletteImage* p : {&p16, &p17}) {
        Owned png(p->write());
        Decoded d = decode_rgba(png.buf);
        ASSERT_TRUE(d.ok);
        for (size_t i = 0; i < p->indices.size(); ++i) {
            const uint8_t* e = p->palette.entries[p->indices[i]];
            // Only the three colour bytes are compared: transparent_count is 0, so entries 0 and 1
            // are written opaque whatever alpha they carry.
            ASSERT_EQ(0, std::memcmp(e, &d.rgba[i * 4], 3)) << "pixel " << i;
        }
    }
}

// transparent_count decides, not the alpha in the entries. The transparent entries have to come
// first in the palette, since a tRNS chunk covers entries from 0 on and a reader takes those
// behind its end as opaque.
TEST(PngWriter, TrnsOnlyForTransparentEntries) {
    PaletteImage none(8);  // entries 0 and 1 carry alpha 0 and 60
    none.palette.transparent_count = 0;
    Owned a(none.write());
    ASSERT_GT(a.size(), 0u);
    EXPECT_FALSE(header_of(a.buf).has("tRNS"));
    Decoded da = decode_rgba(a.buf);
    ASSERT_TRUE(da.ok);
    EXPECT_EQ(255, da.rgba[3]);  // pixel 0 uses entry 0, written opaque

    PaletteImage two(8);
    two.palette.transparent_count = 2;
    Owned b(two.write());
    Header hb = header_of(b.buf);
    ASSERT_TRUE(hb.has("tRNS"));
    // One byte for each of the two transparent entries, not for all eight.
    EXPECT_EQ((std::vector<uint8_t>{0, 60}), hb.trns);
    Decoded db = decode_rgba(b.buf);
    ASSERT_TRUE(db.ok);
    EXPECT_EQ(0, db.rgba[3]);
    // Pixels 0 to 7 use the entries of the same number, so pixel 1 shows entry 1 with its alpha of
    // 60.
    EXPECT_EQ(60, db.rgba[4 + 3]);
    EXPECT_EQ(255, db.rgba[2 * 4 + 3]);
}

TEST(PngWriter, SmallWindowPaletteStillDecodes) {
    PaletteImage p(6);
    p.palette.small_window = 1;
    Owned png(p.write());
    Decoded d = decode_rgba(png.buf);
    ASSERT_TRUE(d.ok);
    // Pixel 5 has index 5, whose red is 5 * 7 = 35.
    EXPECT_EQ(p.palette.entries[5][0], d.rgba[5 * 4]);
}

// Each call has one bad argument and must return an empty buffer: a null image, null pixels, width
// 0, or a last argument of 10 where 9 is accepted.
TEST(PngWriter, RefusesBadArguments) {
    Pixels p = gradient(8, 8);
    QVImage img = p.image();
    QVImage no_pixels{nullptr, 8, 8};
    QVImage no_width{p.rgba.data(), 0, 8};
    EXPECT_EQ(0u, Owned(write_png(nullptr, false, 1, nullptr, nullptr, QV_PNG_NO_CAP, false, 9)).size());
    EXPECT_EQ(0u, Owned(write_png(&no_pixels, false, 1, nullptr, nullptr, QV_PNG_NO_CAP, false, 9)).size());
    EXPECT_EQ(0u, Owned(write_png(&no_width, false, 1, nullptr, nullptr, QV_PNG_NO_CAP, false, 9)).size());
    EXPECT_EQ(0u, Owned(write_png(&img, false, 1, nullptr, nullptr, QV_PNG_NO_CAP, false, 10)).size());

    PaletteImage bad(8);
    QVImage pimg{bad.rgba.data(), bad.w, bad.h};
    // The valid ranges are 1 to 256 entries and 0 to `count` transparent ones; each pair lies just
    // outside one of these limits.
    for (auto [count, transparent] : {std::pair{0, 0}, std::pair{257, 0}, std::pair{8, 9}, std::pair{8, -1}}) {
        bad.palette.count = count;
        bad.palette.transparent_count = transparent;
        EXPECT_EQ(0u, Owned(write_png(&pimg, true, 1, &bad.palette, nullptr, QV_PNG_NO_CAP, false, 9)).size())
            << count << "/" << transparent;
    }
    // Back to valid counts, so that the missing indices are the only reason left to refuse.
    bad.palette.count = 8;
    bad.palette.transparent_count = 0;
    bad.palette.indices = nullptr;
    EXPECT_EQ(0u, Owned(write_png(&pimg, true, 1, &bad.palette, nullptr, QV_PNG_NO_CAP, false, 9)).size());
}

// Colour type 4 stores one gray value and alpha. The gray is the red byte alone, not a mix of the
// three channels, so green and blue of a coloured image are lost.
TEST(PngWriter, GrayOutputKeepsOnlyRed) {
    Pixels p = gradient(20, 10, true);
    QVImage img = p.image();
    Owned png(write_png(&img, true, 4, nullptr, nullptr, QV_PNG_NO_CAP, true, 9));
    ASSERT_GT(png.size(), 0u);
    EXPECT_EQ(4, header_of(png.buf).colour_type);
    Decoded d = decode_rgba(png.buf);
    ASSERT_TRUE(d.ok);
    for (size_t i = 0; i < size_t(p.w) * p.h; ++i) {
        // No posterizing in gray: the red byte comes back exactly, alpha too.
        ASSERT_EQ(p.rgba[i * 4], d.rgba[i * 4]) << i;
        // The decoder copies the gray value into each channel, so green has to equal the original
        // red.
        ASSERT_EQ(p.rgba[i * 4], d.rgba[i * 4 + 1]) << i;
        ASSERT_EQ(p.rgba[i * 4 + 3], d.rgba[i * 4 + 3]) << i;
    }
}

// The mask weighs the face value against the posterized one. 131 has the face value 132 and
// becomes 128 at step 32, so mask 255 gives 132 and mask 0 gives 128.
TEST(PngWriter, FaceMaskBlendsTowardsTheExactValue) {
    // Three pixels of (131, 131, 131): mask 255, 0 and 128, step 32.
    std::vector<uint8_t> rgba = {131, 131, 131, 200, 131, 131, 131, 200, 131, 131, 131, 200};
    QVImage img{rgba.data(), 3, 1};
    const uint8_t mask[3] = {255, 0, 128};
    Owned png(write_png(&img, true, 32, nullptr, mask, QV_PNG_NO_CAP, false, 9));
    Decoded d = decode_rgba(png.buf);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(132, d.rgba[0]);
    EXPECT_EQ(128, d.rgba[4]);
    // Mask 128 weighs 132 by 128 and 128 by 255 - 128 = 127. Adding 127 before the division rounds
    // to the nearest value: 33279 / 255 gives 130.
    EXPECT_EQ((128 * 132 + 128 * 127 + 127) / 255, d.rgba[8]);
    EXPECT_EQ(200, d.rgba[3]);  // alpha copied unchanged

    // Without a mask every pixel is plainly posterized.
    Owned plain(write_png(&img, true, 32, nullptr, nullptr, QV_PNG_NO_CAP, false, 9));
    Decoded dp = decode_rgba(plain.buf);
    ASSERT_TRUE(dp.ok);
    EXPECT_EQ(128, dp.rgba[0]);
    EXPECT_EQ(128, dp.rgba[8]);
}

// Alpha is dropped, not blended in: the colours of half-transparent pixels come back exactly and
// each pixel turns opaque.
TEST(PngWriter, FastPngDropsAlphaAndKeepsColours) {
    Pixels p = gradient(24, 12, true);  // half-transparent ramp
    QVImage img = p.image();
    Owned png(encode_png_fast(&img));
    ASSERT_GT(png.size(), 0u);
    EXPECT_EQ(2, header_of(png.buf).colour_type);
    Decoded d = decode_rgba(png.buf);
    ASSERT_TRUE(d.ok);
    for (size_t i = 0; i < size_t(p.w) * p.h; ++i) {
        ASSERT_EQ(0, std::memcmp(&p.rgba[i * 4], &d.rgba[i * 4], 3)) << i;
        ASSERT_EQ(255, d.rgba[i * 4 + 3]);
    }

    // An all-gray page is written as gray.
    std::vector<uint8_t> grey(8 * 8 * 4, 90);
    QVImage gimg{grey.data(), 8, 8};
    Owned gpng(encode_png_fast(&gimg));
    EXPECT_EQ(0, header_of(gpng.buf).colour_type);
}

// The smallest colour type that loses nothing is chosen: gray when the channels are equal in all
// pixels, and with alpha as soon as a single pixel is transparent.
TEST(PngWriter, AutoChoosesColourTypeByContent) {
    struct Case {
        const char* name;
        bool gray, transparent_pixel;
        int colour_type;
    } cases[] = {{"gray opaque", true, false, 0},
                 {"gray with a transparent pixel", true, true, 4},
                 {"colour opaque", false, false, 2},
                 {"colour with a transparent pixel", false, true, 6}};
    for (const auto& c : cases) {
        Pixels p = gradient(16, 16);
        for (size_t i = 0; i < p.rgba.size(); i += 4) {
            if (c.gray) p.rgba[i + 1] = p.rgba[i + 2] = p.rgba[i];
        }
        if (c.transparent_pixel) {
            // Equal channels, so that the transparent pixel doesn't make a gray picture count as
            // coloured.
            p.rgba[20 * 4 + 0] = p.rgba[20 * 4 + 1] = p.rgba[20 * 4 + 2] = 0;
            p.rgba[20 * 4 + 3] = 0;
        }
        QVImage img = p.image();
        Owned png(encode_png_auto(&img));
        ASSERT_GT(png.size(), 0u) << c.name;
        EXPECT_EQ(c.colour_type, header_of(png.buf).colour_type) << c.name;
        Decoded d = decode_rgba(png.buf);
        ASSERT_TRUE(d.ok) << c.name;
        // Compares all four channels, which proves that leaving out colour or alpha cost nothing.
        EXPECT_EQ(p.rgba, d.rgba) << c.name;
    }
}

// Posterizing and blending change colours, so they have to work on a copy and not on the caller's
// pixels. This must also hold for a write that its cap stops.
TEST(PngWriter, CallerImageIsNeverChanged) {
    Pixels p = gradient(33, 17, true);
    const std::vector<uint8_t> before = p.rgba;
    std::vector<uint8_t> mask(size_t(p.w) * p.h, 255);
    QVImage img = p.image();
    Owned a(write_png(&img, true, 32, nullptr, mask.data(), QV_PNG_NO_CAP, false, 9));
    Owned b(write_png(&img, true, 4, nullptr, nullptr, 50, false, 9));  // aborted by its cap
    EXPECT_EQ(before, p.rgba);
}

TEST(PngWriter, TraceRecordsEveryWrite) {
    // Created before the first write so that it sees all three.
    qvtrace::Recording rec;
    Pixels p = gradient(16, 16);
    QVImage img = p.image();
    Owned a(write_png(&img, false, 4, nullptr, nullptr, QV_PNG_NO_CAP, false, 9));
    Owned b(write_png(&img, false, 2, nullptr, nullptr, 20, false, 9));
    PaletteImage pal(12);
    Owned c(pal.write());
    auto entries = rec.candidates();
    // An ASSERT, since the checks below index the entries. They come in the order of the writes.
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ("png_colour", entries[0].encoder);
    EXPECT_EQ(4, entries[0].setting);
    EXPECT_EQ(a.size(), entries[0].size);
    EXPECT_EQ("png_colour", entries[1].encoder);
    EXPECT_EQ(2, entries[1].setting);
    // A write stopped by its cap is recorded too, with size 0.
    EXPECT_EQ(0u, entries[1].size);
    EXPECT_EQ("png_palette", entries[2].encoder);
    // For a palette file the setting is the number of entries; for a colour file it is the
    // posterize step.
    EXPECT_EQ(12, entries[2].setting);
}
