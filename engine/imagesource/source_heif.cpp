// The HEIF family (HEIC, HEIF, AVIF and the sequences) through libheif, loaded on
// first use (heif_library). The images are the file's top-level images, image 0 its
// primary image. libheif applies the image's own rotation, mirroring and crop while
// decoding, so the orientation reported here is always 1: an EXIF orientation in the
// file must not be applied again.
#include <cstring>

#include "heif_library.h"
#include "source_internal.h"

namespace qv {

namespace {

// Answers for the number, size and pixels of the images in a HEIF-family file, the pixels as 8-bit
// RGBA. Each request builds its own HeifContext over the source's bytes, opens it at the wanted
// index, asks libheif, and leaves the release to the destructor; only the image count is kept
// between calls. Pixels go from libheif's decoded plane into a buffer of our own, then through the
// ICC conversion, and leave with a flag telling whether colours are still multiplied by alpha. The
// handle may be used only after open() has returned true.
struct HeifContext {
    const HeifLibrary* lib = heif_library();
    heif_context* ctx = nullptr;
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    HeifContext() = default;
    HeifContext(const HeifContext&) = delete;
    HeifContext& operator=(const HeifContext&) = delete;
    // Releases in reverse order of acquiring. When the library did not load, open() stops before
    // setting a pointer, so the null lib is not dereferenced here.
    ~HeifContext() {
        if (image != nullptr) lib->image_release(image);
        if (handle != nullptr) lib->image_handle_release(handle);
        if (ctx != nullptr) lib->context_free(ctx);
    }
    // Reads the file and takes the handle of top-level image `index` (0: the primary one).
    bool open(const std::vector<uint8_t>& bytes, size_t index) {
        if (lib == nullptr) return false;
        ctx = lib->context_alloc();
        if (ctx == nullptr) return false;
        // libheif keeps pointing into the caller's bytes, so they must stay alive and unmoved as
        // long as this context does.
        if (lib->context_read_from_memory_without_copy(ctx, bytes.data(), bytes.size(), nullptr).code !=
            heif_error_Ok)
            return false;
        if (index == 0) return lib->context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok;
        int n = lib->context_get_number_of_top_level_images(ctx);
        if (n <= 0 || index >= static_cast<size_t>(n)) return false;
        std::vector<heif_item_id> ids(static_cast<size_t>(n));
        lib->context_get_list_of_top_level_image_IDs(ctx, ids.data(), n);
        // Image 0 is the primary one; the others follow in file order.
        heif_item_id primary = 0;
        lib->context_get_primary_image_ID(ctx, &primary);
        size_t seen = 0;
        // Counts only ids other than the primary. With ids 10, 20, 30 and primary 20, index 1
        // gives 10 and index 2 gives 30.
        for (heif_item_id id : ids) {
            if (id == primary) continue;
            if (++seen == index) return lib->context_get_image_handle(ctx, id, &handle).code == heif_error_Ok;
        }
        return false;
    }
};

class HeifSource final : public ImageSource {
  public:
    HeifSource(ImageType type, std::vector<uint8_t> bytes) : ImageSource(type, std::move(bytes)) {}

  protected:
    size_t read_count() override {
        if (!counted_) {
            // Set before the attempt, so a file that cannot be opened stays at count 0 and is not
            // parsed again.
            counted_ = true;
            HeifContext h;
            // Opening at 0 also demands a primary image: a file without one counts as empty.
            if (h.open(bytes(), 0)) {
                int n = h.lib->context_get_number_of_top_level_images(h.ctx);
                count_ = n > 0 ? static_cast<size_t>(n) : 0;
            }
        }
        return count_;
    }

    bool read_properties(size_t index, ImageProperties& out) override {
        HeifContext h;
        if (!h.open(bytes(), index)) return false;
        out.width = h.lib->image_handle_get_width(h.handle);
        out.height = h.lib->image_handle_get_height(h.handle);
        out.orientation = 1;
        out.has_alpha = h.lib->image_handle_has_alpha_channel(h.handle) != 0;
        return true;
    }

