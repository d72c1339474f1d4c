// Fixture writers for the formats beyond plain PNG/JPEG/WebP, and for embedded
// profiles and metadata. Everything is made here with the codec libraries.
#include <gif_lib.h>
#include <lcms2.h>
#include <libheif/heif.h>
#include <png.h>
#include <stdio.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "jpeg_compress.h"
#include "test_files.h"

// Leaks of third-party libraries that LeakSanitizer (read by sanitizer builds only)
// is told to ignore; never the project's own code:
// - x265 3.5 keeps one block for every encoder it opens (the HEIC fixtures use it);
// - libheif 1.15's dav1d plugin does not release its input buffer when dav1d refuses
//   a damaged AV1 stream (40 bytes a refused frame; seen only with mutated AVIF files).
extern "C" const char* __lsan_default_suppressions() {
    // Each line is one pattern, matched against the function, source file and module names in a
    // leak's stack. A leak is therefore ignored as soon as one frame comes from either shared
    // library.
    return "leak:libx265.so\n"
           "leak:libdav1d.so\n";
}

namespace qvtest {

namespace {

// Only the low 16 bits of x are written and higher bits are dropped, which lets put_le32 pass its
// value here unmasked. 0x12345678 goes out through put_le32 as 78 56 34 12.
void put_le16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void put_le32(std::vector<uint8_t>& v, uint32_t x) {
    put_le16(v, x);
    put_le16(v, x >> 16);
}
void put_be16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}
// The high half goes first and the cast in put_be16 cuts the rest, so 0x12345678 becomes 12 34 56
// 78. PNG-style and PSD numbers need this order, while BMP needs the little-endian pair above.
void put_be32(std::vector<uint8_t>& v, uint32_t x) {
    put_be16(v, x >> 16);
    put_be16(v, x);
}

// Inserts a JPEG marker segment right after SOI.
std::vector<uint8_t> insert_segment(const std::vector<uint8_t>& jpeg, uint8_t marker,
                                    const std::vector<uint8_t>& body) {
    std::vector<uint8_t> seg = {0xFF, marker};
    // A JPEG segment length counts its own two bytes but not the marker's two. A 10-byte body is
    // written with length 12. The field has 16 bits, so the body may hold at most 65533 bytes.
    put_be16(seg, static_cast<uint32_t>(body.size() + 2));
    seg.insert(seg.end(), body.begin(), body.end());
    // The first two bytes are taken as SOI without a check, so the input must hold at least those
    // two. The new segment then comes before every segment that was already there.
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), seg.begin(), seg.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

}  // namespace

