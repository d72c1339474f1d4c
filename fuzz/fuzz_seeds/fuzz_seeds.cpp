// Writes the seed corpora of the fuzz targets: one folder a target under the given
// folder, each holding a few small valid inputs made here with the test fixture
// writers (never third-party files). `scripts/run-fuzzers` calls it before a run.
#include <sys/stat.h>
#include <webp/encode.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine_files.h"
#include "test_files.h"

namespace {

using Bytes = std::vector<uint8_t>;
using qvtest::PngChunk;

// One corpus file. The name becomes the file name inside the target's folder, and empty bytes mean
// that the seed is left out.
struct Seed {
    std::string name;
    Bytes bytes;
};

// Puts the selector byte that some targets take from data[0] in front of the file. For example,
// prefixed(3, avif) makes fuzz_source_heif pick kinds[3], AVIF, and read the rest as the image.
Bytes prefixed(uint8_t first, const Bytes& rest) {
    Bytes out;
    out.reserve(rest.size() + 1);
    out.push_back(first);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

Bytes rgb_of(const Bytes& rgba) {
    Bytes rgb;
    // Drops each fourth byte, the alpha. The bound i + 3 skips an incomplete last pixel, and a 13
    // by 7 image goes from 364 bytes to 273.
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    return rgb;
}

// A lossy WebP with an ALPH chunk (the extended format), through libwebp.
Bytes lossy_webp_with_alpha(const Bytes& rgba, uint32_t w, uint32_t h) {
    uint8_t* out = nullptr;
    // The stride is in bytes, w * 4, so 52 for a width of 13. On failure libwebp returns 0 and
    // leaves out null, which makes the vector empty and lets write_seeds skip the seed.
    const size_t n = WebPEncodeRGBA(rgba.data(), int(w), int(h), int(w * 4), 60.0f, &out);
    Bytes bytes(out, out + n);
    // The buffer was allocated by libwebp, so it goes back through WebPFree once its bytes are
    // copied.
    WebPFree(out);
    return bytes;
}

// Adds the six bytes that stand before the TIFF block in a JPEG APP1 segment, so that the parser's
// prefix handling has a seed of its own.
Bytes with_exif_prefix(const Bytes& block) {
    Bytes out = {'E', 'x', 'i', 'f', 0, 0};
    out.insert(out.end(), block.begin(), block.end());
    return out;
}

// The same orientation block in big-endian ("MM") order.
Bytes exif_block_big_endian(int orientation) {
    // The header points to offset 8, where a directory with one entry starts: tag 0x0112, type 3
    // (a 16-bit value), count 1. In this byte order the value fills the first two bytes of its
    // four-byte field, so orientation 6 is stored as 0, 6, 0, 0.
    return {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, static_cast<uint8_t>(orientation),
            0, 0, 0, 0, 0, 0, 0, 0};
}

bool write_seeds(const std::string& root, const std::string& target, const std::vector<Seed>& seeds) {
    const std::string dir = root + "/" + target;
    // The root comes first because mkdir creates one level at a time. Results are ignored, so
    // folders left from an earlier run do not stop the writing.
    mkdir(root.c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    for (const Seed& s : seeds) {
        if (s.bytes.empty()) continue;  // a writer without its encoder (HEIF) gives nothing
        qvtest::write_file(dir + "/" + s.name, s.bytes);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }
    const std::string root = argv[1];
    // Both sides are odd, so a row of three-byte pixels is 39 bytes long and does not end on a
    // four-byte boundary.
    const uint32_t w = 13, h = 7;
    const Bytes opaque = qvtest::gradient_rgba(w, h, false);
    const Bytes alpha = qvtest::gradient_rgba(w, h, true);

    // PNG
    const Bytes png = qvtest::png_bytes(alpha, w, h);
    const Bytes png_opaque = qvtest::png_bytes(opaque, w, h);
    // The acTL data is two big-endian numbers: 2 frames and 0 plays, which means endless looping.
    // No frame chunks are added, so the file announces an animation that it does not hold.
    const Bytes png_actl = qvtest::png_insert_chunk(png, PngChunk{"acTL", {0, 0, 0, 2, 0, 0, 0, 0}});
    const Bytes png_exif = qvtest::png_insert_chunk(png_opaque, PngChunk{"eXIf", qvtest::exif_block(6)});
    const Bytes png_icc = qvtest::png_insert_chunk(png_opaque, qvtest::iccp_chunk(qvtest::display_p3_profile()));
    // A profile whose colour-space field holds no known signature: once a finding
    // (an invalid enum value read through lcms2), kept as a seed of both containers.
    Bytes odd_profile = qvtest::display_p3_profile();
    // Bytes 16 to 19 of an ICC header are the colour-space signature, and they become FE FF FF FF.
    // The second bound leaves a profile shorter than that untouched.
    for (size_t i = 16; i < 20 && i < odd_profile.size(); ++i) odd_profile[i] = i == 16 ? 0xFE : 0xFF;
    const std::vector<Seed> png_seeds = {
        {"alpha.png", png}, {"opaque.png", png_opaque}, {"actl.png", png_actl}, {"exif.png", png_exif},
        {"icc.png", png_icc},
        {"odd-profile.png", qvtest::png_insert_chunk(png_opaque, qvtest::iccp_chunk(odd_profile))}};

    // JPEG
    const Bytes jpeg = qvtest::jpeg_bytes(rgb_of(opaque), w, h, 3);
    // One byte a pixel, 91 in all, to match the single component passed to the JPEG writer below.
    const Bytes gray_pixels(w * h, 128);
    // The entries differ in what the reader has to handle: one, three or four components, an
    // orientation tag, and an embedded profile. The four-component pixels need 13 * 7 * 4 = 364
    // bytes.
    const std::vector<Seed> jpeg_seeds = {
        {"rgb.jpg", jpeg},
        {"gray.jpg", qvtest::jpeg_bytes(gray_pixels, w, h, 1)},
        {"exif6.jpg", qvtest::jpeg_with_orientation(jpeg, 6)},
        {"icc.jpg", qvtest::jpeg_with_icc(jpeg, qvtest::srgb_profile())},
        {"ycck.jpg", qvtest::jpeg_cmyk_bytes(Bytes(w * h * 4, 40), w, h, true)}};

    // WebP
    const Bytes webp = qvtest::webp_bytes(alpha, w, h);
    const std::vector<Seed> webp_seeds = {
        {"lossless.webp", webp},
        {"exif.webp", qvtest::webp_with_chunk(webp, "EXIF", qvtest::exif_block(8))},
        {"icc.webp", qvtest::webp_with_chunk(qvtest::webp_bytes(opaque, w, h), "ICCP", qvtest::srgb_profile())},
        {"animated.webp", qvtest::animated_webp_bytes({alpha, opaque}, w, h)},
        {"odd-profile.webp", qvtest::webp_with_chunk(qvtest::webp_bytes(opaque, w, h), "ICCP", odd_profile)}};

    // TIFF, GIF, BMP, PSD, HEIF
    qvtest::TiffPage page1{alpha, w, h, true, false, 1, {}};
    // Differs from page1 in its pixels, both flags and the number after them, so one file makes
    // the reader change its handling between pages.
    qvtest::TiffPage page2{opaque, w, h, false, true, 6, {}};
    const std::vector<Seed> tiff_seeds = {{"two-pages.tif", qvtest::tiff_bytes({page1, page2})}};
    qvtest::GifFrame frame1{Bytes(w * h, 1), 0, 0, w, h, 0, false};
    // A patch of 5 by 3 pixels placed at (2, 2). It ends before column 7 and row 5, inside the 13
    // by 7 canvas, so the second frame covers only part of the first.
    qvtest::GifFrame frame2{Bytes(5 * 3, 2), 2, 2, 5, 3, -1, true};
    // Three bytes a colour, so 12 bytes give four entries. The indexes 1 and 2 that fill the
    // frames lie inside the table.
    const Bytes palette = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    const std::vector<Seed> gif_seeds = {{"still.gif", qvtest::gif_bytes(w, h, palette, {frame1})},
                                         {"two-frames.gif", qvtest::gif_bytes(w, h, palette, {frame1, frame2})}};
    const Bytes bmp = qvtest::bmp_bytes(opaque, w, h);
    const Bytes psd = qvtest::psd_bytes(alpha, w, h, true);
    const Bytes heic = qvtest::heif_bytes(qvtest::gradient_rgba(16, 16, false), 16, 16, false, {}, 6, true);
    const Bytes avif = qvtest::heif_bytes(qvtest::gradient_rgba(16, 8, true), 16, 8, true);

    // The mixed list goes to fuzz_image_source, which sniffs the type itself, so these files carry
    // no selector byte.
    std::vector<Seed> all;
    for (const auto* list : {&png_seeds, &jpeg_seeds, &webp_seeds, &tiff_seeds, &gif_seeds}) {
        all.insert(all.end(), list->begin(), list->end());
    }
    all.push_back({"plain.bmp", bmp});
    all.push_back({"alpha.psd", psd});
    all.push_back({"still.heic", heic});
    all.push_back({"still.avif", avif});

    write_seeds(root, "fuzz_png_memory", png_seeds);
    // The lossless path looks at colour chunks before the first IDAT.
    std::vector<Seed> recompress_seeds = png_seeds;
    // PNG stores gamma multiplied by 100000. 0x0000B18F is 45455, so this is 0.45455, about 1/2.2.
    recompress_seeds.push_back(
        {"gama.png", qvtest::png_insert_chunk(png_opaque, PngChunk{"gAMA", {0, 0, 0xB1, 0x8F}})});
    // A cHRM chunk holds eight four-byte numbers, so 32 bytes is the right length. Only the values
    // are arbitrary, which gets the chunk past a plain length check.
    recompress_seeds.push_back({"chrm.png", qvtest::png_insert_chunk(png_opaque, PngChunk{"cHRM", Bytes(32, 1)})});
    // The extra IDAT is a complete zlib stream of no data: a two-byte header, an empty final block
    // and the checksum 1. The file then holds two such chunks, and each one is a finished stream
    // by itself.
    recompress_seeds.push_back(
        {"two-idat.png", qvtest::png_insert_chunk(png_opaque, PngChunk{"IDAT", {0x78, 0x9C, 0x03, 0, 0, 0, 0, 1}},
                                                  true)});
    write_seeds(root, "fuzz_png_recompress", recompress_seeds);
    write_seeds(root, "fuzz_source_png", png_seeds);
    write_seeds(root, "fuzz_webp_memory", webp_seeds);
    write_seeds(root, "fuzz_source_webp", webp_seeds);
    // WebP keeps alpha in an ALPH chunk only beside lossy data; a lossless bitstream carries it
    // inside. The lossless seed therefore covers a walk that finds no such chunk.
    const Bytes lossy_alpha = lossy_webp_with_alpha(alpha, w, h);
    write_seeds(root, "fuzz_webp_alpha",
                {{"lossy-alpha.webp", lossy_alpha},
                 {"lossless.webp", webp},
                 {"exif-then-alpha.webp", qvtest::webp_with_chunk(lossy_alpha, "EXIF", qvtest::exif_block(2))}});
    write_seeds(root, "fuzz_source_jpeg", jpeg_seeds);
    write_seeds(root, "fuzz_source_tiff", tiff_seeds);
    write_seeds(root, "fuzz_source_gif", gif_seeds);
    // This target looks at the lowest bit of the first byte: 0 picks BMP and 1 picks PSD.
    write_seeds(root, "fuzz_source_stb", {{"plain.bmp", prefixed(0, bmp)}, {"alpha.psd", prefixed(1, psd)}});
    // The HEIF target's first byte picks the kind: 0 HEIC, 3 AVIF.
    write_seeds(root, "fuzz_source_heif", {{"still.heic", prefixed(0, heic)}, {"still.avif", prefixed(3, avif)}});
    write_seeds(root, "fuzz_image_source", all);

    // qv_decode_file: the first byte picks the expected type (0 PNG, 1 WebP, 2 JPEG,
    // 3 HEIC, 4 AVIF, 5 TIFF, 6 GIF, 7 BMP); a mismatch or two are seeds as well.
    write_seeds(root, "fuzz_decode_file",
                {{"png", prefixed(0, png)},
                 {"png-actl", prefixed(0, png_actl)},
                 {"png-exif", prefixed(0, png_exif)},
                 {"webp", prefixed(1, webp)},
                 {"webp-animated", prefixed(1, qvtest::animated_webp_bytes({alpha, opaque}, w, h))},
                 {"jpeg-exif", prefixed(2, qvtest::jpeg_with_orientation(jpeg, 6))},
                 {"heic", prefixed(3, heic)},
                 {"avif", prefixed(4, avif)},
                 {"tiff", prefixed(5, qvtest::tiff_bytes({page1}))},
                 {"gif", prefixed(6, qvtest::gif_bytes(w, h, palette, {frame1}))},
                 {"bmp", prefixed(7, bmp)},
                 {"jpeg-as-png", prefixed(0, jpeg)}});

    std::vector<Seed> exif;
    // Every valid orientation in both byte orders gives 16 files, le1 to be8. The prefixed block
    // added after the loop makes 17.
    for (int o = 1; o <= 8; ++o) {
        exif.push_back({"le" + std::to_string(o), qvtest::exif_block(o)});
        exif.push_back({"be" + std::to_string(o), exif_block_big_endian(o)});
    }
    exif.push_back({"prefixed", with_exif_prefix(qvtest::exif_block(3))});
    write_seeds(root, "fuzz_exif", exif);

    qvtest::StrategyFileFields stamped;
    stamped.stamp = "202612021958";
    qvtest::EnginePackageFields macos;
    macos.platform = QV_PLATFORM_MACOS_UNIVERSAL;
    macos.payload = qvtest::macos_universal_payload(512);
    qvtest::EnginePackageFields windows;
    windows.platform = QV_PLATFORM_WINDOWS_X64;
    windows.payload = qvtest::windows_x64_payload(512);
    // The one package that sets a layout. Its platform stays at the fixture's default, while the
    // other two packages set the platform and keep the default layout.
    qvtest::EnginePackageFields linux_layout2;
    linux_layout2.layout = 2;
    linux_layout2.payload = qvtest::linux_x64_payload(512);
    // No platform byte goes in front, because the target tries platforms 1 to 3 on each input.
    write_seeds(root, "fuzz_engine_files",
                {{"strategy1", qvtest::strategy_file_bytes()},
                 {"strategy2", qvtest::strategy_file_bytes(stamped)},
                 {"package-macos", qvtest::engine_package_bytes(macos)},
                 {"package-windows", qvtest::engine_package_bytes(windows)},
                 {"package-linux", qvtest::engine_package_bytes(linux_layout2)}});
    // Leaves out the terminating zero, since the target takes the length from size and a zero
    // would be read as part of the text.
    auto text = [](const char* s) { return Bytes(s, s + std::strlen(s)); };
    // The first text mixes escaped characters, a number with an exponent (12.5e1 is 125), a nested
    // value under an extra key and an object without "error". The second is an array with no
    // entries.
    write_seeds(root, "fuzz_engine_report",
                {{"two", text(R"([{"error":"\u56fe\u7247","originalSizeFallback":false},)"
                              R"({"originalSizeFallback":true,"inputBytes":12.5e1,"x":[{"y":null}]}])")},
                 {"empty", text("[]")}});
    return 0;
}
