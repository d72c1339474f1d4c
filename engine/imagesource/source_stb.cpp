// BMP and the composite image of a PSD through stb_image. This translation unit
// holds stb_image's implementation, compiled for those two formats only; the size
// from the header is checked against the caller's limits before anything is decoded.
#include <climits>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_ONLY_PSD
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_FAILURE_STRINGS
#define STBI_MAX_DIMENSIONS 100000
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include "stb_image.h"
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <cstring>

#include "source_internal.h"

namespace qv {

namespace {

class StbSource final : public ImageSource {
  public:
    StbSource(ImageType type, std::vector<uint8_t> bytes) : ImageSource(type, std::move(bytes)) {}

  protected:
    size_t read_count() override {
        scan();
        return valid_ ? 1 : 0;
    }

    bool read_properties(size_t, ImageProperties& out) override {
        scan();
        out = props_;
        return valid_;
    }

    DecodeResult read_pixels(size_t, bool (*)(int64_t, int64_t), RawPixels& out) override {
        // The header's size was checked against the caller's limits before this call.
        int w = 0, h = 0, comp = 0;
        stbi_uc* data =
            stbi_load_from_memory(bytes().data(), static_cast<int>(bytes().size()), &w, &h, &comp, 4);
        if (data == nullptr) return DecodeResult::Failed;
        if (w != props_.width || h != props_.height) {
            stbi_image_free(data);
            return DecodeResult::Failed;
        }
        // stb_image allocates with malloc, so its buffer is handed on as it is.
        out.pixels.rgba.reset(data);
        out.pixels.width = static_cast<uint32_t>(w);
        out.pixels.height = static_cast<uint32_t>(h);
        return DecodeResult::Ok;
    }

  private:
    void scan() {
        if (scanned_) return;
        scanned_ = true;
        if (bytes().size() > static_cast<size_t>(INT_MAX)) return;
        int w = 0, h = 0, comp = 0;
        if (!stbi_info_from_memory(bytes().data(), static_cast<int>(bytes().size()), &w, &h, &comp)) return;
        props_.width = w;
        props_.height = h;
        props_.has_alpha = comp == 2 || comp == 4;
        valid_ = w > 0 && h > 0;
    }

    bool scanned_ = false;
    bool valid_ = false;
    ImageProperties props_;
};

}  // namespace

std::unique_ptr<ImageSource> make_stb_source(ImageType type, std::vector<uint8_t> bytes) {
    return std::make_unique<StbSource>(type, std::move(bytes));
}

}  // namespace qv
