// Extreme WebP: the shared extreme search with WebP output, target
// floor(3 * original size / 100), no faces.
#include "engine_internal.h"
#include "extreme_search.h"
#include "webp_search.h"

extern "C" QVBuffer encode_webp_extreme(const QVImage* image, size_t original_size,
                                        const QVStrategy* strategy) {
    return search_extreme(image, extreme_webp_target(original_size), true, nullptr, 0, strategy);
}

extern "C" QVBuffer encode_webp_extreme_default(const QVImage* image, size_t original_size) {
    QVStrategy strategy;
    return encode_webp_extreme(image, original_size, qv_default_strategy(&strategy));
}