std::vector<uint8_t> animated_webp_bytes(const std::vector<std::vector<uint8_t>>& frames, uint32_t w,
                                         uint32_t h) {
    WebPAnimEncoderOptions opts;
    WebPAnimEncoderOptionsInit(&opts);
    WebPAnimEncoder* enc = WebPAnimEncoderNew(int(w), int(h), &opts);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    int ts = 0;
    for (const auto& f : frames) {
        WebPPicture pic;
        WebPPictureInit(&pic);
        // Lossless coding works on ARGB samples. Without this the import would convert the pixels
        // to YUV and they would no longer come back exactly.
        pic.use_argb = 1;
        pic.width = int(w);
        pic.height = int(h);
        // The import allocates the picture's own pixel memory, which is why each turn of the loop
        // ends with WebPPictureFree. The stride is in bytes, and each frame must hold w * h * 4 of
        // them.
        WebPPictureImportRGBA(&pic, f.data(), int(w * 4));
        WebPAnimEncoderAdd(enc, &pic, ts, &config);
        WebPPictureFree(&pic);
        ts += 100;
    }
    // A timestamp is the start of its frame, so a frame's duration is known only from the next
    // one. This closing call with no picture gives the last frame its end: two frames start at 0
    // and 100 ms, and the end is 200.
    WebPAnimEncoderAdd(enc, nullptr, ts, nullptr);
    WebPData data;
    WebPDataInit(&data);
    WebPAnimEncoderAssemble(enc, &data);
    // The bytes are copied out first, since WebPDataClear frees the buffer that the assembler
    // filled.
    std::vector<uint8_t> out(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    WebPAnimEncoderDelete(enc);
    return out;
}

std::vector<uint8_t> webp_with_chunk(const std::vector<uint8_t>& webp, const std::string& fourcc,
                                     const std::vector<uint8_t>& data) {
    WebPData in = {webp.data(), webp.size()};
    WebPMux* mux = WebPMuxCreate(&in, 1);
    WebPData chunk = {data.data(), data.size()};
    // The last argument makes the muxer keep its own copy of the chunk. A chunk with the same four
    // characters that is already in the file is replaced. The result of this call is not looked
    // at; only the assembly below can throw.
    WebPMuxSetChunk(mux, fourcc.c_str(), &chunk, 1);
    WebPData out;
    WebPDataInit(&out);
    if (WebPMuxAssemble(mux, &out) != WEBP_MUX_OK) throw std::runtime_error("webp mux");
    std::vector<uint8_t> v(out.bytes, out.bytes + out.size);
    WebPDataClear(&out);
    WebPMuxDelete(mux);
    return v;
}

std::vector<uint8_t> exif_block(int orientation) {
    // Byte order "II", the number 42, and the offset 8 of the first directory. That directory has
    // one entry: tag 0x0112 (orientation), type 3 (16-bit), count 1, with the value in the first
    // of its four value bytes. The last four zeros say that no further directory follows. The
    // whole block is 26 bytes.
    return {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, uint8_t(orientation),
            0,   0,   0,  0, 0, 0, 0};
}

std::vector<uint8_t> png_insert_chunk(const std::vector<uint8_t>& png, const PngChunk& chunk,
                                      bool after_idat) {
    std::vector<PngChunk> chunks = png_chunks(png), out;
    // Keeps the insertion to one copy when the image data is split over several IDAT chunks. With
    // after_idat the chunk then lands between the first and second IDAT. If there is no IDAT at
    // all, the chunk is not inserted and the list is rebuilt as it was.
    bool done = false;
    for (const auto& c : chunks) {
        if (!done && !after_idat && c.type == "IDAT") {
            out.push_back(chunk);
            done = true;
        }
        out.push_back(c);
        if (!done && after_idat && c.type == "IDAT") {
            out.push_back(chunk);
            done = true;
        }
    }
    return png_from_chunks(out);
}

PngChunk iccp_chunk(const std::vector<uint8_t>& icc) {
    // compressBound gives the worst-case size for the buffer. compress then overwrites size with
    // the length really used, and the resize cuts the unused tail, which would otherwise end up in
    // the chunk.
    uLongf size = compressBound(static_cast<uLong>(icc.size()));
    std::vector<uint8_t> z(size);
    compress(z.data(), &size, icc.data(), static_cast<uLong>(icc.size()));
    z.resize(size);
    // The chunk data opens with a profile name, its terminating zero and the compression method 0
    // (deflate); the zlib stream follows. The name is "P3" whatever profile is passed in.
    PngChunk c{"iCCP", {'P', '3', 0, 0}};
    c.data.insert(c.data.end(), z.begin(), z.end());
    return c;
}

std::vector<uint8_t> jpeg_with_icc(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& icc) {
    // The identifier with its terminating zero is followed by the segment number 1 and the segment
    // count 1, which makes 14 bytes. As the profile is never split, it may hold at most 65533 - 14
    // = 65519 bytes.
    std::vector<uint8_t> body = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
    body.insert(body.end(), icc.begin(), icc.end());
    return insert_segment(jpeg, 0xE2, body);
}

std::vector<uint8_t> jpeg_cmyk_bytes(const std::vector<uint8_t>& cmyk, uint32_t w, uint32_t h, bool ycck) {
    return compress_jpeg(cmyk, w, h, 4, JCS_CMYK, ycck ? JCS_YCCK : JCS_CMYK, 100);
}

std::vector<uint8_t> tiff_bytes(const std::vector<TiffPage>& pages) {
    // The TIFF is written to a real file and read back. The folder lives until the return value
    // has been built, so read_file still finds the file, and it is removed afterwards.
    TempDir dir;
    std::string path = dir.file("fixture.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) throw std::runtime_error("TIFFOpen");
    for (const TiffPage& p : pages) {
        // Gray wins over alpha: a page with both flags set is written with one sample a pixel and
        // no alpha. The same rule is repeated in the EXTRASAMPLES condition below.
        const int spp = p.gray ? 1 : (p.alpha ? 4 : 3);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.h);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.gray ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        // Puts the whole page in a single strip.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, p.h);
        // Only the tag is written. The rows stay in the order given, so it is up to the reader to
        // turn the picture.
        TIFFSetField(tif, TIFFTAG_ORIENTATION, p.orientation);
        // Four samples under an RGB photometric do not say what the fourth one is. This tag
        // declares it as alpha that has not been multiplied into the colours.
        if (p.alpha && !p.gray) {
            uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        if (!p.icc.empty()) TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(p.icc.size()), p.icc.data());
        if (pages.size() > 1) TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        // The row holds spp samples a pixel while the source always steps by 4. With spp 3, pixel
        // x = 2 fills row[6] to row[8] from the R, G and B bytes; with spp 1 only c = 0, the R
        // byte, is taken.
        std::vector<uint8_t> row(size_t(p.w) * spp);
        for (uint32_t y = 0; y < p.h; ++y) {
            for (uint32_t x = 0; x < p.w; ++x)
                for (int c = 0; c < spp; ++c)
                    row[size_t(x) * spp + c] = p.rgba[(size_t(y) * p.w + x) * 4 + c];
            TIFFWriteScanline(tif, row.data(), y, 0);
        }
        // Finishes this directory and starts an empty one, so every tag has to be set again for
        // the next page.
        TIFFWriteDirectory(tif);
    }
    // The file must be closed before it is read back, because closing is what flushes the
    // remaining data.
    TIFFClose(tif);
    return read_file(path);
}

namespace {
// giflib calls this for each piece of output. UserData is the vector handed to EGifOpen, and the
// return value must equal n, since a smaller count is taken as a write error.
int gif_write(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}
}  // namespace

std::vector<uint8_t> gif_bytes(uint32_t w, uint32_t h, const std::vector<uint8_t>& palette_rgb,
                               const std::vector<GifFrame>& frames) {
    std::vector<uint8_t> out;
    int err = 0;
    GifFileType* gif = EGifOpen(&out, gif_write, &err);
    if (gif == nullptr) throw std::runtime_error("EGifOpen");
    // A GIF colour table must have a power-of-two size, and GifMakeMapObject refuses others.
    // Starting at 2, five entries give a size of 8, and the three spare ones stay black.
    int entries = int(palette_rgb.size() / 3), size = 2;
    while (size < entries) size *= 2;
    std::vector<GifColorType> colours(size_t(size), GifColorType{0, 0, 0});
    for (int i = 0; i < entries; ++i)
        colours[size_t(i)] = {palette_rgb[size_t(i) * 3], palette_rgb[size_t(i) * 3 + 1],
                              palette_rgb[size_t(i) * 3 + 2]};
    ColorMapObject* map = GifMakeMapObject(size, colours.data());
    // This has to come before the screen descriptor, which writes the version stamp. Graphics
    // control extensions belong to GIF89a.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, int(w), int(h), 8, 0, map);
    for (const GifFrame& f : frames) {
        // A single frame without transparency gets no control block. The block applies to the
        // image that follows it, so it is written before the image descriptor. The delay is in
        // hundredths of a second, so 10 means 100 ms.
        if (f.transparent >= 0 || frames.size() > 1) {
            GraphicsControlBlock gcb;
            gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
            gcb.UserInputFlag = false;
            gcb.DelayTime = 10;
            gcb.TransparentColor = f.transparent >= 0 ? f.transparent : NO_TRANSPARENT_COLOR;
            GifByteType ext[4];
            EGifGCBToExtension(&gcb, ext);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        }
        EGifPutImageDesc(gif, int(f.left), int(f.top), int(f.w), int(f.h), f.interlaced, nullptr);
        // Source row numbers in the order they are stored. The descriptor's flag only announces
        // interlacing, and giflib writes lines as they come, so the reordering happens here. For a
        // height of 8 the order is 0, 4, 2, 6, 1, 3, 5, 7.
        std::vector<uint32_t> rows;
        if (f.interlaced) {
            const uint32_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (uint32_t y = start[pass]; y < f.h; y += step[pass]) rows.push_back(y);
        } else {
            for (uint32_t y = 0; y < f.h; ++y) rows.push_back(y);
        }
        for (uint32_t y : rows)
            EGifPutLine(gif, const_cast<GifPixelType*>(&f.indices[size_t(y) * f.w]), int(f.w));
    }
    // The output is complete only after the close, which writes the trailer. The screen descriptor
    // took its own copy of the colour map, so ours is freed separately.
    EGifCloseFile(gif, &err);
    GifFreeMapObject(map);
    return out;
}

std::vector<uint8_t> bmp_bytes(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h) {
    // Rows are padded to a multiple of four bytes: a width of 17 needs 51 bytes and takes 52.
    const uint32_t row = (w * 3 + 3) & ~3u;
    std::vector<uint8_t> out = {'B', 'M'};
    // Total file size: a 14-byte file header, a 40-byte info header and the padded rows. The sum
    // 54 is also the offset of the pixels, written two fields further on.
    put_le32(out, 54 + row * h);
    put_le32(out, 0);
    put_le32(out, 54);
    put_le32(out, 40);
    put_le32(out, w);
    // A positive height tells the reader that the rows run from bottom to top, which the loop
    // below has to match.
    put_le32(out, h);
    put_le16(out, 1);
    put_le16(out, 24);
    put_le32(out, 0);
    put_le32(out, row * h);
    put_le32(out, 2835);
    put_le32(out, 2835);
    put_le32(out, 0);
    put_le32(out, 0);
    // The test comes before the decrement, so y runs from h - 1 down to 0 without the unsigned
    // counter wrapping, and a height of 0 writes no rows.
    for (uint32_t y = h; y-- > 0;) {
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
            out.insert(out.end(), {p[2], p[1], p[0]});
        }
        for (uint32_t i = w * 3; i < row; ++i) out.push_back(0);
    }
    return out;
}

