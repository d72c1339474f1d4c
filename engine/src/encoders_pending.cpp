// PLACEHOLDERS for encoders that are not built yet.
//
// Each function below is reached through qv_encode, qv_encode_page_png or the
// self-test, and for now answers with the empty result ("nothing acceptable"),
// which callers already handle by falling back (for example to a copy of the
// original). The real signatures and their contracts are in engine_internal.h.
//
// Whoever builds one of these encoders deletes its entry here in the same
// commit. These are ordinary (strong) definitions on purpose: an entry left
// behind next to the real encoder shows up as a multiple-definition link error
// instead of silently shadowing it. When the last entry goes, delete the file.
#include "engine_internal.h"

namespace {
constexpr QVBuffer kNothing = {nullptr, 0};
}  // namespace

extern "C" QVBuffer encode_png_lossless(const uint8_t*, size_t, const QVImage*, uint32_t) { return kNothing; }

extern "C" QVBuffer encode_png_extreme(const QVImage*, size_t, const QVStrategy*) { return kNothing; }

extern "C" QVBuffer encode_png_faces(const QVImage*, const uint8_t*, size_t, const QVFaceRegion*, size_t, QVQuality,
                                     uint32_t, const QVStrategy*) {
    return kNothing;
}

extern "C" QVBuffer encode_webp_extreme(const QVImage*, size_t, const QVStrategy*) { return kNothing; }
