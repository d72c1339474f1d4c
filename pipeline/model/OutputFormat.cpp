/*
 * Holds the names of each output format in one table indexed by the enumerator's value, and maps
 * formats to engine codes and input families.
 */
#include "OutputFormat.h"

#include "InputFormat.h"

namespace quorvane {

namespace {

struct OutputFormatRow {
    OutputFormat format;
    std::string_view raw;
    std::string_view title;
    std::string_view folder;
};

// Keep the rows in the enumeration's order, or row() returns another format's names.
constexpr OutputFormatRow kRows[] = {
    {OutputFormat::png, "png", "PNG", "PNG压缩"},
    {OutputFormat::webp, "webp", "WebP", "Webp压缩"},
    {OutputFormat::jpg, "jpg", "JPEG", "JPEG压缩"},
    {OutputFormat::pdf, "pdf", "PDF", "PDF压缩"},
};

const OutputFormatRow& row(OutputFormat format) {
    return kRows[static_cast<int>(format)];
}

}  // namespace

// Only the raw column is searched, so "jpg" is found while "jpeg" and the title "JPEG" give
// nothing.
std::optional<OutputFormat> outputFormatFromRawValue(std::string_view raw) {
    for (const auto& r : kRows)
        if (r.raw == raw) return r.format;
    return std::nullopt;
}

std::string_view rawValue(OutputFormat format) {
    return row(format).raw;
}
std::string_view fileExtension(OutputFormat format) {
    return row(format).raw;
}
std::string_view title(OutputFormat format) {
    return row(format).title;
}
std::string_view folderTitle(OutputFormat format) {
    return row(format).folder;
}

// Callers must handle the empty result, as pdf has no engine code.
std::optional<QVFormat> engineCode(OutputFormat format) {
    switch (format) {
        case OutputFormat::png:
            return QV_FORMAT_PNG;
        case OutputFormat::webp:
            return QV_FORMAT_WEBP;
        case OutputFormat::jpg:
            return QV_FORMAT_JPEG;
        case OutputFormat::pdf:
            return std::nullopt;
    }
    return std::nullopt;
}

// Inputs without a family match no format: jpg with jpeg is true, but png with heif is false.
bool isSameFamily(OutputFormat format, InputFormat input) {
    auto family = sameFamilyOutput(input);
    return family && *family == format && input != InputFormat::ai;
}

}  // namespace quorvane