std::vector<uint8_t> psd_bytes(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h, bool alpha) {
    // Signature, version 1 and six reserved zero bytes. All numbers in a PSD are big-endian, and
    // the height comes before the width.
    std::vector<uint8_t> out = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    const int channels = alpha ? 4 : 3;
    put_be16(out, uint32_t(channels));
    put_be32(out, h);
    put_be32(out, w);
    put_be16(out, 8);  // bits a channel
    put_be16(out, 3);  // RGB
    put_be32(out, 0);  // colour mode data
    put_be32(out, 0);  // image resources
    put_be32(out, 0);  // layers and masks
    put_be16(out, 0);  // raw image data
    // Planar order: the whole red plane, then green, then blue, and alpha last when there are four
    // channels. Rows have no padding.
    for (int c = 0; c < channels; ++c)
        for (size_t i = 0; i < size_t(w) * h; ++i) out.push_back(rgba[i * 4 + size_t(c)]);
    return out;
}

namespace {
heif_error heif_write(heif_context*, const void* data, size_t size, void* user) {
    auto* out = static_cast<std::vector<uint8_t>*>(user);
    out->insert(out->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}
}  // namespace

std::vector<uint8_t> heif_bytes(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h, bool av1,
                                const std::vector<uint8_t>& icc, int orientation, bool with_exif) {
    // Loads the encoder plugins on installations that keep them outside the library, so it must
    // come before the encoder lookup.
    heif_init(nullptr);
    std::vector<uint8_t> out;
    heif_context* ctx = heif_context_alloc();
    heif_encoder* enc = nullptr;
    if (heif_context_get_encoder_for_format(ctx, av1 ? heif_compression_AV1 : heif_compression_HEVC, &enc)
            .code != heif_error_Ok) {
        heif_context_free(ctx);
        return out;
    }
    heif_encoder_set_lossy_quality(enc, 95);
    heif_image* img = nullptr;
    // The image has three interleaved channels, so the alpha of the input does not reach the file.
    heif_image_create(int(w), int(h), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &img);
    heif_image_add_plane(img, heif_channel_interleaved, int(w), int(h), 8);
    // libheif may make rows longer than w * 3 bytes. Each row is therefore addressed through the
    // stride it reports.
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(img, heif_channel_interleaved, &stride);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                plane[size_t(y) * size_t(stride) + x * 3 + size_t(c)] =
                    rgba[(size_t(y) * w + x) * 4 + size_t(c)];
    if (!icc.empty()) heif_image_set_raw_color_profile(img, "prof", icc.data(), icc.size());
    heif_encoding_options* options = heif_encoding_options_alloc();
    // The orientation field exists from version 5 of the options on. Failing here beats a fixture
    // that would silently lack its transform. The enum uses the EXIF numbers, so the cast below
    // needs no table.
    if (options->version < 5 && orientation != 1) throw std::runtime_error("libheif cannot write irot/imir");
    options->image_orientation = static_cast<heif_orientation>(orientation);
    heif_image_handle* handle = nullptr;
    heif_error e = heif_context_encode_image(ctx, img, enc, options, &handle);
    heif_encoding_options_free(options);
    // Metadata is attached to an encoded image, so this has to sit after the encoding, which
    // yields the handle, and before the file is written.
    if (e.code == heif_error_Ok && with_exif) {
        std::vector<uint8_t> exif = exif_block(orientation);
        heif_context_add_exif_metadata(ctx, handle, exif.data(), int(exif.size()));
    }
    if (handle != nullptr) heif_image_handle_release(handle);
    // When encoding fails nothing is written and the result is empty, just as it is when no
    // encoder was found.
    if (e.code == heif_error_Ok) {
        heif_writer writer;
        writer.writer_api_version = 1;
        writer.write = heif_write;
        heif_context_write(ctx, &writer, &out);
    }
    heif_image_release(img);
    heif_encoder_release(enc);
    heif_context_free(ctx);
    return out;
}

std::vector<uint8_t> with_major_brand(std::vector<uint8_t> file, const char* brand) {
    // The major brand sits at bytes 8 to 11, after the box size and the letters "ftyp". Only the
    // length is checked, and the list of compatible brands is left as it was.
    if (file.size() < 12) throw std::runtime_error("no ftyp");
    std::memcpy(&file[8], brand, 4);
    return file;
}

std::vector<uint8_t> ftyp_only(const char* major, const std::vector<std::string>& compatible) {
    std::vector<uint8_t> out;
    // The fixed part is 16 bytes: size, type, major brand and minor version. Two compatible brands
    // give 24. Every brand string must have at least four characters, as exactly four are copied.
    put_be32(out, uint32_t(16 + 4 * compatible.size()));
    out.insert(out.end(), {'f', 't', 'y', 'p'});
    out.insert(out.end(), major, major + 4);
    put_be32(out, 0);
    for (const auto& b : compatible) out.insert(out.end(), b.begin(), b.begin() + 4);
    return out;
}

namespace {
// Takes over the profile and closes it, so callers must not use the handle afterwards. The first
// save, with no buffer, only reports the size needed.
std::vector<uint8_t> save_profile(cmsHPROFILE p) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    std::vector<uint8_t> out(size);
    cmsSaveProfileToMem(p, out.data(), &size);
    cmsCloseProfile(p);
    return out;
}
}  // namespace

