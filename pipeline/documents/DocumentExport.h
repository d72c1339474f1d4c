// Export of every page of a PDF or AI document as image files (PNG, WebP, JPEG):
// each page is rendered at the resolution of the chosen quality, encoded by the
// engine and published as "<name>-第<page>页.<ext>" in the format's folder.
#ifndef QUORVANE_DOCUMENT_EXPORT_H
#define QUORVANE_DOCUMENT_EXPORT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CompressionServices.h"
#include "PDFDocument.h"

namespace quorvane {

namespace document_text {
inline constexpr const char* kUnreadablePDF = "无法读取 PDF，暂不支持加密文件";
inline constexpr const char* kAIWithoutPDF =
    "AI 文件没有可读取的 PDF 页面。请在 Illustrator 另存为 AI，并勾选「创建 PDF 兼容文件」。";
}  // namespace document_text

// Largest side of a rendered page in pixels.
inline constexpr double kPageMaxSide = 100000;
// Working memory of a rendered page per pixel: with PNG or WebP among the formats,
// and with JPEG alone.
inline constexpr uint64_t kPageBytesPerPixelPNGOrWebP = 40;
inline constexpr uint64_t kPageBytesPerPixelJPEG = 24;
// Page numbers in file names have at least this many digits.
inline constexpr int kPageNumberMinDigits = 3;

// The pixel size of a page rendered at dpi: its crop box in points, width and
// height exchanged for a rotation of 90 or 270 degrees, each side ⌈points·dpi/72⌉.
struct PagePixelSize {
    double width = 0;
    double height = 0;
};
PagePixelSize pagePixelSize(const PDFPageGeometry& page, int dpi);

// The page number n padded with zeros to the digits of pageCount, at least 3.
std::string paddedPageNumber(int n, int pageCount);

// The text of a document that does not open: the AI text for an AI file (by
// extension), otherwise the unreadable-PDF text.
const char* unreadableDocumentText(const std::string& path);

// Exports every page of the document in each of formats (image formats only; an
// empty list gives an empty result without opening the file). Entries come page
// after page, formats in the given order within a page. Nothing stops the export
// but a cancellation, after which pages not yet begun have no entries. With exactly
// one format, onProgress hears of the start and of every page.
std::vector<ExportResult> exportDocumentPages(const Vanto& document, const std::vector<OutputFormat>& formats,
                                              const std::optional<std::string>& outputRoot,
                                              ExportQuality quality, const QVStrategy& parameters,
                                              const DocumentProgressCallback& onProgress,
                                              const CompressionServices& services);

}  // namespace quorvane

#endif
