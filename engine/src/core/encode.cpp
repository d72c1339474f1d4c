// Encode entry points: qv_encode chooses the encoder and its size target for one
// output; qv_encode_page_png serves rendered document pages; the shortcuts run
// the encoders with the built-in parameters.
#include <cstdlib>

#include "engine_internal.h"
#include "png_writer.h"
#include "thread_allowance.h"
#include "trace.h"

namespace {

// Routes one image to one encoder. qv_encode checks its arguments, normalizes quality and thread
// count, then switches on the output format, and within it on quality, source format and faces.
// qv_encode_page_png receives no original file, so it makes a quick PNG first, runs a second
// encoder with that PNG's size as the original size, and returns the smaller result. An empty
// QVBuffer means that nothing was produced.
constexpr uint32_t kFewestThreads = 1;
constexpr uint32_t kMostThreads = 3;

uint32_t clamp_threads(uint32_t threads) {
    if (threads < kFewestThreads) return kFewestThreads;
    if (threads > kMostThreads) return kMostThreads;
    return threads;
}

bool image_usable(const QVImage* image) {
    return image != nullptr && image->rgba != nullptr && image->width != 0 && image->height != 0;
}

// Faces win over quality: with face_count above 0 the face path takes every quality, and the
// switch is reached only without faces. The targets worked out here go to the trace calls; the
// encoders receive original_size itself.
QVBuffer encode_png_output(const QVImage* image, QVFormat source, QVQuality quality, const uint8_t* original,
                           size_t original_size, const QVFaceRegion* faces, size_t face_count,
                           uint32_t threads, const QVStrategy* strategy) {
    if (face_count > 0) {
        QV_TRACE_CHOICE("encode_png_faces", quality,
                        quality == QV_QUALITY_EXTREME    ? extreme_png_target(original_size)
                        : quality == QV_QUALITY_LOSSLESS ? 0
                                                         : balanced_png_target(original_size));
        return encode_png_faces(image, original, original_size, faces, face_count, quality, threads,
                                strategy);
    }
    switch (quality) {
        case QV_QUALITY_LOSSLESS:
            QV_TRACE_CHOICE("encode_png_lossless", quality, 0);
            // A null original must go with size 0, whatever size came in, so that the encoder
            // works from the pixels alone.
            return encode_png_lossless(original, original != nullptr ? original_size : 0, image, threads);
        case QV_QUALITY_EXTREME:
            QV_TRACE_CHOICE("encode_png_extreme", quality, extreme_png_target(original_size));
            return encode_png_extreme(image, original_size, strategy);
        default:
            if (source == QV_FORMAT_PNG) {
                QV_TRACE_CHOICE("encode_png_balanced", quality, balanced_png_target(original_size));
                return encode_png_balanced(image, original_size, strategy);
            }
            QV_TRACE_CHOICE("encode_png_auto", quality, 0);
            return encode_png_auto(image);
    }
}

QVBuffer encode_webp_output(const QVImage* image, QVFormat source, QVQuality quality, size_t original_size,
                            uint32_t threads, const QVStrategy* strategy) {
    switch (quality) {
        case QV_QUALITY_EXTREME:
            QV_TRACE_CHOICE("encode_webp_extreme", quality, extreme_webp_target(original_size));
            return encode_webp_extreme(image, original_size, strategy);
        case QV_QUALITY_LOSSLESS:
            QV_TRACE_CHOICE("encode_webp_lossless", quality, 0);
            return encode_webp_lossless(image);
        default: {
            // Size 0 stands for a source that is not PNG. A 50,000-byte PNG gives a traced target
            // of 5,000, a JPEG source of the same size gives 0.
            const size_t s = source == QV_FORMAT_PNG ? original_size : 0;
            QV_TRACE_CHOICE("encode_webp_balanced", quality, s / 10);
            return encode_webp_balanced(image, s, threads, strategy);
        }
    }
}

// Clears the buffer after freeing it, so releasing it again frees null, which does nothing.
void release(QVBuffer* buffer) {
    std::free(buffer->data);
    *buffer = QVBuffer{nullptr, 0};
}

}  // namespace

// Works on tens and remainder separately because n * 3 could wrap for a huge n. For n = 19: 1 * 3
// + 27 / 10 = 5, the same as 57 / 10 rounded down.
extern "C" size_t balanced_png_target(size_t n) {
    return (n / 10) * 3 + ((n % 10) * 3) / 10;
}

extern "C" size_t extreme_png_target(size_t n) {
    return n / 10;
}

extern "C" size_t extreme_webp_target(size_t n) {
    return (n / 100) * 3 + ((n % 100) * 3) / 100;
}

