// Re-compression of PNG originals (see png_recompress.h).
#include "png_recompress.h"

#include <zlib.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "byte_order.h"

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr size_t kSignatureLength = 8;
// A chunk's length, type and CRC around its data.
constexpr size_t kChunkOverhead = 12;
// The IHDR chunk that must follow the signature, and its bit-depth byte.
constexpr uint32_t kIhdrLength = 13;
constexpr size_t kIhdrEnd = kSignatureLength + kChunkOverhead + kIhdrLength;  // 33
constexpr size_t kBitDepthOffset = 24;
constexpr uint8_t kLargestPlainBitDepth = 8;
// The smallest file re-compression looks at.
constexpr size_t kSmallestRecompressed = 20;
constexpr uint32_t kGammaLength = 4;
constexpr uint32_t kChromaticityLength = 32;
// cHRM of sRGB: white x, y, red x, y, green x, y, blue x, y, in units of 1/100000.
constexpr uint32_t kSrgbChromaticities[8] = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
// Most compressed input handed to inflate in one call (it counts in unsigned int).
constexpr size_t kLargestInflateInput = size_t{1} << 30;

bool is_type(const uint8_t* chunk, const char* type) {
    return std::memcmp(chunk + 4, type, 4) == 0;
}

bool has_signature(const uint8_t* bytes, size_t size) {
    return size >= kSignatureLength && std::memcmp(bytes, kSignature, kSignatureLength) == 0;
}

bool srgb_chromaticities(const uint8_t* data) {
    for (size_t i = 0; i < 8; ++i) {
        if (qv::read_be32(data + 4 * i) != kSrgbChromaticities[i]) return false;
    }
    return true;
}

// The chunks of a PNG as the re-compression needs them.
struct IdatRun {
    size_t first = 0;        // offset of the first IDAT chunk
    size_t end = 0;          // offset just behind the last IDAT chunk of the run
    uint64_t data_size = 0;  // sum of the run's data lengths
};

// Walks every chunk up to IEND (or the end of the file) and finds the first run
// of consecutive IDAT chunks. False when a chunk runs past the end or there is no
// IDAT.
bool find_idat_run(const uint8_t* bytes, size_t size, IdatRun* run) {
    bool found = false, ended = false;
    size_t pos = kSignatureLength;
    while (pos < size) {
        if (size - pos < kChunkOverhead) return false;
        const uint64_t length = qv::read_be32(bytes + pos);
        if (length > size - pos - kChunkOverhead) return false;
        const uint8_t* chunk = bytes + pos;
        const size_t next = pos + kChunkOverhead + static_cast<size_t>(length);
        if (is_type(chunk, "IDAT")) {
            if (!found) {
                found = true;
                run->first = pos;
            }
            if (!ended) {
                run->data_size += length;
                run->end = next;
            }
        } else if (found) {
            ended = true;
        }
        pos = next;
        if (is_type(chunk, "IEND")) break;
    }
    return found;
}

struct Streams {
    z_stream in{};
    z_stream out{};
    bool in_ready = false;
    bool out_ready = false;
    ~Streams() {
        if (in_ready) inflateEnd(&in);
        if (out_ready) deflateEnd(&out);
    }
};

// Inflates the run's data piece by piece and deflates each piece at once into
// out[0, capacity). Returns the new data length, or 0 on any failure.
size_t restream(const uint8_t* bytes, const IdatRun& run, uint64_t inflated_limit, uint8_t* out,
                size_t capacity) {
    Streams z;
    if (inflateInit(&z.in) != Z_OK) return 0;
    z.in_ready = true;
    if (deflateInit(&z.out, Z_BEST_COMPRESSION) != Z_OK) return 0;
    z.out_ready = true;
    z.out.next_out = out;
    z.out.avail_out = static_cast<uInt>(capacity);

    // The compressed input: the data of each IDAT chunk of the run in turn.
    size_t chunk = run.first;
    const uint8_t* pending = nullptr;
    size_t pending_size = 0;
    auto refill = [&]() {
        while (pending_size == 0 && chunk < run.end) {
            const size_t length = qv::read_be32(bytes + chunk);
            pending = bytes + chunk + 8;
            pending_size = length;
            chunk += kChunkOverhead + length;
        }
        const size_t take = pending_size < kLargestInflateInput ? pending_size : kLargestInflateInput;
        z.in.next_in = const_cast<Bytef*>(pending);
        z.in.avail_in = static_cast<uInt>(take);
        pending += take;
        pending_size -= take;
    };

    uint8_t piece[QV_PNG_RECOMPRESS_PIECE];
    uint64_t inflated = 0;
    for (;;) {
        if (z.in.avail_in == 0) refill();
        z.in.next_out = piece;
        z.in.avail_out = sizeof piece;
        const int status = inflate(&z.in, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) return 0;
        const size_t produced = sizeof piece - z.in.avail_out;
        inflated += produced;
        if (inflated > inflated_limit) return 0;

        const bool last = status == Z_STREAM_END;
        z.out.next_in = piece;
        z.out.avail_in = static_cast<uInt>(produced);
        const int written = deflate(&z.out, last ? Z_FINISH : Z_NO_FLUSH);
        if (written == Z_STREAM_ERROR) return 0;
        if (z.out.avail_out == 0 || z.out.avail_in != 0) return 0;  // the output is full
        if (last) {
            // Nothing may follow the stream inside the image data.
            if (written != Z_STREAM_END || z.in.avail_in != 0 || pending_size != 0 || chunk < run.end)
                return 0;
            return static_cast<size_t>(z.out.total_out);
        }
    }
}

