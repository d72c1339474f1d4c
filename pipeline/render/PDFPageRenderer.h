// Rendering PDF and AI pages into RGBA bitmaps.
//
// Pages are drawn by Qt PDF (PDFium inside). PDFium is not safe to use from two
// threads at once, so every Qt PDF call of the process goes through the one lock
// returned by PDFPageRenderer::lock(): page exports on worker threads and the
// preview on the main thread take turns. There is no second renderer: a page Qt
// PDF cannot draw is a failure, never a white page.
#ifndef QUORVANE_PDF_PAGE_RENDERER_H
#define QUORVANE_PDF_PAGE_RENDERER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QFile;
class QPdfDocument;

namespace quorvane {

// An RGBA bitmap: 8 bits a component, R,G,B,A in memory, premultiplied alpha,
// row stride exactly width*4, sRGB.
struct RGBABitmap {
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
    size_t bytesPerRow() const { return static_cast<size_t>(width) * 4; }
};

// A zero-filled bitmap of the given size; null when a side is not positive or the
// memory cannot be had.
std::unique_ptr<RGBABitmap> makeRGBABitmapContext(int64_t width, int64_t height);

// The size of a page as the renderer draws it, in points: its crop box (cut to the
// media box) with width and height exchanged for a rotation of 90 or 270 degrees.
struct PDFPageSize {
    double width = 0;
    double height = 0;
};

class PDFPageRenderer {
  public:
    // Opens the document at path without a password; null when it cannot be read,
    // is damaged or is protected by a password. Only a regular file is opened, and
    // it is opened without waiting: a FIFO or a device under a PDF name never holds
    // the process-wide lock. The file stays open while the renderer lives, so a path
    // replaced in the meantime does not change what is drawn.
    static std::shared_ptr<PDFPageRenderer> open(const std::string& path);
    ~PDFPageRenderer();
    PDFPageRenderer(const PDFPageRenderer&) = delete;
    PDFPageRenderer& operator=(const PDFPageRenderer&) = delete;

    // Number of pages.
    int pageCount() const;

    // The size of page `pageIndex` (from 0) as render() fills it; nothing for a page
    // out of range. A bitmap of the same aspect receives the page undistorted.
    std::optional<PDFPageSize> pageSize(int pageIndex) const;

    // Renders page `pageIndex` (from 0), annotations included and flattened on
    // white, so that the page as displayed (its own rotation applied) fills the
    // whole bitmap. False when the page cannot be drawn; the bitmap is then left
    // as it was.
    bool render(int pageIndex, RGBABitmap& into) const;

    // The text of page `pageIndex` (UTF-8) as the PDF engine extracts it; empty
    // when the page has none or cannot be read.
    std::string pageText(int pageIndex) const;

    // The process-wide lock held around every Qt PDF call.
    static std::mutex& lock();

  private:
    PDFPageRenderer(std::unique_ptr<QFile> file, std::unique_ptr<QPdfDocument> document);
    // The opened file the document reads from; declared first so that it outlives
    // the document.
    std::unique_ptr<QFile> file_;
    std::unique_ptr<QPdfDocument> document_;
};

// Draws page `index` into the bitmap with the renderer; false when there is no
// renderer or it cannot draw the page.
bool drawPDFPage(const PDFPageRenderer* renderer, int index, RGBABitmap& into);

}  // namespace quorvane

#endif