// Size 0 is an encoder's empty result and must not pass as the smallest candidate. A target of 0
// accepts nothing.
extern "C" bool fits_size_target(size_t size, size_t target) {
    return size >= 1 && size <= target;
}

extern "C" QVQuality normalize_quality(QVQuality quality) {
    return quality == QV_QUALITY_EXTREME || quality == QV_QUALITY_LOSSLESS ? quality : QV_QUALITY_BALANCED;
}

extern "C" QVBuffer qv_encode(const QVImage* image, QVFormat source, QVFormat output, QVQuality quality,
                              const uint8_t* original, size_t original_size, const QVFaceRegion* faces,
                              size_t face_count, uint32_t threads, const QVStrategy* strategy) {
    const QVBuffer none = {nullptr, 0};
    if (!image_usable(image) || strategy == nullptr) return none;
    const QVQuality q = normalize_quality(quality);
    const uint32_t t = clamp_threads(threads);
    if (faces == nullptr) face_count = 0;
    // Needs a name: an unnamed temporary would be destroyed at the end of this line, before the
    // switch runs the encoder.
    const EngineCallThreads allowance(t);

    switch (output) {
        case QV_FORMAT_JPEG: {
            // Only a JPEG original limits the size of the JPEG made from it; for other sources the
            // cap is 0, which means none.
            const size_t cap = source == QV_FORMAT_JPEG ? original_size : 0;
            QV_TRACE_CHOICE("qv_encode_jpeg", q, cap);
            return qv_encode_jpeg(image, cap, q, strategy);
        }
        case QV_FORMAT_WEBP:
            return encode_webp_output(image, source, q, original_size, t, strategy);
        case QV_FORMAT_PNG:
            return encode_png_output(image, source, q, original, original_size, faces, face_count, t,
                                     strategy);
        default:
            return none;
    }
}

extern "C" QVBuffer qv_encode_page_png(const QVImage* image, QVQuality quality, const QVFaceRegion* faces,
                                       size_t face_count, const QVStrategy* strategy) {
    QVBuffer none = {nullptr, 0};
    if (!image_usable(image) || strategy == nullptr) return none;
    const QVQuality q = normalize_quality(quality);
    if (faces == nullptr) face_count = 0;
    // One thread of its own; lent threads speed up its bands.
    const EngineCallThreads allowance(1);

    QVBuffer first = encode_png_fast(image);
    if (first.size == 0) return none;

    // The quick PNG stands in for the original file.
    QVBuffer second;
    // Each branch passes first.size where qv_encode would pass the original's size, so the targets
    // follow the quick PNG: at 1,000,000 bytes the extreme target is 100,000. first must stay
    // allocated until the second encode is done, as two branches also read its bytes.
    if (face_count > 0) {
        QV_TRACE_CHOICE("encode_png_faces", q, first.size);
        second = encode_png_faces(image, first.data, first.size, faces, face_count, q, 1, strategy);
    } else if (q == QV_QUALITY_LOSSLESS) {
        QV_TRACE_CHOICE("encode_png_lossless", q, first.size);
        second = encode_png_lossless(first.data, first.size, image, 1);
    } else if (q == QV_QUALITY_EXTREME) {
        QV_TRACE_CHOICE("encode_png_extreme", q, first.size);
        second = encode_png_extreme(image, first.size, strategy);
    } else {
        QV_TRACE_CHOICE("encode_png_balanced", q, first.size);
        second = encode_png_balanced(image, first.size, strategy);
    }

    // The second result has to be strictly smaller; on a tie, or when it is empty, the quick PNG
    // is returned. Either way one buffer is released and the other goes to the caller.
    if (second.size > 0 && second.size < first.size) {
        release(&first);
        return second;
    }
    release(&second);
    return first;
}

// Calls the encoder directly, without the image check of qv_encode. The strategy is a local, so a
// pointer to it is valid only until this function returns.
extern "C" QVBuffer encode_png_balanced_default(const QVImage* image, size_t original_size) {
    QVStrategy strategy;
    return encode_png_balanced(image, original_size, qv_default_strategy(&strategy));
}

extern "C" QVBuffer encode_png_extreme_default(const QVImage* image, size_t original_size) {
    QVStrategy strategy;
    return encode_png_extreme(image, original_size, qv_default_strategy(&strategy));
}

extern "C" QVBuffer encode_png_faces_default(const QVImage* image, const uint8_t* original,
                                             size_t original_size, const QVFaceRegion* faces,
                                             size_t face_count, QVQuality quality, uint32_t threads) {
    QVStrategy strategy;
    return encode_png_faces(image, original, original_size, faces, face_count, quality, threads,
                            qv_default_strategy(&strategy));
}
