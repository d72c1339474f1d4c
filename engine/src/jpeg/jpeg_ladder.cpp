// JPEG output: the quality ladders of the tuning parameters and the JPEG entry.
//
// A ladder is a short list of JPEG qualities tried in order. Each rung encodes the
// whole image once or twice (the second time with the other chroma setting, or for
// gray images at a quality between this rung and the next), decodes the candidate
// and keeps it when it is small enough and passes the acceptance test. Extreme
// quality then refines between the last failing rung and the first passing one.
#include <cstdlib>

#include "engine_internal.h"
#include "trace.h"

namespace {

constexpr int kFullQuality = 100;
// Gray images retry a balanced rung halfway down to the next one when that is at
// least this many quality steps lower.
constexpr int kGrayMidpointGap = 4;
// Below this share of the cap a balanced result stops the ladder: 3/5.
constexpr size_t kBalancedStopNumerator = 3;
constexpr size_t kBalancedStopDenominator = 5;

void release(QVBuffer& b) {
    std::free(b.data);
    b = {nullptr, 0};
}

// One attempt: the whole image at one quality. Gray images give a one-component JPEG.
// Traced as "jpeg_gray", "jpeg_444" or "jpeg_420" with the quality.
QVBuffer encode_attempt(const QVImage* image, int quality, bool full_chroma, bool gray) {
    const bool full = full_chroma && !gray;
    QVBuffer b = encode_jpeg_rows(image->rgba, image->width, image->height,
                                  static_cast<size_t>(image->width) * 4, quality, full, false, gray);
    QV_TRACE_CANDIDATE(gray ? "jpeg_gray" : full ? "jpeg_444" : "jpeg_420", quality, 100, b.size);
    return b;
}

// (3 * cap) div 5 without overflow.
size_t balanced_stop_size(size_t cap) {
    return cap / kBalancedStopDenominator * kBalancedStopNumerator +
           cap % kBalancedStopDenominator * kBalancedStopNumerator / kBalancedStopDenominator;
}

struct Ladder {
    const uint8_t* rungs;
    int count;
};

Ladder ladder_for(const QVStrategy* s, int level) {
    switch (level) {
        case QV_QUALITY_LOSSLESS:
            return {s->jpeg_fine, 5};
        case QV_QUALITY_EXTREME:
            return {s->jpeg_compact, 7};
        default:
            return {s->jpeg_balanced, 7};
    }
}

// The best candidate of one ladder walk and the quality that produced it.
struct Best {
    QVBuffer buffer = {nullptr, 0};
    int quality = 0;
    bool exists() const { return buffer.size != 0; }
    void take(QVBuffer& candidate, int q) {
        release(buffer);
        buffer = candidate;
        candidate = {nullptr, 0};
        quality = q;
    }
};

}  // namespace

