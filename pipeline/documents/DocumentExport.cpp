/*
 * Exports the pages of a document as image files. exportDocumentPages opens the file twice, once
 * for page count and geometry and once for drawing, then handles one page at a time: it measures
 * the page, checks it against the memory budget, draws it once and hands the same bitmap to
 * exportPage for one format after another. A page that fails leaves failure entries and the loop
 * moves on. Cancellation ends the work early with the entries gathered so far.
 */
#include "DocumentExport.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "FileError.h"
#include "InProcessCompression.h"
#include "PDFPageRenderer.h"
#include "Paths.h"
#include "Publish.h"

namespace quorvane {

namespace {

ExportResult pageFailure(OutputFormat format, std::string text, ExportQuality quality) {
    ExportResult entry = ExportResult::failure(format, std::move(text));
    entry.quality = quality;
    entry.targetEligible = false;
    return entry;
}

std::string pageText(const char* before, int n, const char* after) {
    return std::string(before) + std::to_string(n) + after;
}

// Encoded bytes of the engine, released with qv_free.
struct PageBytes {
    QVBuffer buffer{nullptr, 0};
    // Null marks a buffer from qv_encode_page_png, which goes back through qv_free. Otherwise the
    // engine that made the buffer releases it.
    const ImageEngine* engine = nullptr;
    ~PageBytes() {
        if (!buffer.data) return;
        if (engine)
            engine->release(buffer.data);
        else
            qv_free(buffer.data);
    }
    bool empty() const { return buffer.data == nullptr || buffer.size == 0; }
};

// Expects an image format, as engineCode is dereferenced without a check; compressDocumentFile
// takes pdf out beforehand. An allocation failure is left to the page loop.
ExportResult exportPage(OutputFormat format, const QVImage& image, int n, int pageCount, int64_t inputShare,
                        const Vanto& document, const std::optional<std::string>& outputRoot,
                        ExportQuality quality, const QVStrategy& parameters,
                        const CompressionServices& services) {
    // Sides are checked before encoding, so an oversized page gets a text with its page number.
    // Exactly 16383 is still accepted.
    if (format == OutputFormat::webp && (image.width > kWebPMaxSide || image.height > kWebPMaxSide))
        return pageFailure(format, pageText("第 ", n, " 页的宽或高超过 WebP 的 16,383 像素限制"), quality);
    if (format == OutputFormat::jpg && (image.width > kJPEGMaxSide || image.height > kJPEGMaxSide))
        return pageFailure(format, pageText("第 ", n, " 页的宽或高超过 JPEG 的 65,500 像素限制"), quality);
    // A fresh copy for each page and format keeps changes made through the pointer from reaching
    // the next encode.
    QVStrategy strategy = parameters;
    PageBytes encoded;
    if (format == OutputFormat::png) {
        std::vector<QVFaceRegion> faces;
        if (services.detectFaces) faces = services.detectFaces(image);
        encoded.buffer = qv_encode_page_png(&image, engineCode(quality),
                                            faces.empty() ? nullptr : faces.data(), faces.size(), &strategy);
    } else {
        encoded.engine = services.engine;
        // A drawn page has no encoded source, so the source format is given as other and no
        // original bytes or size are passed.
        encoded.buffer = services.engine->encode(&image, QV_FORMAT_OTHER, *engineCode(format),
                                                 engineCode(quality), nullptr, 0, nullptr, 0, 1, &strategy);
    }
    if (encoded.empty())
        return pageFailure(format, pageText("无法将第 ", n, " 页编码为 ") + std::string(title(format)),
                           quality);
    std::string destination;
    try {
        destination =
            publishOutput(encoded.buffer.data, encoded.buffer.size, document.targetFolder(outputRoot, format),
                          fittedBase(baseName(document.source), "-第" + paddedPageNumber(n, pageCount) + "页",
                                     fileExtension(format)),
                          fileExtension(format));
    } catch (const FileError& error) {
        return pageFailure(format, pageText("第 ", n, " 页导出失败：") + error.description(), quality);
    }
    ExportResult entry;
    entry.format = format;
    entry.destination = destination;
    entry.bytes = static_cast<int64_t>(encoded.buffer.size);
    entry.inputBytes = inputShare;
    entry.quality = quality;
    entry.targetEligible = false;
    // Counted from 0, while n and the texts count from 1.
    entry.pageIndex = n - 1;
    return entry;
}

}  // namespace

// Page boxes are in points, 72 to the inch. At 144 dpi a 612 x 792 page becomes 1224 x 1584, and a
// width of 595.28 gives 1190.56, rounded up to 1191 so no edge is cut. The result stays in doubles
// so that the caller can test huge or non-finite values before converting.
PagePixelSize pagePixelSize(const PDFPageGeometry& page, int dpi) {
    double w = page.cropBox.width();
    double h = page.cropBox.height();
    // Turns of 90 or 270 degrees swap the sides; 0 and 180 leave them.
    if (page.rotation % 180 != 0) std::swap(w, h);
    return {std::ceil(w * dpi / 72.0), std::ceil(h * dpi / 72.0)};
}

// Pads to the digits of the page count, but at least kPageNumberMinDigits, so that file names sort
// in page order. With 1200 pages and a minimum of no more than 4, page 7 becomes 0007.
std::string paddedPageNumber(int n, int pageCount) {
    int digits = static_cast<int>(std::to_string(pageCount).size());
    if (digits < kPageNumberMinDigits) digits = kPageNumberMinDigits;
    std::string number = std::to_string(n);
    if (static_cast<int>(number.size()) < digits)
        number.insert(0, static_cast<size_t>(digits) - number.size(), '0');
    return number;
}

const char* unreadableDocumentText(const std::string& path) {
    return inputFormatFromPath(path) == InputFormat::ai ? document_text::kAIWithoutPDF
                                                        : document_text::kUnreadablePDF;
}

std::vector<ExportResult> exportDocumentPages(const Vanto& document, const std::vector<OutputFormat>& formats,
                                              const std::optional<std::string>& outputRoot,
                                              ExportQuality quality, const QVStrategy& parameters,
                                              const DocumentProgressCallback& onProgress,
                                              const CompressionServices& services) {
    std::vector<ExportResult> entries;
    if (formats.empty()) return entries;
    auto pdf = openPDFDocument(document.source);
    // The page count is unknown here, so each format gets one failure for the whole document.
    if (!pdf) {
        for (OutputFormat format : formats)
            entries.push_back(pageFailure(format, unreadableDocumentText(document.source), quality));
        return entries;
    }
    // Pages are drawn by the one renderer there is; without it every page fails.
    auto renderer = PDFPageRenderer::open(document.source);

    const int pageCount = pdf->pageCount();
    const int dpi = pageExportResolution(quality);
    const bool oneFormat = formats.size() == 1;
    bool wantsPNGOrWebP = false;
    for (OutputFormat f : formats)
        wantsPNGOrWebP = wantsPNGOrWebP || f == OutputFormat::png || f == OutputFormat::webp;
    // The formats share one bitmap, so a single PNG or WebP among them sets the figure for the
    // whole page.
    const uint64_t bytesPerPixel = wantsPNGOrWebP ? kPageBytesPerPixelPNGOrWebP : kPageBytesPerPixelJPEG;
    const int64_t documentBytes = std::max<int64_t>(document.bytes, 0);
    int written = 0;
    // Progress is reported for a single format only, since its counts and entry describe one
    // format. This first call announces the page count.
    if (oneFormat && onProgress)
        onProgress(DocumentExportProgress{formats.front(), 0, 0, pageCount, std::nullopt});

    for (int i = 0; i < pageCount; ++i) {
        if (services.cancellation.isCancelled()) break;
        const int n = i + 1;
        // The first pages take the remainder, so the shares add up to the document's size: 10
        // bytes over 3 pages give 4, 3 and 3.
        const int64_t inputShare = documentBytes / pageCount + (i < documentBytes % pageCount ? 1 : 0);
        std::vector<ExportResult> pageEntries;
        auto failEvery = [&](const std::string& text) {
            for (OutputFormat format : formats) pageEntries.push_back(pageFailure(format, text, quality));
        };

        auto geometry = pdf->page(i);
        std::unique_ptr<RGBABitmap> bitmap;
        if (!geometry) {
            failEvery(pageText("无法读取第 ", n, " 页"));
        } else {
            PagePixelSize size = pagePixelSize(*geometry, dpi);
            // The order matters: a double that is not finite or out of range must be ruled out
            // before the casts, whose result would otherwise be undefined.
            bool fits =
                std::isfinite(size.width) && std::isfinite(size.height) && size.width >= 1 &&
                size.height >= 1 && size.width <= kPageMaxSide && size.height <= kPageMaxSide &&
                static_cast<uint64_t>(size.width) * static_cast<uint64_t>(size.height) * bytesPerPixel <=
                    services.engine->memoryBudget();
            if (fits)
                bitmap = makeRGBABitmapContext(static_cast<int64_t>(size.width),
                                               static_cast<int64_t>(size.height));
            // Covers both a page that does not fit and a bitmap that could not be made.
            if (!bitmap) {
                failEvery(pageText("第 ", n, " 页按所选质量导出时超出本机处理范围"));
            } else if (!drawPDFPage(renderer.get(), i, *bitmap)) {
                // No second renderer to fall back on: never a white page.
                bitmap.reset();
                failEvery(pageText("无法读取第 ", n, " 页"));
            }
        }
        if (bitmap) {
            // Borrows the bitmap's pixels, so the bitmap must stay until the last format is done.
            QVImage image{bitmap->pixels.data(), static_cast<uint32_t>(bitmap->width),
                          static_cast<uint32_t>(bitmap->height)};
            for (OutputFormat format : formats) {
                if (services.cancellation.isCancelled()) continue;
                try {
                    pageEntries.push_back(exportPage(format, image, n, pageCount, inputShare, document,
                                                     outputRoot, quality, parameters, services));
                } catch (const std::bad_alloc&) {
                    pageEntries.push_back(pageFailure(
                        format, pageText("第 ", n, " 页按所选质量导出时超出本机处理范围"), quality));
                }
            }
            // Frees the pixels before the progress callback runs.
            bitmap.reset();
        }
        // With one format there is at most one entry, so front() is the page's outcome. It is
        // absent if cancellation came after drawing. Only a page with a destination counts as
        // written.
        if (oneFormat && !pageEntries.empty()) {
            if (pageEntries.front().destination) ++written;
            if (onProgress)
                onProgress(
                    DocumentExportProgress{formats.front(), n, written, pageCount, pageEntries.front()});
        }
        entries.insert(entries.end(), pageEntries.begin(), pageEntries.end());
    }
    return entries;
}

}  // namespace quorvane
