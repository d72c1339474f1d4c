// The four output formats and their table: raw value (also the file extension and
// what settings and history files store), title, output sub-folder and engine code.
#ifndef QUORVANE_OUTPUT_FORMAT_H
#define QUORVANE_OUTPUT_FORMAT_H

#include <array>
#include <optional>
#include <string_view>

#include "qv_engine.h"

namespace quorvane {

enum class InputFormat;

enum class OutputFormat {
    png,   // "png", "PNG", folder "PNG压缩", engine code 1
    webp,  // "webp", "WebP", folder "Webp压缩" (lower-case p), engine code 2
    jpg,   // "jpg", "JPEG", folder "JPEG压缩", engine code 3
    pdf,   // "pdf", "PDF", folder "PDF压缩", not an engine output
};

// png, webp, jpg, pdf: the declaration order.
inline constexpr std::array<OutputFormat, 4> allOutputFormats = {OutputFormat::png, OutputFormat::webp,
                                                                 OutputFormat::jpg, OutputFormat::pdf};

// Exact, case-sensitive "png", "webp", "jpg" or "pdf"; anything else gives nothing.
std::optional<OutputFormat> outputFormatFromRawValue(std::string_view raw);
// "png", "webp", "jpg", "pdf".
std::string_view rawValue(OutputFormat format);
// Same as the raw value.
std::string_view fileExtension(OutputFormat format);
// "PNG", "WebP", "JPEG", "PDF".
std::string_view title(OutputFormat format);
// "PNG压缩", "Webp压缩", "JPEG压缩", "PDF压缩".
std::string_view folderTitle(OutputFormat format);
// The engine's output code (1 PNG, 2 WebP, 3 JPEG); nothing for pdf.
std::optional<QVFormat> engineCode(OutputFormat format);
// True exactly for png/png, jpg/jpeg, webp/webp and pdf/pdf.
bool isSameFamily(OutputFormat format, InputFormat input);

}  // namespace quorvane

#endif
