#include "LoadPreviewImage.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "InputFormat.h"
#include "PDFPageRenderer.h"
#include "PreviewImageLimits.h"
#include "PreviewPageSize.h"
#include "image_source.h"

namespace quorvane {

namespace {

// A premultiplied pixel in QImage::Format_ARGB32_Premultiplied: one native-endian
// 32-bit word 0xAARRGGBB.
inline uint32_t argbWord(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

inline uint32_t premultiplied(uint32_t c, uint32_t a) {
    return (c * a + 127) / 255;
}

// Rewrites straight-alpha RGBA bytes in place as premultiplied ARGB32 words.
void straightRGBAToARGB32(uint8_t* pixels, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t* p = pixels + i * 4;
        const uint32_t a = p[3];
        const uint32_t word =
            a == 255 ? argbWord(p[0], p[1], p[2], 255)
                     : argbWord(premultiplied(p[0], a), premultiplied(p[1], a), premultiplied(p[2], a), a);
        std::memcpy(p, &word, 4);
    }
}

// Rewrites premultiplied RGBA bytes in place as premultiplied ARGB32 words.
void premultipliedRGBAToARGB32(uint8_t* pixels, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t* p = pixels + i * 4;
        const uint32_t word = argbWord(p[0], p[1], p[2], p[3]);
        std::memcpy(p, &word, 4);
    }
}

// The declared size (and any size a decoder learns on the way) against the
// preview's limits; a plain function, as the image source wants it.
bool decodeFits(int64_t width, int64_t height) {
    return previewImageFits(width, height);
}

QImage loadImage(const std::string& url, int maxPixelSize, bool fullResolution) {
    // The image source reads regular files only and never waits on a FIFO.
    auto source = qv::ImageSource::open_file(url);
    if (!source || source->count() < 1) return {};
    qv::ImageProperties properties;
    if (!source->properties(0, properties)) return {};
    if (!previewImageFits(properties.width, properties.height)) return {};

    qv::DecodeOptions options;
    options.apply_orientation = properties.orientation != 1 && source->type() != qv::ImageType::PNG;
    options.max_pixel_size = !fullResolution && maxPixelSize > 0 ? static_cast<uint32_t>(maxPixelSize) : 0;
    options.fits = decodeFits;
    qv::DecodedPixels pixels;
    if (source->decode(0, options, pixels) != qv::DecodeResult::Ok) return {};
    source.reset();  // the file's bytes are no longer needed

    const size_t count = static_cast<size_t>(pixels.width) * pixels.height;
    straightRGBAToARGB32(pixels.rgba.get(), count);
    uint8_t* data = pixels.rgba.release();
    QImage image(
        data, static_cast<int>(pixels.width), static_cast<int>(pixels.height),
        static_cast<qsizetype>(pixels.width) * 4, QImage::Format_ARGB32_Premultiplied,
        [](void* memory) { std::free(memory); }, data);
    if (image.isNull()) std::free(data);
    return image;
}

QImage loadPage(const std::string& url, int maxPixelSize, bool fullResolution, int pageIndex,
                bool printResolution) {
    // The renderer opens regular files only, without a password.
    auto renderer = PDFPageRenderer::open(url);
    if (!renderer) return {};
    // The size comes from the renderer that draws the page, so the raster has the
    // aspect of what it receives and no page is stretched. Its size is already
    // turned by the page's rotation.
    const auto box = renderer->pageSize(pageIndex);
    if (!box) return {};
    const auto size =
        previewPagePixelSize(box->width, box->height, 0, maxPixelSize, fullResolution, printResolution);
    if (!size || !previewImageFits(size->width, size->height)) return {};

    std::unique_ptr<RGBABitmap> bitmap = makeRGBABitmapContext(size->width, size->height);
    if (!bitmap || !drawPDFPage(renderer.get(), pageIndex, *bitmap)) return {};
    renderer.reset();

    premultipliedRGBAToARGB32(bitmap->pixels.data(), static_cast<size_t>(bitmap->width) * bitmap->height);
    RGBABitmap* owned = bitmap.release();
    QImage image(
        owned->pixels.data(), owned->width, owned->height, static_cast<qsizetype>(owned->bytesPerRow()),
        QImage::Format_ARGB32_Premultiplied, [](void* memory) { delete static_cast<RGBABitmap*>(memory); },
        owned);
    if (image.isNull()) delete owned;
    return image;
}

}  // namespace

QImage loadPreviewImage(const std::string& url, int maxPixelSize, bool fullResolution, int pageIndex,
                        bool printResolution) {
    const auto format = inputFormatFromPath(url);
    if (format && isDocument(*format))
        return loadPage(url, maxPixelSize, fullResolution, pageIndex, printResolution);
    return loadImage(url, maxPixelSize, fullResolution);
}

}  // namespace quorvane
