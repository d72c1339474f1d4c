// WebP through libwebp and its demuxer: frame count, EXIF orientation and ICC
// profile from the extended format's chunks; frames of an animation composited on
// the canvas by the animation decoder.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

#include "source_internal.h"

namespace qv {

namespace {

// One scan of the container fills the cached fields, and each override calls scan() before using
// them. A frames_ of 0 means the file is unusable.
class WebpSource final : public ImageSource {
  public:
    explicit WebpSource(std::vector<uint8_t> bytes) : ImageSource(ImageType::WebP, std::move(bytes)) {}

  protected:
    size_t read_count() override {
        scan();
        return frames_;
    }

    // The index is ignored because all frames share one canvas size and orientation. out is
    // overwritten even when the answer is false.
    bool read_properties(size_t, ImageProperties& out) override {
        scan();
        out = props_;
        return frames_ > 0;
    }

    DecodeResult read_pixels(size_t index, bool (*fits)(int64_t, int64_t), RawPixels& out) override {
        scan();
        const uint32_t w = static_cast<uint32_t>(props_.width), h = static_cast<uint32_t>(props_.height);
        DecodedPixels px;
        if (!allocate_pixels(px, w, h)) return DecodeResult::Failed;
        const size_t stride = size_t(w) * 4;
        // A single image is decoded straight into the buffer; other counts go through the
        // animation decoder, which has to build up the canvas. At width 100 the stride is 400
        // bytes.
        if (frames_ == 1) {
            if (WebPDecodeRGBAInto(bytes().data(), bytes().size(), px.rgba.get(), stride * h,
                                   static_cast<int>(stride)) == nullptr)
                return DecodeResult::Failed;
        } else if (!decode_frame(index, px)) {
            return DecodeResult::Failed;
        }
        // Both paths deliver straight alpha, so unlike the TIFF source this passes no
        // premultiplied flag.
        if (!icc_.empty()) convert_to_srgb(icc_.data(), icc_.size(), ColourConverter::Input::RGBA, px);
        out.pixels = std::move(px);
        return DecodeResult::Ok;
    }

  private:
    void scan() {
        if (scanned_) return;
        // Set first, so a failed scan is not repeated. frames_ is assigned last, which leaves it 0
        // on every early return.
        scanned_ = true;
        WebPData data = {bytes().data(), bytes().size()};
        WebPDemuxer* demux = WebPDemux(&data);
        if (demux == nullptr) return;
        uint32_t frames = WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT);
        props_.width = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH);
        props_.height = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
        uint32_t flags = WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS);
        props_.has_alpha = (flags & ALPHA_FLAG) != 0;
        WebPChunkIterator chunk;
        if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
            props_.orientation = exif_orientation(chunk.chunk.bytes, chunk.chunk.size);
            WebPDemuxReleaseChunkIterator(&chunk);
        }
        if (WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
            // The chunk points into memory the iterator and demuxer give access to, so the profile
            // is copied before both are released.
            icc_.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
            WebPDemuxReleaseChunkIterator(&chunk);
        }
        WebPDemuxDelete(demux);
        if (frames == 0 || props_.width <= 0 || props_.height <= 0) return;
        if (frames == 1) {
            // A simple-format file carries its alpha inside the bitstream.
            WebPBitstreamFeatures features;
            if (WebPGetFeatures(bytes().data(), bytes().size(), &features) != VP8_STATUS_OK) return;
            // Either sign of alpha is enough: the container's flag is kept even if the bitstream
            // reports none.
            props_.has_alpha = props_.has_alpha || features.has_alpha;
        }
        frames_ = frames;
    }

    // Frame `index` of an animation, composited on the canvas as shown.
    bool decode_frame(size_t index, DecodedPixels& px) {
        WebPAnimDecoderOptions options;
        if (!WebPAnimDecoderOptionsInit(&options)) return false;
        options.color_mode = MODE_RGBA;
        options.use_threads = 0;
        WebPData data = {bytes().data(), bytes().size()};
        WebPAnimDecoder* dec = WebPAnimDecoderNew(&data, &options);
        if (dec == nullptr) return false;
        bool ok = false;
        uint8_t* canvas = nullptr;
        int timestamp = 0;
        for (size_t i = 0; i <= index; ++i) {
            ok = WebPAnimDecoderGetNext(dec, &canvas, &timestamp) != 0;
            if (!ok) break;
        }
        // The canvas belongs to the decoder, so it must be copied before the delete below. px was
        // allocated with the scanned canvas size, so the byte counts agree.
        if (ok) std::memcpy(px.rgba.get(), canvas, size_t(px.width) * px.height * 4);
        WebPAnimDecoderDelete(dec);
        return ok;
    }

    bool scanned_ = false;
    size_t frames_ = 0;
    ImageProperties props_;
    std::vector<uint8_t> icc_;
};

}  // namespace

// Nothing is parsed here; damaged bytes show up later as a count of 0.
std::unique_ptr<ImageSource> make_webp_source(std::vector<uint8_t> bytes) {
    return std::make_unique<WebpSource>(std::move(bytes));
}

}  // namespace qv
