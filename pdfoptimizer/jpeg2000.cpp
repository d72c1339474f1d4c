/*
 * Converts 8-bit gray pixels to JPEG 2000 and back, entirely in memory. Both directions set up a
 * codec, attach a MemoryStream through the callbacks below, and run OpenJPEG's calls in their
 * required order. Owning pointers release codec, stream and image on every early return. Failures
 * come back as an empty vector or no image, without messages.
 */
#include "jpeg2000.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <openjpeg.h>

namespace pdfopt {
namespace {

// Signal-to-noise targets in dB for lossy qualities: kBasePsnr + kPsnrPerQuality · quality.
constexpr double kBasePsnr = 30.0;
constexpr double kPsnrPerQuality = 40.0;

// A growable, seekable byte buffer behind an OpenJPEG stream.
struct MemoryStream {
    std::vector<uint8_t> bytes;
    // May lie beyond the end of the bytes after a skip or seek; the callbacks cope with that when
    // they next read or write.
    size_t position = 0;
};

OPJ_SIZE_T writeBytes(void* buffer, OPJ_SIZE_T count, void* user) {
    auto* m = static_cast<MemoryStream*>(user);
    // Grows but never truncates, because the encoder seeks back to fill in lengths it learns late
    // and the bytes after them must survive. A gap left by a forward skip is filled with zeros.
    if (m->position + count > m->bytes.size()) m->bytes.resize(m->position + count);
    std::memcpy(m->bytes.data() + m->position, buffer, count);
    m->position += count;
    return count;
}

OPJ_SIZE_T readBytes(void* buffer, OPJ_SIZE_T count, void* user) {
    auto* m = static_cast<MemoryStream*>(user);
    // OpenJPEG takes -1, not 0, as the end of the stream.
    if (m->position >= m->bytes.size()) return static_cast<OPJ_SIZE_T>(-1);
    size_t n = std::min(count, m->bytes.size() - m->position);
    std::memcpy(buffer, m->bytes.data() + m->position, n);
    m->position += n;
    return n;
}

// Moves relative to the current position. Going back past the start fails, while going past the
// end is allowed and shows up as end of data at the next read.
OPJ_OFF_T skipBytes(OPJ_OFF_T count, void* user) {
    auto* m = static_cast<MemoryStream*>(user);
    if (count < 0 && static_cast<size_t>(-count) > m->position) return -1;
    m->position = static_cast<size_t>(static_cast<OPJ_OFF_T>(m->position) + count);
    return count;
}

OPJ_BOOL seekBytes(OPJ_OFF_T offset, void* user) {
    auto* m = static_cast<MemoryStream*>(user);
    if (offset < 0) return OPJ_FALSE;
    m->position = static_cast<size_t>(offset);
    return OPJ_TRUE;
}

// Discards library messages; failures still reach the callers through return values.
void quiet(const char*, void*) {}

void silence(opj_codec_t* codec) {
    opj_set_info_handler(codec, quiet, nullptr);
    opj_set_warning_handler(codec, quiet, nullptr);
    opj_set_error_handler(codec, quiet, nullptr);
}

struct CodecCloser {
    void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamCloser {
    void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageCloser {
    void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
using Codec = std::unique_ptr<opj_codec_t, CodecCloser>;
using Stream = std::unique_ptr<opj_stream_t, StreamCloser>;
using Image = std::unique_ptr<opj_image_t, ImageCloser>;

// The stream keeps a pointer to the memory without owning it, hence the null free function. The
// memory must therefore outlive the stream.
Stream memoryStream(MemoryStream& memory, bool input) {
    Stream stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, input ? OPJ_TRUE : OPJ_FALSE));
    if (!stream) return stream;
    opj_stream_set_user_data(stream.get(), &memory, nullptr);
    if (input) {
        opj_stream_set_read_function(stream.get(), readBytes);
        // The decoder uses this length to know how many bytes remain, so it has to be set before
        // the header is read.
        opj_stream_set_user_data_length(stream.get(), memory.bytes.size());
    } else {
        opj_stream_set_write_function(stream.get(), writeBytes);
    }
    opj_stream_set_skip_function(stream.get(), skipBytes);
    opj_stream_set_seek_function(stream.get(), seekBytes);
    return stream;
}

}  // namespace

std::vector<uint8_t> encodeJpeg2000Gray(const uint8_t* pixels, size_t width, size_t height, size_t stride,
                                        double quality) {
    if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff) return {};
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    // Quality 1 and above selects the reversible transform, and rate 0 asks for no size reduction,
    // which together make the result lossless.
    if (quality >= 1.0) {
        parameters.irreversible = 0;
        parameters.tcp_rates[0] = 0;
        parameters.cp_disto_alloc = 1;
    } else {
        // The lossy path aims at a signal-to-noise ratio instead of a size. Quality 0.5 asks for
        // 30 + 40 * 0.5 = 50 dB, and negative values count as 0.
        parameters.irreversible = 1;
        parameters.tcp_distoratio[0] =
            static_cast<float>(kBasePsnr + kPsnrPerQuality * std::max(0.0, quality));
        parameters.cp_fixed_quality = 1;
    }
    // Every resolution level must keep at least one pixel.
    int levels = 1;
    while (levels < parameters.numresolution && (size_t{1} << levels) <= std::min(width, height)) ++levels;
    // With a shorter side of 5, the loop accepts 2 and 4 but not 8, giving 3 levels. The library's
    // default remains the upper bound.
    parameters.numresolution = levels;

