// Re-compression of PNG originals whose pixels must be kept, and the check that
// decides it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine_internal.h"
#include "png_recompress.h"
#include "test_files.h"

namespace {

using qvtest::PngChunk;

// compressBound gives the worst-case length, so compress2 can't run out of room at any level. It
// then stores the real length in size, and the resize cuts the unused tail off.
std::vector<uint8_t> deflate_bytes(const std::vector<uint8_t>& raw, int level) {
    uLongf size = compressBound(raw.size());
    std::vector<uint8_t> out(size);
    EXPECT_EQ(Z_OK, compress2(out.data(), &size, raw.data(), raw.size(), level));
    out.resize(size);
    return out;
}

// Inflates one zlib stream of unknown length, 4096 bytes at a time. The loop ends at the end of
// the stream or at the first error. A stream cut short ends in an error status, so the check below
// fails, and what was decoded until then is still returned.
std::vector<uint8_t> inflate_bytes(const std::vector<uint8_t>& data) {
    z_stream z{};
    inflateInit(&z);
    std::vector<uint8_t> out;
    uint8_t piece[4096];
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = piece;
        z.avail_out = sizeof piece;
        status = inflate(&z, Z_NO_FLUSH);
        // avail_out is the room left in the piece, so only the bytes written in this round are
        // appended. With 96 bytes left, 4000 are taken.
        out.insert(out.end(), piece, piece + (sizeof piece - z.avail_out));
    }
    inflateEnd(&z);
    EXPECT_EQ(Z_STREAM_END, status);
    return out;
}

std::vector<uint8_t> be32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// The 13 data bytes of an IHDR: width, height, depth and colour type, then zeros for the
// compression method, the filter method and no interlacing. Depth is data byte 8, which is byte 24
// of a file that starts with this chunk.
PngChunk ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t colour_type) {
    std::vector<uint8_t> d = be32(w);
    std::vector<uint8_t> hh = be32(h);
    d.insert(d.end(), hh.begin(), hh.end());
    d.insert(d.end(), {depth, colour_type, 0, 0, 0});
    return {"IHDR", d};
}

// Filtered image data (filter byte 0 on every row) of a w x h picture with the
// given bytes a pixel: smooth ramps, the same every time.
std::vector<uint8_t> raw_rows(uint32_t w, uint32_t h, uint32_t bytes_per_pixel) {
    // The length is h * (1 + w * bytes_per_pixel): 60 x 40 at 6 bytes a pixel gives 40 * 361 =
    // 14440 bytes.
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < h; ++y) {
        raw.push_back(0);
        for (uint32_t x = 0; x < w; ++x) {
            for (uint32_t b = 0; b < bytes_per_pixel; ++b)
                raw.push_back(uint8_t((x * 3 + y * 5 + b * 40) & 0xFF));
        }
    }
    return raw;
}

// The compressed data split over `pieces` IDAT chunks.
std::vector<PngChunk> idats(const std::vector<uint8_t>& data, size_t pieces) {
    std::vector<PngChunk> out;
    // Rounded up, so there are never more than `pieces` chunks: 10 bytes in 3 pieces give 4, 4 and
    // 2. Very short data can give fewer, as 4 bytes in 3 pieces become 2 and 2. `pieces` must not
    // be 0.
    const size_t step = (data.size() + pieces - 1) / pieces;
    for (size_t at = 0; at < data.size(); at += step) {
        const size_t end = std::min(data.size(), at + step);
        out.push_back({"IDAT", std::vector<uint8_t>(data.begin() + at, data.begin() + end)});
    }
    return out;
}

// The layout of a tEXt chunk: keyword, one zero byte, then the text with no terminator.
std::vector<uint8_t> text_chunk(const std::string& key, const std::string& value) {
    std::vector<uint8_t> d(key.begin(), key.end());
    d.push_back(0);
    d.insert(d.end(), value.begin(), value.end());
    return d;
}

// The parts of a PNG that a test wants to control. bytes() adds no IHDR or IEND of its own, so
// `before` has to start with the header and `after` has to end with IEND. The default level 1
// compresses weakly, which leaves something for the re-compression to gain.
struct Png {
    std::vector<PngChunk> before, after;  // chunks before and after the image data
    std::vector<uint8_t> raw;             // the filtered image data
    size_t pieces = 1;
    int level = 1;
    std::vector<uint8_t> bytes() const {
        std::vector<PngChunk> all = before;
        std::vector<PngChunk> data = idats(deflate_bytes(raw, level), pieces);
        all.insert(all.end(), data.begin(), data.end());
        all.insert(all.end(), after.begin(), after.end());
        return qvtest::png_from_chunks(all);
    }
};