std::vector<uint8_t> display_p3_profile() {
    cmsCIExyY white = {0.3127, 0.3290, 1.0};  // D65
    cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    // Parameters g, a, b, c, d of lcms2's curve type 4: (aX + b)^g from X = d upwards and cX below
    // it. An input of 0.5 gives (0.555 / 1.055)^2.4, about 0.214.
    const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, params);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    // One curve serves all three channels, so it is freed once. The profile holds its own copy by
    // then.
    cmsFreeToneCurve(curve);
    cmsMLU* desc = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(desc, "en", "US", "Display P3 (test)");
    cmsWriteTag(p, cmsSigProfileDescriptionTag, desc);
    cmsMLUfree(desc);
    return save_profile(p);
}

std::vector<uint8_t> srgb_profile() {
    return save_profile(cmsCreate_sRGBProfile());
}

namespace {
int neutral_cmyk_sampler(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
    double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
    // No ink gives 100, full black alone 50, full cyan alone about 66.7, and full C, M and Y
    // together 0 whatever K is.
    double lightness = 100.0 * (1.0 - 0.5 * k) * (1.0 - (c + m + y) / 3.0);
    out[0] = cmsUInt16Number(lightness / 100.0 * 65535.0 + 0.5);
    // In the 16-bit Lab encoding of version 4 profiles, 0x8080 stands for zero on the a and b
    // axes, while L* 0 to 100 covers the full range 0 to 65535.
    out[1] = out[2] = 128 * 257;  // a = b = 0
    return 1;
}
}  // namespace