void put_be32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

}  // namespace

extern "C" bool png_must_keep_pixels(const uint8_t* bytes, size_t size) {
    if (bytes == nullptr || size < kIhdrEnd || !has_signature(bytes, size)) return false;
    if (qv::read_be32(bytes + kSignatureLength) != kIhdrLength ||
        !is_type(bytes + kSignatureLength, "IHDR")) {
        return false;
    }
    if (bytes[kBitDepthOffset] > kLargestPlainBitDepth) return true;

    size_t pos = kSignatureLength;
    while (size - pos >= kChunkOverhead) {
        const uint64_t length = qv::read_be32(bytes + pos);
        if (length > size - pos - kChunkOverhead) return false;
        const uint8_t* chunk = bytes + pos;
        const uint8_t* data = chunk + 8;
        if (is_type(chunk, "IDAT")) return false;
        if (is_type(chunk, "iCCP") || is_type(chunk, "cICP")) return true;
        if (is_type(chunk, "gAMA") && (length != kGammaLength || qv::read_be32(data) != QV_PNG_SRGB_GAMMA)) {
            return true;
        }
        if (is_type(chunk, "cHRM") && (length != kChromaticityLength || !srgb_chromaticities(data)))
            return true;
        pos += kChunkOverhead + static_cast<size_t>(length);
    }
    return false;
}

extern "C" QVBuffer png_recompress_idat(const uint8_t* bytes, size_t size, const QVImage* image) {
    QVBuffer none = {nullptr, 0};
    if (bytes == nullptr || image == nullptr || size < kSmallestRecompressed || !has_signature(bytes, size)) {
        return none;
    }
    IdatRun run;
    if (!find_idat_run(bytes, size, &run) || run.data_size == 0) return none;

    // The new data must be smaller than the old and fit one chunk.
    const size_t capacity = static_cast<size_t>(
        run.data_size < QV_PNG_MAX_CHUNK_LENGTH ? run.data_size : QV_PNG_MAX_CHUNK_LENGTH);
    auto* data = static_cast<uint8_t*>(std::malloc(capacity));
    if (data == nullptr) return none;
    const uint64_t limit =
        uint64_t{image->height} * (uint64_t{image->width} + 1) * QV_PNG_RECOMPRESS_BYTES_PER_PIXEL;
    const size_t length = restream(bytes, run, limit, data, capacity);
    if (length == 0 || length > QV_PNG_MAX_CHUNK_LENGTH) {
        std::free(data);
        return none;
    }

    const size_t before = run.first, after = size - run.end;
    const uint64_t total = uint64_t{before} + kChunkOverhead + length + after;
    if (total >= size) {
        std::free(data);
        return none;
    }
    auto* file = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(total)));
    if (file == nullptr) {
        std::free(data);
        return none;
    }
    uint8_t* p = file;
    std::memcpy(p, bytes, before);
    p += before;
    put_be32(p, static_cast<uint32_t>(length));
    std::memcpy(p + 4, "IDAT", 4);
    std::memcpy(p + 8, data, length);
    uLong crc = crc32(0, p + 4, 4);
    crc = crc32(crc, data, static_cast<uInt>(length));
    put_be32(p + 8 + length, static_cast<uint32_t>(crc));
    p += kChunkOverhead + length;
    std::memcpy(p, bytes + run.end, after);
    std::free(data);
    return QVBuffer{file, static_cast<size_t>(total)};
}
