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

// A w x h RGBA rendering of a gray text page: white paper with lines of dark
// glyph strokes (black cores, anti-aliased gray borders), opaque. With the
// default spacing at least 70% of the pixels are 255 and more than 1% are 0.
std::vector<uint8_t> gray_text_page_rgba(uint32_t w, uint32_t h);

// PNG bytes of RGBA pixels (8-bit, colour type 6) written with libpng.
std::vector<uint8_t> png_bytes(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h);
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

}  // namespace qvtest

#endif
