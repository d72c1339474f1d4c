// A PDF or AI document opened for inspection and re-saving, read with qpdf.
//
// It answers what the document operations ask of a PDF before and after they
// touch it: whether it opens without a password, its pages with their boxes and
// rotations, whether it holds an interactive form or a signature, the byte size of
// the images placed on a page; and it can write itself out again.
#ifndef QUORVANE_PDF_DOCUMENT_H
#define QUORVANE_PDF_DOCUMENT_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// A rectangle in PDF points, normalised so that x0 <= x1 and y0 <= y1.
struct PDFRect {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    bool operator==(const PDFRect&) const = default;
};

// A page's boxes as a viewer uses them, and its rotation.
struct PDFPageGeometry {
    // The inherited /MediaBox; US Letter when the page has none.
    PDFRect mediaBox;
    // The inherited /CropBox cut to the media box; the media box when absent or
    // when the cut is empty.
    PDFRect cropBox;
    // The inherited /Rotate as 0, 90, 180 or 270 (clockwise); 0 for a value that
    // is not a multiple of 90.
    int rotation = 0;
};

class PDFDocument {
  public:
    // Opens the file without a password. Nothing when it cannot be read or parsed,
    // when it is encrypted (even with an empty user password), or has no pages.
    static std::unique_ptr<PDFDocument> open(const std::string& path);
    ~PDFDocument();
    PDFDocument(const PDFDocument&) = delete;
    PDFDocument& operator=(const PDFDocument&) = delete;

    int pageCount() const;
    // Geometry of page `index` (from 0); nothing for an index out of range.
    std::optional<PDFPageGeometry> page(int index) const;
    // The document catalog is a dictionary.
    bool hasCatalog() const;
    // The catalog holds a dictionary under /AcroForm (an interactive form) or under
    // /Perms (the permissions of a signed document).
    bool hasFormOrSignature() const;
    // The sum of /Length of the image streams in the /XObject dictionary of page
    // `index`'s /Resources (0 when there are none or the page has no such
    // dictionaries).
    int64_t imageBytesOfPage(int index) const;
    // Writes the whole document to path (created or replaced) with generated
    // object streams; false on any error.
    bool write(const std::string& path) const;

  private:
    struct Members;
    explicit PDFDocument(std::unique_ptr<Members> members);
    std::unique_ptr<Members> m_;
};

// The notice page of an Illustrator file saved without PDF content says so in
// these words; both are compared case-insensitively.
inline constexpr std::string_view kIllustratorNoticeWords1 = "illustrator file";
inline constexpr std::string_view kIllustratorNoticeWords2 = "was saved without PDF";

// PDFDocument::open, also refusing an AI file (by extension) whose only page is the
// notice of an Illustrator file saved without PDF content.
std::unique_ptr<PDFDocument> openPDFDocument(const std::string& path);

// Whether a page text is that notice: both phrases after collapsedWhitespace.
bool isIllustratorWithoutPDFNotice(std::string_view pageText);

// The words of text (maximal runs of characters that are not Unicode whitespace)
// joined with single spaces, without leading or trailing space.
std::string collapsedWhitespace(std::string_view text);

}  // namespace quorvane

#endif