extern "C" QVBuffer search_jpeg_ladder(const QVImage* image, bool gray, size_t cap, QVQuality quality,
                                       const QVStrategy* strategy) {
    if (image == nullptr || image->rgba == nullptr || image->width == 0 || image->height == 0 ||
        strategy == nullptr) {
        return {nullptr, 0};
    }
    const int level = normalize_quality(quality);
    const Ladder ladder = ladder_for(strategy, level);
    const bool full_first = strategy->jpeg_full_chroma_first[level] == 1;
    Best best;

    auto fits = [&](const QVBuffer& c) {
        return c.size != 0 && (cap == 0 || c.size < cap) && (!best.exists() || c.size < best.buffer.size);
    };
    // Without a cap the top rung is taken even when rejected, for the try whose
    // chroma setting `forced_full` names (and always for gray images).
    auto forced = [&](int q, bool forced_full) {
        return cap == 0 && q == kFullQuality && (forced_full || gray);
    };

    for (int i = 0; i < ladder.count; ++i) {
        const int e = ladder.rungs[i];
        if (best.exists() && best.quality < e) break;

        QVBuffer first = encode_attempt(image, e, !gray && full_first, gray);
        bool took_first = false;
        if (fits(first) &&
            (accept_jpeg_candidate(image, first.data, first.size, level) || forced(e, full_first))) {
            best.take(first, e);
            took_first = true;
        }
        release(first);

        const bool has_next = i + 1 < ladder.count;
        const bool gray_midpoint =
            gray && level == QV_QUALITY_BALANCED && has_next && e - ladder.rungs[i + 1] >= kGrayMidpointGap;
        if (!took_first && (!gray || gray_midpoint)) {
            const int h = gray ? (e + ladder.rungs[i + 1] + 1) / 2 : e;
            QVBuffer second = encode_attempt(image, h, !gray && !full_first, gray);
            if (fits(second) &&
                (accept_jpeg_candidate(image, second.data, second.size, level) || forced(h, !full_first))) {
                best.take(second, h);
            }
            release(second);
        }

        if (level == QV_QUALITY_EXTREME && i > 0 && best.exists()) {
            // Quarter points between the previous rung and this one.
            const int p = ladder.rungs[i - 1];
            const int d = e - p;
            int m = p + d / 4;
            int refine[3];
            int refine_count = 0;
            if (d >= 4 && m < e) {
                refine[refine_count++] = m;
            } else {
                m = p;
            }
            int o = p + d / 2;
            if (o < e && o > m) {
                refine[refine_count++] = o;
            } else {
                o = m;
            }
            const int t = p + 3 * d / 4;
            if (t < e && t > o) refine[refine_count++] = t;

            for (int k = 0; k < refine_count; ++k) {
                const int passes = gray ? 1 : 2;
                for (int pass = 0; pass < passes; ++pass) {
                    const bool full = !gray && (pass == 0 ? full_first : !full_first);
                    QVBuffer c = encode_attempt(image, refine[k], full, gray);
                    if (c.size != 0 && c.size < best.buffer.size &&
                        accept_jpeg_candidate(image, c.data, c.size, QV_QUALITY_EXTREME)) {
                        best.take(c, best.quality);
                    }
                    release(c);
                }
            }
        }

        const bool keep_going = !best.exists() || (level == QV_QUALITY_BALANCED && cap != 0 &&
                                                   best.buffer.size > balanced_stop_size(cap));
        if (!keep_going) break;
    }
    return best.buffer;
}

extern "C" QVBuffer qv_encode_jpeg(const QVImage* image, size_t cap, QVQuality quality,
                                   const QVStrategy* strategy) {
    if (image == nullptr || image->rgba == nullptr || image->width == 0 || image->height == 0 ||
        strategy == nullptr) {
        return {nullptr, 0};
    }
    // JPEG has no alpha: transparent pixels are composited onto white first.
    QVImage flattened = {nullptr, 0, 0};
    const QVImage* work = image;
    if (image_has_alpha(image)) {
        flattened = flatten_on_white(image);
        if (flattened.rgba == nullptr) return {nullptr, 0};
        work = &flattened;
    }
    const bool gray = image_is_gray(work);
    const int level = normalize_quality(quality);
    QVBuffer result = search_jpeg_ladder(work, gray, cap, level, strategy);
    if (level == QV_QUALITY_EXTREME) {
        // The balanced ladder sometimes lands lower; keep its result when it is
        // smaller and still good enough for extreme.
        QVBuffer balanced = search_jpeg_ladder(work, gray, cap, QV_QUALITY_BALANCED, strategy);
        if (balanced.size != 0 && (result.size == 0 || balanced.size < result.size) &&
            accept_jpeg_candidate(work, balanced.data, balanced.size, QV_QUALITY_EXTREME)) {
            release(result);
            result = balanced;
        } else {
            release(balanced);
        }
    }
    std::free(flattened.rgba);
    return result;
}

extern "C" QVBuffer encode_jpeg_default(const QVImage* image, size_t cap, QVQuality quality) {
    QVStrategy builtin;
    qv_default_strategy(&builtin);
    return qv_encode_jpeg(image, cap, quality, &builtin);
}