    opj_image_cmptparm_t component;
    std::memset(&component, 0, sizeof component);
    component.dx = 1;
    component.dy = 1;
    component.w = static_cast<OPJ_UINT32>(width);
    component.h = static_cast<OPJ_UINT32>(height);
    component.prec = 8;
    component.sgnd = 0;
    Image image(opj_image_create(1, &component, OPJ_CLRSPC_GRAY));
    if (!image) return {};
    image->x0 = 0;
    image->y0 = 0;
    image->x1 = static_cast<OPJ_UINT32>(width);
    image->y1 = static_cast<OPJ_UINT32>(height);
    // OpenJPEG holds each sample as a 32-bit integer in rows without padding, so the source stride
    // is dropped during the copy.
    OPJ_INT32* target = image->comps[0].data;
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* line = pixels + y * stride;
        for (size_t x = 0; x < width; ++x) target[y * width + x] = line[x];
    }

    Codec codec(opj_create_compress(OPJ_CODEC_JP2));
    if (!codec) return {};
    silence(codec.get());
    if (!opj_setup_encoder(codec.get(), &parameters, image.get())) return {};
    // Declared before the stream so that it is destroyed after it; destroying the stream can still
    // write into it.
    MemoryStream memory;
    Stream stream = memoryStream(memory, false);
    if (!stream) return {};
    if (!opj_start_compress(codec.get(), image.get(), stream.get()) ||
        !opj_encode(codec.get(), stream.get()) || !opj_end_compress(codec.get(), stream.get())) {
        return {};
    }
    stream.reset();  // flushes what is still buffered
    return std::move(memory.bytes);
}

std::optional<GrayImage> decodeJpeg2000Gray(const std::vector<uint8_t>& data) {
    if (data.size() < 12) return std::nullopt;
    static const uint8_t kJp2Signature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0d, 0x0a, 0x87, 0x0a};
    // Files with the JP2 signature box use the container codec; other data is tried as a bare
    // codestream.
    const bool jp2 = std::memcmp(data.data(), kJp2Signature, sizeof kJp2Signature) == 0;
    Codec codec(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec) return std::nullopt;
    silence(codec.get());
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters)) return std::nullopt;

    MemoryStream memory;
    memory.bytes = data;
    Stream stream = memoryStream(memory, true);
    if (!stream) return std::nullopt;
    opj_image_t* raw = nullptr;
    if (!opj_read_header(stream.get(), codec.get(), &raw)) {
        // The header call may fail with or without having created an image, and the destroy
        // function accepts null.
        opj_image_destroy(raw);
        return std::nullopt;
    }
    Image image(raw);
    if (!opj_decode(codec.get(), stream.get(), image.get()) ||
        !opj_end_decompress(codec.get(), stream.get())) {
        return std::nullopt;
    }
    if (image->numcomps != 1) return std::nullopt;
    const opj_image_comp_t& c = image->comps[0];
    // Steps of 1 mean the component is not subsampled, so its own width and height are the
    // picture's.
    if (c.prec != 8 || c.sgnd != 0 || c.dx != 1 || c.dy != 1 || c.data == nullptr || c.w == 0 || c.h == 0) {
        return std::nullopt;
    }
    GrayImage out;
    out.width = c.w;
    out.height = c.h;
    out.stride = c.w;
    out.pixels.resize(out.width * out.height);
    // Clamping before the cast prevents wrapping: 260 becomes 255 instead of 4.
    for (size_t i = 0; i < out.pixels.size(); ++i)
        out.pixels[i] = static_cast<uint8_t>(std::clamp(c.data[i], 0, 255));
    return out;
}

}  // namespace pdfopt