// The byte offsets of the first IDAT and just behind the last.
std::pair<size_t, size_t> idat_span(const std::vector<uint8_t>& png) {
    // Chunks start behind the 8-byte signature, so 0 can't be a real offset and stands for "no
    // IDAT seen yet".
    size_t pos = 8, first = 0, end = 0;
    // A chunk takes 12 bytes besides its data: 4 of length, 4 of type and 4 of CRC. With fewer
    // left there is no further chunk to read.
    while (pos + 12 <= png.size()) {
        const uint32_t len = (uint32_t(png[pos]) << 24) | (uint32_t(png[pos + 1]) << 16) |
                             (uint32_t(png[pos + 2]) << 8) | png[pos + 3];
        if (std::memcmp(&png[pos + 4], "IDAT", 4) == 0) {
            if (first == 0) first = pos;
            // Overwritten at each IDAT, so the last one decides. The span is all image data only
            // when the IDATs follow each other directly.
            end = pos + 12 + len;
        }
        pos += 12 + len;
    }
    return {first, end};
}

// A PNG's IDATs hold one zlib stream that may be split at any byte, so their data has to be joined
// before it can be inflated.
std::vector<uint8_t> idat_data(const std::vector<uint8_t>& png) {
    std::vector<uint8_t> all;
    for (const PngChunk& c : qvtest::png_chunks(png)) {
        if (c.type == "IDAT") all.insert(all.end(), c.data.begin(), c.data.end());
    }
    return all;
}

size_t count_chunks(const std::vector<uint8_t>& png, const std::string& type) {
    size_t n = 0;
    for (const PngChunk& c : qvtest::png_chunks(png)) n += c.type == type;
    return n;
}

// Takes over the buffer: the bytes are copied and b.data is freed, so the caller must not use or
// free it afterwards.
std::vector<uint8_t> copy_out(QVBuffer b) {
    std::vector<uint8_t> v(b.data, b.data + b.size);
    std::free(b.data);
    return v;
}

// Every byte outside the image data stays; the image data is one IDAT chunk
// holding the same filtered rows, and the file is smaller.
void expect_recompressed(const std::vector<uint8_t>& original, const std::vector<uint8_t>& result,
                         const std::vector<uint8_t>& raw) {
    // A failed ASSERT leaves only this helper; the calling test goes on with its next round.
    ASSERT_FALSE(result.empty());
    EXPECT_LT(result.size(), original.size());
    EXPECT_EQ(1u, count_chunks(result, "IDAT"));
    const auto [of, oe] = idat_span(original);
    const auto [rf, re] = idat_span(result);
    EXPECT_EQ(of, rf);
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + of, result.begin()));
    // An ASSERT because the std::equal below takes its length from the original's tail alone and
    // would read past the end of a shorter result.
    ASSERT_EQ(original.size() - oe, result.size() - re);
    EXPECT_TRUE(std::equal(original.begin() + oe, original.end(), result.begin() + re));
    // Equal filtered rows mean equal pixels, and also that the filter byte of each row was kept.
    EXPECT_EQ(raw, inflate_bytes(idat_data(result)));
    // The new chunk's CRC is right: libpng reads the whole file.
    EXPECT_TRUE(qv_verify_encoded(result.data(), result.size(), QV_FORMAT_PNG));
}

}  // namespace

TEST(PngRecompress, DeepOrProfiledPngsKeepEveryChunkAndGetOneIdat) {
    // A 16-bit RGB PNG with its data split over three IDATs and text after them.
    Png deep;
    // 45455 is the sRGB gamma, which alone doesn't force the pixels to be kept (see
    // WhichPixelsMustBeKept). Here the 16-bit depth does.
    deep.before = {ihdr(60, 40, 16, 2), {"gAMA", be32(45455)}};
    deep.after = {{"tEXt", text_chunk("Comment", "after the image data")},
                  {"zTXt", {'k', 0, 0, 0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}},
                  {"IEND", {}}};
    // Three samples of two bytes each make 6 bytes a pixel.
    deep.raw = raw_rows(60, 40, 6);
    deep.pieces = 3;

    // An 8-bit RGBA PNG with an ICC profile chunk before its data.
    Png profiled;
    // The start of an iCCP chunk: the profile name, its zero byte and compression method 0. The
    // compressed profile follows directly.
    std::vector<uint8_t> iccp = {'s', 'R', 'G', 'B', 0, 0};
    const std::vector<uint8_t> profile = deflate_bytes(std::vector<uint8_t>(300, 7), 9);
    iccp.insert(iccp.end(), profile.begin(), profile.end());
    profiled.before = {ihdr(50, 30, 8, 6), {"iCCP", iccp}, {"pHYs", {0, 0, 11, 19, 0, 0, 11, 19, 1}}};
    profiled.after = {{"tEXt", text_chunk("Author", "x")}, {"IEND", {}}};
    profiled.raw = raw_rows(50, 30, 4);
    profiled.pieces = 2;

    for (const Png* png : {&deep, &profiled}) {
        const std::vector<uint8_t> bytes = png->bytes();
        ASSERT_TRUE(png_must_keep_pixels(bytes.data(), bytes.size()));
        // The pixels handed in are not the file's: the result proves the file was
        // never decoded and written again.
        const uint32_t w = png == &deep ? 60 : 50, h = png == &deep ? 40 : 30;
        std::vector<uint8_t> wrong(size_t{w} * h * 4, 0);
        const QVImage image{wrong.data(), w, h};
        // The same checks hold for one thread and for several, including the single IDAT.
        for (uint32_t threads : {1u, 3u}) {
            SCOPED_TRACE(threads);
            expect_recompressed(
                bytes, copy_out(encode_png_lossless(bytes.data(), bytes.size(), &image, threads)), png->raw);
        }
    }
}

