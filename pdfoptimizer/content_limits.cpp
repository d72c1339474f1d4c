/*
 * Measures decoded content in two sweeps, first page by page, then over the form XObjects, and
 * throws at the first one over the limit. The document itself is not changed.
 */
#include "content_limits.h"

#include <stdexcept>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include "page_scan.h"
#include "stream_data.h"

namespace pdfopt {

namespace {

[[noreturn]] void tooLarge(const std::string& documentName, const std::string& what, size_t limit) {
    throw std::runtime_error(documentName + ": " + what + " decodes to more than " + std::to_string(limit) +
                             " bytes");
}

}  // namespace

void requireBoundedContents(QPDF& pdf, const std::string& documentName, size_t limit) {
    int number = 0;
    for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        ++number;
        QPDFObjectHandle contents = page.getObjectHandle().getKey("/Contents");
        std::vector<QPDFObjectHandle> streams;
        if (contents.isStream()) {
            streams.push_back(contents);
        } else if (contents.isArray()) {
            for (auto& item : contents.getArrayAsVector())
                if (item.isStream()) streams.push_back(item);
        }
        // qpdf joins a page's streams into one buffer before parsing them.
        size_t total = 0;
        for (auto& stream : streams) {
            // The total never passes the limit, so the subtraction cannot wrap. With a limit of
            // 100 and streams of 60 and 50, the second is measured against 40 and throws. A stream
            // without a size adds nothing.
            auto size = decodedSize(stream, qpdf_dl_specialized, limit - total);
            if (!size) continue;
            if (*size > limit - total)
                tooLarge(documentName, "the content of page " + std::to_string(number), limit);
            total += *size;
        }
    }
    // Going through the object table also reaches nested forms and forms no page names. Each form
    // is held to the limit by itself.
    for (auto& object : pdf.getAllObjects()) {
        if (!isStreamOfSubtype(object, "/Form")) continue;
        auto size = decodedSize(object, qpdf_dl_specialized, limit);
        if (size && *size > limit) {
            tooLarge(documentName, "form XObject " + std::to_string(object.getObjectID()), limit);
        }
    }
}

}  // namespace pdfopt
