// Declarations shared by the image source's readers: the reader factories, the
// pixel steps every reader ends with, the EXIF orientation parser and the colour
// conversion to sRGB. Not used outside engine/imagesource.
#ifndef QV_SOURCE_INTERNAL_H
#define QV_SOURCE_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "image_source.h"

namespace qv {

// ---- Readers: one a format family, each in its own source_*.cpp ----------------

std::unique_ptr<ImageSource> make_png_source(std::vector<uint8_t> bytes);
std::unique_ptr<ImageSource> make_jpeg_source(std::vector<uint8_t> bytes);
std::unique_ptr<ImageSource> make_webp_source(std::vector<uint8_t> bytes);
std::unique_ptr<ImageSource> make_tiff_source(std::vector<uint8_t> bytes);
std::unique_ptr<ImageSource> make_gif_source(std::vector<uint8_t> bytes);
// BMP and PSD (the composite image), through stb_image.
std::unique_ptr<ImageSource> make_stb_source(ImageType type, std::vector<uint8_t> bytes);
// The HEIF family (HEIC, HEIF, HEICS, AVIF, AVIS), through libheif.
std::unique_ptr<ImageSource> make_heif_source(ImageType type, std::vector<uint8_t> bytes);
// PDF: recognised, holds no images.
std::unique_ptr<ImageSource> make_pdf_source(std::vector<uint8_t> bytes);

// ---- Pixel steps (pixels.cpp) -------------------------------------------------------

// A zeroed w*h*4 buffer; false when memory runs out or the size overflows.
bool allocate_pixels(DecodedPixels& out, uint32_t width, uint32_t height);

// Applies EXIF orientation 2..8 (1 and anything else: nothing) to the pixels; 5..8
// swap width and height. False when memory runs out (the pixels are then unchanged).
bool apply_exif_orientation(DecodedPixels& pixels, int orientation);

// True when every one of the pixel_count RGBA pixels has alpha 255: the
// premultiplied round trip (and scaling) then leaves colours as they are.
bool every_pixel_opaque(const uint8_t* rgba, size_t pixel_count);
// c' = (c*a + 127) / 255 for R, G, B; alpha 0 gives 0,0,0,0.
void premultiply_alpha(uint8_t* rgba, size_t pixel_count);
// For 0 < a < 255: c = min(255, (a/2 + c*255) / a). Alpha 0 and 255 left as they are.
void unpremultiply_alpha(uint8_t* rgba, size_t pixel_count);

// Scales premultiplied pixels down by area averaging so the larger side is at most
// max_side (at least 1 pixel a side). Nothing when already small enough. False when
// memory runs out (the pixels are then unchanged).
bool scale_down_premultiplied(DecodedPixels& pixels, uint32_t max_side);

// ---- EXIF (exif.cpp) ------------------------------------------------------------------

// Orientation tag (0x0112) of IFD0 of a TIFF-structured EXIF block; `data` may start
// with "Exif\0\0". 1 when absent, damaged or out of range 1..8.
int exif_orientation(const uint8_t* data, size_t size);

// ---- Colour (colour.cpp) --------------------------------------------------------------

// A conversion from an embedded ICC profile to sRGB, as drawing into an sRGB context
// does. Without a profile, with one that cannot be read or does not fit the pixels,
// or with one that maps every colour to itself (sRGB), the converter is inactive and
// pixels pass unchanged.
class ColourConverter {
  public:
    enum class Input {
        RGBA,          // R, G, B, A (alpha copied through)
        Gray,          // gray pixels stored as R = G = B in RGBA (they stay gray)
        CMYK,          // C, M, Y, K, 0 = no ink
        CMYKInverted,  // Adobe-style CMYK, 255 = no ink
    };
    ColourConverter(const uint8_t* icc, size_t icc_size, Input input);
    ~ColourConverter();
    ColourConverter(const ColourConverter&) = delete;
    ColourConverter& operator=(const ColourConverter&) = delete;

    bool active() const { return transform_ != nullptr; }
    // RGBA or Gray input: converts rows of RGBA in place.
    void convert_rgba(uint8_t* rgba, size_t pixel_count) const;
    // CMYK inputs: one row of CMYK to opaque RGBA; without a usable profile the plain
    // conversion R = (255 - C)(255 - K) / 255 (on non-inverted values) is used.
    void convert_cmyk(const uint8_t* cmyk, uint8_t* rgba, size_t pixel_count) const;

  private:
    Input input_;
    void* transform_ = nullptr;  // cmsHTRANSFORM
};

// Draws decoded RGBA pixels (or gray ones stored as RGBA) from their embedded
// profile into sRGB, in place, through a ColourConverter. Pixels held premultiplied
// (`premultiplied` given and true) are unpremultiplied first when there is a
// conversion to make, and *premultiplied becomes false. Nothing happens without a
// profile or with one the converter leaves inactive.
void convert_to_srgb(const uint8_t* icc, size_t icc_size, ColourConverter::Input input, DecodedPixels& pixels,
                     bool* premultiplied = nullptr);

}  // namespace qv

#endif  // QV_SOURCE_INTERNAL_H
