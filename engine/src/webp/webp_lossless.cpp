// Lossless WebP: the lossless file, or a near-perfect lossy file when that is
// smaller and passes the strict lossless limits.
#include <cstdlib>

#include "engine_internal.h"
#include "webp_alpha_cache.h"
#include "webp_encoder.h"

namespace {

// Effort of the lossless encode.
constexpr float kLosslessEffort = 100.0f;
// Lossy qualities tried against the lossless file, in order.
constexpr float kNearLosslessQualities[] = {94.0f, 97.0f, 100.0f};

}  // namespace

extern "C" QVBuffer encode_webp_lossless(const QVImage* image) {
    QVBuffer best = {nullptr, 0};
    if (image == nullptr || image->rgba == nullptr || image->width > kWebpMaxSide ||
        image->height > kWebpMaxSide) {
        return best;
    }
    best = encode_webp(image, true, 0, nullptr, false, nullptr, kLosslessEffort);

    WebPPicture shared;
    const bool have_shared = prepare_shared_picture(image, &shared);
    QVWebpAlphaCache alpha(have_shared ? &shared : nullptr);
    for (float quality : kNearLosslessQualities) {
        QVBuffer lossy = encode_webp(image, false, 0, nullptr, false, have_shared ? &shared : nullptr,
                                     quality, have_shared ? &alpha : nullptr);
        const bool smaller = lossy.size != 0 && (best.size == 0 || lossy.size < best.size);
        if (smaller && accept_webp_candidate(image, lossy.data, lossy.size, false, kWebpLosslessLimits)) {
            std::free(best.data);
            best = lossy;
            break;
        }
        std::free(lossy.data);
    }
    if (have_shared) WebPPictureFree(&shared);
    return best;
}
