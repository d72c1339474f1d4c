/*
 * Shrinks bitmaps and lays the results out as bytes for storage. Continuous samples are averaged
 * by the area each target pixel covers, with the shares for columns and rows worked out once in
 * advance; palette indices are picked, not averaged, because a mean of two indices would name an
 * unrelated color. The packing functions then drop the row padding and write one bit per pixel,
 * one byte per pixel, or rows of differences.
 */
#include "resample.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace pdfopt {
namespace {

// The source samples that one target index covers, with their shares.
struct Span {
    size_t first = 0;
    std::vector<float> weights;  // sum to 1
};

// Coverage of target cells [i·f, (i+1)·f) with f = source / target over unit source cells.
std::vector<Span> areaSpans(size_t source, size_t target) {
    // For 5 source and 2 target cells the scale is 2.5. Target 0 covers 0 to 2.5 and gets weights
    // 0.4, 0.4, 0.2 from cell 0 on; target 1 covers 2.5 to 5 and gets 0.2, 0.4, 0.4 from cell 2
    // on, so cell 2 is shared.
    std::vector<Span> spans(target);
    const double scale = static_cast<double>(source) / static_cast<double>(target);
    for (size_t i = 0; i < target; ++i) {
        double begin = static_cast<double>(i) * scale;
        double end = static_cast<double>(i + 1) * scale;
        size_t first = static_cast<size_t>(std::floor(begin));
        size_t last = static_cast<size_t>(std::ceil(end));
        // Rounding in the products may carry the end past the last cell or leave an empty range;
        // these two lines keep every span inside the source and at least one cell long.
        if (last > source) last = source;
        if (first >= last) first = last - 1;
        Span& span = spans[i];
        span.first = first;
        for (size_t k = first; k < last; ++k) {
            double lo = std::max(begin, static_cast<double>(k));
            double hi = std::min(end, static_cast<double>(k + 1));
            span.weights.push_back(static_cast<float>(std::max(0.0, hi - lo) / scale));
        }
    }
    return spans;
}

uint8_t toByte(float v) {
    // Clamped first because converting an out-of-range float to a byte is undefined; adding 0.5
    // then rounds to the nearest value.
    if (v <= 0.0f) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<uint8_t>(v + 0.5f);
}

}  // namespace

std::optional<Bitmap> resampleArea(const RowSource& source, size_t width, size_t height, size_t components,
                                   size_t newWidth, size_t newHeight) {
    // Enlarging is refused, so the scale is at least 1 in both directions.
    if (width == 0 || height == 0 || newWidth == 0 || newHeight == 0 || newWidth > width ||
        newHeight > height || (components != 1 && components != 3)) {
        return std::nullopt;
    }
    Bitmap out;
    out.width = newWidth;
    out.height = newHeight;
    out.channels = components == 1 ? 1 : 4;
    out.stride = newWidth * out.channels;
    try {
        // The fill also sets the fourth channel of color output to 255; the loops below write only
        // the first three.
        out.pixels.assign(out.stride * newHeight, 255);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }

    const std::vector<Span> columns = areaSpans(width, newWidth);
    const std::vector<Span> rows = areaSpans(height, newHeight);
    // One source-wide row of floats is enough: rows are blended into it first, then columns are
    // taken from it. Staying in float until toByte means each sample is rounded to a byte only
    // once.
    std::vector<float> accumulated(width * components);

    // Source rows are read in order, each once or twice (when two target rows share it).
    for (size_t y = 0; y < newHeight; ++y) {
        std::fill(accumulated.begin(), accumulated.end(), 0.0f);
        const Span& rowSpan = rows[y];
        for (size_t k = 0; k < rowSpan.weights.size(); ++k) {
            const float w = rowSpan.weights[k];
            // A row that adds nothing is not fetched from the source.
            if (w == 0.0f) continue;
            const uint8_t* line = source(rowSpan.first + k);
            for (size_t i = 0; i < accumulated.size(); ++i) accumulated[i] += w * static_cast<float>(line[i]);
        }
        uint8_t* target = out.pixels.data() + y * out.stride;
        for (size_t x = 0; x < newWidth; ++x) {
            const Span& colSpan = columns[x];
            for (size_t c = 0; c < components; ++c) {
                float sum = 0.0f;
                for (size_t k = 0; k < colSpan.weights.size(); ++k) {
                    sum += colSpan.weights[k] * accumulated[(colSpan.first + k) * components + c];
                }
                target[x * out.channels + c] = toByte(sum);
            }
        }
    }
    return out;
}

std::vector<uint8_t> resampleIndices(const uint8_t* indices, size_t width, size_t height, size_t newWidth,
                                     size_t newHeight) {
    std::vector<uint8_t> out(newWidth * newHeight);
    std::vector<size_t> sourceColumn(newWidth);
    // Takes the source column under the center of each target pixel, in whole numbers. For width 5
    // and new width 2 this gives 1 * 5 / 4 = 1 and 3 * 5 / 4 = 3. Since 2 * i + 1 stays below 2 *
    // newWidth, the result stays below width.
    for (size_t i = 0; i < newWidth; ++i) sourceColumn[i] = (2 * i + 1) * width / (2 * newWidth);
    for (size_t j = 0; j < newHeight; ++j) {
        const uint8_t* line = indices + ((2 * j + 1) * height / (2 * newHeight)) * width;
        uint8_t* target = out.data() + j * newWidth;
        for (size_t i = 0; i < newWidth; ++i) target[i] = line[sourceColumn[i]];
    }
    return out;
}

std::vector<uint8_t> packBilevel(const Bitmap& gray) {
    const size_t rowBytes = (gray.width + 7) / 8;
    std::vector<uint8_t> out(rowBytes * gray.height, 0);
    for (size_t y = 0; y < gray.height; ++y) {
        const uint8_t* line = gray.row(y);
        uint8_t* target = out.data() + y * rowBytes;
        for (size_t x = 0; x < gray.width; ++x) {
            // The leftmost pixel takes the highest bit. At width 10 a row has 2 bytes, and x = 9
            // sets bit 6 of the second; the unused low bits stay 0.
            if (line[x] >= 128) target[x / 8] |= static_cast<uint8_t>(1u << (7 - x % 8));
        }
    }
    return out;
}

std::vector<uint8_t> packGray(const Bitmap& gray) {
    std::vector<uint8_t> out;
    out.reserve(gray.width * gray.height);
    for (size_t y = 0; y < gray.height; ++y) out.insert(out.end(), gray.row(y), gray.row(y) + gray.width);
    return out;
}

std::vector<uint8_t> upFilteredRows(const Bitmap& gray) {
    std::vector<uint8_t> out;
    out.reserve((gray.width + 1) * gray.height);
    for (size_t y = 0; y < gray.height; ++y) {
        const uint8_t* line = gray.row(y);
        // Each row starts with the PNG filter type 2 (Up), so a reader must undo the PNG predictor
        // with width + 1 bytes per row.
        out.push_back(2);
        for (size_t x = 0; x < gray.width; ++x) {
            uint8_t above = y == 0 ? 0 : gray.row(y - 1)[x];
            // The difference wraps modulo 256, and the decoder's addition wraps back: 10 below 250
            // is stored as 16, and 250 + 16 = 266 gives 10 again. The first row is taken against
            // zeros.
            out.push_back(static_cast<uint8_t>(line[x] - above));
        }
    }
    return out;
}

}  // namespace pdfopt
