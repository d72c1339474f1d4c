// The quantizer's nearest-entry search, plain version.
#include "quantizer_kernels.h"

// Walks the entries in place, stepping by stride, with no early exit. Index 0 also comes back when
// no distance is below QV_QUANT_FAR_DISTANCE, so it does not prove that entry 0 is near.
extern "C" int quant_nearest_mean(const double* means, size_t stride, int count, const double colour[4]) {
    double best = QV_QUANT_FAR_DISTANCE;
    int best_index = 0;
    const double* m = means;
    for (int i = 0; i < count; ++i, m += stride) {
        const double dr = colour[0] - m[0];
        const double dg = colour[1] - m[1];
        const double db = colour[2] - m[2];
        const double da = colour[3] - m[3];
        const double d = dr * dr + dg * dg + db * db + da * da;
        if (d < best) {
            best = d;
            best_index = i;
        }
    }
    return best_index;
}
