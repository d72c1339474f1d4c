/*
 * Builds a PDF in memory, one page object per spec, and lets qpdf write it to the path, encrypted
 * when a user password is given.
 */
#include "pdf_fixtures.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace qvtest {

void write_pdf(const std::string& path, const std::vector<PdfPageSpec>& pages,
               const std::string& user_password) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper doc(pdf);
    for (const auto& desc : pages) {
        QPDFObjectHandle page = pdf.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 " + std::to_string(desc.width) + " " +
                                    std::to_string(desc.height) + "] /Resources << >> >>"));
        // Only a box of exactly four numbers is written; with any other count the page gets no
        // /CropBox.
        if (desc.cropBox.size() == 4) {
            QPDFObjectHandle box = QPDFObjectHandle::newArray();
            for (double v : desc.cropBox) box.appendItem(QPDFObjectHandle::newReal(v, 3));
            page.replaceKey("/CropBox", box);
        }
        if (desc.rotate != 0) page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(desc.rotate));
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, desc.content));
        // The false argument appends the page instead of putting it first, so the file keeps the
        // order of the vector.
        doc.addPage(QPDFPageObjectHelper(page), false);
    }
    QPDFWriter writer(pdf, path.c_str());
    if (!user_password.empty()) {
        // Encryption must be set up before write(), which produces the file.
        writer.setR6EncryptionParameters(user_password.c_str(), "owner-secret", true, true, true, true, true,
                                         true, qpdf_r3p_full, true);
    }
    writer.write();
}

}  // namespace qvtest
