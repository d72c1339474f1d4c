// PDF files for tests, written with qpdf.
#ifndef QV_PDF_FIXTURES_H
#define QV_PDF_FIXTURES_H

#include <string>
#include <vector>

namespace qvtest {

struct PdfPageSpec {
    double width = 612;           // media box width in points
    double height = 792;          // media box height in points
    int rotate = 0;               // /Rotate
    std::string content;          // content stream, e.g. "1 0 0 rg 10 10 50 50 re f"
    std::vector<double> cropBox;  // /CropBox as x0 y0 x1 y1; empty: none
};

// Writes a PDF with the given pages. A non-empty user password encrypts it (AES-256).
void write_pdf(const std::string& path, const std::vector<PdfPageSpec>& pages,
               const std::string& user_password = "");

}  // namespace qvtest

#endif
