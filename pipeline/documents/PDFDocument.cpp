/*
 * Answers questions about a PDF through qpdf and keeps qpdf's exceptions inside: a failed open
 * gives null, a failed query gives nothing, false or 0. open parses the file and collects the page
 * handles once, and the other methods work on that shared state. openPDFDocument adds a check on
 * the text of a single-page AI file, which passes through PDFPageRenderer, whitespace collapsing
 * and a search for two phrases.
 */
#include "PDFDocument.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <exception>
#include <vector>

#include "InputFormat.h"
#include "PDFPageRenderer.h"
#include "Paths.h"

namespace quorvane {

namespace {

// US Letter, what viewers assume for a page without a media box.
constexpr PDFRect kDefaultMediaBox{0, 0, 612, 792};

// Anything but an array of four numbers gives nothing. The corners may come in either order: [612
// 792 0 0] becomes 0, 0, 612, 792.
std::optional<PDFRect> rectangleOf(QPDFObjectHandle box) {
    if (!box.isRectangle()) return std::nullopt;
    QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
    return PDFRect{std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx),
                   std::max(r.lly, r.ury)};
}

// C++ keeps the sign in a remainder, hence the added 360: -90 gives 270. 450 gives 90, and 45
// gives 0.
int normalisedRotation(QPDFObjectHandle rotate) {
    if (!rotate.isInteger()) return 0;
    long long value = rotate.getIntValue() % 360;
    if (value < 0) value += 360;
    return value % 90 == 0 ? static_cast<int>(value) : 0;
}

}  // namespace

// The page handles refer to objects of pdf. Members are destroyed in reverse order, so pdf has to
// stay first to outlive them.
struct PDFDocument::Members {
    QPDF pdf;
    std::vector<QPDFPageObjectHelper> pages;
};

PDFDocument::PDFDocument(std::unique_ptr<Members> members) : m_(std::move(members)) {}
PDFDocument::~PDFDocument() = default;

std::unique_ptr<PDFDocument> PDFDocument::open(const std::string& path) {
    try {
        auto members = std::make_unique<Members>();
        members->pdf.setSuppressWarnings(true);
        members->pdf.processFile(path.c_str());
        if (members->pdf.isEncrypted()) return nullptr;
        members->pages = QPDFPageDocumentHelper(members->pdf).getAllPages();
        if (members->pages.empty()) return nullptr;
        return std::unique_ptr<PDFDocument>(new PDFDocument(std::move(members)));
    } catch (const std::exception&) {
        return nullptr;
    }
}

int PDFDocument::pageCount() const {
    return static_cast<int>(m_->pages.size());
}

std::optional<PDFPageGeometry> PDFDocument::page(int index) const {
    if (index < 0 || index >= pageCount()) return std::nullopt;
    try {
        QPDFPageObjectHelper& page = m_->pages[static_cast<size_t>(index)];
        PDFPageGeometry geometry;
        // getAttribute also searches the parent nodes of the page tree; false asks it not to copy
        // a shared value into the page.
        geometry.mediaBox = rectangleOf(page.getAttribute("/MediaBox", false)).value_or(kDefaultMediaBox);
        geometry.cropBox = geometry.mediaBox;
        if (auto crop = rectangleOf(page.getAttribute("/CropBox", false))) {
            // Intersection with the media box: a crop box of -10, -10, 300, 900 on US Letter
            // becomes 0, 0, 300, 792. Boxes that do not overlap give x0 >= x1 or y0 >= y1, and the
            // media box stays.
            PDFRect cut{std::max(crop->x0, geometry.mediaBox.x0), std::max(crop->y0, geometry.mediaBox.y0),
                        std::min(crop->x1, geometry.mediaBox.x1), std::min(crop->y1, geometry.mediaBox.y1)};
            if (cut.x0 < cut.x1 && cut.y0 < cut.y1) geometry.cropBox = cut;
        }
        geometry.rotation = normalisedRotation(page.getAttribute("/Rotate", false));
        return geometry;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool PDFDocument::hasCatalog() const {
    try {
        return m_->pdf.getRoot().isDictionary();
    } catch (const std::exception&) {
        return false;
    }
}

bool PDFDocument::hasFormOrSignature() const {
    try {
        QPDFObjectHandle root = m_->pdf.getRoot();
        if (!root.isDictionary()) return false;
        return root.getKey("/AcroForm").isDictionary() || root.getKey("/Perms").isDictionary();
    } catch (const std::exception&) {
        return false;
    }
}

// Reads the page's own dictionary, so /Resources inherited from a parent node give 0. Images
// nested in form XObjects are not counted, and one image under two names is counted twice.
int64_t PDFDocument::imageBytesOfPage(int index) const {
    if (index < 0 || index >= pageCount()) return 0;
    try {
        QPDFObjectHandle page = m_->pages[static_cast<size_t>(index)].getObjectHandle();
        QPDFObjectHandle resources = page.getKey("/Resources");
        if (!resources.isDictionary()) return 0;
        QPDFObjectHandle xobjects = resources.getKey("/XObject");
        if (!xobjects.isDictionary()) return 0;
        int64_t sum = 0;
        for (const auto& key : xobjects.getKeys()) {
            QPDFObjectHandle object = xobjects.getKey(key);
            if (!object.isStream()) continue;
            QPDFObjectHandle dict = object.getDict();
            QPDFObjectHandle subtype = dict.getKey("/Subtype");
            QPDFObjectHandle length = dict.getKey("/Length");
            if (!subtype.isNameAndEquals("/Image") || !length.isInteger()) continue;
            long long bytes = length.getIntValue();
            if (bytes > 0) sum += bytes;
        }
        return sum;
    } catch (const std::exception&) {
        return 0;
    }
}

bool PDFDocument::write(const std::string& path) const {
    try {
        // qpdf reads stream data from the opened file while it writes, so path must not be that
        // file.
        QPDFWriter writer(m_->pdf, path.c_str());
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.write();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string collapsedWhitespace(std::string_view text) {
    std::string out;
    bool pendingSpace = false;
    int32_t i = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // Broken UTF-8 is kept as it is: it is no whitespace.
        if (c >= 0 && (u_isUWhiteSpace(c) || u_isWhitespace(c))) {
            // The space is just noted here and written before the next word, so whitespace at
            // either end leaves no trace: two spaces, "a", a line break, "b" and a space give "a
            // b".
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) out += ' ';
        pendingSpace = false;
        out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    }
    return out;
}

bool isIllustratorWithoutPDFNotice(std::string_view pageText) {
    // Collapsing first lets a phrase match across a line break in the page text; both sides are
    // lowercased because the second phrase holds capitals.
    std::string folded = asciiLowercase(collapsedWhitespace(pageText));
    return folded.find(asciiLowercase(kIllustratorNoticeWords1)) != std::string::npos &&
           folded.find(asciiLowercase(kIllustratorNoticeWords2)) != std::string::npos;
}

std::unique_ptr<PDFDocument> openPDFDocument(const std::string& path) {
    auto document = PDFDocument::open(path);
    if (!document) return nullptr;
    auto input = inputFormatFromPath(path);
    // Text is extracted for a single-page AI file alone. If the renderer cannot open it, the
    // document is accepted without this check.
    if (input == InputFormat::ai && document->pageCount() == 1) {
        auto renderer = PDFPageRenderer::open(path);
        if (renderer && isIllustratorWithoutPDFNotice(renderer->pageText(0))) return nullptr;
    }
    return document;
}

}  // namespace quorvane
