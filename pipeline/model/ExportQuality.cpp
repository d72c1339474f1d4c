/*
 * Keeps the settings of each quality in one table row, which the accessors look up by the
 * enumerator's value. Expected savings depend on the output format as well, so they are chosen in
 * a separate function.
 */
#include "ExportQuality.h"

#include "OutputFormat.h"

namespace quorvane {

namespace {

struct QualityRow {
    ExportQuality quality;
    std::string_view raw;
    std::string_view title;
    QVQuality code;
    int optimizerDPI;
    int optimizerJPEG;
    int pageDPI;
};

// Rows must follow the enumeration's order, since row() indexes without looking at the quality
// column. For example, extreme has the value 2 and so reads the third row: 72 dpi and JPEG quality
// 50. Swapping two rows would silently swap their settings.
constexpr QualityRow kRows[] = {
    {ExportQuality::lossless, "lossless", "极致质量", QV_QUALITY_LOSSLESS, 300, 65, 300},
    {ExportQuality::balanced, "balanced", "刚刚好", QV_QUALITY_BALANCED, 144, 75, 144},
    {ExportQuality::extreme, "extreme", "极致压缩", QV_QUALITY_EXTREME, 72, 50, 72},
};

const QualityRow& row(ExportQuality quality) {
    return kRows[static_cast<int>(quality)];
}

}  // namespace

// The search returns the row's own quality column, so that column and the row's position have to
// agree.
std::optional<ExportQuality> exportQualityFromRawValue(std::string_view raw) {
    for (const auto& r : kRows)
        if (r.raw == raw) return r.quality;
    return std::nullopt;
}

std::string_view rawValue(ExportQuality quality) {
    return row(quality).raw;
}
std::string_view title(ExportQuality quality) {
    return row(quality).title;
}
QVQuality engineCode(ExportQuality quality) {
    return row(quality).code;
}

std::pair<int, int> pdfOptimizerArguments(ExportQuality quality) {
    return {row(quality).optimizerDPI, row(quality).optimizerJPEG};
}

int pageExportResolution(ExportQuality quality) {
    return row(quality).pageDPI;
}

// ExportResult::missedSizeTarget compares against the lower bound, so a pair without a range can
// never miss its target. Balanced png, for example, is expected to save at least 70 percent.
std::optional<SavingRange> expectedSavingRange(ExportQuality quality, OutputFormat format) {
    switch (quality) {
        case ExportQuality::balanced:
            if (format == OutputFormat::png) return SavingRange{70, 80};
            if (format == OutputFormat::webp) return SavingRange{90, 95};
            if (format == OutputFormat::jpg) return SavingRange{40, 60};
            return std::nullopt;
        case ExportQuality::extreme:
            if (format == OutputFormat::png) return SavingRange{90, 95};
            if (format == OutputFormat::webp) return SavingRange{97, 99};
            return std::nullopt;
        case ExportQuality::lossless:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace quorvane