// This file is 8-bit without colour chunks, so nothing forces its pixels to be kept. The test
// therefore calls png_recompress_idat directly instead of going through encode_png_lossless.
TEST(PngRecompress, SplitImageDataOfAPlainPngIsMergedAndTrailingChunksKept) {
    Png plain;
    plain.before = {ihdr(64, 64, 8, 6)};
    plain.after = {{"tEXt", text_chunk("Software", "test")}, {"IEND", {}}};
    plain.raw = raw_rows(64, 64, 4);
    plain.pieces = 5;
    const std::vector<uint8_t> bytes = plain.bytes();
    EXPECT_FALSE(png_must_keep_pixels(bytes.data(), bytes.size()));
    std::vector<uint8_t> pixels(64 * 64 * 4);
    // The pixels are all zero and don't match the file, but the size does. The size matters: the
    // too_small case of the next test is refused for it.
    const QVImage image{pixels.data(), 64, 64};
    expect_recompressed(bytes, copy_out(png_recompress_idat(bytes.data(), bytes.size(), &image)), plain.raw);
}

// Each case spoils one thing about a file or its image and must give an empty buffer. The good
// file is compressed at the end to show that the refusals come from the damage and not from the
// common setup.
TEST(PngRecompress, DamagedOrUnhelpfulInputGivesNothing) {
    Png good;
    good.before = {ihdr(40, 40, 8, 2)};
    good.after = {{"IEND", {}}};
    good.raw = raw_rows(40, 40, 3);
    std::vector<uint8_t> pixels(40 * 40 * 4);
    const QVImage image{pixels.data(), 40, 40};
    // The file inflates to 40 * 121 = 4840 bytes. A 4 x 4 image needs at most 4 * (1 + 4 * 8) =
    // 132, even with 16-bit RGBA.
    const QVImage too_small{pixels.data(), 4, 4};

    const std::vector<uint8_t> z = deflate_bytes(good.raw, 1);
    // The stream itself is whole; the three extra bytes lie behind its end but inside the IDAT.
    std::vector<uint8_t> trailing = z;
    trailing.insert(trailing.end(), {1, 2, 3});
    // A zlib stream ends in a 4-byte checksum, so dropping 10 bytes also removes 6 bytes of
    // compressed data and the stream never reaches its end.
    const std::vector<uint8_t> truncated(z.begin(), z.end() - 10);

    // A result has to be smaller than the file, and data already at level 9 leaves nothing to
    // gain.
    Png best_already = good;
    best_already.level = 9;

    std::vector<uint8_t> past_end = good.bytes();
    // IEND is 12 bytes long, so 7 remain. The image data before it is whole, yet the file must
    // still be refused.
    past_end.resize(past_end.size() - 5);  // IEND cut short

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const QVImage* image;
    } cases[] = {
        {"not a PNG", std::vector<uint8_t>(200, 0xFF), &image},
        {"shorter than 20 bytes", std::vector<uint8_t>(past_end.begin(), past_end.begin() + 19), &image},
        {"chunk past the end", past_end, &image},
        {"no image data", qvtest::png_from_chunks({ihdr(40, 40, 8, 2), {"IEND", {}}}), &image},
        {"empty image data", qvtest::png_from_chunks({ihdr(40, 40, 8, 2), {"IDAT", {}}, {"IEND", {}}}),
         &image},
        {"bytes after the stream",
         qvtest::png_from_chunks({ihdr(40, 40, 8, 2), {"IDAT", trailing}, {"IEND", {}}}), &image},
        {"stream cut short", qvtest::png_from_chunks({ihdr(40, 40, 8, 2), {"IDAT", truncated}, {"IEND", {}}}),
         &image},
        {"more data than the image holds", good.bytes(), &too_small},
        {"not smaller", best_already.bytes(), &image},
    };
    for (const Case& c : cases) {
        QVBuffer r = png_recompress_idat(c.bytes.data(), c.bytes.size(), c.image);
        EXPECT_EQ(0u, r.size) << c.name;
        // Refusals are freed too; std::free accepts a null pointer.
        std::free(r.data);
    }
    // The good file itself shrinks.
    const std::vector<uint8_t> ok = good.bytes();
    QVBuffer r = png_recompress_idat(ok.data(), ok.size(), &image);
    EXPECT_GT(r.size, 0u);
    std::free(r.data);
}

