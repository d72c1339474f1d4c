// The eleven recognised input kinds, told by the lower-cased file-name extension,
// with their extension lists, type identifiers and same-family outputs.
#ifndef QUORVANE_INPUT_FORMAT_H
#define QUORVANE_INPUT_FORMAT_H

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv_engine.h"

namespace quorvane {

enum class OutputFormat;

// Numbered 0 to 10 in declaration order.
enum class InputFormat {
    png,   // png                 "public.png"                      -> png
    jpeg,  // jpg, jpeg, jpe       "public.jpeg"                     -> jpg
    webp,  // webp                "org.webmproject.webp"            -> webp
    heif,  // heic, heif          "public.heic"
    avif,  // avif                "public.avif"
    tiff,  // tif, tiff           "public.tiff"
    bmp,   // bmp                 "com.microsoft.bmp"
    gif,   // gif                 "com.compuserve.gif"
    psd,   // psd                 "com.adobe.photoshop-image"
    pdf,   // pdf                 "com.adobe.pdf"                   -> pdf (document)
    ai,    // ai                  "com.adobe.illustrator.ai-image"  (document)
};

inline constexpr std::array<InputFormat, 11> allInputFormats = {
    InputFormat::png,  InputFormat::jpeg, InputFormat::webp, InputFormat::heif,
    InputFormat::avif, InputFormat::tiff, InputFormat::bmp,  InputFormat::gif,
    InputFormat::psd,  InputFormat::pdf,  InputFormat::ai};

// Recognition by name only: the lower-cased extension of the last path component,
// matched against the extension lists in declaration order. Unrecognised: nothing.
std::optional<InputFormat> inputFormatFromPath(std::string_view path);
// The lower-case extensions of a kind, in table order.
const std::vector<std::string_view>& extensions(InputFormat format);
// What the engine's decoder is told to expect ("public.heic" for both heic and heif).
std::string_view typeIdentifier(InputFormat format);
// pdf and ai.
bool isDocument(InputFormat format);
// png -> png, jpeg -> jpg, webp -> webp, pdf -> pdf; nothing for the rest.
std::optional<OutputFormat> sameFamilyOutput(InputFormat format);
// The engine's source code: 1 PNG, 3 JPEG, 2 WebP, 0 for every other kind.
QVFormat sourceCode(InputFormat format);

// Every extension of every kind, kinds in declaration order: what the add-files
// panel offers.
std::vector<std::string_view> openPanelExtensions();

// Whether the image at path has no alpha channel in use. pdf and ai: false; jpeg:
// true without opening the file; otherwise read from the image source (false when
// the file cannot be opened or read).
bool isOpaque(const std::string& path, InputFormat format);

}  // namespace quorvane

#endif
