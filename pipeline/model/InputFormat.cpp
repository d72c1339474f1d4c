/*
 * Recognises input kinds by file extension and answers questions about them from one table. A path
 * is first turned into a kind, and the kind's value then selects the row that holds its
 * extensions, type identifier, family, document flag and engine code. File contents are not read
 * here.
 */
#include "InputFormat.h"

#include "OutputFormat.h"
#include "Paths.h"

namespace quorvane {

namespace {

struct InputFormatRow {
    std::vector<std::string_view> extensions;
    std::string_view typeIdentifier;
    std::optional<OutputFormat> family;
    bool document;
    QVFormat source;
};

// The table is built on the first call and lives until the program ends, so references into it
// stay valid. Rows must follow the enumeration's order because row() uses the kind as an index; a
// new kind needs a row here, an entry in allInputFormats and a larger array size.
const std::array<InputFormatRow, 11>& rows() {
    static const std::array<InputFormatRow, 11> table = {{
        {{"png"}, "public.png", OutputFormat::png, false, QV_FORMAT_PNG},
        {{"jpg", "jpeg", "jpe"}, "public.jpeg", OutputFormat::jpg, false, QV_FORMAT_JPEG},
        {{"webp"}, "org.webmproject.webp", OutputFormat::webp, false, QV_FORMAT_WEBP},
        {{"heic", "heif"}, "public.heic", std::nullopt, false, QV_FORMAT_OTHER},
        {{"avif"}, "public.avif", std::nullopt, false, QV_FORMAT_OTHER},
        {{"tif", "tiff"}, "public.tiff", std::nullopt, false, QV_FORMAT_OTHER},
        {{"bmp"}, "com.microsoft.bmp", std::nullopt, false, QV_FORMAT_OTHER},
        {{"gif"}, "com.compuserve.gif", std::nullopt, false, QV_FORMAT_OTHER},
        {{"psd"}, "com.adobe.photoshop-image", std::nullopt, false, QV_FORMAT_OTHER},
        {{"pdf"}, "com.adobe.pdf", OutputFormat::pdf, true, QV_FORMAT_OTHER},
        {{"ai"}, "com.adobe.illustrator.ai-image", std::nullopt, true, QV_FORMAT_OTHER},
    }};
    return table;
}

const InputFormatRow& row(InputFormat format) {
    return rows()[static_cast<size_t>(format)];
}

}  // namespace

std::optional<InputFormat> inputFormatFromPath(std::string_view path) {
    // Lower-casing lets "A.JPG" match "jpg" and give jpeg; the table must therefore hold
    // lower-case extensions only.
    std::string ext = asciiLowercase(pathExtension(path));
    if (ext.empty()) return std::nullopt;
    for (InputFormat format : allInputFormats)
        for (std::string_view candidate : row(format).extensions)
            if (candidate == ext) return format;
    return std::nullopt;
}

const std::vector<std::string_view>& extensions(InputFormat format) {
    return row(format).extensions;
}
std::string_view typeIdentifier(InputFormat format) {
    return row(format).typeIdentifier;
}
bool isDocument(InputFormat format) {
    return row(format).document;
}
// Empty for ai although it is a document, so an AI file has no output of its own family.
std::optional<OutputFormat> sameFamilyOutput(InputFormat format) {
    return row(format).family;
}
QVFormat sourceCode(InputFormat format) {
    return row(format).source;
}

// The views point to string literals in the table and stay valid after the returned vector is
// gone.
std::vector<std::string_view> openPanelExtensions() {
    std::vector<std::string_view> all;
    for (InputFormat format : allInputFormats)
        for (std::string_view ext : row(format).extensions) all.push_back(ext);
    return all;
}

}  // namespace quorvane