// Pixels must be kept for 16 bits a sample, for an iCCP or cICP chunk, and for a gAMA or cHRM that
// differs from sRGB. Colour chunks count only before the image data, and the first chunk has to be
// an IHDR.
TEST(PngRecompress, WhichPixelsMustBeKept) {
    // The sRGB white point, red, green and blue as x and y times 100000: 31270 stands for 0.3127.
    // Eight numbers of 4 bytes make the 32 bytes of a cHRM.
    const std::vector<uint8_t> srgb_chrm = [] {
        std::vector<uint8_t> d;
        for (uint32_t v : {31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u}) {
            const auto b = be32(v);
            d.insert(d.end(), b.begin(), b.end());
        }
        return d;
    }();
    std::vector<uint8_t> other_chrm = srgb_chrm;
    // Turns 31270 into 31271, the smallest possible change, so the comparison has to be exact.
    other_chrm[3] ^= 1;
    const PngChunk idat{"IDAT", deflate_bytes(raw_rows(4, 4, 4), 9)};
    const PngChunk iend{"IEND", {}};
    // Takes the chunks by value and wraps them in an 8-bit IHDR, the image data and IEND, so the
    // chunks passed in always come before the IDAT.
    auto png = [&](std::vector<PngChunk> chunks) {
        chunks.insert(chunks.begin(), ihdr(4, 4, 8, 6));
        chunks.push_back(idat);
        chunks.push_back(iend);
        return qvtest::png_from_chunks(chunks);
    };
    std::vector<uint8_t> sixteen = qvtest::png_from_chunks({ihdr(4, 4, 16, 6), idat, iend});
    // A WebP original (lossless to PNG keeps the original bytes) whose 25th byte
    // is above 8 is no PNG of 16 bits.
    std::vector<uint8_t> webp = qvtest::webp_bytes(qvtest::gradient_rgba(16, 16, true), 16, 16);
    // Byte 24 is where a PNG has its bit depth: 8 of signature, 8 of chunk length and type, 8 of
    // width and height. Without a value above 8 there, the case would prove nothing.
    ASSERT_GT(webp[24], 8);
    // The text starts at byte 16, so byte 24 is the keyword's ninth letter, 'i', which is 105.
    // Read as a depth it would pass for more than 8.
    std::vector<uint8_t> no_ihdr =
        qvtest::png_from_chunks({{"tEXt", text_chunk("abcdefghijkl", "16")}, idat, iend});
    ASSERT_GT(no_ihdr[24], 8);
    std::vector<uint8_t> iccp_after =
        qvtest::png_from_chunks({ihdr(4, 4, 8, 6), idat, {"iCCP", {'a', 0, 0}}, iend});

    // The two cut files mark the shortest usable input. 25 bytes end just behind the depth byte
    // and don't count, although it says 16. 33 bytes hold the signature and the whole IHDR (8 + 12
    // + 13) and are enough.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool keep;
    } cases[] = {
        {"plain 8-bit", png({}), false},
        {"16-bit", sixteen, true},
        {"iCCP", png({{"iCCP", {'a', 0, 0}}}), true},
        {"cICP", png({{"cICP", {1, 13, 0, 1}}}), true},
        {"sRGB gamma", png({{"gAMA", be32(45455)}}), false},
        {"other gamma", png({{"gAMA", be32(45454)}}), true},
        {"gamma of another length", png({{"gAMA", {0, 0, 0xB1, 0x8F, 0}}}), true},
        {"sRGB chromaticities", png({{"gAMA", be32(45455)}, {"cHRM", srgb_chrm}}), false},
        {"other chromaticities", png({{"cHRM", other_chrm}}), true},
        {"short chromaticities",
         png({{"cHRM", std::vector<uint8_t>(srgb_chrm.begin(), srgb_chrm.end() - 4)}}), true},
        {"iCCP after the image data", iccp_after, false},
        {"WebP bytes", webp, false},
        {"PNG signature without IHDR", no_ihdr, false},
        {"25 bytes", std::vector<uint8_t>(sixteen.begin(), sixteen.begin() + 25), false},
        {"IHDR only", std::vector<uint8_t>(sixteen.begin(), sixteen.begin() + 33), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.keep, png_must_keep_pixels(c.bytes.data(), c.bytes.size())) << c.name;
    }
    // A null pointer must be refused even when the length claims there is data.
    EXPECT_FALSE(png_must_keep_pixels(nullptr, 100));
}
