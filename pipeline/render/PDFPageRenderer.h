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
#include <string>
#include <vector>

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

class PDFPageRenderer {
public:
    // Opens the document at path without a password; null when it cannot be read,
    // is damaged or is protected by a password.
    static std::shared_ptr<PDFPageRenderer> open(const std::string& path);
    ~PDFPageRenderer();
    PDFPageRenderer(const PDFPageRenderer&) = delete;
    PDFPageRenderer& operator=(const PDFPageRenderer&) = delete;

    // Number of pages.
    int pageCount() const;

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
    explicit PDFPageRenderer(std::unique_ptr<QPdfDocument> document);
    std::unique_ptr<QPdfDocument> document_;
};

// Draws page `index` into the bitmap with the renderer; false when there is no
// renderer or it cannot draw the page.
bool drawPDFPage(const PDFPageRenderer* renderer, int index, RGBABitmap& into);

}  // namespace quorvane

#endif
