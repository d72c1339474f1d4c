#include "PDFPageRenderer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QImage>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QPdfSelection>
#include <QSize>
#include <QString>

#include <climits>
#include <cstring>
#include <new>

namespace quorvane {

std::unique_ptr<RGBABitmap> makeRGBABitmapContext(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0 || width > INT_MAX / 4 || height > INT_MAX) return nullptr;
    try {
        auto bitmap = std::make_unique<RGBABitmap>();
        bitmap->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
        bitmap->width = static_cast<int>(width);
        bitmap->height = static_cast<int>(height);
        return bitmap;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::mutex& PDFPageRenderer::lock() {
    // Created on first use and never destroyed: renderers may outlive static
    // destruction order on worker threads.
    static std::mutex* const process_lock = new std::mutex;
    return *process_lock;
}

PDFPageRenderer::PDFPageRenderer(std::unique_ptr<QFile> file, std::unique_ptr<QPdfDocument> document)
    : file_(std::move(file)), document_(std::move(document)) {}

PDFPageRenderer::~PDFPageRenderer() {
    std::lock_guard<std::mutex> guard(lock());
    if (document_) document_->close();
    document_.reset();
    file_.reset();
}

namespace {

// The file at path opened for reading when it is a regular file; null otherwise.
// O_NONBLOCK keeps the open itself from waiting for a writer of a FIFO; the type is
// then read from the descriptor, so no other file can take the checked one's place.
std::unique_ptr<QFile> openRegularFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    // Reads of a regular file never block; clear the flag all the same.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

}  // namespace

std::shared_ptr<PDFPageRenderer> PDFPageRenderer::open(const std::string& path) {
    if (path.empty()) return nullptr;
    auto file = openRegularFile(path);
    if (!file) return nullptr;
    std::lock_guard<std::mutex> guard(lock());
    auto document = std::make_unique<QPdfDocument>();
    // No password is ever supplied: a protected document does not open. A file
    // device that holds all its data loads at once.
    document->load(file.get());
    if (document->status() != QPdfDocument::Status::Ready || document->error() != QPdfDocument::Error::None ||
        document->pageCount() <= 0) {
        document.reset();
        return nullptr;
    }
    return std::shared_ptr<PDFPageRenderer>(new PDFPageRenderer(std::move(file), std::move(document)));
}

std::optional<PDFPageSize> PDFPageRenderer::pageSize(int pageIndex) const {
    std::lock_guard<std::mutex> guard(lock());
    if (!document_ || pageIndex < 0 || pageIndex >= document_->pageCount()) return std::nullopt;
    const QSizeF size = document_->pagePointSize(pageIndex);
    return PDFPageSize{size.width(), size.height()};
}

int PDFPageRenderer::pageCount() const {
    std::lock_guard<std::mutex> guard(lock());
    return document_ ? document_->pageCount() : 0;
}

std::string PDFPageRenderer::pageText(int pageIndex) const {
    std::lock_guard<std::mutex> guard(lock());
    if (!document_ || pageIndex < 0 || pageIndex >= document_->pageCount()) return {};
    return document_->getAllText(pageIndex).text().toStdString();
}

bool PDFPageRenderer::render(int pageIndex, RGBABitmap& into) const {
    if (into.pixels.empty() || into.width <= 0 || into.height <= 0 ||
        into.pixels.size() < into.bytesPerRow() * static_cast<size_t>(into.height)) {
        return false;
    }
    QImage page;
    {
        std::lock_guard<std::mutex> guard(lock());
        if (!document_ || pageIndex < 0 || pageIndex >= document_->pageCount()) return false;
        QPdfDocumentRenderOptions options;
        options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
        page = document_->render(pageIndex, QSize(into.width, into.height), options);
    }
    if (page.isNull() || page.width() != into.width || page.height() != into.height) return false;
    page = page.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (page.isNull()) return false;
    // Flatten on opaque white: premultiplied source over white is c + (255 - a).
    const size_t rowBytes = into.bytesPerRow();
    for (int y = 0; y < into.height; ++y) {
        const uint8_t* src = page.constScanLine(y);
        uint8_t* dst = into.pixels.data() + static_cast<size_t>(y) * rowBytes;
        for (int x = 0; x < into.width; ++x) {
            const uint8_t* s = src + x * 4;
            uint8_t* d = dst + x * 4;
            unsigned back = 255u - s[3];
            d[0] = static_cast<uint8_t>(s[0] + back > 255 ? 255 : s[0] + back);
            d[1] = static_cast<uint8_t>(s[1] + back > 255 ? 255 : s[1] + back);
            d[2] = static_cast<uint8_t>(s[2] + back > 255 ? 255 : s[2] + back);
            d[3] = 255;
        }
    }
    return true;
}

bool drawPDFPage(const PDFPageRenderer* renderer, int index, RGBABitmap& into) {
    return renderer != nullptr && renderer->render(index, into);
}

}  // namespace quorvane
