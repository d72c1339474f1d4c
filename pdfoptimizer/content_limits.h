// The bound on content streams. Before anything parses page content (qpdf's
// removal of unused resources, the page scan), every page's content and every
// form XObject is decoded once only to be counted: a stream that inflates past
// the bound ends the run with a message naming the document, before qpdf would
// hold all of it in memory. Images are bounded by their own passes.
#ifndef PDFOPT_CONTENT_LIMITS_H
#define PDFOPT_CONTENT_LIMITS_H

#include <cstddef>
#include <string>

#include <qpdf/QPDF.hh>

namespace pdfopt {

// Decoded bytes of one page's content (all its streams together) or of one form.
inline constexpr size_t kMaxContentBytes = size_t{128} << 20;

// Throws std::runtime_error naming `documentName` and the page or form when a
// content stream decodes to more than `limit` bytes. Streams that cannot be
// decoded are left to qpdf, which treats them as it always does.
void requireBoundedContents(QPDF& pdf, const std::string& documentName, size_t limit = kMaxContentBytes);

}  // namespace pdfopt

#endif
