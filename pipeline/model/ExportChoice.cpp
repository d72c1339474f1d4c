/*
 * Translates between command-line words and choices by position in one word table, then expands a
 * choice into its output formats.
 */
#include "ExportChoice.h"

#include "OutputFormat.h"

namespace quorvane {

namespace {

// Must stay in the enumeration's order, because both conversions use the index as the enumerator's
// value: "jpeg" sits at index 2, which is ExportChoice::jpeg.
constexpr std::string_view kWords[] = {"png", "webp", "jpeg", "pdf", "both", "all"};

}  // namespace

std::optional<ExportChoice> exportChoiceFromRawValue(std::string_view raw) {
    for (size_t i = 0; i < std::size(kWords); ++i)
        if (kWords[i] == raw) return static_cast<ExportChoice>(i);
    return std::nullopt;
}

std::string_view rawValue(ExportChoice choice) {
    return kWords[static_cast<int>(choice)];
}

// The list order is fixed: png comes first, then webp, then jpg.
std::vector<OutputFormat> formats(ExportChoice choice) {
    switch (choice) {
        case ExportChoice::png:
            return {OutputFormat::png};
        case ExportChoice::webp:
            return {OutputFormat::webp};
        case ExportChoice::jpeg:
            return {OutputFormat::jpg};
        case ExportChoice::pdf:
            return {OutputFormat::pdf};
        case ExportChoice::both:
            return {OutputFormat::png, OutputFormat::webp};
        case ExportChoice::all:
            return {OutputFormat::png, OutputFormat::webp, OutputFormat::jpg};
    }
    return {};
}

}  // namespace quorvane