    DecodeResult read_pixels(size_t index, bool (*fits)(int64_t, int64_t), RawPixels& out) override {
        HeifContext h;
        if (!h.open(bytes(), index)) return DecodeResult::Failed;
        const bool alpha = h.lib->image_handle_has_alpha_channel(h.handle) != 0;
        heif_decoding_options* options = h.lib->decoding_options_alloc();
        if (options == nullptr) return DecodeResult::Failed;
        // The chroma chosen here fixes the bytes per pixel, 4 with alpha and 3 without, that the
        // stride check and the copy loop below rely on.
        heif_error err =
            h.lib->decode_image(h.handle, &h.image, heif_colorspace_RGB,
                                alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options);
        // Freed before the error check, so the failing path does not leak the options.
        h.lib->decoding_options_free(options);
        if (err.code != heif_error_Ok || h.image == nullptr) return DecodeResult::Failed;
        const int w = h.lib->image_get_width(h.image, heif_channel_interleaved);
        const int ht = h.lib->image_get_height(h.image, heif_channel_interleaved);
        if (w <= 0 || ht <= 0) return DecodeResult::Failed;
        // Tests the size of the decoded image, before a second buffer of that size is allocated.
        if (fits != nullptr && !fits(w, ht)) return DecodeResult::TooLarge;
        int stride = 0;
        const uint8_t* plane = h.lib->image_get_plane_readonly(h.image, heif_channel_interleaved, &stride);
        // Rows may be padded, so the stride can exceed the pixel bytes: 101 RGB pixels need 303,
        // and a stride of 304 is accepted. A smaller one would make the copy read past the row.
        if (plane == nullptr || stride < w * (alpha ? 4 : 3)) return DecodeResult::Failed;
        DecodedPixels px;
        if (!allocate_pixels(px, static_cast<uint32_t>(w), static_cast<uint32_t>(ht)))
            return DecodeResult::Failed;
        for (int y = 0; y < ht; ++y) {
            // Source rows advance by the stride, destination rows by exactly w * 4; the size_t
            // casts keep the products out of int range limits.
            const uint8_t* src = plane + size_t(y) * size_t(stride);
            uint8_t* dst = px.rgba.get() + size_t(y) * size_t(w) * 4;
            if (alpha) {
                std::memcpy(dst, src, size_t(w) * 4);
            } else {
                // Widens RGB to opaque RGBA: pixel 2 is read from bytes 6 to 8 and written to
                // bytes 8 to 11.
                for (int x = 0; x < w; ++x) {
                    dst[x * 4] = src[x * 3];
                    dst[x * 4 + 1] = src[x * 3 + 1];
                    dst[x * 4 + 2] = src[x * 3 + 2];
                    dst[x * 4 + 3] = 255;
                }
            }
        }
        // Without alpha each pixel was written opaque, so the flag stays false whatever the file
        // says.
        bool premultiplied = alpha && h.lib->image_handle_is_premultiplied_alpha(h.handle) != 0;
        heif_color_profile_type profile = h.lib->image_handle_get_color_profile_type(h.handle);
        // Both types carry raw ICC data. Any other kind of profile leaves the pixels as decoded.
        if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
            size_t size = h.lib->image_handle_get_raw_color_profile_size(h.handle);
            std::vector<uint8_t> icc(size);
            if (size > 0 &&
                h.lib->image_handle_get_raw_color_profile(h.handle, icc.data()).code == heif_error_Ok)
                convert_to_srgb(icc.data(), icc.size(), ColourConverter::Input::RGBA, px, &premultiplied);
        }
        out.pixels = std::move(px);
        // Taken after the conversion, which clears the flag when it has to unpremultiply.
        out.premultiplied = premultiplied;
        return DecodeResult::Ok;
    }

  private:
    bool counted_ = false;
    size_t count_ = 0;
};

}  // namespace

std::unique_ptr<ImageSource> make_heif_source(ImageType type, std::vector<uint8_t> bytes) {
    return std::make_unique<HeifSource>(type, std::move(bytes));
}

}  // namespace qv
