// The built-in tuning parameters and the validator that every strategy block read
// from a file passes before use.
#include <cstring>

#include "engine_internal.h"

namespace {

constexpr QVStrategy kBuiltInStrategy = {
    {224, 192, 160, 128, 96, 64},    // png_budgets
    {5, 8},                          // gray_balanced
    {8, 5},                          // gray_extreme
    {6, 16},                         // portrait_weights
    {54, 65, 77, 89, 99},            // webp_budgets
    {78, 69, 61, 86, 93, 97, 100},   // jpeg_balanced
    {47, 56, 65, 76, 86, 94, 100},   // jpeg_compact
    {88, 92, 96, 99, 100},           // jpeg_fine
    {0, 0, 0},                       // jpeg_full_chroma_first
};

// Every byte of bytes[0, n) lies in [lo, hi] and no two are equal.
bool distinct_in_range(const uint8_t* bytes, size_t n, unsigned lo, unsigned hi) {
    for (size_t i = 0; i < n; ++i) {
        if (bytes[i] < lo || bytes[i] > hi) return false;
        for (size_t j = 0; j < i; ++j) {
            if (bytes[i] == bytes[j]) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" QVStrategy* qv_default_strategy(QVStrategy* out) {
    if (out != nullptr) *out = kBuiltInStrategy;
    return out;
}

extern "C" bool validate_strategy(const uint8_t* bytes, size_t length, QVStrategy* out) {
    if (length != sizeof(QVStrategy) || bytes == nullptr || out == nullptr) return false;
    QVStrategy s;
    std::memcpy(&s, bytes, sizeof s);
    if (!distinct_in_range(s.png_budgets, 6, 64, 255)) return false;
    if (!distinct_in_range(s.gray_balanced, 2, 5, 8)) return false;
    if (!distinct_in_range(s.gray_extreme, 2, 5, 8)) return false;
    if (!distinct_in_range(s.portrait_weights, 2, 1, 24)) return false;
    if (!distinct_in_range(s.webp_budgets, 5, 50, 99)) return false;
    if (!distinct_in_range(s.jpeg_balanced, 7, 61, 100)) return false;
    if (!distinct_in_range(s.jpeg_compact, 7, 47, 100)) return false;
    if (!distinct_in_range(s.jpeg_fine, 5, 88, 100)) return false;
    if (s.jpeg_balanced[6] != 100 || s.jpeg_compact[6] != 100 || s.jpeg_fine[4] != 100) return false;
    for (uint8_t flag : s.jpeg_full_chroma_first) {
        if (flag > 1) return false;
    }
    *out = s;
    return true;
}
