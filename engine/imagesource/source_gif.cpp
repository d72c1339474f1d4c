// GIF through giflib's record reader: the frames are counted by walking the records
// and skipping their compressed data; the first frame is decoded onto the logical
// screen, with its transparent index and everything outside it fully transparent.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "source_internal.h"

namespace qv {

namespace {

// Feeds a GIF held in memory to giflib through a read cursor and walks its records up to two
// times. The first walk, made by scan() and remembered, counts the frames and settles the canvas
// size and the alpha flag. The second belongs to read_pixels, which opens a new GifHandle because
// the records can only be read forwards, and paints the first frame onto a cleared canvas.
// read_pixels takes its size from what scan() stored, so properties must have been read before it,
// as ImageSource::decode does.
struct GifInput {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

int gif_read(GifFileType* gif, GifByteType* buf, int n) {
    auto* in = static_cast<GifInput*>(gif->UserData);
    if (n <= 0 || in->pos >= in->size) return 0;
    // Hands out no more than is left; a short count, or 0 at the end, tells giflib that the data
    // has run out.
    size_t take = std::min(static_cast<size_t>(n), in->size - in->pos);
    std::memcpy(buf, in->data + in->pos, take);
    in->pos += take;
    return static_cast<int>(take);
}

class GifHandle {
  public:
    // giflib keeps the address of in_ as its UserData, so the handle must stay where it is while
    // open; that is why copying is deleted. The bytes are only pointed to and must outlive the
    // handle.
    explicit GifHandle(const std::vector<uint8_t>& bytes) : in_{bytes.data(), bytes.size(), 0} {
        int error = 0;
        gif_ = DGifOpen(&in_, gif_read, &error);
    }
    ~GifHandle() {
        int error = 0;
        if (gif_ != nullptr) DGifCloseFile(gif_, &error);
    }
    GifHandle(const GifHandle&) = delete;
    GifHandle& operator=(const GifHandle&) = delete;
    GifFileType* get() const { return gif_; }

  private:
    GifInput in_;
    GifFileType* gif_ = nullptr;
};

// Skips the remaining sub-blocks of an extension.
bool skip_extension(GifFileType* gif) {
    GifByteType* block = nullptr;
    do {
        // giflib sets the block to null at the empty sub-block that ends the extension, which is
        // what stops the loop.
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
    } while (block != nullptr);
    return true;
}

// Skips the compressed data of the image whose descriptor was just read.
bool skip_image_data(GifFileType* gif) {
    int code_size = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &code_size, &block) == GIF_ERROR) return false;
    while (block != nullptr) {
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
    }
    return true;
}

// What the walk learns about the first frame.
struct FirstFrame {
    int left = 0, top = 0, width = 0, height = 0;
    int transparent = NO_TRANSPARENT_COLOR;
};

// Walks the records. Without `pixels`, counts every frame; with it, decodes the
// first frame onto the canvas and stops. Returns the frames seen (0 on failure
// before the first one).
size_t walk(GifFileType* gif, FirstFrame& first, DecodedPixels* pixels, bool (*fits)(int64_t, int64_t),
            bool& too_large) {
    size_t frames = 0;
    // A graphic control extension comes before the image it describes, so its transparent index is
    // held here until the next descriptor.
    int pending_transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType record;
        // Damage after some whole frames does not void them: the count reached so far is returned.
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) return frames;
        if (record == TERMINATE_RECORD_TYPE) return frames;
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return frames;
            // ext[0] is the length of the sub-block and its data starts at ext + 1; a control
            // block needs four bytes.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK)
                    pending_transparent = gcb.TransparentColor;
            }
            // A null block means the extension had no data, so there is nothing left to skip.
            if (ext != nullptr && !skip_extension(gif)) return frames;
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR) return frames;
        const GifImageDesc& d = gif->Image;
        if (frames == 0) {
            first.left = d.Left;
            first.top = d.Top;
            first.width = d.Width;
            first.height = d.Height;
            first.transparent = pending_transparent;
        }
        // The index holds for one image only; without the reset a later frame would inherit it.
        pending_transparent = NO_TRANSPARENT_COLOR;
        if (frames == 0 && pixels != nullptr) {
            if (d.Width <= 0 || d.Height <= 0) return 0;
            // The caller has checked the canvas, but a frame may be larger than its canvas, so its
            // own size is checked as well.
            if (fits != nullptr && !fits(d.Width, d.Height)) {
                // Sets this apart from a failed decode, which also returns 0.
                too_large = true;
                return 0;
            }
            // The frame's own colour table goes before the global one; a file may have neither.
            const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
            std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
            // Rows of an interlaced image come in four passes.
            static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
            // With a height of 10 the passes bring rows 0 and 8, then 4, then 2 and 6, then 1, 3,
            // 5, 7 and 9.
            const int passes = d.Interlace ? 4 : 1;
            for (int pass = 0; pass < passes; ++pass) {
                int start = d.Interlace ? kStart[pass] : 0, step = d.Interlace ? kStep[pass] : 1;
                for (int row = start; row < d.Height; row += step) {
                    if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) return 0;
                    int64_t y = int64_t(d.Top) + row;
                    // A row off the canvas is dropped only after it was read, because the
                    // compressed rows follow one another and cannot be jumped over.
                    if (y < 0 || y >= pixels->height) continue;
                    uint8_t* out = pixels->rgba.get() + size_t(y) * pixels->width * 4;
                    for (int x = 0; x < d.Width; ++x) {
                        int64_t cx = int64_t(d.Left) + x;
                        if (cx >= pixels->width) break;
                        int index = line[size_t(x)];
                        if (index == first.transparent) continue;  // stays 0,0,0,0
                        uint8_t* p = out + size_t(cx) * 4;
                        // An index without a colour leaves the zeroed channels alone and, with the
                        // alpha set below, comes out as opaque black.
                        if (map != nullptr && index < map->ColorCount) {
                            p[0] = map->Colors[index].Red;
                            p[1] = map->Colors[index].Green;
                            p[2] = map->Colors[index].Blue;
                        }
                        p[3] = 255;
                    }
                }
            }
            return 1;
        }
        if (!skip_image_data(gif)) return frames;  // a frame cut short is not counted
        ++frames;
    }
}