std::vector<uint8_t> neutral_cmyk_profile() {
    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    // The version has to be 4 or higher for lcms2 to store the table in the "mAB " form; for older
    // versions it picks the lut8 or lut16 types.
    cmsSetProfileVersion(p, 4.3);
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetColorSpace(p, cmsSigCmykData);
    cmsSetPCS(p, cmsSigLabData);
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
    // Nine grid points for each of four inks make 9^4 = 6561 nodes with three Lab values each. The
    // sampler fills the nodes, and colours between them are interpolated.
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    cmsStageSampleCLut16bit(clut, neutral_cmyk_sampler, nullptr, 0);
    // Stored as "mAB ": identity A curves, the table, identity B curves.
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsPipelineInsertStage(lut, cmsAT_END, clut);
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    // Only the device-to-Lab direction is written, so the profile can be the source of a transform
    // but not its destination.
    cmsWriteTag(p, cmsSigAToB0Tag, lut);
    // Frees the stages too, since inserting them handed them to the pipeline. The tag keeps its
    // own copy.
    cmsPipelineFree(lut);
    cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    return save_profile(p);
}

std::vector<uint8_t> gray_gamma_profile(double gamma) {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return save_profile(p);
}

std::vector<uint8_t> lcms_to_srgb(const std::vector<uint8_t>& rgba, const std::vector<uint8_t>& icc) {
    cmsHPROFILE in = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    // lcms2 leaves the extra channel alone unless told to copy it. Without the flag, alpha would
    // stay at the zeros that result starts with.
    cmsHTRANSFORM t =
        cmsCreateTransform(in, TYPE_RGBA_8, out, TYPE_RGBA_8, INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA);
    std::vector<uint8_t> result(rgba.size());
    cmsDoTransform(t, rgba.data(), result.data(), cmsUInt32Number(rgba.size() / 4));
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    return result;
}

}  // namespace qvtest
