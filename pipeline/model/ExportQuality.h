// The three qualities: raw values, titles, engine codes, the PDF optimizer's
// (resolution, JPEG quality) pair, the page export resolution and the expected
// saving ranges whose lower bound is each output's size target.
#ifndef QUORVANE_EXPORT_QUALITY_H
#define QUORVANE_EXPORT_QUALITY_H

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "qv_engine.h"

namespace quorvane {

enum class OutputFormat;

enum class ExportQuality {
    lossless,  // "lossless", "极致质量", engine code 2, optimizer 300 dpi / 65, pages 300 dpi
    balanced,  // "balanced", "刚刚好", engine code 0, optimizer 144 dpi / 75, pages 144 dpi
    extreme,   // "extreme", "极致压缩", engine code 1, optimizer 72 dpi / 50, pages 72 dpi
};

inline constexpr std::array<ExportQuality, 3> allExportQualities = {
    ExportQuality::lossless, ExportQuality::balanced, ExportQuality::extreme};

// A saving range in percent of the input size, lower and upper bound.
struct SavingRange {
    int lower;
    int upper;
    bool operator==(const SavingRange&) const = default;
};

// Exact, case-sensitive "lossless", "balanced" or "extreme"; else nothing.
std::optional<ExportQuality> exportQualityFromRawValue(std::string_view raw);
std::string_view rawValue(ExportQuality quality);
std::string_view title(ExportQuality quality);
QVQuality engineCode(ExportQuality quality);
// (dots per inch, JPEG quality) handed to the PDF optimizer.
std::pair<int, int> pdfOptimizerArguments(ExportQuality quality);
// Resolution of exported document pages in dots per inch.
int pageExportResolution(ExportQuality quality);
// balanced: png 70-80, webp 90-95, jpg 40-60; extreme: png 90-95, webp 97-99;
// every other pair (all of lossless, every pdf, extreme jpg): nothing.
std::optional<SavingRange> expectedSavingRange(ExportQuality quality, OutputFormat format);

}  // namespace quorvane

#endif