class GifSource final : public ImageSource {
  public:
    explicit GifSource(std::vector<uint8_t> bytes) : ImageSource(ImageType::GIF, std::move(bytes)) {}

  protected:
    size_t read_count() override {
        scan();
        return frames_;
    }

    bool read_properties(size_t index, ImageProperties& out) override {
        scan();
        if (index != 0) return false;  // later frames are not decoded on their own
        out = props_;
        return frames_ > 0;
    }

    DecodeResult read_pixels(size_t, bool (*fits)(int64_t, int64_t), RawPixels& out) override {
        GifHandle h(bytes());
        if (h.get() == nullptr) return DecodeResult::Failed;
        DecodedPixels px;
        // The zeroed canvas is what leaves transparent pixels and the area around the frame at
        // 0,0,0,0.
        if (!allocate_pixels(px, static_cast<uint32_t>(props_.width), static_cast<uint32_t>(props_.height)))
            return DecodeResult::Failed;
        FirstFrame first;
        bool too_large = false;
        if (walk(h.get(), first, &px, fits, too_large) != 1)
            return too_large ? DecodeResult::TooLarge : DecodeResult::Failed;
        out.pixels = std::move(px);
        return DecodeResult::Ok;
    }

  private:
    void scan() {
        if (scanned_) return;
        // Set before the work, so a file that fails is not walked again on each call; it stays at
        // 0 frames.
        scanned_ = true;
        GifHandle h(bytes());
        GifFileType* gif = h.get();
        if (gif == nullptr) return;
        FirstFrame first;
        bool too_large = false;
        size_t frames = walk(gif, first, nullptr, nullptr, too_large);
        if (frames == 0) return;
        // The logical screen is the canvas; a file that leaves it empty uses its first frame.
        int64_t w = gif->SWidth > 0 ? gif->SWidth : first.left + first.width;
        // An empty screen is sized to reach the frame's far edge: a frame 100 high at top 10 gives
        // a canvas 110 high.
        int64_t ht = gif->SHeight > 0 ? gif->SHeight : first.top + first.height;
        props_.width = w;
        props_.height = ht;
        bool covers = first.left <= 0 && first.top <= 0 && first.left + first.width >= w &&
                      first.top + first.height >= ht;
        // An 80 x 80 frame on a 100 x 100 screen leaves unpainted pixels, so the image has alpha
        // even without a transparent index.
        props_.has_alpha = first.transparent != NO_TRANSPARENT_COLOR || !covers;
        frames_ = frames;
    }

    bool scanned_ = false;
    size_t frames_ = 0;
    ImageProperties props_;
};

}  // namespace

std::unique_ptr<ImageSource> make_gif_source(std::vector<uint8_t> bytes) {
    return std::make_unique<GifSource>(std::move(bytes));
}

}  // namespace qv
