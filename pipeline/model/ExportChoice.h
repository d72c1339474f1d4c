// The command line's format words and the output formats each one asks for.
#ifndef QUORVANE_EXPORT_CHOICE_H
#define QUORVANE_EXPORT_CHOICE_H

#include <optional>
#include <string_view>
#include <vector>

namespace quorvane {

enum class OutputFormat;

enum class ExportChoice {
    png,   // "png"  -> png
    webp,  // "webp" -> webp
    jpeg,  // "jpeg" -> jpg (the word is "jpeg", the extension "jpg")
    pdf,   // "pdf"  -> pdf
    both,  // "both" -> png, webp
    all,   // "all"  -> png, webp, jpg (no pdf)
};

// Exact match of one of the six words, else nothing ("jpg" is not a word).
std::optional<ExportChoice> exportChoiceFromRawValue(std::string_view raw);
std::string_view rawValue(ExportChoice choice);
std::vector<OutputFormat> formats(ExportChoice choice);

}  // namespace quorvane

#endif
