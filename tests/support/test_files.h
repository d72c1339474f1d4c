// Helpers for tests: temporary folders and small image fixtures written in code.
#ifndef QV_TEST_FILES_H
#define QV_TEST_FILES_H

#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

// A fresh folder under the system temporary folder, removed with its contents
// when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> read_file(const std::string& path);

// A w x h RGBA test picture: smooth colour gradients, alpha 255 unless `alpha`
// gives a left-to-right ramp.
std::vector<uint8_t> gradient_rgba(uint32_t w, uint32_t h, bool alpha = false);

// A photo-like picture: gradient_rgba (opaque) with pseudo-random grain of up to
// +-`spread` on the colour channels, so that a lossy file is much smaller than a
// lossless one. The same seed gives the same picture.
std::vector<uint8_t> grainy_rgba(uint32_t w, uint32_t h, uint32_t seed = 7, int spread = 4);

// A w x h RGBA rendering of a gray text page: white paper with lines of dark
// glyph strokes (black cores, anti-aliased gray borders), opaque. With the
// default spacing at least 70% of the pixels are 255 and more than 1% are 0.
std::vector<uint8_t> gray_text_page_rgba(uint32_t w, uint32_t h);

// PNG bytes of RGBA pixels (8-bit, colour type 6) written with libpng.
std::vector<uint8_t> png_bytes(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h);
// A PNG decoded with libpng to RGBA, its size in *w, *h; empty (sizes untouched)
// when it does not decode.
std::vector<uint8_t> png_rgba(const std::vector<uint8_t>& png, uint32_t* w, uint32_t* h);
// The RGB bytes of RGBA pixels, alpha dropped.
std::vector<uint8_t> rgb_of(const std::vector<uint8_t>& rgba);
// A PNG's chunk list rebuilt by hand: signature, then each (type, data) with its CRC.
struct PngChunk {
    std::string type;
    std::vector<uint8_t> data;
};
std::vector<PngChunk> png_chunks(const std::vector<uint8_t>& png);
std::vector<uint8_t> png_from_chunks(const std::vector<PngChunk>& chunks);
// IHDR data for the given size, 8-bit RGBA.
std::vector<uint8_t> ihdr_data(uint32_t w, uint32_t h);

// Baseline JPEG bytes of RGB pixels (3 bytes a pixel) or gray pixels.
std::vector<uint8_t> jpeg_bytes(const std::vector<uint8_t>& pixels, uint32_t w, uint32_t h, int components,
                                int quality = 90);
// The JPEG with an APP1 EXIF segment holding one orientation tag inserted after SOI.
std::vector<uint8_t> jpeg_with_orientation(const std::vector<uint8_t>& jpeg, int orientation);

// An opaque noise PNG that the balanced PNG search cannot shrink: noise in steps
// of 4 (posterizing changes nothing, no palette holds it) written the way the
// engine itself writes a plain PNG.
std::vector<uint8_t> incompressible_png(uint32_t w, uint32_t h, uint32_t seed);

// Lossless WebP bytes of RGBA pixels.
std::vector<uint8_t> webp_bytes(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h);

// Animated WebP of lossless frames, each w x h RGBA, 100 ms apiece.
std::vector<uint8_t> animated_webp_bytes(const std::vector<std::vector<uint8_t>>& frames, uint32_t w,
                                         uint32_t h);
// The WebP with one more chunk ("ICCP", "EXIF") set through the muxer (which moves
// the file to the extended format).
std::vector<uint8_t> webp_with_chunk(const std::vector<uint8_t>& webp, const std::string& fourcc,
                                     const std::vector<uint8_t>& data);
// A TIFF-structured EXIF block (little-endian, no "Exif" prefix) holding one orientation tag.
std::vector<uint8_t> exif_block(int orientation);

// The PNG with a chunk inserted just before the first IDAT, or just after it.
std::vector<uint8_t> png_insert_chunk(const std::vector<uint8_t>& png, const PngChunk& chunk,
                                      bool after_idat = false);
// An iCCP chunk carrying the profile.
PngChunk iccp_chunk(const std::vector<uint8_t>& icc);

// The JPEG with the profile in one APP2 "ICC_PROFILE" segment after SOI.
std::vector<uint8_t> jpeg_with_icc(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& icc);
// A four-component JPEG of C, M, Y, K bytes as stored, written as CMYK or as YCCK;
// libjpeg adds the Adobe marker, and by that convention the stored values are inverted
// (255 = no ink).
std::vector<uint8_t> jpeg_cmyk_bytes(const std::vector<uint8_t>& cmyk, uint32_t w, uint32_t h, bool ycck);

// One directory of a TIFF written with libtiff. rgba is w*h*4; gray pages take the R
// bytes; alpha pages store unassociated alpha.
struct TiffPage {
    std::vector<uint8_t> rgba;
    uint32_t w = 0, h = 0;
    bool alpha = false;
    bool gray = false;
    int orientation = 1;
    std::vector<uint8_t> icc;
};
std::vector<uint8_t> tiff_bytes(const std::vector<TiffPage>& pages);

// One frame of a GIF: palette indices for a w x h rectangle at (left, top).
struct GifFrame {
    std::vector<uint8_t> indices;
    uint32_t left = 0, top = 0, w = 0, h = 0;
    int transparent = -1;     // transparent palette index, -1 for none
    bool interlaced = false;  // rows stored in the four interlace passes
};
// A GIF with a global palette of up to 256 RGB entries (padded to a power of two).
std::vector<uint8_t> gif_bytes(uint32_t w, uint32_t h, const std::vector<uint8_t>& palette_rgb,
                               const std::vector<GifFrame>& frames);

// An uncompressed bottom-up 24-bit BMP of the RGB of rgba.
std::vector<uint8_t> bmp_bytes(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h);
// A minimal PSD (8-bit RGB, raw planar composite image), with an alpha channel when asked.
std::vector<uint8_t> psd_bytes(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h, bool alpha);

// A HEIF still through libheif: HEVC ("heic" brand) or AV1 ("avif"), lossless-ish
// quality 95, with the profile attached when given. Empty when no encoder is available.
// `orientation` (EXIF numbering) is written as the file's own irot/imir transform, and
// also as an EXIF block when `with_exif` is set.
std::vector<uint8_t> heif_bytes(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h, bool av1,
                                const std::vector<uint8_t>& icc = {}, int orientation = 1,
                                bool with_exif = false);
// The file with the major brand of its ftyp box replaced (4 characters).
std::vector<uint8_t> with_major_brand(std::vector<uint8_t> file, const char* brand);
// A hand-made ISO media file: an ftyp box with the brands and nothing else.
std::vector<uint8_t> ftyp_only(const char* major, const std::vector<std::string>& compatible);

// ICC profiles made with lcms2: Display P3 (D65, P3 primaries, sRGB tone curve) and sRGB.
std::vector<uint8_t> display_p3_profile();
std::vector<uint8_t> srgb_profile();
// A CMYK input profile whose colours are all neutral: lightness 100 (1 - K/2)(1 - (C+M+Y)/3)
// with 0 meaning no ink (so full black ink alone is a middle gray, L* 50).
std::vector<uint8_t> neutral_cmyk_profile();
// A gray profile with a plain power-law tone curve (D50 white).
std::vector<uint8_t> gray_gamma_profile(double gamma);
// What lcms2 makes of RGBA pixels in the given profile drawn into sRGB (perceptual intent).
std::vector<uint8_t> lcms_to_srgb(const std::vector<uint8_t>& rgba, const std::vector<uint8_t>& icc);

}  // namespace qvtest

#endif
